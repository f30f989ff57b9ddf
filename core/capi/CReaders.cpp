// Property readers: a property resolved at a time, tested against the exact
// element type and shape each reader accepts, and copied out.

#include <cstring>

#include "core/capi/CData.h"
#include "core/codecs/DocBuilder.h"

using namespace skelvane;
using namespace skelvane::capi;

namespace {

bool shapeIs(const Value& v, std::initializer_list<uint32_t> dims) {
    return std::equal(v.shape.begin(), v.shape.end(), dims.begin(), dims.end());
}

// The property resolved at `time`, or empty when any part is missing.
std::optional<Value> resolved(const skelvane_document* doc, const char* path, const char* name, double time) {
    const Property* p = findProperty(doc, path, name);
    if (!p) return std::nullopt;
    return p->resolve(time);
}

// Reads a float32 (or other fixed) value of exactly `dims` into out[0..n):
// the stored bytes when there are enough, zeros otherwise.
template <class T, size_t N>
bool readFixed(const skelvane_document* doc, const char* path, const char* name, T* out, double time,
               DType dtype, std::initializer_list<uint32_t> dims) {
    if (!out) return false;
    return guarded(false, [&] {
        const std::optional<Value> v = resolved(doc, path, name, time);
        if (!v || v->dtype != dtype || !shapeIs(*v, dims)) return false;
        T values[N] = {};
        if (v->data.size() >= sizeof values) std::memcpy(values, v->data.data(), sizeof values);
        std::memcpy(out, values, sizeof values);
        return true;
    });
}

// Copies min(capacity, n) items of T from the value's bytes; returns n.
template <class T>
size_t copyItems(const Value& v, size_t n, T* out, size_t capacity) {
    if (out) {
        const size_t k = std::min(capacity, n);
        if (k) std::memcpy(out, v.data.data(), k * sizeof(T));
    }
    return n;
}

// Reads a one-dimensional value of `dtype` with items of T: the item count
// comes from the stored bytes; min(capacity, count) items are copied.
template <class T>
size_t readVector(const skelvane_document* doc, const char* path, const char* name, T* out, size_t capacity,
                  double time, DType dtype) {
    return guarded<size_t>(0, [&]() -> size_t {
        const std::optional<Value> v = resolved(doc, path, name, time);
        if (!v || v->dtype != dtype || v->shape.size() != 1) return 0;
        return copyItems(*v, v->data.size() / sizeof(T), out, capacity);
    });
}

// Writes the element type, rank and leading dimensions of v.
void writeType(const Value& v, int* dtype, uint32_t* dims, size_t capacity, size_t* rank) {
    if (dtype) *dtype = static_cast<int>(v.dtype);
    if (rank) *rank = v.shape.size();
    if (dims)
        for (size_t i = 0; i < capacity && i < v.shape.size(); ++i) dims[i] = v.shape[i];
}

// The strings of a str value, or null for any other value.
template <class F>
auto withStrings(const skelvane_document* doc, const char* path, const char* name, double time, F f)
    -> decltype(f(std::declval<const CompactVector<std::string>&>())) {
    using R = decltype(f(std::declval<const CompactVector<std::string>&>()));
    return guarded<R>(R{}, [&]() -> R {
        const std::optional<Value> v = resolved(doc, path, name, time);
        if (!v || v->dtype != DType::Str) return R{};
        return f(v->strings);
    });
}

const char kEmpty[] = "";

}  // namespace

