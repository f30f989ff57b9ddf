// GitHub's alerts in the Markdown writer: an alert as a quote whose first
// line is its marker, and a quote at the top level kept from reading as
// one (see MarkdownAlerts.h).

#include <string>
#include <utility>
#include <vector>

#include "core/codecs/markdown/MarkdownAlerts.h"
#include "core/codecs/markdown/MarkdownWriter.h"

namespace skelvane::codecs::markdown {

void Writer::quote(const Path& p, const Element* alert, std::vector<Frame>& stack) {
    std::vector<Path> children = doc::orderedChildren(d_, p);
    quoteHoldsMore_ = children.size() > 1;
    push("> ", "> ");
    const std::string_view kind = alert ? doc::strOf(*alert, "kind") : std::string_view();
    if (isAlertKind(kind)) {
        std::string marker = "[!";
        marker += kind;
        marker += "]\n";
        // A blank line of the quote when the first block would not read
        // back right after the marker's line.
        if (!children.empty() && !followsMarkerLine(d_, children[0])) marker += '\n';
        put(marker);
    }
    stack.emplace_back(Frame::Quote, std::move(children));
}

bool Writer::opensAlert(std::string_view md) const {
    if (levels_.size() != 1 || levels_.back().started || levels_.back().first != "> ") return false;
    size_t end = 0;
    return !alertMarker(md, &end).empty() && (end < md.size() || quoteHoldsMore_);
}

}  // namespace skelvane::codecs::markdown
