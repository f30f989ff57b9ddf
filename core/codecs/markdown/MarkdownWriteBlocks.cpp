// The block elements of the Markdown writer: the walk over them (blocks()),
// the dispatch by block type (block()) and the writing of each block kind.

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/codecs/markdown/MarkdownCodeIndent.h"
#include "core/codecs/markdown/MarkdownFrontMatter.h"
#include "core/codecs/markdown/MarkdownWriteLines.h"
#include "core/codecs/markdown/MarkdownWriter.h"

namespace skelvane::codecs::markdown {

namespace {

constexpr size_t npos = std::string_view::npos;

// The largest number that reading takes as a list item's (nine digits).
constexpr int32_t kMaxListNumber = 999999999;

// The first four data bytes of the property `name` as a little-endian
// int32, whatever its element type; `fallback` when it has fewer.
int32_t int32Of(const Element& e, const char* name, int32_t fallback) {
    auto it = e.properties.find(name);
    if (it == e.properties.end() || it->second.value.data.size() < 4) return fallback;
    int32_t v;
    std::memcpy(&v, it->second.value.data.data(), 4);
    return v;
}

}  // namespace

void Writer::put(std::string_view s) {
    while (!s.empty()) {
        if (lineStart_) {
            const size_t lineAt = out_.size();
            lineMarker_ = false;
            for (Level& l : levels_) {
                out_ += l.started ? l.rest : l.first;
                lineMarker_ = lineMarker_ || !l.started;
                l.started = true;
            }
            // An empty line is written without the spaces its prefixes end
            // in: it is blank either way, and md4c misreads some lines of
            // spaces alone, ending a list item early.
            if (s.front() == '\n' && !lineMarker_)
                while (out_.size() > lineAt && out_.back() == ' ') out_.pop_back();
            lineStart_ = false;
            lineText_ = false;
        }
        const size_t lf = s.find('\n');
        if (lf == npos) {
            out_ += s;
            lineText_ = true;
            return;
        }
        out_ += s.substr(0, lf + 1);
        lineText_ = lineText_ || lf > 0;
        lineStart_ = true;
        s.remove_prefix(lf + 1);
    }
}

// Walks the tree with a stack of open containers rather than by recursion,
// so that a built document of any depth is written.
void Writer::blocks(const Path& parent) {
    std::vector<Frame> stack;
    stack.emplace_back(Frame::Blocks, doc::orderedChildren(d_, parent));
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.children.size()) {
            const Frame::Kind kind = f.kind;
            const char marker = f.marker;
            stack.pop_back();
            if (kind == Frame::Quote) {
                pop();
                put("\n");
                listEndedAt_ = npos;
            } else if (kind == Frame::Item) {
                --itemsOpen_;
                pop();
                listEndedAt_ = npos;
            } else if (kind == Frame::List) {
                // A blank line ends it, unless its last item ends in one
                // already (a second one would end every list around it
                // too) or is empty (reading ends the item around it then).
                if (lineText_) put("\n");
                listEndedAt_ = levels_.size();
                listEndedMarker_ = marker;
            }
            continue;
        }
        // Pushing a frame may move `f`, but a moved vector keeps its
        // elements where they are: `p` stays valid.
        const Path& p = f.children[f.next++];
        if (f.kind == Frame::List) {
            // Reading takes up to nine digits as a number; the numbers after
            // the first are not read, so they stop growing there.
            std::string marker =
                f.ordered ? std::to_string(f.counter) + f.marker + ' ' : std::string{f.marker, ' '};
            if (f.counter < kMaxListNumber) ++f.counter;
            // An HTML block right after the list keeps the white space that
            // begins it; where that reaches the last item's content, the
            // item's content moves on: more spaces after the marker, or, for
            // an item that begins with an empty line, before it (less than
            // the item before it takes, which would hold it otherwise).
            if (f.next == f.children.size()) {
                const Frame& up = stack[stack.size() - 2];
                const size_t html = up.next < up.children.size() ? htmlIndent(up.children[up.next]) : npos;
                if (html < 4 && html >= marker.size()) {
                    const size_t more = html + 1 - marker.size();
                    if (opensOnMarkerLine(p)) marker.append(more, ' ');
                    else marker.insert(0, std::min(more, f.width == 0 ? 3 : f.width - 1), ' ');
                }
            }
            f.width = marker.size();
            std::string indent(marker.size(), ' ');
            push(std::move(marker), std::move(indent));
            stack.emplace_back(Frame::Item, doc::orderedChildren(d_, p));
            ++itemsOpen_;
        } else if (f.kind == Frame::Definitions) {
            const std::string t = doc::typeOf(d_, p);
            if (t == "term") {
                if (paragraph(p, Open::Strong)) listEndedAt_ = npos;
            } else if (t == "definition") {
                stack.emplace_back(Frame::Blocks, doc::orderedChildren(d_, p));
            }
        } else {
            block(p, stack);
        }
    }
}

