#pragma once
// GitHub's links from bare addresses, which CommonMark does not make, found
// as GitHub finds them:
// - a URL: at a ':' of the text followed by "//", the letters right before
//   it are "http", "https" or "ftp" in any case and a letter or digit
//   follows the "//"; a "www." address: at a 'w' of the text that begins
//   its content or follows white space or one of "*_~(". Both are found
//   while the text is read, as written (escapes and entities included),
//   outside any '[' still open, and run to white space (a "www." address
//   also to '<'; a URL's first '<' ends it too), past markup; their host
//   (up to the first byte that is white space or punctuation other than
//   '-', '_' and '.') may hold '_' only in its labels before the last two,
//   or when it has more than ten dots, and that of a "www." address a dot
//   past its "www"; then the punctuation that ends them is not theirs
//   (autolinkEnd()). The text is the address and the target the address,
//   "http://" before a "www." one.
// - an email address (mailLinks()): found in a text as read, escapes and
//   entities decoded, outside links.
// Cost: each function looks at the bytes between its start and its end, and
// the host name; mailLinks() at each byte of the text a bounded number of
// times.

#include <cstddef>
#include <string_view>
#include <vector>

namespace skelvane::codecs::markdown {

// Where a bare address lies in a text: [begin, end); end 0 for none.
struct BareLink {
    size_t begin = 0;
    size_t end = 0;
    // Of an email address: the target is "mailto:" and the text (else the
    // text holds its "mailto:" or "xmpp:" and is the target).
    bool mailto = false;
};

// The URL whose ':' is at `colon` of `text`, where `text` ends with the
// inline content it is part of (a paragraph's white space at its end taken
// off) and the ':' is read as text outside any open '['.
BareLink urlAt(std::string_view text, size_t colon) noexcept;

// The "www." address that begins at `w` of `text` (ending as for urlAt()),
// where the 'w' may begin one (see wwwMayFollow()).
BareLink wwwAt(std::string_view text, size_t w) noexcept;

// Whether a "www." address may begin right after the byte `c` of the text.
bool wwwMayFollow(char c) noexcept;

// How much of the `end` bytes at `data` a bare address keeps: up to a '<',
// without the punctuation that ends it ("?!.,:*_~'\"", a ')' that has no
// '(' left to close, an entity reference's ';' with the reference, or a ';'
// alone).
size_t autolinkEnd(const char* data, size_t end) noexcept;

// The email addresses in the text `text` as read, in order: a local part of
// letters, digits and ".+-_" (perhaps after "mailto:" or "xmpp:", then an
// xmpp resource after '/'), '@', and a domain of letters, digits, '-', '_'
// and dots, at least one of them followed by a letter or digit, ending in a
// letter or a dot (which autolinkEnd() drops).
std::vector<BareLink> mailLinks(std::string_view text);

}  // namespace skelvane::codecs::markdown