extern "C" {

bool skelvane_element_get_bool(skelvane_document* doc, const char* path, const char* name, bool* out,
                               double time) {
    if (!out) return false;
    return guarded(false, [&] {
        const std::optional<Value> v = resolved(doc, path, name, time);
        if (!v || v->dtype != DType::Bool || !v->shape.empty()) return false;
        *out = !v->data.empty() && v->data[0] != 0;
        return true;
    });
}

bool skelvane_element_get_int(skelvane_document* doc, const char* path, const char* name, int64_t* out,
                              double time) {
    return readFixed<int64_t, 1>(doc, path, name, out, time, DType::Int64, {});
}

bool skelvane_element_get_float(skelvane_document* doc, const char* path, const char* name, float* out,
                                double time) {
    return readFixed<float, 1>(doc, path, name, out, time, DType::Float32, {});
}

bool skelvane_element_get_double(skelvane_document* doc, const char* path, const char* name, double* out,
                                 double time) {
    if (!out) return false;
    return guarded(false, [&] {
        const std::optional<Value> v = resolved(doc, path, name, time);
        if (!v) return false;
        // The first element at full precision: 32- and 64-bit integers are
        // not rounded to single precision on the way (a 64-bit one becomes
        // the nearest double). Bools read 1 or 0 whatever their byte; str
        // values and values without an element read 0.
        if (v->dtype == DType::Bool || v->dtype == DType::Str)
            *out = static_cast<double>(v->asFloat());
        else
            *out = codecs::doc::firstNumber(*v).value_or(0.0);
        return true;
    });
}

bool skelvane_element_get_float2(skelvane_document* doc, const char* path, const char* name, float out[2],
                                 double time) {
    return readFixed<float, 2>(doc, path, name, out, time, DType::Float32, {2});
}

bool skelvane_element_get_float3(skelvane_document* doc, const char* path, const char* name, float out[3],
                                 double time) {
    return readFixed<float, 3>(doc, path, name, out, time, DType::Float32, {3});
}

bool skelvane_element_get_matrix(skelvane_document* doc, const char* path, const char* name, float out[6],
                                 double time) {
    return readFixed<float, 6>(doc, path, name, out, time, DType::Float32, {2, 3});
}

bool skelvane_element_get_spectrum(skelvane_document* doc, const char* path, const char* name, float out[32],
                                   double time) {
    return readFixed<float, 32>(doc, path, name, out, time, DType::Float32, {32});
}

size_t skelvane_element_get_int_array(skelvane_document* doc, const char* path, const char* name,
                                      int64_t* out, size_t capacity, double time) {
    return readVector(doc, path, name, out, capacity, time, DType::Int64);
}

size_t skelvane_element_get_float_array(skelvane_document* doc, const char* path, const char* name,
                                        float* out, size_t capacity, double time) {
    return readVector(doc, path, name, out, capacity, time, DType::Float32);
}

size_t skelvane_element_get_float2_array(skelvane_document* doc, const char* path, const char* name,
                                         float* out, size_t capacity, double time) {
    return guarded<size_t>(0, [&]() -> size_t {
        const std::optional<Value> v = resolved(doc, path, name, time);
        if (!v || v->dtype != DType::Float32 || v->shape.size() != 2 || v->shape[1] != 2) return 0;
        const auto pairs = v->as<std::vector<std::array<float, 2>>>();
        if (out) {
            const size_t k = std::min(capacity, pairs.size());
            for (size_t i = 0; i < k; ++i) {
                out[2 * i] = pairs[i][0];
                out[2 * i + 1] = pairs[i][1];
            }
        }
        return pairs.size();
    });
}

const char* skelvane_element_get_str(skelvane_document* doc, const char* path, const char* name,
                                     double time) {
    return withStrings(doc, path, name, time, [](const CompactVector<std::string>& s) -> const char* {
        return s.empty() ? nullptr : toTextA(s[0]);
    });
}

size_t skelvane_element_get_str_array_count(skelvane_document* doc, const char* path, const char* name,
                                            double time) {
    return withStrings(doc, path, name, time, [](const CompactVector<std::string>& s) { return s.size(); });
}

const char* skelvane_element_get_str_array_item(skelvane_document* doc, const char* path, const char* name,
                                                size_t index, double time) {
    return withStrings(doc, path, name, time, [&](const CompactVector<std::string>& s) -> const char* {
        return index < s.size() ? toTextA(s[index]) : nullptr;
    });
}

bool skelvane_element_value_type(skelvane_document* doc, const char* path, const char* name, int* dtype,
                                 uint32_t* dims, size_t capacity, size_t* rank, double time) {
    return guarded(false, [&] {
        const std::optional<Value> v = resolved(doc, path, name, time);
        if (!v) return false;
        writeType(*v, dtype, dims, capacity, rank);
        return true;
    });
}

size_t skelvane_element_get_array(skelvane_document* doc, const char* path, const char* name, int* dtype,
                                  uint32_t* dims, size_t dims_capacity, size_t* rank, void* data,
                                  size_t data_capacity, double time) {
    return guarded<size_t>(0, [&]() -> size_t {
        const std::optional<Value> v = resolved(doc, path, name, time);
        if (!v || v->dtype == DType::Str) return 0;
        writeType(*v, dtype, dims, dims_capacity, rank);
        return copyItems(*v, v->data.size(), static_cast<uint8_t*>(data), data_capacity);
    });
}

uint8_t skelvane_element_property_type(skelvane_document* doc, const char* path, const char* name) {
    return guarded<uint8_t>(255, [&]() -> uint8_t {
        const Property* p = findProperty(doc, path, name);
        if (!p) return 255;
        const Type t = p->value.type();
        return t == Type::General ? uint8_t{255} : static_cast<uint8_t>(t);
    });
}

// The text is the handle's own copy: a pointer into the document would
// dangle once the handle, sharing its representation after
// skelvane_document_copy, writes elsewhere and the other handle is released
// (readers do not detach).
const char* skelvane_element_get_type_name(skelvane_document* doc, const char* path, const char* name) {
    return guarded<const char*>(kEmpty, [&]() -> const char* {
        const Property* p = findProperty(doc, path, name);
        if (!p || p->typeName.empty()) return kEmpty;
        const std::string_view typeName = p->typeName.view();
        auto it = doc->typeNames.find(typeName);
        if (it == doc->typeNames.end()) it = doc->typeNames.emplace(typeName).first;
        return it->c_str();
    });
}

}  // extern "C"
