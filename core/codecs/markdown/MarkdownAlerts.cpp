#include "core/codecs/markdown/MarkdownAlerts.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "core/codecs/markdown/MarkdownDelimiters.h"

namespace skelvane::codecs::markdown {

namespace {

constexpr std::array<std::string_view, 5> kKinds = {"note", "tip", "important", "warning", "caution"};
// The longest kind's word, "IMPORTANT".
constexpr size_t kLongestKind = 9;

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

bool sameWord(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The words of a class attribute, each handed to `f` until it returns true.
template <class F>
bool anyClassWord(std::string_view cls, F&& f) {
    size_t i = 0;
    while (i < cls.size()) {
        while (i < cls.size() && (cls[i] == ' ' || (cls[i] >= '\t' && cls[i] <= '\r'))) ++i;
        const size_t from = i;
        while (i < cls.size() && !(cls[i] == ' ' || (cls[i] >= '\t' && cls[i] <= '\r'))) ++i;
        if (i > from && f(cls.substr(from, i - from))) return true;
    }
    return false;
}

}  // namespace

bool isAlertKind(std::string_view word) noexcept {
    for (const std::string_view k : kKinds)
        if (sameWord(word, k)) return true;
    return false;
}

std::string_view alertMarker(std::string_view text, size_t* end) noexcept {
    if (text.size() < 4 || text[0] != '[' || text[1] != '!') return {};
    const size_t close = text.substr(0, kLongestKind + 3).find(']', 2);
    if (close == std::string_view::npos) return {};
    const std::string_view kind = text.substr(2, close - 2);
    if (!isAlertKind(kind)) return {};
    size_t i = close + 1;
    while (i < text.size() && isSpaceOrTab(text[i])) ++i;
    if (i < text.size() && text[i] != '\n' && text[i] != '\r') return {};
    if (end) *end = i;
    return kind;
}

std::string alertClassWord(std::string_view kind) {
    std::string out(kind);
    for (char& c : out) c = lower(c);
    return out;
}

std::string alertTitle(std::string_view kind) {
    std::string out = alertClassWord(kind);
    if (!out.empty()) out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

std::string alertKindOfDiv(const std::string* cls, const std::string* dataKind) {
    if (!cls) return {};
    constexpr std::string_view kBox = "markdown-alert";
    if (!anyClassWord(*cls, [&](std::string_view w) { return w == kBox; })) return {};
    if (dataKind && isAlertKind(*dataKind)) return *dataKind;
    std::string kind;
    anyClassWord(*cls, [&](std::string_view w) {
        if (w.size() <= kBox.size() + 1 || !w.starts_with(kBox) || w[kBox.size()] != '-') return false;
        const std::string_view word = w.substr(kBox.size() + 1);
        if (!isAlertKind(word)) return false;
        kind = word;
        for (char& c : kind) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        return true;
    });
    return kind;
}

bool isAlertTitleClass(const std::string* cls) noexcept {
    return cls && anyClassWord(*cls, [](std::string_view w) { return w == "markdown-alert-title"; });
}

namespace {

// Whether the paragraph at `p` begins with text that is not white space,
// '=' or '-' (which would underline the line before it), or with a link or
// image.
bool beginsWithText(const Document& d, const Path& p) {
    const std::vector<Path> kids = doc::orderedChildren(d, p);
    if (kids.empty()) return false;
    const Element& first = *d.element(kids[0]);
    if (first.type == "link" || first.type == "image") return true;
    if (first.type != "text") return false;
    const std::string_view text = doc::strOf(first, "text");
    const size_t at = text.find_first_not_of(" \t\r\n");
    return at != std::string_view::npos && text[at] != '=' && text[at] != '-';
}

}  // namespace

bool followsMarkerLine(const Document& d, const Path& first) {
    const Element& e = *d.element(first);
    const std::string& type = e.type;
    if (type == "paragraph") return beginsWithText(d, first);
    if (type == "heading" || type == "codeblock" || type == "blockquote" || type == "note" || type == "alert")
        return true;
    if (type != "list") return false;
    if (doc::getBool(d, first, "ordered", false)) {
        // The writer's number: the first four data bytes, whatever their
        // element type.
        const auto start = e.properties.find("start");
        int32_t number = 1;
        if (start != e.properties.end() && start->second.value.data.size() >= 4)
            std::memcpy(&number, start->second.value.data.data(), 4);
        if (number != 1) return false;
    }
    const std::vector<Path> items = doc::orderedChildren(d, first);
    if (items.empty()) return false;
    const std::vector<Path> blocks = doc::orderedChildren(d, items[0]);
    return !blocks.empty() && doc::typeOf(d, blocks[0]) == "paragraph" && beginsWithText(d, blocks[0]);
}

bool AlertReading::blockBegins(bool paragraph) {
    const State was = state_;
    state_ = State::Idle;
    if (was == State::MarkerOnly) makeAlert();  // a block follows the marker paragraph
    if (was == State::Quote && paragraph) {
        state_ = State::Paragraph;
        return true;
    }
    return false;
}

void AlertReading::blockEnds(bool quote) {
    if (state_ == State::Marker) {
        // The paragraph held the marker line alone: the quote is an alert if
        // a block follows in it.
        state_ = State::MarkerOnly;
        return;
    }
    if (state_ == State::MarkerOnly && quote) {
        // Nothing followed: a quote of the marker's text.
        sink_.setStrCopy(sink_.append(makeParagraph(), names_.text), names_.text, marker_);
    }
    state_ = State::Idle;
}

bool AlertReading::passesOver(Piece piece, const char* s, size_t n, size_t& paragraph) {
    const std::less_equal<const char*> le;
    if (state_ == State::Paragraph && piece == Piece::Text && le(input_.data(), s) &&
        le(s + n, input_.data() + input_.size())) {
        // The paragraph's first text, where it stands in the input: a marker
        // when only white space stands before it on its line after the
        // quote's '>', and nothing after it. GitHub finds the marker in the
        // text it read, so a backslash before its '[' changes nothing.
        const size_t at = static_cast<size_t>(s - input_.data());
        size_t before = at > 0 && input_[at - 1] == '\\' ? at - 1 : at;
        while (before > 0 && isSpaceOrTab(input_[before - 1])) --before;
        size_t end = 0;
        const std::string_view kind = before > 0 && input_[before - 1] == '>' ? alertMarker(input_.substr(at), &end)
                                                                              : std::string_view();
        if (!kind.empty()) {
            marker_ = input_.substr(at, kind.size() + 3);
            lineEnd_ = input_.data() + at + end;
            state_ = State::Marker;
            return true;
        }
    }
    if (state_ == State::Marker) {
        // The rest of the marker line, handed over in pieces.
        if (piece == Piece::Text && le(input_.data(), s) && le(s + n, lineEnd_)) return true;
        makeAlert();
        state_ = State::Idle;
        paragraph = makeParagraph();
        // The line's end is the marker's; what follows it is content.
        return piece == Piece::LineBreak;
    }
    state_ = State::Idle;
    paragraph = makeParagraph();
    return false;
}

void AlertReading::makeAlert() {
    sink_.setType(quote_, alert_);
    sink_.setStrCopy(quote_, kind_, marker_.substr(2, marker_.size() - 3));
}

}  // namespace skelvane::codecs::markdown
