// GitHub's footnotes in the Markdown writer: a "footnote" as a definition
// "[^label]: " whose blocks go on four columns in, a "footnoteReference" as
// "[^label]" (see MarkdownFootnotes.h).

#include <string>
#include <string_view>
#include <vector>

#include "core/codecs/markdown/MarkdownFootnotes.h"
#include "core/codecs/markdown/MarkdownWriter.h"

namespace skelvane::codecs::markdown {

bool Writer::footnote(const Path& p, const Element& e, std::vector<Frame>& stack) {
    const std::string_view label = doc::strOf(e, "label");
    if (!isFootnoteLabel(label, true)) {
        // A label no definition holds: the note's blocks alone.
        stack.emplace_back(Frame::Blocks, doc::orderedChildren(d_, p));
        return false;
    }
    // On the line of a list item's marker (or a definition's), GitHub
    // takes a definition out of the item: it begins on the next line.
    if (firstInItem()) put("\n");
    push("[^" + std::string(label) + "]: ", "    ");
    stack.emplace_back(Frame::Quote, doc::orderedChildren(d_, p));
    return true;
}

void Writer::writeFootnoteReference(std::string& out, const Element& e, InlineIn where) {
    const std::string_view label = doc::strOf(e, "label");
    if (isFootnoteLabel(label, false)) {
        out.append("[^").append(label).append("]");
        return;
    }
    // A label no reference holds: the text that reads back.
    appendText(out, "[^" + std::string(label) + "]", Next{}, TextIn{where, open_.back().inLink});
}

bool Writer::afterFootnoteReference(const Open& o) const {
    // The text is the child before o.next.
    if (o.next < 2) return false;
    const Element* before = d_.element(o.children[o.next - 2]);
    return before && before->type == "footnoteReference" && isFootnoteLabel(doc::strOf(*before, "label"), false);
}

std::string_view Writer::afterFootnoteReference(std::string& out, std::string_view text) const {
    // Right after a reference, '(' or '[' would make it a link's text, ':'
    // a definition.
    if (text[0] != '(' && text[0] != '[' && text[0] != ':') return text;
    out += '\\';
    out += text[0];
    return text.substr(1);
}

}  // namespace skelvane::codecs::markdown