void Writer::block(const Path& p, std::vector<Frame>& stack) {
    const Element* e = d_.element(p);
    if (!e) return;
    const std::string& type = e->type;
    // Whether a list ended right before this block, beside it.
    // What writes nothing but blank lines, which do not end a list, leaves
    // a list that ended before it just ended.
    const bool afterList = listEndedAt_ == levels_.size();
    const size_t listEndedAt = std::exchange(listEndedAt_, npos);
    // In a list item, a heading, break or fenced code block ends itself, and
    // a paragraph, heading, break or code block after it goes on the next
    // line: md4c ends the item early after some blank lines there, at some
    // byte offsets (an item of fifteen or so blocks).
    const bool leaf = type == "heading" || type == "thematicBreak" || type == "codeblock";
    if ((leaf || type == "paragraph") && std::exchange(leafEndedAt_, npos) == out_.size() && lineStart_)
        out_.resize(out_.rfind('\n', out_.size() - 2) + 1);
    if (type == "heading") {
        heading(p, *e);
    } else if (type == "paragraph") {
        if (!paragraph(p)) listEndedAt_ = listEndedAt;
    } else if (type == "thematicBreak") {
        thematicBreak();
    } else if (type == "codeblock") {
        codeBlock(p);
    } else if (type == "frontMatter") {
        frontMatter(p, *e);
    } else if (type == "footnote") {
        if (!footnote(p, *e, stack)) listEndedAt_ = listEndedAt;  // the blocks write
    } else if (type == "blockquote" || type == "note") {
        quote(p, nullptr, stack);
    } else if (type == "alert") {
        quote(p, e, stack);
    } else if (type == "list") {
        Frame list(Frame::List, doc::orderedChildren(d_, p));
        list.ordered = doc::getBool(d_, p, "ordered", false);
        list.counter = static_cast<uint32_t>(std::clamp<int32_t>(int32Of(*e, "start", 1), 0, kMaxListNumber));
        // Reading goes on with a list while the marker stays the same, so a
        // list right after one with the same marker takes the other marker
        // of its kind. A bullet list that begins on the line of a '-' item
        // (the item holds nothing before it) takes '*', so that items
        // opening on one line make no thematic break ("- - - " is one,
        // "- * - " is not, nor is what any of its items holds). Both cannot
        // apply at once: a list after another is on a line of its own.
        const bool inDashItem = !levels_.empty() && !levels_.back().started && levels_.back().first == "- ";
        const char usual = list.ordered ? '.' : inDashItem ? '*' : '-';
        const char other = list.ordered ? ')' : usual == '-' ? '*' : '-';
        list.marker = afterList && listEndedMarker_ == usual ? other : usual;
        if (list.children.empty()) {
            listEndedAt_ = listEndedAt;  // nothing written
        } else {
            stack.push_back(std::move(list));
        }
    } else if (type == "table") {
        if (!table(p)) listEndedAt_ = listEndedAt;
    } else if (type == "definitionList") {
        stack.emplace_back(Frame::Definitions, doc::orderedChildren(d_, p));
        listEndedAt_ = listEndedAt;  // the entries write
    } else if (type == "figure") {
        stack.emplace_back(Frame::Blocks, doc::orderedChildren(d_, p));
        listEndedAt_ = listEndedAt;  // the blocks write
    } else if (type == "caption") {
        if (!paragraph(p, Open::Emphasis)) listEndedAt_ = listEndedAt;
    } else if (type == "rawHtml") {
        const std::string_view text = doc::strOf(*e, "text");
        if (text.empty()) {
            listEndedAt_ = listEndedAt;  // nothing written
        } else {
            // On the line of a list item's marker, white space that begins
            // the block would be read as the marker's: the block begins on
            // the next line.
            if ((text[0] == ' ' || text[0] == '\t') && firstInItem()) put("\n");
            put(text);
            if (text.back() != '\n') put("\n");
            put("\n");
        }
    } else {
        listEndedAt_ = listEndedAt;  // nothing written
    }
    if (leaf && itemsOpen_ > 0) leafEndedAt_ = out_.size();
}

