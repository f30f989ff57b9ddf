// The inline elements of the Markdown writer: the walk over them
// (inlines()), the dispatch by inline type (writeChild()), the writing of
// each inline kind and the closing of links.

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/codecs/markdown/MarkdownMath.h"
#include "core/codecs/markdown/MarkdownWriteAddresses.h"
#include "core/codecs/markdown/MarkdownWriter.h"

namespace skelvane::codecs::markdown {

namespace {

constexpr size_t npos = std::string_view::npos;

}  // namespace

// Iterative like blocks(): each open element keeps its children. An
// emphasis or strong takes a mark that the spans around it leave free (see
// Open::firstMark). When its content, as written, would not read back (a '*'
// of a text or code span inside an emphasis written with '*', a strong whose
// emphasis ends it with its own mark), it is written again with its other
// tries; the text given up this way is bounded by a multiple of what is
// written, so that writing stays linear.
void Writer::inlines(std::string& out, const Path& parent, InlineIn where, char root) {
    std::vector<Open>& stack = open_;  // empty between calls; kept for its capacity
    inlineStart_ = out.size();
    redone_ = 0;
    spansOpened_ = 0;
    hardBreaks_.clear();
    rawBreaks_.clear();
    openers_[0] = openers_[1] = false;
    brackets_ = 0;
    lastClosed_ = ClosedSpan{};
    if (root == 0) {
        stack.emplace_back(Open::Parent, doc::orderedChildren(d_, parent), Around{});
        stack.back().closeAt = closing_.size();
    } else {
        stack.emplace_back(Open::Parent, std::vector<Path>{}, Around{}).closeAt = closing_.size();
        const Open::Kind kind = static_cast<Open::Kind>(root);
        Open& s = stack.emplace_back(kind, doc::orderedChildren(d_, parent), Around{});
        s.mark = Open::firstMark(Around{});
        openSpan(out, s);
    }
    while (!stack.empty()) {
        Open& o = stack.back();
        if (o.next == o.children.size()) {
            closeTop(out);
            continue;
        }
        const size_t at = o.next++;
        const Path& p = o.children[at];  // valid across pushes, as in blocks()
        const Element* e = at == o.lookedUpAt ? o.lookedUp : d_.element(p);
        if (e) writeChild(out, p, *e, where);
    }
}

// A new inline kind goes here (and into firstChar() and writesNothing()).
void Writer::writeChild(std::string& out, const Path& p, const Element& e, InlineIn where) {
    const std::string& type = e.type;
    if (type == "text") {
        writeText(out, e, where);
    } else if (type == "emphasis" || type == "strong") {
        writeSpan(out, p, type == "strong" ? Open::Strong : Open::Emphasis);
    } else if (type == "code") {
        writeCode(out, e, where);
    } else if (type == "link") {
        writeLink(out, p, e, where);
    } else if (type == "image") {
        writeImage(out, e, where);
    } else if (type == "rawHtml") {
        writeRawHtml(out, e, where);
    } else if (type == "linebreak") {
        writeLineBreak(out);
    } else if (type == "footnoteReference") {
        writeFootnoteReference(out, e, where);
    } else if (type == "math") {
        writeMath(out, e, where);
    }
}

void Writer::writeText(std::string& out, const Element& e, InlineIn where) {
    std::vector<Open>& stack = open_;
    Open& o = stack.back();
    std::string_view text = doc::strOf(e, "text");
    const bool afterReference = afterFootnoteReference(o);
    // Texts side by side are written as one, so that what one ends
    // in and the next begins with are escaped together ("&copy"
    // and ";"). In a span, where a line break is a space, the breaks
    // between them are that space of the text.
    bool merged = false;
    for (; o.next < o.children.size(); ++o.next) {
        const Element* n = d_.element(o.children[o.next]);
        const bool space = n && n->type == "linebreak" && o.kind != Open::Parent;
        if (!n || (n->type != "text" && !space)) {
            o.lookedUp = n;
            o.lookedUpAt = o.next;
            break;
        }
        if (!merged) merged_.assign(text);
        merged = true;
        if (space) merged_ += ' ';
        else merged_ += doc::strOf(*n, "text");
    }
    if (merged) text = merged_;
    if (text.empty()) return;
    if (afterReference && (text = afterFootnoteReference(out, text)).empty()) return;
    // What follows matters only to what the text ends in.
    const char end = text.back();
    const bool needsAfter = end == '\\' || end == '*' || end == '_' || end == ']' || end == '<' || end == '$';
    appendText(out, text, needsAfter ? nextChar(stack, stack.size() + 1) : Next{},
               TextIn{where, o.inLink, o.kind != Open::Parent, spanMarksOf(stack), openers_, &brackets_});
}

void Writer::writeSpan(std::string& out, const Path& p, Open::Kind kind) {
    std::vector<Open>& stack = open_;
    Open& o = stack.back();
    const Around around = o.inner();
    const bool inLink = o.inLink;
    // A span at an edge of a span written with plainEdges.
    const bool edge = (o.plainEdges || o.sameEdges) &&
                      (out.size() == o.openAt + o.marks() || !firstChar(o.children, o.next));
    const bool plain = o.plainEdges && edge;
    const char sameMark = o.sameEdges && edge ? o.mark : 0;
    Open& s =
        stack.emplace_back(kind, doc::orderedChildren(d_, p), around);  // `o` is invalid from here
    s.inLink = inLink;
    if (plain) {
        s.attempt = 3;
    } else {
        s.mark = sameMark ? sameMark : Open::firstMark(around, inBareUrl(out));
        // Joined at an edge, the spans at its own edges join too.
        s.sameEdges = s.sameEdgesTried = sameMark && spanAtEdge(s.children);
    }
    openSpan(out, s);
}

void Writer::writeCode(std::string& out, const Element& e, InlineIn where) {
    Open& o = open_.back();
    std::string_view text = doc::strOf(e, "text");
    // Reading cannot tell code spans side by side apart, nor read an
    // empty one: the texts of the code spans that follow this one,
    // with nothing written between them, are written in one span,
    // and an empty one is left out.
    std::string joined;
    for (size_t i = o.next; i < o.children.size(); ++i) {
        const Element* next = d_.element(o.children[i]);
        if (next && next->type == "code") {
            if (joined.empty()) joined = text;
            joined += doc::strOf(*next, "text");
            o.next = i + 1;
        } else if (next && next->type == "text") {
            if (!doc::strOf(*next, "text").empty()) break;
        } else if (!writesNothing(o.children[i])) {
            break;
        }
    }
    if (!joined.empty()) text = joined;
    if (text.empty()) return;
    std::string flat;  // the text with line ends as spaces
    if (text.find_first_of("\r\n") != npos) {
        flat = text;
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        std::replace(flat.begin(), flat.end(), '\r', ' ');
        text = flat;
    }
    const size_t fence = codeSpanFence(text);
    // A pad keeps a backtick at either end from joining the fence,
    // and makes up for the space that reading takes off each end.
    const bool pad = text.front() == '`' || text.back() == '`' || spaceTrimmed(text);
    out.append(fence, '`');
    if (pad) out += ' ';
    appendVerbatim(out, text, where);
    if (pad) out += ' ';
    out.append(fence, '`');
}

void Writer::writeLink(std::string& out, const Path& p, const Element& e, InlineIn where) {
    std::vector<Open>& stack = open_;
    Open& o = stack.back();
    // A '!' of the text before would make the link an image.
    if (!out.empty() && out.back() == '!') out.insert(out.size() - 1, 1, '\\');
    const std::string_view href = doc::strOf(e, "href");
    const std::string_view title = doc::strOf(e, "title");
    std::vector<Path> kids = doc::orderedChildren(d_, p);
    // A link whose text is its address is written as the bare
    // address, as it most likely was, where reading takes it whole;
    // else a link whose text is its target as an autolink.
    const Element* only = kids.size() == 1 ? d_.element(kids[0]) : nullptr;
    if (title.empty() && only && only->type == "text") {
        const std::string_view text = doc::strOf(*only, "text");
        const BareAddress bare = bareAddressOf(text, href);
        if (bare != BareAddress::None && brackets_ == 0 && plainAddress(text, bare) &&
            bareAddressFits(out, stack, text.find('&') == npos)) {
            out += text;
            return;
        }
        const bool mailAutolink = bare == BareAddress::Mail && plainAddress(text, bare) &&
                                  text.find("-.") == npos;
        if ((text == href && isAutolinkTarget(href)) || mailAutolink) {
            // md4c would take a '<' before it into the autolink.
            if (!out.empty() && out.back() == '<' && !escapedAt(out, out.size() - 1))
                out.insert(out.size() - 1, 1, '\\');
            out += '<';
            out += mailAutolink ? text : href;
            out += '>';
            return;
        }
    }
    out += '[';
    const size_t closeAt = closing_.size();
    closing_ += "](";
    appendTarget(closing_, href, where, !title.empty());
    appendTitle(closing_, title, where);
    closing_ += ')';
    const Around around = o.inner();
    Open& l = stack.emplace_back(Open::Link, std::move(kids), around);  // `o` is invalid from here
    l.closeAt = closeAt;
    l.inLink = true;
    // Reading pairs the marks inside a link's text among themselves.
    std::copy(std::begin(openers_), std::end(openers_), std::begin(l.openers));
    openers_[0] = openers_[1] = false;
}

void Writer::writeImage(std::string& out, const Element& e, InlineIn where) {
    out += "![";
    appendText(out, doc::strOf(e, "alt"), Next{']', kPunct}, TextIn{where, true, true});
    out += "](";
    const size_t target = out.size();
    const std::string_view title = doc::strOf(e, "title");
    appendTarget(out, doc::strOf(e, "src"), where, !title.empty());
    appendTitle(out, title, where);
    targetWritten(open_, std::string_view(out).substr(target), openers_);
    out += ')';
}

void Writer::writeRawHtml(std::string& out, const Element& e, InlineIn where) {
    const Open& o = open_.back();
    const std::string_view raw = doc::strOf(e, "text");
    if (o.kind == Open::Parent && where == InlineIn::Paragraph) {
        // Its line ends stay; the lines they begin are written as
        // they are (see paragraph()). A carriage return ends a line.
        for (size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (c == '\r') {
                if (i + 1 < raw.size() && raw[i + 1] == '\n') continue;
                c = '\n';
            }
            if (c == '\n') rawBreaks_.push_back(out.size());
            out += c;
        }
    } else {
        // Inside a span or link, a heading or a cell, on one line.
        std::string flat(raw);
        std::replace(flat.begin(), flat.end(), '\r', ' ');
        appendVerbatim(out, flat, where == InlineIn::Cell ? where : InlineIn::Heading);
    }
}

void Writer::writeMath(std::string& out, const Element& e, InlineIn where) {
    std::vector<Open>& stack = open_;
    const Open& o = stack.back();
    const std::string_view tex = doc::strOf(e, "text");
    // Its lines are a paragraph's own only outside spans and links.
    const bool oneLine = where != InlineIn::Paragraph || o.kind != Open::Parent;
    // A backslash that ends the output escapes what follows unless it is
    // escaped itself.
    char before = out.empty() ? '\0' : out.back();
    if (before == '\\' && !escapedAt(out, out.size())) before = '\0';
    const Next after = nextChar(stack, stack.size() + 1);
    const std::string_view delimiter =
        mathDelimiterFor(tex, doc::strOf(e, "delimiter"), before, after.c, oneLine, where == InlineIn::Cell);
    if (delimiter.empty()) {
        // No delimiter holds the TeX: it is written as the text of its
        // source.
        const std::string_view own = doc::strOf(e, "delimiter");
        std::string text(own);
        text.append(tex).append(own == "$`" ? "`$" : own);
        appendText(out, text, after,
                   TextIn{where, o.inLink, o.kind != Open::Parent, spanMarksOf(stack), openers_, &brackets_});
        return;
    }
    const size_t from = out.size();
    appendMathMarkdown(out, tex, delimiter, where == InlineIn::Cell);
    // The lines the TeX begins are written as they are (see paragraph()).
    for (size_t i = from; i < out.size(); ++i)
        if (out[i] == '\n') rawBreaks_.push_back(i);
}

void Writer::writeLineBreak(std::string& out) {
    const Open& o = open_.back();
    // A span or link is written on one line: a break inside one is
    // a space.
    if (o.kind != Open::Parent) {
        out += ' ';
    } else {
        out += "  \n";
        hardBreaks_.push_back(out.size() - 1);
    }
}

void Writer::closeTop(std::string& out) {
    Open& o = open_.back();
    // A span that holds nothing cannot be read back: it is left out.
    if (o.span() && out.size() == o.openAt + o.marks()) {
        out.resize(o.openAt);
        open_.pop_back();
        return;
    }
    if (o.plain()) {
        // Its content, as text; the spans around may find marks
        // that let it keep its own.
        popOpen(true);
    } else if (o.span()) {
        closeSpan(out, o.broken);
    } else {
        closeLink(out, o.broken);
    }
}

void Writer::popOpen(bool broken) {
    open_.pop_back();
    if (broken && !open_.empty()) open_.back().broken = true;
}

void Writer::closeLink(std::string& out, bool broken) {
    std::vector<Open>& stack = open_;
    const Open& o = stack.back();
    out.append(closing_, o.closeAt);
    std::copy(std::begin(o.openers), std::end(o.openers), std::begin(openers_));
    const size_t closeAt = o.closeAt;
    stack.pop_back();  // `o` is invalid from here
    targetWritten(stack, std::string_view(closing_).substr(closeAt), openers_);
    closing_.resize(closeAt);
    if (broken && !stack.empty()) stack.back().broken = true;
}

bool Writer::bareAddressFits(std::string_view out, const std::vector<Open>& stack, bool semicolonAfter) const {
    if (!out.empty() && std::string_view(" \t\n(*").find(out.back()) == npos) return false;
    const Next next = nextChar(stack, stack.size() + 1);
    if ((next.c == ' ' || next.c == '\t') && next.cls == kSpace) return true;
    // GitHub leaves these out of the address; a ';' with the letters and
    // '&' before it (an entity's end).
    const std::string_view after = semicolonAfter ? ".,:!?);" : ".,:!?)";
    if (!next.text || after.find(next.c) == npos) return false;
    // The text that begins with it is the next sibling (texts that write
    // nothing before it would have to be looked past: the address is then
    // written in brackets).
    const Open& o = stack.back();
    const Element* e = o.next < o.children.size() ? d_.element(o.children[o.next]) : nullptr;
    if (!e || e->type != "text") return false;
    const std::string_view text = doc::strOf(*e, "text");
    const size_t run = std::min(text.find_first_not_of(after), text.size());
    if (run < text.size()) return text[run] == ' ' || text[run] == '\t' || text[run] == '\n';
    if (o.kind == Open::Link) return false;
    // Then white space (a soft line break), or the end of a paragraph's
    // content; in a span, its closing marks follow the punctuation, and
    // the address would be read on through them.
    const std::optional<Next> then = firstChar(o.children, o.next + 1);
    if (!then) return o.kind == Open::Parent;
    return then->text && then->cls == kSpace;
}

}  // namespace skelvane::codecs::markdown
