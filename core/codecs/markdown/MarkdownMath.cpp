// GitHub's math spans among md4c's (see MarkdownMath.h).

#include "core/codecs/markdown/MarkdownMath.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/codecs/markdown/MarkdownDelimiters.h"
#include "core/codecs/markdown/MarkdownTables.h"

namespace skelvane::codecs::markdown {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isWhite(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the line `line` of a paragraph, after its first, would begin a
// block or end the paragraph: blank, or, indented less than four columns, a
// block's start, a setext underline or a table's delimiter row.
bool breaksParagraph(std::string_view line) noexcept {
    size_t i = 0, column = 0;
    while (i < line.size() && isSpaceOrTab(line[i])) column += line[i++] == '\t' ? 4 - column % 4 : 1;
    std::string_view rest = line.substr(i);
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    if (rest.empty()) return true;
    if (column >= 4) return false;
    if (rest[0] == '=' || rest[0] == '-' || opensBlock(rest)) return true;
    return rest.find('|') != std::string_view::npos && rest.find('-') != std::string_view::npos &&
           rest.find_first_not_of("|-: \t") == std::string_view::npos;
}

// Whether `delimiter` holds `tex` (see mathDelimiterFor()).
bool holds(std::string_view tex, std::string_view delimiter, char before, char after, bool oneLine,
           bool inCell) noexcept {
    const bool display = delimiter == "$$";
    if (before == '$' || before == '\\' || after == '$') return false;
    if (!display && (tex.empty() || isDigit(after))) return false;
    if (display && std::all_of(tex.begin(), tex.end(), isWhite)) return false;
    if (delimiter == "$" && (isWhite(tex.front()) || isWhite(tex.back()) || tex.front() == '`')) return false;
    if (tex.find('`') != std::string_view::npos || (inCell && tex.find("\\|") != std::string_view::npos)) return false;
    if (!tex.empty() && delimiter != "$`" && (tex.front() == '$' || escapedAt(tex, tex.size()))) return false;
    for (size_t i = 0; i < tex.size(); ++i) {
        if (tex[i] == '$' && !escapedAt(tex, i)) {
            // One '$' is TeX within "$$".
            const bool alone = (i == 0 || tex[i - 1] != '$') && (i + 1 == tex.size() || tex[i + 1] != '$');
            if (!display || !alone) return false;
        }
        if (tex[i] != '\n') continue;
        if (oneLine) return false;
        const size_t end = tex.find('\n', i + 1);
        // The closing run ends the last line.
        if (end == std::string_view::npos && i + 1 == tex.size()) continue;
        if (breaksParagraph(tex.substr(i + 1, (end == std::string_view::npos ? tex.size() : end) - i - 1)))
            return false;
    }
    return true;
}

}  // namespace

std::string_view mathDelimiterFor(std::string_view tex, std::string_view delimiter, char before, char after,
                                  bool oneLine, bool inCell) noexcept {
    const std::string_view own = delimiter == "$$" ? "$$" : delimiter == "$`" ? "$`" : "$";
    if (holds(tex, own, before, after, oneLine, inCell)) return own;
    if (holds(tex, "$`", before, after, oneLine, inCell)) return "$`";
    return {};
}

void appendMathMarkdown(std::string& out, std::string_view tex, std::string_view delimiter, bool inCell) {
    out += delimiter;
    for (const char c : tex) {
        if (inCell && c == '|') out += '\\';
        out += c;
    }
    out += delimiter == "$`" ? "`$" : delimiter;
}

void MathSpans::seen(const char* s, size_t n) noexcept {
    const std::less_equal<const char*> le;
    if (le(buffer_.data(), s) && le(s + n, buffer_.data() + buffer_.size()))
        seenEnd_ = static_cast<size_t>(s - buffer_.data()) + n;
}

void MathSpans::normal(const char* s, size_t n) noexcept {
    const std::less_equal<const char*> le;
    if (n == 0 || !le(buffer_.data(), s) || !le(s + n, buffer_.data() + buffer_.size())) return;
    const std::string_view piece(s, n);
    // The last run of two or more that no backslash makes shorter.
    for (size_t at = piece.rfind("$$"); at != std::string_view::npos; at = piece.rfind("$$", at - 1)) {
        const size_t offset = static_cast<size_t>(s - buffer_.data()) + at;
        if (!escapedAt(buffer_, offset) || (at + 2 < n && piece[at + 2] == '$')) {
            lastLongRun_ = offset;
            return;
        }
        if (at == 0) return;
    }
}

void MathSpans::text(const char* s, size_t n) {
    const std::less_equal<const char*> le;
    if (n == 0 || !le(buffer_.data(), s) || !le(s + n, buffer_.data() + buffer_.size())) return;
    const size_t from = static_cast<size_t>(s - buffer_.data());
    for (const char* p = s; (p = static_cast<const char*>(std::memchr(p, '$', n - static_cast<size_t>(p - s))));) {
        size_t at = static_cast<size_t>(p - buffer_.data());
        size_t end = at;
        while (end < from + n && buffer_[end] == '$') ++end;
        p = buffer_.data() + end;
        // md4c hands an escaped '$' over as a piece of its own.
        if (escapedAt(buffer_, at)) {
            if (++at == end) continue;
        }
        addRun(at, end - at);
    }
}

void MathSpans::addRun(size_t at, size_t length) {
    // A run that md4c handed over in two pieces is one.
    if (!runs_.empty() && runs_.back().partner == npos && runs_.back().at + runs_.back().length == at)
        runs_.back().length += length;
    else
        runs_.push_back({at, length, npos});
}

bool MathSpans::opens(const Run& r) const noexcept {
    const size_t after = r.at + r.length;
    return after < buffer_.size() && !isWhite(buffer_[after]);
}

bool MathSpans::closes(const Run& r) const noexcept {
    const size_t after = r.at + r.length;
    return r.at > 0 && !isWhite(buffer_[r.at - 1]) && !(after < buffer_.size() && isDigit(buffer_[after]));
}

void MathSpans::escape(const Run& r) {
    for (size_t i = r.at; i < r.at + r.length; ++i) escapes_.push_back(i);
}

void MathSpans::endBlock() {
    const size_t n = runs_.size();
    if (n == 0) {
        lastLongRun_ = npos;
        return;
    }
    // The next run of one '$', and the next run of two, from each run on:
    // the pairing then takes linear time.
    std::vector<size_t> one(n + 1, npos), two(n + 1, npos);
    for (size_t i = n; i-- > 0;) {
        one[i] = runs_[i].length == 1 ? i : one[i + 1];
        two[i] = runs_[i].length == 2 ? i : two[i + 1];
    }
    std::vector<size_t> paired(n, npos);
    for (size_t i = 0; i < n;) {
        const Run& r = runs_[i];
        size_t j = npos;
        if (r.length == 1 && opens(r)) {
            j = one[i + 1];
            if (j != npos && !closes(runs_[j])) j = npos;
        } else if (r.length == 2 && two[i + 1] != npos) {
            // Only white space between two runs of two: they are neighbours.
            j = two[i + 1];
            const size_t from = r.at + 2, to = runs_[j].at;
            if (std::all_of(buffer_.begin() + static_cast<std::ptrdiff_t>(from),
                            buffer_.begin() + static_cast<std::ptrdiff_t>(to), isWhite))
                j = npos;
        }
        if (j == npos) {
            ++i;
            continue;
        }
        paired[i] = j;
        paired[j] = i;
        // md4c pairs the runs left free as GitHub does: those inside the
        // span are escaped.
        if (r.partner != j)
            for (size_t k = i + 1; k < j; ++k) escape(runs_[k]);
        i = j + 1;
    }
    // Runs md4c paired that GitHub leaves as text.
    for (size_t i = 0; i < n; ++i)
        if (runs_[i].partner != npos && paired[i] == npos) escape(runs_[i]);
    // A run of one '$' left as text before a longer run in md4c's normal
    // text: md4c 0.4.8 reads no markup between them ("$ \<$$x$$" gave the
    // text "$ \<"), which it reads where that '$' is escaped.
    size_t lastLong = lastLongRun_;
    for (size_t i = n; i-- > 0;) {
        if (runs_[i].length >= 2) {
            if (lastLong == npos || runs_[i].at > lastLong) lastLong = runs_[i].at;
            break;
        }
    }
    for (size_t i = 0; i < n && lastLong != npos; ++i) {
        const Run& r = runs_[i];
        if (r.at >= lastLong) break;
        if (r.length == 1 && r.partner == npos && paired[i] == npos) escape(r);
    }
    lastLongRun_ = npos;
    runs_.clear();
}

void MathSpans::enter(bool display) noexcept {
    run_ = display ? 2 : 1;
    starts_.clear();
    end_ = 0;
}

void MathSpans::piece(const char* s, size_t n) {
    const std::less_equal<const char*> le;
    if (n == 0 || !le(buffer_.data(), s) || !le(s + n, buffer_.data() + buffer_.size())) return;
    const size_t at = static_cast<size_t>(s - buffer_.data());
    // md4c hands a line over in pieces around a NUL: only where a line's
    // content begins matters.
    if (starts_.empty() || at != end_) starts_.push_back(at);
    end_ = at + n;
}

bool MathSpans::delimiters(size_t& open, size_t& close) const noexcept {
    const std::string_view b = buffer_;
    const auto dollars = [&](size_t at) {
        if (at + run_ > b.size()) return false;
        for (size_t i = at; i < at + run_; ++i)
            if (b[i] != '$') return false;
        return true;
    };
    if (!starts_.empty()) {
        size_t k = starts_.front();
        if (k == 0 || b[k - 1] != '$') {
            // The content begins with a line end: the opening run ends the
            // line before the piece's (past its container's marks).
            while (k > 0 && (isSpaceOrTab(b[k - 1]) || b[k - 1] == '>')) --k;
            if (k == 0 || b[k - 1] != '\n') return false;
            --k;
            if (k > 0 && b[k - 1] == '\r') --k;
            while (k > 0 && isSpaceOrTab(b[k - 1])) --k;
        }
        open = k;
    } else {
        // md4c handed over no piece (line ends alone): the first run of '$'
        // after the text before the span.
        const size_t at = b.find('$', seenEnd_);
        if (at == std::string_view::npos) return false;
        open = at + run_;
    }
    if (open < run_ || !dollars(open - run_)) return false;
    size_t k = starts_.empty() ? open : end_;
    while (k < b.size() && b[k] != '$' && (isWhite(b[k]) || b[k] == '>')) ++k;
    if (!dollars(k)) return false;
    close = k;
    return true;
}

void MathSpans::copy(size_t from, size_t to, bool inCell, std::string& out) {
    auto skip = std::lower_bound(inserted_.begin(), inserted_.end(), from);
    while (from < to) {
        size_t end = to;
        if (skip != inserted_.end() && *skip < to) end = *skip;
        for (size_t i = from; i < end; ++i) {
            const char c = buffer_[i];
            if (c == '\0') out += kReplacement;
            else if (inCell && c == '\\' && i + 1 < end && buffer_[i + 1] == '|') continue;
            else out += c;
        }
        from = end;
        if (skip != inserted_.end() && *skip == from) {
            ++from;
            ++skip;
        }
    }
}

namespace {

// Each line end as a line feed, without the white space before it.
void endLines(std::string& out) {
    if (out.find('\n') == std::string::npos) return;
    size_t to = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\n')
            while (to > 0 && (isSpaceOrTab(out[to - 1]) || out[to - 1] == '\r')) --to;
        out[to++] = out[i];
    }
    out.resize(to);
}

}  // namespace

