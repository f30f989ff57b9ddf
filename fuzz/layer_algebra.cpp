// Two documents read from one input (two texts split at the first line
// "==="; without one, the second document is empty) go through the layer algebra: overlaying a document with the diff to
// the other must give the other (after pruning its dangling connections and
// glob links), both ways; conflicts, merges, overlays of the documents as
// layers and the event log must not crash on anything the reader accepts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/TextParser.h"
#include "core/layering/Conflicts.h"
#include "core/layering/Diff.h"
#include "core/layering/EventLog.h"
#include "core/layering/Merge.h"
#include "core/layering/Overlay.h"
#include "tests/support/DocumentContent.h"

using namespace skelvane;

namespace {

constexpr std::string_view kSeparator = "\n===\n";

[[noreturn]] void fail(const std::string& what, std::string_view input) {
    std::fprintf(stderr, "layer algebra: %s\n--- input ---\n%.*s\n", what.c_str(), static_cast<int>(input.size()),
                 input.data());
    __builtin_trap();
}

void checkRoundTrip(const Document& a, const Document& b, std::string_view input, const char* direction) {
    const Document result = overlay(a, {diff(a, b)});
    const std::string difference = test::contentDifference(result, test::pruned(b));
    if (!difference.empty()) fail(std::string(direction) + ": overlay of the diff differs: " + difference, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find(kSeparator);
    const std::optional<Document> a = parseQuelmaText(input.substr(0, cut), nullptr);
    // Without a separator the second document is empty.
    const std::optional<Document> b = cut == std::string_view::npos
                                          ? std::optional<Document>(Document())
                                          : parseQuelmaText(input.substr(cut + kSeparator.size()), nullptr);
    if (!a || !b) return 0;

    checkRoundTrip(*a, *b, input, "a to b");
    checkRoundTrip(*b, *a, input, "b to a");
    const Document ab = diff(*a, *b);
    const Document ba = diff(*b, *a);
    // These results are only required not to crash.
    (void)conflicts(ab, ba);
    (void)conflicts(*a, *b);
    (void)merge(*a, ab, ba);
    (void)merge(*b, *a, *b);
    (void)overlay(*a, {*b, *a});
    (void)overlayLayer(*b, *a);
    (void)renames(*a, *b);
    (void)compact(*a, {ab, *b, ba}, 1);
    EventLog log(*a);
    log.commit(*b);
    log.commit(*a);
    const std::string back = test::contentDifference(log.at(2), test::pruned(*a));
    if (!back.empty()) fail("the event log does not give the document back: " + back, input);
    log.compact(1);
    (void)log.at(log.headOffset());
    return 0;
}
