/*
 * Runs one Markdown case through its checks in order: the source is decoded and saved, the save is
 * decoded and saved again, the document is exported as HTML and read back, and GitHub's renderings
 * of the source, the save and the export are compared. Each stage works on what the one before
 * produced, so a decode or encode that yields nothing adds a failure and returns the trip with
 * that part and the later ones empty. Every other mismatch is a non-fatal expectation, so the trip
 * goes on. The anonymous helpers shape the inputs and outputs that these comparisons see.
 */
#include "tests/support/MarkdownRoundTrip.h"

#include <gtest/gtest.h>

#include "core/codecs/HtmlCodec.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/codecs/markdown/MarkdownFrontMatter.h"
#include "tests/support/GithubRender.h"
#include "tests/support/MarkupTree.h"

namespace skelvane::test {

namespace {

// The root that every tree comparison starts from; when no element is there, markupTree gives
// "<missing>" for both sides.
const Path kRoot("/document");

std::string blockTree(const Document& d) { return markupTree(d, kRoot, kBlockDocumentRules); }

// Whether `d` holds raw HTML, which the export writes as it is and the HTML
// codec reads back as the elements it stands for.
bool holdsRawHtml(const Document& d) {
    for (const Element& e : d.r().elements)
        if (e.type == "rawHtml") return true;
    return false;
}

// What GitHub is shown of `text`.
std::string_view githubInput(std::string_view text, const MarkdownRoundTripOptions& options) {
    // Without the option, the text goes to GitHub unchanged, byte-order mark included.
    if (!options.afterFrontMatter) return text;
    text = codecs::markdown::withoutByteOrderMark(text);
    // The front matter is measured on the text after the mark is dropped, so the offset counts
    // from there.
    return text.substr(codecs::markdown::frontMatterLength(text));
}

// foldedHtml of `html`, without table cells' align attributes when asked.
std::string folded(std::string_view html, bool ignoreColumnAlignment) {
    std::string out = foldedHtml(html);
    if (!ignoreColumnAlignment) return out;
    // Each search resumes at the erase point, since erasing shifts the later bytes into it; `<th
    // align="left">` becomes `<th>`.
    for (const std::string_view align : {" align=\"left\"", " align=\"right\"", " align=\"center\""})
        for (size_t at = out.find(align); at != std::string::npos; at = out.find(align, at))
            out.erase(at, align.size());
    return out;
}

}  // namespace

MarkdownRoundTrip checkMarkdownRoundTrip(std::string_view name, std::string_view source,
                                         const MarkdownRoundTripOptions& options) {
    // Every failure reported below carries the case name and its source.
    SCOPED_TRACE(testing::Message() << "case " << name << ", source:\n" << source);
    const codecs::MarkdownCodec markdown;
    const codecs::HtmlCodec html;
    MarkdownRoundTrip trip;

    // Read and saved.
    trip.doc = markdown.decode(std::string(source), nullptr);
    if (!trip.doc) {
        ADD_FAILURE() << "the source reads as no document";
        return trip;
    }
    trip.saved = markdown.encode(*trip.doc);
    if (!trip.saved) {
        ADD_FAILURE() << "the document saves as no Markdown";
        return trip;
    }
    const std::string& saved = *trip.saved;
    if (options.saved) {
        EXPECT_EQ(saved, options.saved) << "the save is not the bytes expected";
    }

    // The save read and saved again.
    const std::optional<Document> reread = markdown.decode(saved, nullptr);
    if (!reread) {
        ADD_FAILURE() << "the save reads as no document; saved:\n" << saved;
        return trip;
    }
    // blockTree merges adjacent texts and drops empty string properties, so only differences the
    // writer can express fail here.
    EXPECT_EQ(blockTree(*reread), blockTree(*trip.doc)) << "the save reads back as another tree; saved:\n"
                                                        << saved;
    // Both sides are optionals, so a second save that yields nothing fails this check rather than
    // ending the trip.
    EXPECT_EQ(markdown.encode(*reread), trip.saved) << "saved again, the save changes; saved:\n" << saved;

    // Exported, read back and exported again.
    trip.exported = html.encode(*trip.doc);
    if (!trip.exported) {
        ADD_FAILURE() << "the document exports as no HTML";
        return trip;
    }
    const std::string& exported = *trip.exported;
    trip.exportedBack = html.decode(exported, nullptr);
    if (!trip.exportedBack) {
        ADD_FAILURE() << "the export reads as no document; exported:\n" << exported;
        return trip;
    }
    if (!holdsRawHtml(*trip.doc)) {
        if (options.exportReadsBackSameTree) {
            EXPECT_EQ(blockTree(*trip.exportedBack), blockTree(*trip.doc))
                << "the export reads back as another tree; exported:\n"
                << exported;
        }
        // The second export is compared with the first by shownFeatures, not byte for byte.
        const std::optional<std::string> again = html.encode(*trip.exportedBack);
        EXPECT_TRUE(again) << "the export read back exports as no HTML; exported:\n" << exported;
        if (again) {
            EXPECT_EQ(shownFeatures(*again), shownFeatures(exported))
                << "exported again, the export shows otherwise; exported:\n"
                << exported << "\nexported again:\n"
                << *again;
        }
    }

    // On GitHub.
    if (options.savedOnGithub == GithubView::None && !options.exportOnGithub) return trip;
    // A missing renderer fails the case, but only when some GitHub comparison was asked for.
    if (!githubRendererFound()) {
        ADD_FAILURE() << kGithubRendererMissing;
        return trip;
    }
    // The source and the save go through the same renderer and the same front-matter trimming, so
    // only the text differs.
    const GithubRenderer github = options.github ? options.github : githubHtml;
    if (options.savedOnGithub != GithubView::None) {
        const std::optional<std::string> expected = github(githubInput(source, options));
        const std::optional<std::string> shown = github(githubInput(saved, options));
        EXPECT_TRUE(expected) << "cmark-gfm failed on the source";
        EXPECT_TRUE(shown) << "cmark-gfm failed on the save; saved:\n" << saved;
        if (expected && shown) {
            // Folded adds the byte comparison; Features reaches only the shownFeatures check
            // below.
            if (options.savedOnGithub == GithubView::Folded) {
                EXPECT_EQ(folded(*shown, options.ignoreColumnAlignment),
                          folded(*expected, options.ignoreColumnAlignment))
                    << "the save shows on GitHub otherwise than the source; saved:\n"
                    << saved;
            }
            EXPECT_EQ(shownFeatures(*shown), shownFeatures(*expected))
                << "the save shows on GitHub otherwise than the source (features); saved:\n"
                << saved;
        }
    }
    if (options.exportOnGithub) {
        // Falls back to `github`, which itself fell back to githubHtml.
        const GithubRenderer exportGithub = options.exportGithub ? options.exportGithub : github;
        const std::optional<std::string> expected = exportGithub(githubInput(source, options));
        EXPECT_TRUE(expected) << "cmark-gfm failed on the source";
        if (expected) {
            // The export is measured against the source's rendering, not the save's.
            EXPECT_EQ(shownFeatures(exported), shownFeatures(*expected))
                << "the export shows otherwise than GitHub shows the source; exported:\n"
                << exported;
        }
    }
    return trip;
}

}  // namespace skelvane::test
