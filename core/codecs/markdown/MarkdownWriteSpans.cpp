// The marks of emphasis and strong spans: whether they read back where they
// stand, and, as a span closes, its closing marks or its next try.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codecs/markdown/MarkdownWriteSpans.h"
#include "core/codecs/markdown/MarkdownWriter.h"

namespace skelvane::codecs::markdown {

namespace {

// Spans nest four deep at most in what reading makes, each tried with
// either mark, then without: enough to find the marks that read back
// for any of them.
constexpr size_t kRedoFactor = 32, kRedoAllowance = 4096;
// What a span opened again counts for in that budget, in bytes written:
// a span whose content writes next to nothing (spans nested deep around
// one letter) still costs its walk, its children and its checks.
constexpr size_t kSpanWork = 64;

// The run of `length` marks at `at` in `out`, followed by a character of
// the class `after`.
Run runAt(std::string_view out, size_t at, size_t length, char mark, FlankClass after) noexcept {
    const markdown::Flanking f = flankingOf(mark, classBefore(out, at), after);
    return Run{uint8_t(length), f.open, f.close};
}

}  // namespace

bool spanReadsBack(std::string_view out, size_t openAt, size_t marks, char mark, Next next,
                   bool openerBefore) {
    const size_t from = openAt + marks;
    if (from >= out.size()) return false;
    if (openerBefore && flanks(mark, classBefore(out, openAt), classAt(out, from), true)) return false;
    if (openAt > 0 && out[openAt - 1] == mark && !escapedAt(out, openAt - 1)) return false;
    if (out[from] == mark || (next.c == mark && !next.text) ||
        (out.back() == mark && !escapedAt(out, out.size() - 1)))
        return false;
    if (!flanks(mark, classBefore(out, openAt), classAt(out, from), false)) return false;
    return flanks(mark, classBefore(out, out.size()), next.c == mark ? kPunct : next.cls, true);
}

bool besideReadsBack(std::string_view out, const ClosedSpan& before, size_t openAt, size_t marks, Next next,
                     bool openerBefore) {
    constexpr char mark = '*';
    const size_t from = openAt + marks, end = out.size(), b = before.marks;
    if (before.mark != mark || before.closeEnd != openAt || openerBefore || from >= end) return false;
    const size_t contentAt = before.openAt + b, contentEnd = openAt - b;
    if (contentAt >= contentEnd) return false;
    const auto marked = [&](size_t i) { return out[i] == mark && !escapedAt(out, i); };
    if ((before.openAt > 0 && marked(before.openAt - 1)) || marked(contentAt) || marked(contentEnd - 1) ||
        marked(from) || marked(end - 1) || (next.c == mark && !next.text))
        return false;
    const Run runs[3] = {runAt(out, before.openAt, b, mark, classAt(out, contentAt)),
                         runAt(out, contentEnd, b + marks, mark, classAt(out, from)),
                         runAt(out, end, marks, mark, next.cls)};
    const RunPair expected[2] = {{0, 1, uint8_t(b)}, {1, 2, uint8_t(marks)}};
    RunPair pairs[4];
    const size_t count = pairRuns(runs, 3, pairs, std::size(pairs));
    return count == 2 && std::equal(pairs, pairs + count, expected);
}

bool edgesReadBack(std::string_view out, size_t openAt, size_t marks, char mark, size_t headEnd,
                   const EdgeRuns& head, size_t tailAt, const EdgeRuns& tail, Next next, bool openerBefore) {
    const size_t headMarks = head.marks, tailMarks = tail.marks;
    if (head.count > EdgeRuns::kMax || tail.count > EdgeRuns::kMax) return false;
    const size_t from = openAt + marks;
    const size_t end = out.size();
    if (from >= end || (openAt > 0 && out[openAt - 1] == mark && !escapedAt(out, openAt - 1))) return false;
    if (next.c == mark && !next.text) return false;
    if (headMarks == 0 && out[from] == mark) return false;
    if (tailMarks == 0 && out.back() == mark && !escapedAt(out, end - 1)) return false;
    // One span at both edges: its runs are the span's.
    const bool whole = headMarks > 0 && tailMarks > 0 && tailAt == from;
    if (headMarks > 0 && tailMarks > 0 && !whole && headEnd >= tailAt) return false;
    const auto run = [&](size_t at, size_t length, FlankClass after) {
        return runAt(out, at, length, mark, after);
    };
    Run runs[4];
    RunPair expected[2 * EdgeRuns::kMax + 1];
    size_t n = 0, e = 0;
    const size_t openLength = marks + headMarks;
    runs[n++] = run(openAt, openLength, classAt(out, openAt + openLength));
    if (openerBefore && runs[0].close) return false;
    if (headMarks > 0 && !whole) {
        for (size_t i = 0; i < head.count; ++i) expected[e++] = RunPair{0, uint8_t(n), head.levels[i]};
        runs[n++] = run(headEnd - headMarks, headMarks, classAt(out, headEnd));
    }
    if (tailMarks > 0 && !whole) runs[n++] = run(tailAt, tailMarks, classAt(out, tailAt + tailMarks));
    const uint8_t last = uint8_t(n);
    runs[n++] = run(end - tailMarks, marks + tailMarks, next.c == mark ? kPunct : next.cls);
    for (size_t i = 0; i < tail.count; ++i)
        expected[e++] = RunPair{whole ? uint8_t(0) : uint8_t(last - 1), last, tail.levels[i]};
    expected[e++] = RunPair{0, last, uint8_t(marks)};
    RunPair pairs[std::size(expected)];
    const size_t count = pairRuns(runs, n, pairs, std::size(pairs));
    return count == e && std::equal(pairs, pairs + count, expected);
}

// Whether reading would pair the opening marks of the span on top of
// `stack` with those of a span around it instead: a span around it has its
// kind and mark, and these marks, where they stand, may also close a span.
// Reading then takes them as the closing marks of the nearest such span
// (`*a*b*c*` is "a" emphasised, then "b"; in `*a _b*c* d_*` the '*' after
// "b" closes the outermost span and the underscores are text). Marks that
// may only open nest (`*a *b* c*`), and so do those inside a link's text.
bool Writer::pairsWithAround(const std::vector<Open>& stack, std::string_view out) {
    const Open& o = stack.back();
    const size_t from = o.openAt + o.marks();
    if (from >= out.size() || !flanks(o.mark, classBefore(out, o.openAt), classAt(out, from), true))
        return false;
    for (size_t i = stack.size() - 1; i-- > 0;) {
        // Marks inside a link's text pair among themselves only.
        if (stack[i].kind == Open::Link) return false;
        if (stack[i].span() && stack[i].kind == o.kind && stack[i].mark == o.mark) return true;
    }
    return false;
}

void Writer::openSpan(std::string& out, Open& o) {
    o.openAt = out.size();
    o.spansBefore = spansOpened_++;
    std::copy(std::begin(openers_), std::end(openers_), std::begin(o.openers));
    o.brackets = brackets_;
    o.before = lastClosed_;
    o.head = o.tail = EdgeRuns{};
    out.append(o.marks(), o.mark);
}

void Writer::closeSpan(std::string& out, bool broken) {
    Open& o = open_.back();
    const size_t begin = o.openAt;
    if (!trimSpan(out, o)) {
        open_.pop_back();
        return;
    }
    const SpanCheck check = checkSpan(out);
    broken = broken || check.own;
    // The work a try again would do over: the bytes written and the spans
    // opened since this one opened.
    const size_t work = out.size() - o.openAt + kSpanWork * (spansOpened_ - o.spansBefore);
    // Tried again: with the other mark while a try is left, else
    // without marks when its own do not read back.
    if (broken && (o.attempt == 0 || check.own) &&
        redone_ + work <= kRedoFactor * (out.size() - inlineStart_) + kRedoAllowance) {
        redone_ += work;
        retrySpan(out, begin, check.next);
        return;
    }
    finishSpan(out, check);
    popOpen(broken);
}

bool Writer::trimSpan(std::string& out, Open& o) {
    // White space at either end of the text would keep the marks
    // from opening or closing: it is written outside them. A span
    // of white space only is that text.
    const size_t begin = o.openAt;
    const size_t from = o.openAt + o.marks();
    size_t lead = from;
    while (lead < out.size() && strippedAtLineEnd(out[lead])) ++lead;
    size_t trail = out.size();
    while (trail > lead && strippedAtLineEnd(out[trail - 1]) && !escapedAt(out, trail - 1))
        --trail;
    if (lead == trail) {
        out.erase(begin, o.marks());
        return false;
    }
    trailing_.assign(out, trail);
    out.resize(trail);
    if (lead > from) {
        std::rotate(out.begin() + static_cast<std::ptrdiff_t>(begin),
                    out.begin() + static_cast<std::ptrdiff_t>(from),
                    out.begin() + static_cast<std::ptrdiff_t>(lead));
        o.openAt += lead - from;
    }
    return true;
}

Writer::SpanCheck Writer::checkSpan(const std::string& out) {
    std::vector<Open>& stack = open_;
    Open& o = stack.back();
    const Next next = trailing_.empty() ? nextChar(stack) : Next{trailing_[0], kSpace};
    // At an edge of a span trying sameEdges with its mark, the
    // marks join that span's run: read with the marks of both.
    Open* joined = stack.size() > 1 ? &stack[stack.size() - 2] : nullptr;
    if (joined && !(joined->sameEdges && joined->mark == o.mark)) joined = nullptr;
    const bool joinsOpen = joined && o.openAt == joined->openAt + joined->marks();
    const bool joinsClose =
        joined && trailing_.empty() && !firstChar(joined->children, joined->next);
    // The marks of a span with none joined to its own join the
    // runs of the spans around at whose edges it stands, up to
    // the outermost span whose marks open that run and the one
    // whose marks close it (stack[closeTop]); deeper chains than
    // the spans around can check are not followed.
    const bool innermost = !o.joinsBefore && o.head.marks == 0 && o.tail.marks == 0;
    size_t runOpenAt = o.openAt, runMarks = o.marks(), closeTop = stack.size() - 1;
    const size_t lowest = stack.size() > EdgeRuns::kMax + 2 ? stack.size() - EdgeRuns::kMax - 2 : 0;
    for (size_t k = stack.size() - 1; innermost && k > lowest; --k) {
        const Open& around = stack[k - 1];
        if (!around.sameEdges || around.mark != o.mark || stack[k].openAt != around.openAt + around.marks())
            break;
        runOpenAt = around.openAt;
        runMarks += around.marks();
    }
    for (size_t k = stack.size() - 1; innermost && trailing_.empty() && k > lowest; --k) {
        const Open& around = stack[k - 1];
        if (!around.sameEdges || around.mark != o.mark || firstChar(around.children, around.next)) break;
        closeTop = k - 1;
    }
    // Filled whole and at an edge of the span around, its runs
    // are read where the outermost such span closes.
    const bool deferred = (joinsOpen || joinsClose) && o.filledWhole();
    const bool readsBack =
        deferred ||
        (o.joinsBefore ? besideReadsBack(out, o.before, o.openAt, o.marks(), next,
                                         o.openers[markIndex(o.mark)])
         : !innermost
             ? edgesReadBack(out, o.openAt, o.marks(), o.mark, o.headEnd, o.head, o.tailAt, o.tail,
                             next, o.openers[markIndex(o.mark)])
             : spanReadsBack(out, runOpenAt, runMarks, o.mark,
                             closeTop + 1 < stack.size() ? nextChar(stack, closeTop + 1) : next,
                             o.openers[markIndex(o.mark)]));
    // Marks joined to the run of the span around open where that
    // run does: the outermost span of the run is checked.
    const bool own = ((o.targetMarks >> markIndex(o.mark)) & 1) ||
                     (!joinsOpen && pairsWithAround(stack, out)) || !readsBack;
    return SpanCheck{next, joined, joinsOpen, joinsClose, own};
}

void Writer::retrySpan(std::string& out, size_t begin, Next next) {
    std::vector<Open>& stack = open_;
    Open& o = stack.back();
    // Written plain, its content would put a code span right
    // beside another, which reading takes as one: the spans
    // at its edges, whose marks may be what keeps its own
    // from reading back, are written plain first.
    const bool besideCode =
        (codeFenceEndsAt(out, o.openAt) && out[o.openAt + o.marks()] == '`') ||
        (trailing_.empty() && codeFenceEndsAt(out, out.size()) && next.c == '`');
    out.resize(begin);
    trailing_.clear();
    std::copy(std::begin(o.openers), std::end(o.openers), std::begin(openers_));
    brackets_ = o.brackets;
    lastClosed_ = o.before;
    if (o.attempt == 0) {
        o.mark = Open::otherMark(o.mark);
        o.sameEdges = false;
        o.attempt = 1;
    } else if (o.attempt == 1 && besideCode) {
        o.mark = Open::firstMark(o.outer);
        o.plainEdges = true;
        o.attempt = 2;
    } else if (!o.sameEdgesTried && spanAtEdge(o.children)) {
        o.mark = '*';
        o.sameEdges = o.sameEdgesTried = true;
        o.plainEdges = false;
        o.attempt = 2;
    } else if (!o.switchedBefore && lastClosed_.closeEnd == begin &&
               switchClosed(out, stack)) {
        o.before = lastClosed_;
        // The span right before took the other mark: this
        // one tries again, marks at its edges joined too.
        o.switchedBefore = true;
        o.mark = Open::firstMark(o.outer);
        o.plainEdges = o.sameEdges = o.joinsBefore = false;
        o.sameEdgesTried = o.joinsBeforeTried = false;
        o.attempt = 0;
    } else if (!o.joinsBeforeTried && lastClosed_.closeEnd == begin &&
               lastClosed_.mark == '*') {
        o.mark = '*';
        o.joinsBefore = o.joinsBeforeTried = true;
        o.plainEdges = o.sameEdges = false;
        o.attempt = 2;
    } else {
        o.mark = 0;
        o.plainEdges = o.sameEdges = o.joinsBefore = false;
        o.attempt = 3;
        if (lastClosed_.closeEnd == begin) remarkClosed(out, stack, o);
    }
    o.next = 0;
    o.broken = false;
    o.targetMarks = 0;
    openSpan(out, o);
}

void Writer::finishSpan(std::string& out, const SpanCheck& check) {
    Open& o = open_.back();
    Open* joined = check.joined;
    out.append(o.marks(), o.mark);
    lastClosed_ = ClosedSpan{o.openAt, out.size(), o.marks(), o.mark, o.kind};
    // The runs of the spans filling this one whole join those
    // of the span around too.
    const EdgeRuns inner = o.filledWhole() ? o.head : EdgeRuns{};
    if (check.joinsOpen) {
        joined->headEnd = out.size();
        joined->head = inner;
        joined->head.add(o.marks());
    }
    if (check.joinsClose) {
        joined->tailAt = o.openAt;
        joined->tail = inner;
        joined->tail.add(o.marks());
    }
    out += trailing_;
    trailing_.clear();
    // Reading drops the runs left inside a span once its marks
    // pair.
    std::copy(std::begin(o.openers), std::end(o.openers), std::begin(openers_));
}

bool Writer::switchClosed(std::string& out, const std::vector<Open>& stack) {
    const ClosedSpan c = lastClosed_;
    if (c.mark == 0 || c.closeEnd != out.size()) return false;
    // Its marks may be joined with those of the span around.
    if (stack.size() > 1 && stack[stack.size() - 2].sameEdges) return false;
    const char other = Open::otherMark(c.mark);
    const auto setMarks = [&](char mark) {
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(c.openAt), c.marks, mark);
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(c.closeEnd - c.marks), c.marks, mark);
    };
    // No unescaped mark of its own inside but escaped ones and runs of '_'
    // inside a word ("y_v"), which can neither open nor close; none touching
    // it, none around of its kind.
    if (c.openAt > 0 && out[c.openAt - 1] == other && !escapedAt(out, c.openAt - 1)) return false;
    for (size_t i = c.openAt + c.marks; i + c.marks < c.closeEnd; ++i) {
        if (out[i] != other || escapedAt(out, i)) continue;
        if (other != '_' || classBefore(out, i) != kWord) return false;
        size_t end = i;
        while (end < out.size() && out[end] == '_') ++end;
        if (classAt(out, end) != kWord) return false;
        i = end - 1;
    }
    for (size_t i = stack.size() - 1; i-- > 0 && stack[i].kind != Open::Link;)
        if (stack[i].span() && stack[i].kind == c.kind && stack[i].mark == other) return false;
    setMarks(other);
    if (spanReadsBack(std::string_view(out).substr(0, c.closeEnd - c.marks), c.openAt, c.marks, other,
                      Next{kMarksNext, kPunct}, stack.back().openers[markIndex(other)])) {
        lastClosed_.mark = other;
        return true;
    }
    setMarks(c.mark);
    return false;
}

