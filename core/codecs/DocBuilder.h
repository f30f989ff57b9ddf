#pragma once
// Building and reading block documents: the builder with which the markup
// readers make their documents under "/document", and the look-ups with which
// the markup writers walk one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Path.h"
#include "core/model/Value.h"
#include "core/util/PathBudget.h"
#include "core/util/SharedString.h"

namespace skelvane::codecs::doc {

// Owns a new document that starts with one definition, "/document" of type
// "document"; a reader adds everything below it and takes `doc` as its result.
class Builder {
public:
    Builder();

    Document doc;

    // Adds an element of `type` as the next anonymous child "[n]" of `parent`
    // and returns its path.
    Path append(const Path& parent, std::string type);
    // Makes `value` the property `name` of the element at `path` (a new
    // property: no keyframes, no type alias, replacing any earlier one of that
    // name); nothing when no element is there.
    void put(const Path& path, std::string_view name, Value value);
    // put() of a str scalar holding `text`.
    void setStr(const Path& path, std::string_view name, std::string text);
    // put() of a bool scalar (one byte, 1 or 0).
    void setBool(const Path& path, std::string_view name, bool b);
};

// A str scalar holding a copy of `text` (one block for the text, no
// temporary string).
Value strValue(std::string_view text);

// The names the markup readers give elements and properties, made once per
// read: an element or property then takes a shared copy of a name rather than
// looking its text up.
struct Names {
    // Element types.
    SharedString blockquote{"blockquote"}, caption{"caption"}, code{"code"}, codeblock{"codeblock"},
        definition{"definition"}, definitionList{"definitionList"}, emphasis{"emphasis"}, figure{"figure"},
        heading{"heading"}, image{"image"}, item{"item"}, linebreak{"linebreak"}, link{"link"}, list{"list"},
        note{"note"}, paragraph{"paragraph"}, rawHtml{"rawHtml"}, strong{"strong"}, table{"table"},
        tablecell{"tablecell"}, tablerow{"tablerow"}, term{"term"}, text{"text"}, thematicBreak{"thematicBreak"};
    // The front matter of a Markdown file (str "text").
    SharedString frontMatter{"frontMatter"};
    // Property names ("text" is also one).
    SharedString alt{"alt"}, header{"header"}, href{"href"}, id{"id"}, language{"language"}, level{"level"},
        ordered{"ordered"}, src{"src"}, start{"start"}, title{"title"};
};

// Builds a block document for readers that add every element as the next
// anonymous child "[n]" of an element they added before. Elements are named
// by position (the root "/document" is 0); each path is made by appending to
// its parent's and its path hash carried on from its parent's, so no path
// is parsed, probed for a free name or hashed from the start. The elements
// go straight into the document's list and are indexed in document order by
// take(), so that the index's blocks are not strewn among the elements' own
// (which would slow every later walk over them). The result is what a
// Builder gives for the same calls.
//
// The paths are charged against a util::PathBudget of the input's size. Once
// it is spent, append() gives one placeholder element, without a path, for
// every element from then on (so the rest of the read adds nothing), and
// overBudget() tells the reader to refuse its input with
// util::PathBudget::kMessage rather than take() the document.
class Sink {
public:
    // A document holding "/document", with room for about `expected`
    // elements more, read from an input of `inputBytes` bytes.
    Sink(size_t expected, size_t inputBytes);
    // It points into its own document.
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    static constexpr size_t root() noexcept { return 0; }

    // Adds an element of `type` as the next anonymous child of the element
    // at `parent`; returns its position. Throws std::length_error at
    // 2^32 - 1 elements, which no document index holds.
    size_t append(size_t parent, const SharedString& type);

