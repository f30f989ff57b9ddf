// Any text the reader accepts is written, read again and must give the same
// document; writing that document again must give the same text.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/SerializeTextWrite.h"
#include "core/formats/TextParser.h"

using namespace skelvane;

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "text round trip: %s\n--- written text ---\n%s\n", what, text.c_str());
    __builtin_trap();
}

// The text keeps infinities and the sign of zero, and NaN as NaN: every NaN
// element becomes the quiet NaN, whatever its sign and payload.
template <class T>
void quietNaNs(ValueBytes& data) {
    for (size_t i = 0; i + sizeof(T) <= data.size(); i += sizeof(T)) {
        T x;
        std::memcpy(&x, data.data() + i, sizeof x);
        if (!std::isnan(x)) continue;
        x = std::numeric_limits<T>::quiet_NaN();
        std::memcpy(data.data() + i, &x, sizeof x);
    }
}

void normalize(Value& v) {
    if (v.dtype == DType::Float32) quietNaNs<float>(v.data);
    if (v.dtype == DType::Float64) quietNaNs<double>(v.data);
    if (v.dtype == DType::Float16) {
        for (size_t i = 0; i + 2 <= v.data.size(); i += 2) {
            const uint16_t h = uint16_t(v.data[i] | v.data[i + 1] << 8);
            if ((h & 0x7C00) == 0x7C00 && (h & 0x03FF) != 0) v.data[i] = 0x00, v.data[i + 1] = 0x7E;
        }
    }
}

// The bits of a handle number (a NaN as the quiet NaN), so that handles
// compare NaN equal to NaN and -0 unequal to 0.
uint64_t handleBits(double x) {
    return std::bit_cast<uint64_t>(std::isnan(x) ? std::numeric_limits<double>::quiet_NaN() : x);
}

// The elements without their ids and with their values normalized; the
// numbers of keyframe handles go to `handles` as bits and are zeroed in the
// elements.
std::vector<Element> normalizedElements(const Document& d, std::vector<uint64_t>& handles) {
    std::vector<Element> es = d.r().elements;
    for (Element& e : es) {
        e.id = 0;
        for (auto& [name, p] : e.properties) {
            normalize(p.value);
            // The text does not tell keyframes that are there but empty (the
            // reader leaves them so when every time overflowed) from none.
            if (p.samples && p.samples->empty()) p.samples.reset();
            if (!p.samples) continue;
            for (Keyframe& k : p.samples->keyframes) {
                normalize(k.value);
                for (Handles* side : {&k.left, &k.right}) {
                    for (auto& [dt, dv] : *side) {
                        handles.push_back(handleBits(dt));
                        handles.push_back(handleBits(dv));
                        dt = dv = 0;
                    }
                }
            }
        }
    }
    return es;
}

std::vector<Connection> sortedConnections(const Document& d) {
    std::vector<Connection> cs = d.r().connections;
    std::sort(cs.begin(), cs.end(), [](const Connection& a, const Connection& b) {
        return a.to != b.to ? a.to < b.to : a.from < b.from;
    });
    return cs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<Document> doc = parseQuelmaText(input, nullptr);
    if (!doc) return 0;
    const std::optional<std::string> written = serialize(*doc, 4);
    if (!written) fail("a document read from text is refused by the writer", std::string(input));
    const std::string& text = *written;
    ParseError err;
    const std::optional<Document> back = parseQuelmaText(text, &err);
    if (!back) {
        fail(("the written text does not read back: " + std::to_string(err.line) + ":" +
              std::to_string(err.column) + " " + err.message).c_str(),
             text);
    }
    const Document::Rep& a = doc->r();
    const Document::Rep& b = back->r();
    std::vector<uint64_t> handlesA, handlesB;
    if (normalizedElements(*doc, handlesA) != normalizedElements(*back, handlesB) || handlesA != handlesB)
        fail("elements differ", text);
    if (sortedConnections(*doc) != sortedConnections(*back)) fail("connections differ", text);
    if (a.deletions != b.deletions) fail("deletions differ", text);
    if (a.connectionDeletions != b.connectionDeletions) fail("connection deletions differ", text);
    if (a.globLinks != b.globLinks) fail("glob links differ", text);
    if (a.reorders != b.reorders) fail("reorders differ", text);
    if (serialize(*back, 4) != written) fail("writing the document read back gives another text", text);
    return 0;
}
