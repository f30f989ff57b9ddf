// Writing Markdown: block elements line by line, each line behind the
// prefixes of the quotes and list items that hold it, and inline elements
// with the escapes that keep their text from being read as markup.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/codecs/DocBuilder.h"
#include "core/codecs/MarkdownCodec.h"
#include "core/model/Value.h"

namespace skelvane::codecs {

namespace {

constexpr size_t npos = std::string_view::npos;

// Where inline text goes: a paragraph keeps its line feeds; a heading or a
// table cell is one line, so a line feed there is written as a space, and a
// cell also writes '|' in verbatim text (code, targets) as "\|", which the
// cell reader turns back into '|'.
enum class InlineIn { Paragraph, Heading, Cell };

// The longest run of backticks in `s`.
size_t longestBacktickRun(std::string_view s) noexcept {
    size_t best = 0, run = 0;
    for (char c : s) {
        run = c == '`' ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// Text with a backslash before every character that inline reading would take
// as markup.
void appendEscaped(std::string& out, std::string_view s) {
    for (char c : s) {
        if (c == '\\' || c == '`' || c == '*' || c == '[' || c == ']' || c == '_' || c == '|') out += '\\';
        out += c;
    }
}

// Text written as it is, but in a table cell with '|' as "\|".
void appendVerbatim(std::string& out, std::string_view s, InlineIn where) {
    if (where != InlineIn::Cell) {
        out += s;
        return;
    }
    for (char c : s) {
        if (c == '|') out += '\\';
        out += c;
    }
}

// A paragraph line with a backslash where its start would otherwise be read
// as a block: before a leading '#', '+', '>', '~' or '-', before the '.' or
// ')' after leading digits, before a run of three or more backticks (the
// fence of a code span), which would open a fenced code block, and before a
// '*' followed by white space or nothing (the opening of an emphasis whose
// text begins with a space), which would open a list item whose text could
// open a fence in turn. A '*' of the text itself is already escaped. Leading
// spaces and tabs are skipped, as reading skips them.
void appendLineEscaped(std::string& out, std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t at = npos;
    if (i < line.size()) {
        const char c = line[i];
        if (c == '#' || c == '+' || c == '>' || c == '~' || c == '-') {
            at = i;
        } else if (c >= '0' && c <= '9') {
            size_t j = i;
            while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
            if (j < line.size() && (line[j] == '.' || line[j] == ')')) at = j;
        } else if (c == '`' && line.substr(i, 3) == "```") {
            at = i;
        } else if (c == '*' && (i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\t')) {
            at = i;
        }
    }
    if (at == npos) {
        out += line;
        return;
    }
    out += line.substr(0, at);
    out += '\\';
    out += line.substr(at);
}

class Writer {
public:
    explicit Writer(const Document& doc) : d_(doc) {}

    std::string take() { return std::move(out_); }

    // The block elements among the children of `parent`.
    void blocks(const Path& parent);

private:
    // The prefix of the lines written for one quote or list item: `first`
    // on its first line, `rest` on the others.
    struct Level {
        std::string first;
        std::string rest;
        bool started = false;
    };

    // Appends `s`; every line that begins gets the prefixes of all levels,
    // outermost first, an empty line too. A level's first line is the first
    // line written while it is open.
    void put(std::string_view s);
    void push(std::string first, std::string rest) { levels_.push_back({std::move(first), std::move(rest)}); }
    void pop() {
        if (!lineStart_) put("\n");
        levels_.pop_back();
    }

    void inlines(std::string& out, const Path& parent, InlineIn where);
    std::string inlineText(const Path& parent, InlineIn where) {
        std::string s;
        inlines(s, parent, where);
        if (where != InlineIn::Paragraph) std::replace(s.begin(), s.end(), '\n', ' ');
        return s;
    }

    // A container whose children are being written: a quote, list item,
    // list or definition list closes when they are done; plain blocks
    // (the root, a figure, a definition) just end.
    struct Frame {
        enum Kind : char { Blocks, Quote, Item, List, Definitions };
        Frame(Kind k, std::vector<Path> c) : kind(k), children(std::move(c)) {}

        Kind kind;
        std::vector<Path> children;
        size_t next = 0;
        bool ordered = false;   // a list's
        uint64_t counter = 1;   // an ordered list's next number
    };

    // An emphasis, strong or link whose children are being written; the
    // text that closes it is the end of `closing_` from `closeAt` on.
    struct Open {
        Open(std::vector<Path> c, size_t at) : children(std::move(c)), closeAt(at) {}

        std::vector<Path> children;
        size_t next = 0;
        size_t closeAt;
    };

    // A block child; a container is pushed on `stack` to be written.
    void block(const Path& p, std::vector<Frame>& stack);
    void heading(const Path& p, const Element& e);
    void paragraph(const Path& p);
    void codeBlock(const Path& p);
    void table(const Path& p);

    std::string str(const Path& p, const char* name) const { return doc::getStr(d_, p, name, std::string()); }

    const Document& d_;
    std::string out_;
    std::vector<Level> levels_;
    std::vector<Open> open_;  // the stack of inlines()
    std::string closing_;     // the closing texts of open_, innermost last
    bool lineStart_ = true;
};

void Writer::put(std::string_view s) {
    while (!s.empty()) {
        if (lineStart_) {
            for (Level& l : levels_) {
                out_ += l.started ? l.rest : l.first;
                l.started = true;
            }
            lineStart_ = false;
        }
        const size_t lf = s.find('\n');
        if (lf == npos) {
            out_ += s;
            return;
        }
        out_ += s.substr(0, lf + 1);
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
            stack.pop_back();
            if (kind == Frame::Quote) {
                pop();
                put("\n");
            } else if (kind == Frame::Item) {
                pop();
            } else if (kind == Frame::List) {
                put("\n");
            }
            continue;
        }
        // Pushing a frame may move `f`, but a moved vector keeps its
        // elements where they are: `p` stays valid.
        const Path& p = f.children[f.next++];
        if (f.kind == Frame::List) {
            std::string marker = f.ordered ? std::to_string(f.counter++) + ". " : std::string("- ");
            std::string indent(marker.size(), ' ');
            push(std::move(marker), std::move(indent));
            stack.emplace_back(Frame::Item, doc::orderedChildren(d_, p));
        } else if (f.kind == Frame::Definitions) {
            const std::string t = doc::typeOf(d_, p);
            if (t == "term") {
                put("**");
                put(inlineText(p, InlineIn::Paragraph));
                put("**\n\n");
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
    if (type == "heading") {
        heading(p, *e);
    } else if (type == "paragraph") {
        paragraph(p);
    } else if (type == "thematicBreak") {
        put("---\n\n");
    } else if (type == "codeblock") {
        codeBlock(p);
    } else if (type == "blockquote" || type == "note") {
        push("> ", "> ");
        stack.emplace_back(Frame::Quote, doc::orderedChildren(d_, p));
    } else if (type == "list") {
        Frame list(Frame::List, doc::orderedChildren(d_, p));
        list.ordered = doc::getBool(d_, p, "ordered", false);
        stack.push_back(std::move(list));
    } else if (type == "table") {
        table(p);
    } else if (type == "definitionList") {
        stack.emplace_back(Frame::Definitions, doc::orderedChildren(d_, p));
    } else if (type == "figure") {
        stack.emplace_back(Frame::Blocks, doc::orderedChildren(d_, p));
    } else if (type == "caption") {
        put("*");
        put(inlineText(p, InlineIn::Paragraph));
        put("*\n\n");
    } else if (type == "rawHtml") {
        const std::string_view text = doc::strOf(*e, "text");
        put(text);
        if (!text.empty() && text.back() != '\n') put("\n");
        put("\n");
    }
}

void Writer::heading(const Path& p, const Element& e) {
    // "level" is read from its first four bytes, whatever its element type;
    // the count of '#' is kept to what reading takes as a heading.
    int32_t level = 1;
    auto it = e.properties.find("level");
    if (it != e.properties.end() && it->second.value.data.size() >= 4)
        std::memcpy(&level, it->second.value.data.data(), 4);
    level = std::clamp(level, int32_t{1}, int32_t{6});
    put(std::string_view("###### ").substr(static_cast<size_t>(6 - level)));
    put(inlineText(p, InlineIn::Heading));
    put("\n\n");
}

void Writer::paragraph(const Path& p) {
    const std::string md = inlineText(p, InlineIn::Paragraph);
    std::string text;
    text.reserve(md.size() + 8);
    std::string_view rest = md;
    for (;;) {
        const size_t lf = rest.find('\n');
        appendLineEscaped(text, rest.substr(0, lf));
        if (lf == npos) break;
        text += '\n';
        rest.remove_prefix(lf + 1);
    }
    text += "\n\n";
    put(text);
}

void Writer::codeBlock(const Path& p) {
    const std::string text = str(p, "text");
    const std::string language = str(p, "language");
    const std::string fence(std::max<size_t>(3, longestBacktickRun(text) + 1), '`');
    std::string s = fence;
    // A language that begins with a backtick would lengthen the opening
    // fence past the closing one; reading drops the space between them.
    if (!language.empty() && language[0] == '`') s += ' ';
    s += language;
    s += '\n';
    s += text;
    if (!text.empty() && text.back() != '\n') s += '\n';
    s += fence;
    s += "\n\n";
    put(s);
}

void Writer::table(const Path& p) {
    bool first = true;
    for (const Path& row : doc::orderedChildren(d_, p)) {
        const std::vector<Path> cells = doc::orderedChildren(d_, row);
        std::string line = "|";
        for (const Path& cell : cells) {
            line += ' ';
            line += inlineText(cell, InlineIn::Cell);
            line += " |";
        }
        line += '\n';
        if (first) {
            line += '|';
            for (size_t i = 0; i < cells.size(); ++i) line += " --- |";
            line += '\n';
            first = false;
        }
        put(line);
    }
    put("\n");
}

// Iterative like blocks(): each open emphasis, strong or link keeps its
// children and the text that closes it.
void Writer::inlines(std::string& out, const Path& parent, InlineIn where) {
    std::vector<Open>& stack = open_;  // empty between calls; kept for its capacity
    const auto open = [&](const Path& p, std::string_view close) {
        stack.emplace_back(doc::orderedChildren(d_, p), closing_.size());
        closing_ += close;
    };
    open(parent, {});
    while (!stack.empty()) {
        Open& o = stack.back();
        if (o.next == o.children.size()) {
            out.append(closing_, o.closeAt);
            closing_.resize(o.closeAt);
            stack.pop_back();
            continue;
        }
        const Path& p = o.children[o.next++];  // valid across pushes, as in blocks()
        const Element* e = d_.element(p);
        if (!e) continue;
        const std::string& type = e->type;
        if (type == "text") {
            appendEscaped(out, doc::strOf(*e, "text"));
        } else if (type == "emphasis") {
            out += '*';
            open(p, "*");
        } else if (type == "strong") {
            out += "**";
            open(p, "**");
        } else if (type == "code") {
            const std::string_view text = doc::strOf(*e, "text");
            const std::string fence(longestBacktickRun(text) + 1, '`');
            const char* pad = !text.empty() && (text.front() == '`' || text.back() == '`') ? " " : "";
            out += fence;
            out += pad;
            appendVerbatim(out, text, where);
            out += pad;
            out += fence;
        } else if (type == "link") {
            out += '[';
            open(p, "](");
            appendVerbatim(closing_, doc::strOf(*e, "href"), where);
            closing_ += ')';
        } else if (type == "image") {
            out += "![";
            appendVerbatim(out, doc::strOf(*e, "alt"), where);
            out += "](";
            appendVerbatim(out, doc::strOf(*e, "src"), where);
            out += ')';
        } else if (type == "linebreak") {
            out += "  \n";
        }
    }
}

}  // namespace

std::optional<std::string> MarkdownCodec::encode(const Document& doc) const {
    static const Path kRoot("/document");
    const Element* root = doc.element(kRoot);
    if (!root || root->type != "document") return std::nullopt;
    Writer writer(doc);
    writer.blocks(kRoot);
    std::string out = writer.take();
    while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    return out;
}

}  // namespace skelvane::codecs
