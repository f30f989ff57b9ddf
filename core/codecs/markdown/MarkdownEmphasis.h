#pragma once
// The rule of three, which md4c 0.4.8 does not always keep: CommonMark pairs
// no opening and closing run of '*' or '_' when one of them may both open
// and close, the sum of their lengths is a multiple of three and not both
// lengths are ("The '*' wildcard; use '**' instead" holds no emphasis).
// OddPairs follows the emphasis and strong spans md4c reports, finds their
// marks in the text md4c parsed and notes the closing runs of pairs that
// break the rule; withEscapes() gives the text with those runs escaped,
// which reads as the same text and leaves the opening marks free for a
// closer CommonMark would pair them with.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace skelvane::codecs::markdown {

class OddPairs {
  public:
    explicit OddPairs(std::string_view text) noexcept : text_(text) {}

    // md4c entered an emphasis (`marks` 1) or strong span (2).
    void enter(size_t marks);
    // md4c left the innermost span entered.
    void leave();
    // md4c handed over a piece of text (of `text` or not).
    void piece(const char* s, size_t n) noexcept;
    // Any other callback: marks are no longer next to what came before.
    void other() noexcept {
        pending_ = 0;
        end_ = npos;
    }
    // A block began or ended: no span is open.
    void endBlock() noexcept {
        other();
        open_.clear();
    }

    bool empty() const noexcept { return runs_.empty(); }
    // The text with a backslash before every mark of the closing runs found,
    // and before each byte at `more` (offsets in increasing order); the
    // offsets of the bytes that got one, in increasing order, into
    // `escaped` when given.
    std::string withEscapes(const std::vector<size_t>& more = {}, std::vector<size_t>* escaped = nullptr) const;

  private:
    static constexpr size_t npos = ~size_t{0};
    struct Open {
        size_t marks;
        size_t at;  // where its marks begin in the text, npos when unknown
    };
    // The run of the mark at `at`: where it begins and ends.
    std::pair<size_t, size_t> runAt(size_t at) const noexcept;
    bool marksAt(size_t at, size_t n) const noexcept;

    std::string_view text_;
    std::vector<Open> open_;
    size_t pending_ = 0;                           // spans entered right before the next piece
    size_t end_ = npos;                            // where the last piece or closing marks ended
    std::vector<std::pair<size_t, size_t>> runs_;  // closing runs to escape
    std::unordered_set<size_t> escaped_;           // where they begin
};

}  // namespace skelvane::codecs::markdown
