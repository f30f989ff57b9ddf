// What the inline elements after one write first, which the escapes of a
// text and the marks of a span depend on, and which inline elements write
// nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codecs/markdown/MarkdownWriter.h"

namespace skelvane::codecs::markdown {

// Returns the first character that the children from `from` on would write, skipping missing and
// empty elements, and nullopt when none writes anything. A line end at the start of a text counts
// as a space. A span gives kMarksNext, since its mark is chosen only when it is written.
std::optional<Next> Writer::firstChar(const std::vector<Path>& children, size_t from) const {
    for (size_t i = from; i < children.size(); ++i) {
        const Element* e = d_.element(children[i]);
        if (!e) continue;
        const std::string& type = e->type;
        if (type == "text") {
            const std::string_view text = doc::strOf(*e, "text");
            if (text.empty()) continue;
            const char c = text[0];
            return Next{c == '\n' || c == '\r' ? ' ' : c, classAt(text, 0), true};
        }
        if (type == "code" || type == "rawHtml") {
            if (doc::strOf(*e, "text").empty()) continue;
            return Next{type == "code" ? '`' : '<', kPunct};
        }
        if (type == "math") {
            if (doc::strOf(*e, "text").empty()) continue;
            return Next{'$', kPunct};
        }
        if (type == "link" || type == "footnoteReference") return Next{'[', kPunct};
        if (type == "image") return Next{'!', kPunct};
        if (type == "linebreak") return Next{' ', kSpace};
        // A span whose content writes nothing is looked past, like an empty text.
        if ((type == "emphasis" || type == "strong") && !writesNothing(children[i]))
            return Next{kMarksNext, kPunct};
    }
    return std::nullopt;
}

// stack[top - 2] is the element holding the child being written. When none of its remaining
// children writes anything, what follows is its own closing. For a span that is its mark, and for
// a link ']'. A plain span has no closing marks, so the lookup goes one level further out. A
// paragraph's content gives an empty Next.
Next Writer::nextChar(const std::vector<Open>& stack, size_t top) const {
    if (top < 2) return Next{};
    const Open& parent = stack[top - 2];
    if (const std::optional<Next> c = firstChar(parent.children, parent.next)) return *c;
    switch (parent.kind) {
    case Open::Emphasis:
    case Open::Strong:
        // A plain span writes nothing after its content.
        return parent.plain() ? nextChar(stack, top - 1) : Next{parent.mark, kPunct};
    case Open::Link:
        return Next{']', kPunct};
    case Open::Parent:
        break;
    }
    return Next{};
}

// True when the first or the last child that writes anything is an emphasis or a strong.
bool Writer::spanAtEdge(const std::vector<Path>& children) const {
    const auto span = [&](const Path& p) {
        const Element* e = d_.element(p);
        return e && (e->type == "emphasis" || e->type == "strong");
    };
    for (size_t i = 0; i < children.size(); ++i) {
        if (writesNothing(children[i])) continue;
        if (span(children[i])) return true;
        break;
    }
    for (size_t i = children.size(); i-- > 0;) {
        if (writesNothing(children[i])) continue;
        return span(children[i]);
    }
    return false;
}

// Uses a worklist instead of recursion, looking into nested emphasis and strong. Missing elements
// and types it does not know count as writing nothing.
bool Writer::writesNothing(const Path& p) const {
    std::vector<Path> pending{p};
    while (!pending.empty()) {
        const Path at = std::move(pending.back());
        pending.pop_back();
        const Element* e = d_.element(at);
        if (!e) continue;
        const std::string& type = e->type;
        if (type == "text" || type == "code" || type == "rawHtml" || type == "math") {
            if (!doc::strOf(*e, "text").empty()) return false;
        } else if (type == "emphasis" || type == "strong") {
            for (Path& c : doc::orderedChildren(d_, at)) pending.push_back(std::move(c));
        } else if (type == "link" || type == "image" || type == "linebreak" || type == "footnoteReference") {
            return false;
        }
    }
    return true;
}

}  // namespace skelvane::codecs::markdown
