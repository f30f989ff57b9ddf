#pragma once
// The memory a reader may spend on the paths of the elements it builds from
// one input. Every element stores its whole path, so a narrow, deep input
// (long names nested many levels, then many children at the bottom) makes
// paths that grow with depth times width: a few hundred kilobytes would ask
// for gigabytes. Each reader charges the path of every element it makes
// against a budget fixed by the size of its input and refuses the input once
// the budget is spent, so reading costs memory linear in the input.
//
// The budget is kBase bytes plus kPerInputByte bytes per input byte. A path
// is charged its bytes (bytesOf(): its block) past the first kFreePerPath:
// the part that grows with its depth. A shallow path costs less than the
// element that holds it, whose memory every reader already keeps linear in
// its input; so dense, shallow documents (a Markdown table of one-digit
// cells makes an element per input byte) charge next to nothing, and the
// per-byte factor only has to cover depth. Ordinary documents stay far
// inside it: the benchmark inputs and examples charge nothing (their paths
// take 0.2 to 5 bytes per input byte, the densest shallow shapes up to 66),
// the small deep test inputs stay inside the fixed part, and a tree 30
// levels deep of 8-letter names written without indentation charges about 7
// per input byte. The hostile shapes charge hundreds to thousands per input
// byte and are refused once it is spent. So paths take at most the budget
// plus kFreePerPath per element.

#include <algorithm>
#include <cstdint>

#include "core/util/SegmentList.h"

namespace skelvane::util {

class PathBudget {
public:
    static constexpr uint64_t kBase = uint64_t{16} << 20;
    static constexpr uint64_t kPerInputByte = 32;
    static constexpr uint64_t kFreePerPath = 128;
    // The error every reader gives when the budget is spent; it names the
    // budget by the constants above.
    static constexpr const char* kMessage =
        "paths exceed the reader's budget of 16 MiB plus 32 bytes per input byte "
        "(counting each path's bytes past its first 128)";
    static_assert(kBase == uint64_t{16} << 20 && kPerInputByte == 32 && kFreePerPath == 128,
                  "kMessage names the budget");

    explicit PathBudget(uint64_t inputBytes) noexcept : left_(limitFor(inputBytes)) {}

    // The budget for an input of `inputBytes` bytes.
    static constexpr uint64_t limitFor(uint64_t inputBytes) noexcept {
        return kBase + kPerInputByte * inputBytes;  // no overflow: inputs are far below 2^58 bytes
    }

    // Charges a path of `pathBytes` bytes (bytesOf() of its segments); false,
    // from then on for every charge, once the total passes the budget.
    bool charge(uint64_t pathBytes) noexcept {
        const uint64_t bytes = chargeFor(pathBytes);
        if (bytes > left_) {
            spent_ = true;
            left_ = 0;
        } else {
            left_ -= bytes;
        }
        return !spent_;
    }
    // Charges the path with these segments.
    bool charge(const SegmentList& segments) noexcept { return charge(bytesOf(segments)); }

    // What a path of `pathBytes` bytes is charged: its bytes past the free
    // part. The one rule of the readers' charges and of the writers' tallies
    // (Tally), so that a writer counts what its reader will charge.
    static constexpr uint64_t chargeFor(uint64_t pathBytes) noexcept {
        return pathBytes - std::min(pathBytes, kFreePerPath);
    }

    // Whether charges totalling `charged` stay within the budget for an
    // input of `inputBytes` bytes: charge() refuses exactly the inputs whose
    // charges pass it.
    static constexpr bool within(uint64_t charged, uint64_t inputBytes) noexcept {
        return charged <= limitFor(inputBytes);
    }

    // What a writer adds up, path by path, for each path its reader will
    // charge; the size of the input is known only once it is written, so
    // the total is checked then (within()). Constant work per path.
    class Tally {
    public:
        void add(const SegmentList& segments) noexcept { total_ += chargeFor(bytesOf(segments)); }
        // A path of `count` segments whose text ("/" s0 "/" s1 ...) takes
        // `textBytes` bytes, for a path the writer has no list for.
        void add(uint64_t count, uint64_t textBytes) noexcept { total_ += chargeFor(bytesOf(count, textBytes)); }
        uint64_t total() const noexcept { return total_; }
        bool within(uint64_t inputBytes) const noexcept { return PathBudget::within(total_, inputBytes); }

    private:
        uint64_t total_ = 0;
    };

    // The bytes a path of these segments holds on its own: its block's
    // header, where each segment ends and its text (SegmentList.h); none for
    // the root, which holds no block.
    static uint64_t bytesOf(const SegmentList& segments) noexcept {
        return bytesOf(segments.size(), segments.text().size());
    }
    // The same for a path of `count` segments whose text takes `textBytes`.
    static constexpr uint64_t bytesOf(uint64_t count, uint64_t textBytes) noexcept {
        return count ? kBlockHeader + sizeof(uint32_t) * count + textBytes : 0;
    }

    // Whether a charge has passed the budget.
    bool spent() const noexcept { return spent_; }

private:
    static constexpr uint64_t kBlockHeader = 24;

    uint64_t left_;
    bool spent_ = false;
};

}  // namespace skelvane::util
