// compose over a set of documents that refer to one another: the input is
// split at each line "----" into files named "0", "1", ...; file "0" is
// composed, the others are served from memory, once by a loader and once by
// a two-step resolver. Composition must succeed or fail cleanly, alike
// both ways, and a result must hold no reference and keep its index of
// incoming connections in step with its connections. A small element budget
// makes references that multiply fail fast.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/Serialize.h"
#include "core/layering/Compose.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kSeparator = "\n----\n";
    std::vector<std::string_view> files;
    for (size_t at = 0;;) {
        const size_t next = bytes.find(kSeparator, at);
        files.push_back(bytes.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) break;
        at = next + kSeparator.size();
    }
    std::optional<skelvane::Document> top = skelvane::deserialize(files[0]);
    if (!top) return 0;

    // The file a reference names: a number below the count of files.
    const auto fileOf = [&](const std::string& ref) -> std::optional<size_t> {
        if (ref.empty() || ref.size() > 2 || ref.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        const size_t n = std::stoul(ref);
        if (n >= files.size()) return std::nullopt;
        return n;
    };
    const skelvane::ReferenceLoader loader = [&](const std::string& ref,
                                                 const std::string&) -> std::optional<skelvane::ResolvedDoc> {
        const std::optional<size_t> n = fileOf(ref);
        if (!n) return std::nullopt;
        return skelvane::ResolvedDoc{ref, std::string(files[*n])};
    };
    skelvane::ReferenceResolver resolver;
    resolver.name = [&](const std::string& ref, const std::string&) -> std::optional<std::string> {
        if (!fileOf(ref)) return std::nullopt;
        return ref;
    };
    resolver.read = [&](const std::string& name) -> std::optional<std::string> {
        return std::string(files[*fileOf(name)]);
    };
    skelvane::ComposeLimits limits;
    limits.maxDepth = 8;
    limits.maxElements = 1 << 16;
    std::optional<skelvane::Document> out = skelvane::compose(*top, "0", loader, limits);
    const std::optional<skelvane::Document> again = skelvane::compose(*top, "0", resolver, limits);
    if (out.has_value() != again.has_value()) std::abort();
    if (!out) return 0;
    if (out->r().elements != again->r().elements || out->r().connections != again->r().connections) std::abort();

    const skelvane::Document::Rep& r = out->r();
    for (const skelvane::Element& e : r.elements)
        if (e.metadata.contains("reference")) std::abort();
    if (r.incoming.size() != r.connections.size()) std::abort();
    for (const skelvane::Connection& c : r.connections) {
        const skelvane::Path* source = r.incoming.source(r.connections, c.to);
        if (!source || *source != c.from) std::abort();
    }
    return 0;
}