void Writer::heading(const Path& p, const Element& e) {
    // "level" is read from its first four bytes, whatever its element type;
    // the count of '#' is kept to what reading takes as a heading.
    const int32_t level = std::clamp(int32Of(e, "level", 1), int32_t{1}, int32_t{6});
    put(std::string_view("###### ").substr(static_cast<size_t>(6 - level)));
    std::string text = inlineText(p, InlineIn::Heading);
    // Reading takes the white space off both ends, and a run of '#' that
    // ends the line after white space (or alone) as a closing sequence: a
    // backslash before it keeps it text.
    const size_t end = text.find_last_not_of(" \t\r");
    text.resize(end == npos ? 0 : end + 1);
    const size_t begin = text.find_first_not_of(" \t\r");
    std::string_view kept = std::string_view(text).substr(begin == npos ? text.size() : begin);
    const size_t hashes = kept.find_last_not_of('#') + 1;  // npos + 1 == 0: all '#'
    if (hashes < kept.size() && (hashes == 0 || isSpaceOrTab(kept[hashes - 1]))) {
        put(kept.substr(0, hashes));
        put("\\");
        put(kept.substr(hashes));
    } else {
        put(kept);
    }
    put("\n\n");
}

bool Writer::paragraph(const Path& p, char root) {
    const std::string md = inlineText(p, InlineIn::Paragraph, root);
    if (root != 0 && md.empty()) return false;
    std::string text;
    text.reserve(md.size() + 8);
    size_t from = 0;
    size_t nextHard = 0, nextRaw = 0;  // in hardBreaks_, rawBreaks_
    // Reading takes the white space off each line's start and end, and a
    // line of white space only would end the paragraph: such lines are left
    // out, the line feed written between their neighbours reads as the
    // space they stand for. White space and line breaks that end the
    // paragraph have nothing after them to keep them, and are left out too.
    // A line that begins inside raw HTML is written as it is.
    bool wrote = false, rawLine = false, pipeAbove = false;
    const size_t lastText = md.find_last_not_of(" \t\r\n");
    while (true) {
        const size_t lf = md.find('\n', from);
        std::string_view line = std::string_view(md).substr(from, lf == npos ? npos : lf - from);
        // The line feed of a line break, after its two spaces, which mark
        // it; a text's own line feed is a soft break, whatever spaces come
        // before it.
        while (nextHard < hardBreaks_.size() && hardBreaks_[nextHard] < lf) ++nextHard;
        const bool hard = lf != npos && nextHard < hardBreaks_.size() && hardBreaks_[nextHard] == lf;
        if (hard) line.remove_suffix(2);
        size_t begin = 0, end = line.size();
        if (!rawLine)
            while (begin < end && isSpaceOrTab(line[begin])) ++begin;
        while (end > begin && strippedAtLineEnd(line[end - 1])) --end;
        if (end > begin) {
            const std::string_view content = line.substr(begin, end - begin);
            if (wrote) text += '\n';
            if (rawLine) {
                // A line that would begin a block ("> b>" after "<a"), which
                // no escape can keep inside the raw HTML, is indented four
                // columns: a paragraph's line so indented begins none, and
                // reading takes the white space off.
                escapedLine_.clear();
                appendLineEscaped(escapedLine_, content, false, pipeAbove);
                if (escapedLine_ != content) text += "    ";
                text += content;
            } else if (!wrote && ruleWithMarkers(content)) {
                text += '\\';
                text += content;
            } else {
                appendLineEscaped(text, content, !wrote, pipeAbove);
            }
            pipeAbove = content.find('|') != npos;
            wrote = true;
        }
        if (lf == npos) break;
        if (hard && lastText != npos && lastText > lf) {
            // A break with nothing before it on its line (the paragraph's
            // first, or one right after another) is a backslash alone:
            // two spaces would leave a blank line or nothing.
            if (end > begin) {
                text += "  ";
            } else {
                if (wrote) text += '\n';
                text += '\\';
                wrote = true;
            }
        }
        while (nextRaw < rawBreaks_.size() && rawBreaks_[nextRaw] < lf) ++nextRaw;
        rawLine = nextRaw < rawBreaks_.size() && rawBreaks_[nextRaw] == lf;
        from = lf + 1;
    }
    // A paragraph of white space only is left out: reading gives nothing
    // for it.
    if (!wrote) return false;
    // A quote's first line that would read as an alert's marker gets its
    // '[' as a reference: a backslash there still leaves a marker.
    if (opensAlert(text)) text.replace(0, 1, "&#91;");
    else if (opensDefinition(text) || (opensTaskBox(text) && firstInItem() && !startsWithRawHtml(p)))
        text.insert(0, 1, '\\');
    text += "\n\n";
    put(text);
    return true;
}