    // Makes `value` the property `name` of the element at `at`.
    void put(size_t at, const SharedString& name, Value value) {
        element(at).properties.insert_or_assign(name, Property{std::move(value), {}, {}});
    }
    // Taken by reference, so that a moved text is moved once (a text taken
    // by value costs the readers a string made and destroyed per run).
    void setStr(size_t at, const SharedString& name, std::string&& text) { put(at, name, Value(std::move(text))); }
    void setStr(size_t at, const SharedString& name, const std::string& text) {
        put(at, name, Value(std::string(text)));
    }
    // setStr() of a copy of `text`, made in the value's own string.
    void setStrCopy(size_t at, const SharedString& name, std::string_view text) { put(at, name, strValue(text)); }
    void setBool(size_t at, const SharedString& name, bool b) { put(at, name, Value(b)); }

    // Whether the paths passed the budget: then the document is not whole.
    bool overBudget() const noexcept { return budget_.spent(); }

    // Enters the elements appended so far in the document's path and id
    // indexes, and gives their parents their children's entries, so that
    // take() has only the rest to enter: a reader whose input is parsed on
    // another thread does this while it waits for more. Nothing once
    // overBudget().
    void indexSoFar();

    // The document, indexed; the sink is spent. Not to be called when
    // overBudget().
    Document take();

private:
    // Positions fit in 32 bits: the document's index refuses more elements.
    static constexpr uint32_t kNoEntry = ~uint32_t{0};
    struct Node {
        uint64_t hash;            // pathHash of its path
        uint32_t parent;          // position
        uint32_t childCount = 0;
        uint32_t entry = kNoEntry;  // the position of its children's entry, once it has one
    };
    static constexpr size_t kMaxPositions = ~uint32_t{0};

    Element& element(size_t at) { return rep_->elements[at]; }
    // indexSoFar(); `all` when no element comes after.
    void index(bool all);

    Document doc_;
    Document::Rep* rep_;
    std::vector<Node> nodes_;  // by position
    util::PathBudget budget_;
    size_t hole_ = 0;  // the placeholder once the budget is spent (never the root)
    size_t expected_;     // the elements the sink was made for
    size_t indexed_ = 1;  // the elements before it are in the path and id indexes
};

// An int32 scalar.
Value int32Value(int32_t v);

// Whether a code block's "text" is line feeds alone (or empty). A code
// block's content is lines, each ended by a line feed, and its "text" is
// the content without its last line feed ("a\n\n" gives "a\n"), except
// that a content of line feeds alone, blank lines, is its text as it is:
// so one blank line ("\n") differs from none (""). Readers take the text
// so (codeTextOf), and writers write a text of line feeds alone as it is,
// any other text with a line feed after it.
constexpr bool isBlankLinesCode(std::string_view text) noexcept {
    return text.find_first_not_of('\n') == std::string_view::npos;
}
// The "text" of a code block whose content is `content`.
constexpr std::string_view codeTextOf(std::string_view content) noexcept {
    return isBlankLinesCode(content) ? content : content.substr(0, content.size() - (content.back() == '\n'));
}

// The children of the element part of `path`, in document order (the root
// "/" gives the top-level elements, a missing element none).
std::vector<Path> orderedChildren(const Document& doc, const Path& path);
// The type of the element at `path`; empty when there is none.
std::string typeOf(const Document& doc, const Path& path);

// The first element of `value` as a number, converted by its element type;
// nothing for str values and values without a whole first element.
std::optional<double> firstNumber(const Value& value) noexcept;

// The property `name` of the element at `path` as a bool: true when its first
// element, converted by its element type, is not zero (an int32 256 and a
// float 1.0 are true); false for a str value or one without elements. The
// default when the element or the property is missing.
bool getBool(const Document& doc, const Path& path, std::string_view name, bool fallback);
// The first string of the property `name` of `e` when it is a str value
// holding at least one string; otherwise empty. It views the element.
std::string_view strOf(const Element& e, std::string_view name) noexcept;
// The first string of the property `name` of the element at `path` when it is
// a str value holding at least one string; otherwise the default.
std::string getStr(const Document& doc, const Path& path, std::string_view name,
                   const std::string& fallback);

}  // namespace skelvane::codecs::doc
