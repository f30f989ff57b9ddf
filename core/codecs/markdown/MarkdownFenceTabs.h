#pragma once
// Closing fences followed by tabs. md4c 0.4.8 takes a line of backticks or
// tildes followed by spaces for a closing fence, but one followed by a tab
// for a line of code, so that the rest of the file became code. Before md4c
// parses it, the text it is handed gets spaces for those tabs; the pieces
// of text that md4c hands back get them again.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::codecs::markdown {

// Puts a space for every tab after a run of three or more '`' or '~' that
// is followed by spaces and tabs alone up to the end of its line, on lines
// that hold nothing before the run but spaces, tabs and '>' (the prefixes
// of quotes and items). Such a line is a fence or a line of code: a tab
// after an opening fence is white space after an info text that reading
// drops either way. Returns where the tabs were, in increasing order.
std::vector<size_t> spaceOutFenceTabs(std::string& buffer);

// The piece `piece` of `buffer` as it was before spaceOutFenceTabs() (as
// the piece itself, or copied into `scratch` with the tabs put back when
// one lies in it); a piece from elsewhere as it is.
std::string_view withFenceTabs(std::string_view piece, std::string_view buffer, const std::vector<size_t>& tabs,
                               std::string& scratch);

}  // namespace skelvane::codecs::markdown