// "---", or in a list item with a '-' marker "***" ("- ---" is a break
// around the item, "- ***" an item holding one).
void Writer::thematicBreak() {
    // md4c ends an item early when its first line holds the markers of two
    // items and a break ("- * ___" then the item's next block): the items
    // then begin with an empty line, and the break goes on the next.
    // Levels not yet started are the innermost ones: a line starts them all.
    if (lineStart_ && levels_.size() > 1 && !levels_[levels_.size() - 2].started) put("\n");
    put(!prefixHolds('-') ? "---\n\n" : !prefixHolds('*') ? "***\n\n" : "___\n\n");
}

bool Writer::ruleWithMarkers(std::string_view line) const {
    if (line.find_first_not_of("*-_ \t") != npos) return false;
    std::string s;
    for (size_t i = levels_.size(); i-- > 0 && !levels_[i].started;) {
        s.insert(0, levels_[i].first);
        std::string withLine = s;
        withLine += line;
        if (isThematicBreak(withLine)) return true;
    }
    return false;
}

size_t Writer::htmlIndent(const Path& p) const {
    const Element* e = d_.element(p);
    if (!e || e->type != "rawHtml") return npos;
    const std::string_view text = doc::strOf(*e, "text");
    const size_t content = text.find_first_not_of(" \t");
    if (text.empty() || content == npos) return npos;
    return markdown::columnOf(text, 0, content);
}

bool Writer::prefixHolds(char c) const {
    for (const Level& l : levels_)
        if ((l.started ? l.rest : l.first).find(c) != npos) return true;
    return false;
}

void Writer::codeBlock(const Path& p) {
    const Element& e = *d_.element(p);
    const std::string_view text = doc::strOf(e, "text");
    const std::string_view language = doc::strOf(e, "language");
    // An info text after backticks holds no backtick: such a block is
    // fenced with '~'. The fence is longer than any run of its character
    // in the text, so that no line of the text closes it.
    const char mark = language.find('`') == npos ? '`' : '~';
    const std::string fence(std::max<size_t>(3, longestRun(text, mark) + 1), mark);
    std::string s = fence;
    // The info text is one line; reading takes escapes and entities in it.
    appendDecoded(s, language, {}, InlineIn::Paragraph);
    s += '\n';
    // The text is the lines between the fences joined by line feeds, so a
    // text that ends in one gets an empty line before the fence; a text of
    // line feeds alone is its blank lines (doc::isBlankLinesCode). A
    // carriage return ends a line as a line feed does.
    const size_t first = s.size();
    if (text.find('\r') == npos) {
        s += text;
    } else {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\r') s += text[i];
            else if (i + 1 == text.size() || text[i + 1] != '\n') s += '\n';
        }
    }
    if (!doc::isBlankLinesCode(std::string_view(s).substr(first))) s += '\n';
    s += fence;
    s += "\n\n";
    put(s);
}

void Writer::frontMatter(const Path& p, const Element& e) {
    const std::string_view text = doc::strOf(e, "text");
    if (!out_.empty() || !levels_.empty() || !markdown::isFrontMatter(text)) return codeBlock(p);
    put(text);
    if (text.back() != '\n') {
        unendedFrontMatter_ = out_.size();
        put("\n");
    }
    put("\n");
    wroteFrontMatter_ = true;
}

bool Writer::table(const Path& p) {
    const std::vector<Path> rows = doc::orderedChildren(d_, p);
    if (rows.empty()) return false;
    // Reading gives every row as many cells as the first: the first row is
    // widened with empty cells to hold the widest, so that no cell is lost.
    std::vector<std::vector<Path>> cells;
    cells.reserve(rows.size());
    size_t columns = 1;
    for (const Path& row : rows) {
        cells.push_back(doc::orderedChildren(d_, row));
        columns = std::max(columns, cells.back().size());
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        std::string line = "|";
        for (size_t c = 0; c < columns && (r == 0 || c < cells[r].size()); ++c) {
            line += ' ';
            if (c < cells[r].size()) {
                // Reading trims each cell.
                const std::string text = inlineText(cells[r][c], InlineIn::Cell);
                const size_t begin = text.find_first_not_of(" \t\r");
                if (begin != npos) line.append(text, begin, text.find_last_not_of(" \t\r") + 1 - begin);
            }
            line += " |";
        }
        if (r == 0) {
            // A first row of nothing but '-', ':' and white space would be
            // read as a delimiter row: a backslash before its first '-'
            // keeps it a row.
            if (line.find_first_not_of("|-: \t") == npos) {
                const size_t dash = line.find('-');
                if (dash != npos) line.insert(dash, 1, '\\');
            }
            line += "\n|";
            for (size_t c = 0; c < columns; ++c) line += " --- |";
        }
        line += '\n';
        put(line);
    }
    put("\n");
    return true;
}

}  // namespace skelvane::codecs::markdown
