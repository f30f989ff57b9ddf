// Evaluation: node registries, evaluators over a document handle, and the
// one-call evaluation of a slot at a time with its numbers.

#include <cstring>
#include <memory>

#include "core/capi/CData.h"
#include "core/query/Evaluate.h"
#include "core/util/Bytes.h"

// A registry made through the C interface stays empty: no function adds a
// node kind, so evaluators built on it bake nothing.
struct skelvane_node_registry {
    skelvane::NodeRegistry registry;
};

// The evaluator refers to the document of the handle it was made from and to
// the registry; both must outlive it.
struct skelvane_evaluator {
    skelvane::Evaluator evaluator;
};

using namespace skelvane;
using namespace skelvane::capi;

namespace {

constexpr uint8_t kFailedKind = 255;

// How many numbers of which element type a kind hands out; zero numbers for
// the kinds that cannot be returned as numbers.
struct KindNumbers {
    size_t count = 0;
    size_t width = 0;  // bytes per number
};

KindNumbers numbersOf(Type kind) noexcept {
    switch (kind) {
        case Type::Float: return {1, 4};
        case Type::Int: return {1, 8};
        case Type::Bool: return {1, 1};
        case Type::Float2: return {2, 4};
        case Type::Float3: return {3, 4};
        case Type::Matrix: return {6, 4};
        case Type::Spectrum: return {32, 4};
        default: return {};
    }
}

// Number i of the value as a double; 0 when its bytes are not all present.
double numberAt(const Value& v, Type kind, size_t i, size_t width) noexcept {
    const size_t end = (i + 1) * width;
    if (end > v.data.size()) return 0.0;
    const uint8_t* p = v.data.data() + i * width;
    switch (kind) {
        case Type::Int: return static_cast<double>(util::load<int64_t>(p));
        case Type::Bool: return *p != 0 ? 1.0 : 0.0;
        default: return static_cast<double>(util::load<float>(p));
    }
}

}  // namespace

extern "C" {

skelvane_node_registry* skelvane_node_registry_new(void) { return new (std::nothrow) skelvane_node_registry; }

void skelvane_node_registry_free(skelvane_node_registry* registry) { delete registry; }

skelvane_evaluator* skelvane_evaluator_new(const skelvane_document* doc, const skelvane_node_registry* registry,
                                           double time) {
    if (!doc || !registry) return nullptr;
    return guarded<skelvane_evaluator*>(nullptr, [&] {
        return new (std::nothrow) skelvane_evaluator{Evaluator(doc->doc, registry->registry, time)};
    });
}

void skelvane_evaluator_free(skelvane_evaluator* evaluator) { delete evaluator; }

bool skelvane_evaluator_output_float(skelvane_evaluator* evaluator, const char* slot, float* out) {
    if (!evaluator || !slot || !out) return false;
    return guarded(false, [&] {
        const std::optional<Path> p = parsePath(slot);
        if (!p) return false;
        const float value = evaluator->evaluator.outputValue(*p).asFloat();
        *out = value;
        return true;
    });
}

uint8_t skelvane_evaluate(const skelvane_document* doc, const char* path, double* out, size_t capacity,
                          size_t* count, double time) {
    if (count) *count = 0;
    if (!doc || !path) return kFailedKind;
    return guarded(kFailedKind, [&] {
        const std::optional<Path> p = parsePath(path);
        if (!p) return kFailedKind;
        const Value v = evaluate(doc->doc, *p, time);
        const Type kind = v.type();
        const KindNumbers numbers = numbersOf(kind);
        if (numbers.count == 0) return kFailedKind;
        if (out)
            for (size_t i = 0; i < numbers.count && i < capacity; ++i)
                out[i] = numberAt(v, kind, i, numbers.width);
        if (count) *count = numbers.count;
        return static_cast<uint8_t>(kind);
    });
}

}  // extern "C"
