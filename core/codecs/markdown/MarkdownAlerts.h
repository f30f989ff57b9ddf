#pragma once
// GitHub's alerts: a block quote at the top level of a document whose first
// line is a marker "[!NOTE]", "[!TIP]", "[!IMPORTANT]", "[!WARNING]" or
// "[!CAUTION]" alone (any letter case; spaces and tabs may follow it; GitHub
// finds it in the text it read, so "\[!NOTE]" is one too) shows
// as a box of that kind holding the rest of the quote. The reader makes such
// a quote a block "alert" (str "kind" = the marker's word as written) of the
// blocks after the marker line; a quote holding the marker line alone, one
// below the top level, and a marker followed by text on its line stay quotes
// as they are. Here: the marker's form, the kind's names in an HTML page
// (GitHub's "markdown-alert" boxes), and the reader's part (AlertReading).

#include <cstddef>
#include <string>
#include <string_view>

#include "core/codecs/DocBuilder.h"
#include "core/model/Document.h"
#include "core/model/Path.h"
#include "core/util/SharedString.h"

namespace skelvane::codecs::markdown {

// Whether `word` is one of the five kinds, in any letter case.
bool isAlertKind(std::string_view word) noexcept;

// Of a text, the marker line it begins with: the kind's word (a view of
// `text`) when `text` begins with "[!", a kind and "]", followed by spaces
// and tabs alone up to a line feed, a carriage return or the end; else
// empty. `end` gets where that line's white space ends.
std::string_view alertMarker(std::string_view text, size_t* end = nullptr) noexcept;

// The kind's lower-case word ("note"), which GitHub's page names the box's
// class by ("markdown-alert-note"), and its title ("Note").
std::string alertClassWord(std::string_view kind);
std::string alertTitle(std::string_view kind);

// The kind of an HTML "div" of GitHub's page form, from its attributes
// "class" and "data-kind" (null when missing): the data-kind when it names a
// kind (the letter case as written), else the kind of a class word
// "markdown-alert-<kind>" beside "markdown-alert", in capitals. Empty when
// the div is no alert.
std::string alertKindOfDiv(const std::string* cls, const std::string* dataKind);
// Whether a class attribute holds the word "markdown-alert-title": the
// title paragraph of such a div, which the kind alone makes.
bool isAlertTitleClass(const std::string* cls) noexcept;

// Whether the first of an alert's blocks, `first`, may be written on the
// line right after the marker line and read back so: a paragraph that
// begins with text goes on the marker's paragraph (unless that text would
// underline it as a heading), and a heading, fenced code block, quote, or
// list whose first item begins with text (an ordered one at 1) ends that
// paragraph. Any other block is written after a blank line.
bool followsMarkerLine(const Document& d, const Path& first);

// The reader's part, fed from md4c's callbacks by MarkdownRead.cpp. A quote
// at the top level is made as a "blockquote"; when its first paragraph
// begins with a marker line, the paragraph waits (it is made at its first
// content after the marker line), and the quote becomes an "alert" when
// content follows the marker: the rest of that paragraph, or a block after
// it. A quote that ends after the marker paragraph gets that paragraph as
// text after all.
class AlertReading {
public:
    // `input` is the text md4c reads, into which its pieces of text point.
    AlertReading(std::string_view input, doc::Sink& sink, const doc::Names& names) noexcept
        : input_(input), sink_(sink), names_(names) {}

    // At a block's start. True when the block, a paragraph (`paragraph`),
    // is to wait: it is not made, its frame stands on the quote, and its
    // inline content goes through passesOver().
    bool blockBegins(bool paragraph);
    // A quote made at `at`, at the top level when `topLevel`.
    void quoteBegins(size_t at, bool topLevel) noexcept {
        if (topLevel) {
            state_ = State::Quote;
            quote_ = at;
        }
    }
    // At a block's end; `quote` when it is a block quote.
    void blockEnds(bool quote);

    // Whether inline content goes through passesOver().
    bool waiting() const noexcept { return state_ == State::Paragraph || state_ == State::Marker; }
    enum class Piece { Text, LineBreak, Other };
    // Of the waiting paragraph's inline content (`s` and `n`: a text's bytes
    // as md4c hands them over): true when it is the marker line's, passed
    // over. When the paragraph is made, `paragraph` gets it.
    bool passesOver(Piece piece, const char* s, size_t n, size_t& paragraph);

private:
    enum class State { Idle, Quote, Paragraph, Marker, MarkerOnly };
    // The quote made an alert of the kind found.
    void makeAlert();
    size_t makeParagraph() { return sink_.append(quote_, names_.paragraph); }

    std::string_view input_;
    doc::Sink& sink_;
    const doc::Names& names_;
    const SharedString alert_{"alert"}, kind_{"kind"};
    State state_ = State::Idle;
    size_t quote_ = 0;
    std::string_view marker_;   // "[!KIND]" as written, in the input
    const char* lineEnd_ = nullptr;  // where the marker line's white space ends
};

}  // namespace skelvane::codecs::markdown
