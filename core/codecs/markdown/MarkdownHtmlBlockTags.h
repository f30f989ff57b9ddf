#pragma once
// Tags that begin an HTML block on GitHub, by a name md4c 0.4.8 does not
// take for one: "h2" to "h6", "header", "thead", "link", "param", "track",
// "basefont", "colgroup", "frameset" and "menuitem" (md4c takes "h1",
// "footer", "tbody" and the others). A line such a tag begins, written
// "<h3>Use &lt;b&gt;</h3>", was a paragraph to md4c, its entities decoded
// and its tags inline HTML, where GitHub keeps the lines verbatim up to a
// blank line.
//
// md4c is handed a copy of the text in which each such name that begins a
// line's content (past quote markers and list markers, less than four
// columns in) has a name of the same length that md4c takes: "h1" for "h2"
// to "h6", "footer" for "header", ... GitHub reads any of those names alike,
// so md4c reads the copy as GitHub reads the text. The copy has the text's
// length, so the reader takes every piece md4c hands back at the same offset
// of the text itself, and the names come back as written.

#include <optional>
#include <string>
#include <string_view>

namespace skelvane::codecs::markdown {

// The copy of `text` to hand md4c; nothing when no line begins with such a
// tag (md4c is then handed `text` itself). Time is linear in the text's
// size.
std::optional<std::string> withBlockTagsMd4cTakes(std::string_view text);

}  // namespace skelvane::codecs::markdown
