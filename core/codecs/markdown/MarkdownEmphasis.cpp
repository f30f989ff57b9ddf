// Finding the emphasis md4c pairs against the rule of three (see
// MarkdownEmphasis.h).

#include "core/codecs/markdown/MarkdownEmphasis.h"

#include <algorithm>
#include <functional>

#include "core/codecs/markdown/MarkdownDelimiters.h"

namespace skelvane::codecs::markdown {

// True when `n` copies of one mark, '*' or '_', begin at `at`; npos or a range past the end gives
// false, so callers can pass unknown positions unchecked.
bool OddPairs::marksAt(size_t at, size_t n) const noexcept {
    if (at == npos || at + n > text_.size()) return false;
    const char c = text_[at];
    if (c != '*' && c != '_') return false;
    for (size_t i = 1; i < n; ++i)
        if (text_[at + i] != c) return false;
    return true;
}

// Widens from `at` over equal bytes both ways; a first mark behind an odd run of backslashes is
// text, so in "\**a" runAt(2) gives {2, 3}.
std::pair<size_t, size_t> OddPairs::runAt(size_t at) const noexcept {
    const char c = text_[at];
    size_t b = at, e = at;
    while (b > 0 && text_[b - 1] == c) --b;
    if (b < at && escapedAt(text_, b)) ++b;  // an escaped mark is text
    while (e < text_.size() && text_[e] == c) ++e;
    return {b, e};
}

// Its marks' position stays unknown until the next piece, and an opening mark now separates the
// last piece from what follows.
void OddPairs::enter(size_t marks) {
    open_.push_back({marks, npos});
    ++pending_;
    end_ = npos;
}

void OddPairs::piece(const char* s, size_t n) noexcept {
    // std::less orders pointers into other buffers too; a piece outside `text_` places no marks,
    // like any other callback.
    const std::less<const char*> lt;
    const bool inText = !lt(s, text_.data()) && !lt(text_.data() + text_.size(), s + n);
    if (!inText) {
        other();
        return;
    }
    size_t at = static_cast<size_t>(s - text_.data());
    // The spans entered right before it begin with their marks, innermost
    // last.
    for (size_t k = 0; k < pending_ && k < open_.size(); ++k) {
        // Walks back over each pending span's marks, innermost first: for "**_a" with strong then
        // emphasis entered, the piece at 3 places emphasis at 2 and strong at 0.
        Open& o = open_[open_.size() - 1 - k];
        if (at < o.marks || !marksAt(at - o.marks, o.marks)) break;
        at -= o.marks;
        o.at = at;
    }
    pending_ = 0;
    end_ = static_cast<size_t>(s - text_.data()) + n;
}

void OddPairs::leave() {
    if (open_.empty()) {
        other();
        return;
    }
    const Open o = open_.back();
    open_.pop_back();
    pending_ = 0;
    const size_t close = end_;
    // The innermost span's closing marks must directly follow the last piece or inner closer;
    // otherwise its closer stays unplaced.
    if (!marksAt(close, o.marks)) {
        end_ = npos;
        return;
    }
    end_ = close + o.marks;
    if (o.at == npos || text_[o.at] != text_[close]) return;
    const auto [ob, oe] = runAt(o.at);
    const auto [cb, ce] = runAt(close);
    if (ob == cb) return;
    const char c = text_[close];
    // Flanking is judged on whole runs, as CommonMark does; the test below is pairRuns' rule of
    // three, e.g. an opener of 1 that may close and a closer of 2 sum to 3.
    const Flanking opener = flankingOf(c, classBefore(text_, ob), classAt(text_, oe));
    const Flanking closer = flankingOf(c, classBefore(text_, cb), classAt(text_, ce));
    const size_t a = oe - ob, b = ce - cb;
    // A pair whose opening run is the closing run of an odd pair found
    // before goes with that run's escape.
    if ((opener.close || closer.open) && (a + b) % 3 == 0 && !(a % 3 == 0 && b % 3 == 0) &&
        !escaped_.count(ob)) {
        if (escaped_.insert(cb).second) runs_.emplace_back(cb, ce);
    }
}

std::string OddPairs::withEscapes(const std::vector<size_t>& more, std::vector<size_t>* escaped) const {
    std::vector<std::pair<size_t, size_t>> runs = runs_;
    for (const size_t at : more) runs.emplace_back(at, at + 1);
    std::sort(runs.begin(), runs.end());
    runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
    std::string out;
    size_t grow = 0;
    for (const auto& [b, e] : runs) grow += e - b;
    out.reserve(text_.size() + grow);
    size_t from = 0;
    // Runs are sorted and unique; one beginning inside an escaped run is skipped, and recorded
    // offsets are of the unescaped text.
    for (const auto& [b, e] : runs) {
        if (b < from) continue;
        out.append(text_, from, b - from);
        for (size_t i = b; i < e; ++i) {
            out += '\\';
            out += text_[i];
            if (escaped) escaped->push_back(i);
        }
        from = e;
    }
    out.append(text_, from);
    return out;
}

}  // namespace skelvane::codecs::markdown
