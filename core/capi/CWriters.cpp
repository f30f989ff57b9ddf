// Property writers: each builds one value and stores it as the static value
// of a property (created when missing; keyframes and type name stay), plus
// the keyframe writers of float and float3 properties.

#include <cmath>
#include <cstring>
#include <limits>

#include "core/capi/CData.h"
#include "core/model/TypeAliases.h"

using namespace skelvane;
using namespace skelvane::capi;

namespace {

// Finds the element, builds the value with make() (which may refuse with an
// empty result) and stores it. The value is complete before the document is
// touched, so a refusal or an exception leaves the content as it was.
template <class Make>
bool writeValue(skelvane_document* doc, const char* path, const char* name, Make&& make) {
    if (!doc || !name || !path) return false;
    return guarded(false, [&] {
        std::optional<Value> v = make();
        if (!v) return false;
        Element* e = findElementForWrite(doc, path);
        if (!e) return false;
        e->properties[std::string_view(name)].value = std::move(*v);
        return true;
    });
}

// A value of `dtype` and `shape` holding a copy of nbytes bytes.
Value rawValue(DType dtype, const uint32_t* shape, size_t rank, const void* data, size_t nbytes) {
    Value v;
    v.dtype = dtype;
    v.shape.assign(shape, shape + rank);
    const auto* bytes = static_cast<const uint8_t*>(data);
    v.data.assign(bytes, bytes + nbytes);
    return v;
}

// count items of `itemBytes` bytes each: the byte size, or empty when the
// count does not fit one 32-bit dimension or the size overflows.
std::optional<size_t> arrayBytes(size_t count, size_t itemBytes) {
    if (count > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    if (count > std::numeric_limits<size_t>::max() / itemBytes) return std::nullopt;
    return count * itemBytes;
}

// A one- or two-dimensional array value of T from count x width items.
template <class T>
std::optional<Value> arrayValue(DType dtype, const T* items, size_t count, uint32_t width) {
    if (!items && count != 0) return std::nullopt;
    const std::optional<size_t> n = arrayBytes(count, sizeof(T) * width);
    if (!n) return std::nullopt;
    const uint32_t dims[2] = {static_cast<uint32_t>(count), width};
    return rawValue(dtype, dims, width == 1 ? 1 : 2, items, *n);
}

// The element count of a shape; empty when the product overflows.
std::optional<size_t> elementCount(const uint32_t* shape, size_t rank) {
    size_t n = 1;
    for (size_t i = 0; i < rank; ++i) {
        if (shape[i] == 0) return size_t{0};
    }
    for (size_t i = 0; i < rank; ++i) {
        if (n > std::numeric_limits<size_t>::max() / shape[i]) return std::nullopt;
        n *= shape[i];
    }
    return n;
}

bool isArrayDType(int code) { return code >= 0 && code <= 13 && code != static_cast<int>(DType::Str); }

Interp interpOf(int code) {
    if (code == 0) return Interp::Held;
    if (code == 2) return Interp::Bezier;
    return Interp::Linear;
}

// Adds or replaces one keyframe. A property whose value has another element
// type or shape refuses it, keyframed or not: interpolation reads every
// keyframe with the layout of the first, and once the property has a
// keyframe the timed readers read the keyframes, so a keyframe of another
// kind on a static property would make every reader of its kind fail. The
// value compared is the first keyframe's when there is one, else the
// static value.
template <class Make>
bool writeSample(skelvane_document* doc, const char* path, const char* name, double time, int interp,
                 Make&& make) {
    if (!doc || !name) return false;
    return guarded(false, [&] {
        Value value = make();
        Element* e = findElementForWrite(doc, path);
        if (!e) return false;
        const auto found = e->properties.find(std::string_view(name));
        if (found != e->properties.end()) {
            const Property& p = found->second;
            const Value& current = p.samples && !p.samples->empty() ? p.samples->keyframes.front().value : p.value;
            if (current.dtype != value.dtype || current.shape != value.shape) return false;
        }
        auto [it, inserted] = e->properties.try_emplace(std::string_view(name));
        Property& p = it->second;
        if (inserted) p.value = value;
        if (!p.samples) p.samples.emplace();
        p.samples->set(time, std::move(value), interpOf(interp));
        return true;
    });
}

}  // namespace

extern "C" {

bool skelvane_element_set_bool(skelvane_document* doc, const char* path, const char* name, bool value) {
    return writeValue(doc, path, name, [&] { return std::optional<Value>(Value(value)); });
}

bool skelvane_element_set_int(skelvane_document* doc, const char* path, const char* name, int64_t value) {
    return writeValue(doc, path, name, [&] { return std::optional<Value>(Value(value)); });
}

bool skelvane_element_set_float(skelvane_document* doc, const char* path, const char* name, float value) {
    return writeValue(doc, path, name, [&] { return std::optional<Value>(Value(value)); });
}

bool skelvane_element_set_double(skelvane_document* doc, const char* path, const char* name, double value) {
    return writeValue(doc, path, name, [&] { return std::optional<Value>(Value(value)); });
}

bool skelvane_element_set_float2(skelvane_document* doc, const char* path, const char* name,
                                 const float value[2]) {
    if (!value) return false;
    return writeValue(doc, path, name, [&] { return std::optional<Value>(Value(value[0], value[1])); });
}

bool skelvane_element_set_float3(skelvane_document* doc, const char* path, const char* name,
                                 const float value[3]) {
    if (!value) return false;
    return writeValue(doc, path, name,
                      [&] { return std::optional<Value>(Value(value[0], value[1], value[2])); });
}

bool skelvane_element_set_matrix(skelvane_document* doc, const char* path, const char* name,
                                 const float value[6]) {
    if (!value) return false;
    return writeValue(doc, path, name, [&] {
        return std::optional<Value>(Value(value[0], value[1], value[2], value[3], value[4], value[5]));
    });
}

bool skelvane_element_set_spectrum(skelvane_document* doc, const char* path, const char* name,
                                   const float value[32]) {
    if (!value) return false;
    return writeValue(doc, path, name, [&] {
        std::array<float, 32> s;
        std::memcpy(s.data(), value, sizeof(float) * 32);
        return std::optional<Value>(Value(s));
    });
}

bool skelvane_element_set_float2_array(skelvane_document* doc, const char* path, const char* name,
                                       const float* pairs, size_t count) {
    return writeValue(doc, path, name, [&] { return arrayValue(DType::Float32, pairs, count, 2); });
}

bool skelvane_element_set_int_array(skelvane_document* doc, const char* path, const char* name,
                                    const int64_t* items, size_t count) {
    return writeValue(doc, path, name, [&] { return arrayValue(DType::Int64, items, count, 1); });
}

bool skelvane_element_set_float_array(skelvane_document* doc, const char* path, const char* name,
                                      const float* items, size_t count) {
    return writeValue(doc, path, name, [&] { return arrayValue(DType::Float32, items, count, 1); });
}

bool skelvane_element_set_str(skelvane_document* doc, const char* path, const char* name, const char* value) {
    if (!value) return false;
    return writeValue(doc, path, name, [&] { return std::optional<Value>(Value(std::string(value))); });
}

bool skelvane_element_set_str_array(skelvane_document* doc, const char* path, const char* name,
                                    const char* const* items, size_t count) {
    return writeValue(doc, path, name, [&]() -> std::optional<Value> {
        if ((!items && count != 0) || count > std::numeric_limits<uint32_t>::max()) return std::nullopt;
        Value v;
        v.dtype = DType::Str;
        v.data.clear();
        v.shape = {static_cast<uint32_t>(count)};
        v.strings.reserve(count);
        for (size_t i = 0; i < count; ++i) v.strings.emplace_back(items[i] ? items[i] : "");
        return v;
    });
}

bool skelvane_element_set_array(skelvane_document* doc, const char* path, const char* name, int dtype,
                                const uint32_t* shape, size_t rank, const void* data, size_t nbytes) {
    if ((!data && nbytes != 0) || (!shape && rank != 0) || !isArrayDType(dtype)) return false;
    if (rank > kMaxValueRank) return false;  // no format holds it: no save would read it back
    return writeValue(doc, path, name, [&]() -> std::optional<Value> {
        const DType t = static_cast<DType>(dtype);
        const std::optional<size_t> count = elementCount(shape, rank);
        if (!count || *count > std::numeric_limits<size_t>::max() / dtypeSize(t)) return std::nullopt;
        if (nbytes != *count * dtypeSize(t)) return std::nullopt;
        return rawValue(t, shape, rank, data, nbytes);
    });
}

bool skelvane_element_set_typed(skelvane_document* doc, const char* path, const char* name,
                                const char* type_name, const void* data, size_t nbytes) {
    if (!doc || !name || !path || !type_name || (!data && nbytes != 0)) return false;
    return guarded(false, [&] {
        const std::optional<TypeAlias> alias = aliasFromName(type_name);
        if (!alias) return false;
        const std::optional<size_t> count = elementCount(alias->shape.data(), alias->shape.size());
        if (!count || nbytes != *count * dtypeSize(alias->dtype)) return false;
        Value v = rawValue(alias->dtype, alias->shape.data(), alias->shape.size(), data, nbytes);
        CompactString typeName(type_name);
        Element* e = findElementForWrite(doc, path);
        if (!e) return false;
        Property& p = e->properties[std::string_view(name)];
        p.value = std::move(v);
        p.typeName = std::move(typeName);
        return true;
    });
}

bool skelvane_element_set_float_sample(skelvane_document* doc, const char* path, const char* name,
                                       double time, float value, int interp) {
    return writeSample(doc, path, name, time, interp, [&] { return Value(value); });
}

bool skelvane_element_set_float3_sample(skelvane_document* doc, const char* path, const char* name,
                                        double time, const float value[3], int interp) {
    if (!value) return false;
    return writeSample(doc, path, name, time, interp, [&] { return Value(value[0], value[1], value[2]); });
}

}  // extern "C"