MathSpans::Span MathSpans::leave(bool inContainer, bool inCell, std::string& out) {
    const Span span = take(inContainer, inCell, out);
    endLines(out);
    return span;
}

MathSpans::Span MathSpans::take(bool inContainer, bool inCell, std::string& out) {
    out.clear();
    size_t open = 0, close = 0;
    if (!delimiters(open, close)) {
        // Not where md4c's pieces place it: its pieces as they are.
        for (const size_t at : starts_) copy(at, std::min(end_, buffer_.find('\n', at)), inCell, out);
        return {};
    }
    const std::string_view b = buffer_;
    const size_t first = runs_.size();
    runs_.push_back({open - run_, run_, first + 1});
    runs_.push_back({close, run_, first});
    Span span;
    size_t from = open, to = close;
    if (run_ == 2) {
        span.math = std::any_of(b.begin() + static_cast<std::ptrdiff_t>(open),
                                b.begin() + static_cast<std::ptrdiff_t>(close), [](char c) { return !isWhite(c); });
        span.delimiter = "$$";
    } else if (close > open && b[open] == '`') {
        // "$`" ... "`$": one code span whose backticks are single; other
        // content that begins with a backtick makes no math.
        span.math = close - open >= 3 && b[close - 1] == '`' &&
                    std::memchr(b.data() + open + 1, '`', close - open - 2) == nullptr;
        if (!span.math) {
            escape(runs_[first]);
            escape(runs_[first + 1]);
        }
        span.delimiter = "$`";
        ++from;
        --to;
    } else {
        span.math = opens(runs_[first]) && closes(runs_[first + 1]);
        span.delimiter = "$";
    }
    if (!span.math) {
        from = open - run_;
        to = close + run_;
        span.delimiter = {};
    }
    if (!inContainer) {
        copy(from, to, inCell, out);
        return span;
    }
    // In a quote or item, each line after the first begins where md4c's
    // piece on it does, or, on the line of the closing run, at that run.
    auto start = starts_.begin();
    while (from < to) {
        const void* lf = std::memchr(b.data() + from, '\n', to - from);
        if (!lf) {
            copy(from, to, inCell, out);
            break;
        }
        const size_t lineEnd = static_cast<size_t>(static_cast<const char*>(lf) - b.data()) + 1;
        copy(from, lineEnd, inCell, out);
        while (start != starts_.end() && *start < lineEnd) ++start;
        const size_t next = start != starts_.end() ? *start : close;
        const size_t nextLf = b.find('\n', lineEnd);
        from = std::min(next < nextLf ? next : std::min(close, nextLf), to);
    }
    return span;
}

}  // namespace skelvane::codecs::markdown
