#pragma once
// Column tables: one element seen as a table whose numeric properties are
// columns. A property holding an array of numbers is a column of rows (the
// items in data order, so a value of several dimensions is flattened); a
// scalar is a column of one row. Properties are read at time 0.0.
//
// Every operation reads the element afresh; the element must outlive the
// table and must not change during a call. Nothing raises: a missing, text
// or malformed column gives 0 rows, NaN aggregates and empty selections.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Document.h"

namespace skelvane {

// The comparisons of ColumnTable::where. The numbers are passed through the
// C interface; any other number keeps no row.
enum class Cmp : int32_t {
    Eq = 0,
    Ne = 1,
    Lt = 2,
    Le = 3,
    Gt = 4,
    Ge = 5,
};

// Column `name` of `table` as doubles, one per row; empty when there is no
// column: a null table, no such property, a str value or an unknown element
// type. The rows are the items of the value read at time 0.0, as many as its
// shape names, but never more than its data holds (a value whose data is
// shorter than its shape gives only the whole items present).
std::optional<std::vector<double>> column(const Element* table, const std::string& name);

struct ColumnTable {
    const Element* table = nullptr;  // not owned; null has no columns

    // Number of rows of the column, 0 when there is none.
    size_t rows(const std::string& name) const;

    // Aggregates over every row (rowList null) or over the listed rows, in
    // list order, repeats counted and indices not below the row count
    // skipped. NaN when there is no column or it has no rows. sum of a list
    // without a valid index is 0.0; min, max and avg of one are NaN. min and
    // max keep the first value seeded unless a later one is strictly less
    // (greater), so a NaN only wins in the first place.
    double sum(const std::string& name, const std::vector<size_t>* rowList = nullptr) const;
    double min(const std::string& name, const std::vector<size_t>* rowList = nullptr) const;
    double max(const std::string& name, const std::vector<size_t>* rowList = nullptr) const;
    double avg(const std::string& name, const std::vector<size_t>* rowList = nullptr) const;

    // The rows, ascending, whose value v passes `v <cmp> x` with IEEE
    // semantics (a NaN passes only Ne).
    std::vector<size_t> where(const std::string& name, Cmp cmp, double x) const;
};

}  // namespace skelvane
