#pragma once
// The round trip of a Markdown text, which the Markdown suites share: the
// text read, saved, read and saved again, exported as HTML and read back,
// and what GitHub's reader (cmark-gfm, tests/support/GithubRender.h) shows
// for the source, the save and the export.
//
// checkMarkdownRoundTrip(name, source, options) reports each failed check
// as a non-fatal GoogleTest failure that names the case, shows the source
// and says which step failed, with the text that step gave. A step that
// fails outright (a read or a write giving nothing) ends the trip there.
// With the default options it checks, in this order:
//   1. the source reads as a document, which saves as Markdown (the bytes
//      `saved` when they are given);
//   2. the save reads back as the same tree as the source (markupTree with
//      kBlockDocumentRules) and saves again as the bytes of the first save;
//   3. the document exports as HTML; unless the document holds raw HTML
//      (which the export writes as it is and the HTML codec reads back as
//      the elements it stands for), the export reads back as the same tree
//      and exports again showing what the first export shows
//      (shownFeatures);
//   4. on GitHub (cmark-gfm must run, else the case fails), the save shows
//      as the source (foldedHtml of both, and shownFeatures of both) and the
//      export shows what GitHub shows for the source (shownFeatures of
//      both).
// Options leave out the checks a case cannot meet, or compare GitHub's view
// differently; each says why where it is set.

#include <optional>
#include <string>
#include <string_view>

#include "core/model/Document.h"

namespace skelvane::test {

// A rendering of Markdown as GitHub shows it: githubHtml,
// githubFootnotesHtml or commonMarkTablesHtml of GithubRender.h.
using GithubRenderer = std::optional<std::string> (*)(std::string_view);

// How the save and the source are compared on GitHub.
enum class GithubView {
    None,      // not compared
    Folded,    // foldedHtml of both, byte for byte, and shownFeatures of both
    Features,  // shownFeatures of both alone
};

struct MarkdownRoundTripOptions {
    // The bytes the first save must be; null when they are not pinned.
    const char* saved = nullptr;
    // The export read back gives the source's tree (step 3; exported
    // again, it shows the same either way).
    bool exportReadsBackSameTree = true;
    // How GitHub's view of the save is compared with the source's.
    GithubView savedOnGithub = GithubView::Folded;
    // Table cells' align attributes left out of the Folded view: documents
    // keep no column alignment.
    bool ignoreColumnAlignment = false;
    // How GitHub renders the source and the save.
    GithubRenderer github = nullptr;  // null: githubHtml
    // Whether the export is compared with GitHub's view of the source, and
    // how GitHub renders the source for it (null: as `github` does).
    bool exportOnGithub = true;
    GithubRenderer exportGithub = nullptr;
    // GitHub is shown what follows a file's byte-order mark and front
    // matter (which it shows as a table of its own, and a site generator as
    // no Markdown) in the source and in the save.
    bool afterFrontMatter = false;
};

// What the trip made, for checks of a suite's own; a step that failed left
// its part and the parts after it empty.
struct MarkdownRoundTrip {
    std::optional<Document> doc;           // the source read
    std::optional<std::string> saved;      // doc saved as Markdown
    std::optional<std::string> exported;   // doc exported as HTML
    std::optional<Document> exportedBack;  // the export read by the HTML codec
};

MarkdownRoundTrip checkMarkdownRoundTrip(std::string_view name, std::string_view source,
                                         const MarkdownRoundTripOptions& options = {});

}  // namespace skelvane::test