void Writer::remarkClosed(std::string& out, std::vector<Open>& stack, const Open& plain) {
    const ClosedSpan c = lastClosed_;
    const std::optional<Next> first = firstChar(plain.children, 0);
    if (c.mark == 0 || c.closeEnd != out.size() || !first || first->cls != kWord) return;
    const bool joined = c.openAt > 0 && out[c.openAt - 1] == '*' && !escapedAt(out, c.openAt - 1);
    const std::string_view before = std::string_view(out).substr(0, c.closeEnd - c.marks);
    if (c.mark == '*' &&
        (joined || spanReadsBack(before, c.openAt, c.marks, '*', Next{first->c, kWord, true}, plain.openers[0])))
        return;
    const auto setMarks = [&](char mark) {
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(c.openAt), c.marks, mark);
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(c.closeEnd - c.marks), c.marks, mark);
    };
    // No '*' inside but escaped ones, none touching it, none around of its
    // kind.
    bool star = c.mark == '_' && !joined;
    for (size_t i = c.openAt + c.marks; star && i + c.marks < c.closeEnd; ++i)
        star = out[i] != '*' || escapedAt(out, i);
    for (size_t i = stack.size() - 1; star && i-- > 0 && stack[i].kind != Open::Link;)
        star = !(stack[i].kind == c.kind && stack[i].mark == '*');
    if (star) {
        setMarks('*');
        if (spanReadsBack(before, c.openAt, c.marks, '*', Next{first->c, kWord, true}, plain.openers[0])) return;
    }
    out.erase(c.closeEnd - c.marks, c.marks);
    out.erase(c.openAt, c.marks);
    lastClosed_ = ClosedSpan{};
    if (stack.size() > 1) stack[stack.size() - 2].broken = true;
}

}  // namespace skelvane::codecs::markdown
