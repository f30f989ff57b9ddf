// Column functions: the numeric properties of one table element read as
// columns of rows. The table is looked up afresh on every call, read-only,
// so a shared document is never detached.

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/capi/CData.h"
#include "core/capi/CResults.h"
#include "core/query/Columnar.h"

using namespace skelvane;
using namespace skelvane::capi;

namespace {

// The NaN of every column aggregate without a value: sign 0, exponent all
// ones, only the highest fraction bit set. Built from its bits, because a
// NaN that arithmetic makes (0.0 / 0.0 on x86-64) has the sign bit set.
constexpr double kNoValue = std::bit_cast<double>(uint64_t{0x7FF8000000000000});

// Comparison codes: 1 ne, 2 lt, 3 le, 4 gt, 5 ge; every other code is eq.
Cmp toCmp(int code) noexcept { return code >= 1 && code <= 5 ? static_cast<Cmp>(code) : Cmp::Eq; }

enum class ColumnOp { Sum, Min, Max, Avg };

// The aggregate `op` of `column` of the table at the path text `table`
// over every row, or over the rows listed; kNoValue when there is no such
// table or column or no row to aggregate.
double columnAgg(const skelvane_document* doc, const char* table, const char* column,
                 const skelvane_indices* rows, ColumnOp op) noexcept {
    if (!column) return kNoValue;
    const double result = guarded(kNoValue, [&] {
        const Element* t = findElement(doc, table);
        if (!t) return kNoValue;
        std::vector<size_t> scratch;
        const std::vector<size_t>* rowsOrAll = rows ? rowList(*rows, scratch) : nullptr;
        const ColumnTable columns{t};
        switch (op) {
            case ColumnOp::Sum: return columns.sum(column, rowsOrAll);
            case ColumnOp::Min: return columns.min(column, rowsOrAll);
            case ColumnOp::Max: return columns.max(column, rowsOrAll);
            case ColumnOp::Avg: return columns.avg(column, rowsOrAll);
        }
        return kNoValue;
    });
    // Every NaN reads as the one quiet NaN, whichever way it was made.
    return std::isnan(result) ? kNoValue : result;
}

}  // namespace

extern "C" {

size_t skelvane_column_rows(const skelvane_document* doc, const char* table, const char* column) {
    if (!column) return 0;
    return guarded<size_t>(0, [&]() -> size_t {
        const Element* t = findElement(doc, table);
        return t ? ColumnTable{t}.rows(column) : 0;
    });
}

double skelvane_column_sum(const skelvane_document* doc, const char* table, const char* column,
                           const skelvane_indices* rows) {
    return columnAgg(doc, table, column, rows, ColumnOp::Sum);
}

double skelvane_column_min(const skelvane_document* doc, const char* table, const char* column,
                           const skelvane_indices* rows) {
    return columnAgg(doc, table, column, rows, ColumnOp::Min);
}

double skelvane_column_max(const skelvane_document* doc, const char* table, const char* column,
                           const skelvane_indices* rows) {
    return columnAgg(doc, table, column, rows, ColumnOp::Max);
}

double skelvane_column_avg(const skelvane_document* doc, const char* table, const char* column,
                           const skelvane_indices* rows) {
    return columnAgg(doc, table, column, rows, ColumnOp::Avg);
}

skelvane_indices* skelvane_column_where(const skelvane_document* doc, const char* table, const char* column, int cmp,
                                        double value) {
    if (!column) return nullptr;
    return guarded<skelvane_indices*>(nullptr, [&]() -> skelvane_indices* {
        const Element* t = findElement(doc, table);
        if (!t) return nullptr;
        return makeIndices(ColumnTable{t}.where(column, toCmp(cmp), value));
    });
}

}  // extern "C"
