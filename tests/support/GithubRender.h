#pragma once
// What GitHub shows for a Markdown text: the HTML that cmark-gfm, GitHub's
// Markdown reader, gives for it when run as GitHub runs it (tables,
// strikethrough, bare-URL autolinks and task lists, raw HTML kept), and two
// views of HTML for comparing what a reader sees in two renderings.

#include <optional>
#include <string>
#include <string_view>

namespace skelvane::test {

// Whether the cmark-gfm program can be run (found on PATH and working).
bool githubRendererFound();

// What a test says when it cannot be.
inline constexpr const char* kGithubRendererMissing =
    "cmark-gfm, GitHub's Markdown reader, cannot be run: `scripts/deps test` installs it (Debian package "
    "cmark-gfm)";

// cmark-gfm's HTML of `markdown`; nothing when the program cannot be run or
// fails. The text goes to the program through a temporary file, never
// through a shell.
std::optional<std::string> githubHtml(std::string_view markdown);

// cmark-gfm's HTML of `markdown` with footnotes read too, as GitHub reads
// them (githubHtml() leaves them out, as the suites written before the
// reader knew footnotes expect).
std::optional<std::string> githubFootnotesHtml(std::string_view markdown);

// cmark-gfm's HTML of `markdown` read as CommonMark with tables alone, the
// other GitHub extensions off: how a reader that keeps strikethrough, task
// list markers and bare URLs as text shows them.
std::optional<std::string> commonMarkTablesHtml(std::string_view markdown);

// The HTML with the differences folded that change nothing a reader sees:
// runs of white space outside <pre> as one space and none beside the tags of
// blocks, and the <p> tags of paragraphs that are direct children of <li>
// left out (a loose list and a tight one differ only in the space between
// their items). Every other byte is kept.
std::string foldedHtml(std::string_view html);

// What a reader sees in the HTML, one line per item, grouped by feature:
// the visible text (white space folded, block edges as spaces); each link
// (its href percent-decoded, and its text); each image (src percent-decoded,
// and alt); each <pre> (its text, white space at line ends and blank lines
// at its end dropped); each heading (level and text); each list (ordered,
// start, item count, nesting depth); each <em> and <strong> (its text); each
// table row (its cells' texts). Comments, script, style and elements with the
// attribute "hidden" show nothing. The body of a whole page is taken; a
// fragment is taken as it is.
std::string shownFeatures(std::string_view html);

}  // namespace skelvane::test
