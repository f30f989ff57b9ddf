#include "core/query/Columnar.h"

#include <cmath>
#include <limits>

#include "core/query/IndexedValue.h"
#include "core/util/Bytes.h"

namespace skelvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A column read in place: the items of one value, decoded on access. The
// value lives in the element or in `scratch` (a keyframed property).
struct ColumnView {
    Value scratch;
    DType dtype = DType::Float32;
    const uint8_t* data = nullptr;
    size_t rows = 0;

    double at(size_t i) const noexcept {
        const uint8_t* p = data + i * dtypeSize(dtype);
        switch (dtype) {
            case DType::Bool:
            case DType::UInt8: return double(*p);
            case DType::Char:
            case DType::Int8: return double(int8_t(*p));
            case DType::Int16: return double(util::load<int16_t>(p));
            case DType::Int32: return double(util::load<int32_t>(p));
            case DType::Int64: return double(util::load<int64_t>(p));
            case DType::UInt16: return double(util::load16(p));
            case DType::UInt32: return double(util::load32(p));
            case DType::UInt64: return double(util::load64(p));
            case DType::Float32: return double(util::load<float>(p));
            case DType::Float64: return util::load<double>(p);
            case DType::Float16: return double(halfBitsToFloat(util::load16(p)));
            case DType::Str: break;
        }
        return kNaN;  // not reached: open() refuses every other type
    }
};

// Points `view` at column `name` of `table`; false when there is no column.
bool open(ColumnView& view, const Element* table, const std::string& name) {
    if (!table) return false;
    const Value* v = indexedValue(*table, name, view.scratch);
    if (!v) return false;
    const size_t size = dtypeSize(v->dtype);
    if (size == 0) return false;  // str, or a code that names no type
    // The product of the dimensions, saturating: only the items the data
    // holds are read, however many the shape claims.
    uint64_t items = 1;
    for (uint32_t d : v->shape)
        if (__builtin_mul_overflow(items, uint64_t{d}, &items)) items = UINT64_MAX;
    const uint64_t present = v->data.size() / size;
    view.dtype = v->dtype;
    view.data = v->data.data();
    view.rows = static_cast<size_t>(items < present ? items : present);
    return true;
}

// Calls f(value) for every row, or for every valid index of `rowList` in
// list order; returns the number of rows visited.
template <class F>
size_t visit(const ColumnView& c, const std::vector<size_t>* rowList, F&& f) {
    if (!rowList) {
        for (size_t i = 0; i < c.rows; ++i) f(c.at(i));
        return c.rows;
    }
    size_t n = 0;
    for (size_t i : *rowList) {
        if (i >= c.rows) continue;
        f(c.at(i));
        ++n;
    }
    return n;
}

// min (less) or max (greater): the first value seeds, later ones replace it
// only when strictly better.
template <class Better>
double extreme(const Element* table, const std::string& name, const std::vector<size_t>* rowList,
               Better better) {
    ColumnView c;
    if (!open(c, table, name) || c.rows == 0) return kNaN;
    double best = kNaN;
    bool seeded = false;
    visit(c, rowList, [&](double v) {
        if (!seeded || better(v, best)) best = v;
        seeded = true;
    });
    return best;
}

}  // namespace

std::optional<std::vector<double>> column(const Element* table, const std::string& name) {
    ColumnView c;
    if (!open(c, table, name)) return std::nullopt;
    std::vector<double> out(c.rows);
    for (size_t i = 0; i < c.rows; ++i) out[i] = c.at(i);
    return out;
}

size_t ColumnTable::rows(const std::string& name) const {
    ColumnView c;
    return open(c, table, name) ? c.rows : 0;
}

double ColumnTable::sum(const std::string& name, const std::vector<size_t>* rowList) const {
    ColumnView c;
    if (!open(c, table, name) || c.rows == 0) return kNaN;
    double s = 0.0;
    visit(c, rowList, [&](double v) { s += v; });
    return s;
}

double ColumnTable::min(const std::string& name, const std::vector<size_t>* rowList) const {
    return extreme(table, name, rowList, [](double a, double b) { return a < b; });
}

double ColumnTable::max(const std::string& name, const std::vector<size_t>* rowList) const {
    return extreme(table, name, rowList, [](double a, double b) { return a > b; });
}

double ColumnTable::avg(const std::string& name, const std::vector<size_t>* rowList) const {
    ColumnView c;
    if (!open(c, table, name) || c.rows == 0) return kNaN;
    double s = 0.0;
    const size_t n = visit(c, rowList, [&](double v) { s += v; });
    return n == 0 ? kNaN : s / double(n);
}

std::vector<size_t> ColumnTable::where(const std::string& name, Cmp cmp, double x) const {
    std::vector<size_t> out;
    ColumnView c;
    if (!open(c, table, name)) return out;
    auto keep = [&](auto pass) {
        for (size_t i = 0; i < c.rows; ++i)
            if (pass(c.at(i))) out.push_back(i);
    };
    switch (cmp) {
        case Cmp::Eq: keep([x](double v) { return v == x; }); break;
        case Cmp::Ne: keep([x](double v) { return v != x; }); break;
        case Cmp::Lt: keep([x](double v) { return v < x; }); break;
        case Cmp::Le: keep([x](double v) { return v <= x; }); break;
        case Cmp::Gt: keep([x](double v) { return v > x; }); break;
        case Cmp::Ge: keep([x](double v) { return v >= x; }); break;
    }
    return out;
}

}  // namespace skelvane
