/*
 * Runs the cmark-gfm program on Markdown and reduces HTML to forms that tests can compare as text.
 * The Markdown goes to a temporary file that becomes the program's standard input, and its
 * standard output is read back through a pipe. The three render functions differ only in the
 * argument list they pass to run. foldedHtml evens out white space and first item paragraphs,
 * keeping the tags. shownFeatures tokenizes the HTML and lists what a reader sees: folded text,
 * links, images, code blocks, headings, lists, emphasis and table rows.
 */
#include "tests/support/GithubRender.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codecs/HtmlTokenizer.h"

// Passed to posix_spawnp, so that cmark-gfm runs with this test's environment and finds its
// program through the same PATH.
extern char** environ;

namespace skelvane::test {

namespace {

namespace html = codecs::html;

// GitHub's reading: its extensions on, raw HTML passed through.
const char* const kArgs[] = {"cmark-gfm", "--unsafe", "-e", "table",    "-e",   "strikethrough",
                             "-e",        "autolink", "-e", "tasklist", nullptr};
// And with footnotes, which GitHub shows too.
const char* const kFootnotesArgs[] = {"cmark-gfm", "--unsafe", "-e", "table",    "-e",   "strikethrough", "-e",
                                      "autolink",  "-e",       "tasklist", "-e", "footnotes", nullptr};
// Only the table extension, with raw HTML still passed through.
const char* const kTablesArgs[] = {"cmark-gfm", "--unsafe", "-e", "table", nullptr};

// Loops because write may take only part of the data; it retries when interrupted and gives false
// on any other error.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Runs cmark-gfm with `args` (its first entry the program), standard input
// read from the file `input` and standard error discarded; its standard
// output, or nothing when it cannot be started or does not exit with 0.
std::optional<std::string> run(const char* const* args, const char* input) {
    int out[2];
    // Both ends close in the child on exec. The dup2 copy at descriptor 1 does not carry that
    // flag, so the child keeps only its standard output.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // If the input cannot be opened, the spawn fails or the child exits with a non-zero status;
    // either way run gives nothing.
    posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, const_cast<char* const*>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string result;
    char buffer[65536];
    // Reads until end of file or an error other than an interruption; whatever arrived before an
    // error is kept.
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    // Reaps the child, retrying when interrupted, so that no zombie is left behind.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Output already read is thrown away when the program was killed or exited with a non-zero
    // status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return result;
}

// `markdown` in a temporary file for the length of one call of `use`.
template <class F>
std::optional<std::string> withInputFile(std::string_view markdown, F use) {
    // mkstemp replaces the six X's in place, so the path must be a writable buffer that holds
    // them.
    std::string path = (std::filesystem::temp_directory_path() / "skelvane-gfm-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return std::nullopt;
    const bool written = writeAll(fd, markdown);
    ::close(fd);
    std::optional<std::string> result;
    // `use` runs only when the whole text was written; the file is removed in both cases.
    if (written) result = use(path.c_str());
    ::unlink(path.c_str());
    return result;
}

// The tokenizer's definition of HTML white space, so that folding agrees with how the tokenizer
// splits text.
bool isSpace(char c) { return html::isHtmlSpace(c); }

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (name == n) return true;
    return false;
}

// Elements whose edges separate words on screen.
bool isBlock(std::string_view name) {
    return oneOf(name, {"address", "article", "aside", "blockquote", "br",    "caption", "center",  "dd",
                        "details", "dialog",  "div",   "dl",         "dt",    "figure",  "footer",  "h1",
                        "h2",      "h3",      "h4",    "h5",         "h6",    "header",  "hr",      "li",
                        "main",    "nav",     "ol",    "p",          "pre",   "section", "summary", "table",
                        "tbody",   "td",      "tfoot", "th",         "thead", "tr",      "ul"});
}

// The words of `s` joined by single spaces.
std::string fold(std::string_view s) {
    // Example: "  a \n b " gives "a b"; an empty or all-space input gives "".
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        const size_t start = i;
        while (i < s.size() && !isSpace(s[i])) ++i;
        if (i > start) {
            if (!out.empty()) out += ' ';
            out.append(s.substr(start, i - start));
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A URL with its %XX escapes decoded: cmark-gfm escapes bytes that other
// writers leave as they are, and a browser follows both to the same place.
std::string percentDecoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs two hex digits after '%': "a%20b" gives "a b", while a trailing "%4" or "%zz" is
        // copied as it is.
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The text of a <pre> as it shows: the line feed that opens it, white space
// at line ends and blank lines at its end take no room.
std::string codeText(std::string_view s) {
    // Example: "\nx  \ny\n\n" gives lines "x" and "y", joined as x, a backslash, n, y. The literal
    // backslash-n keeps the result on one line.
    if (!s.empty() && s.front() == '\n') s.remove_prefix(1);
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (;;) {
        const size_t nl = s.find('\n', start);
        std::string_view line =
            s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "\\n";
        out.append(lines[i]);
    }
    return out;
}

// The lower-cased name of the tag at `tag` ("<" ... ">"), and whether it
// closes an element.
std::string tagName(std::string_view tag, bool& closing) {
    // The name stops at the first character that is neither alphanumeric nor '-': "<BR/>" gives
    // "br", and "<!-- x -->" gives an empty name.
    size_t i = 1;
    closing = i < tag.size() && tag[i] == '/';
    if (closing) ++i;
    std::string name;
    while (i < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[i])) || tag[i] == '-'))
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(tag[i++])));
    return name;
}

// A '<' followed by a letter, '/', '!' or '?' starts markup; any other '<', or one at the very
// end, is text.
bool startsMarkup(std::string_view s, size_t i) {
    if (i + 1 >= s.size()) return false;
    const unsigned char c = static_cast<unsigned char>(s[i + 1]);
    return std::isalpha(c) || c == '/' || c == '!' || c == '?';
}

}  // namespace

bool githubRendererFound() {
    // Worked out once per process, by asking for the version with empty input.
    static const bool found = [] {
        const char* const args[] = {"cmark-gfm", "--version", nullptr};
        return run(args, "/dev/null").has_value();
    }();
    return found;
}

std::optional<std::string> githubHtml(std::string_view markdown) {
    return withInputFile(markdown, [](const char* path) { return run(kArgs, path); });
}

std::optional<std::string> githubFootnotesHtml(std::string_view markdown) {
    return withInputFile(markdown, [](const char* path) { return run(kFootnotesArgs, path); });
}

std::optional<std::string> commonMarkTablesHtml(std::string_view markdown) {
    return withInputFile(markdown, [](const char* path) { return run(kTablesArgs, path); });
}

// White space runs outside <pre> become one space, and none is kept next to block tags. The first
// <p> of each <li> is dropped together with its end tag, so a loose item reads like a tight one.
std::string foldedHtml(std::string_view in) {
    // One entry per open p, li, ul, ol or blockquote, innermost last.
    struct Open {
        std::string name;
        bool dropped = false;  // a <p> left out, and so is its end tag
        int paragraphs = 0;    // of an <li>: <p> children seen
    };
    std::vector<Open> open;
    std::string out;
    int pre = 0;
    // Starts true, so leading white space is dropped.
    bool afterBlock = true;  // white space here takes no room
    // Trims the spaces before a block tag; inside <pre> nothing is trimmed.
    const auto blockEdge = [&] {
        if (pre > 0) return;
        while (!out.empty() && out.back() == ' ') out.pop_back();
        afterBlock = true;
    };
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] == '<' && startsMarkup(in, i)) {
            // Without a '>', the tag runs to the end of the input.
            const size_t end = in.find('>', i);
            const std::string_view tag =
                in.substr(i, end == std::string_view::npos ? std::string_view::npos : end + 1 - i);
            i += tag.size();
            bool closing = false;
            const std::string name = tagName(tag, closing);
            bool emit = true;
            if (oneOf(name, {"p", "li", "ul", "ol", "blockquote"})) {
                if (!closing) {
                    Open o{name};
                    // Only an item's first paragraph can stand for the
                    // bare text of a tight item; later ones keep their tags.
                    if (name == "p" && !open.empty() && open.back().name == "li" &&
                        open.back().paragraphs++ == 0)
                        o.dropped = true;
                    emit = !o.dropped;
                    open.push_back(std::move(o));
                } else {
                    // Searches from the innermost entry. The match and everything opened inside it
                    // are popped. An end tag with no match is kept and pops nothing.
                    for (size_t k = open.size(); k-- > 0;) {
                        if (open[k].name == name) {
                            emit = !open[k].dropped;
                            open.resize(k);
                            break;
                        }
                    }
                }
            }
            // A <p> left out is no edge either: "<input> <p>a</p>" of a
            // loose task item reads as "<input> a" of a tight one.
            const bool block = emit && isBlock(name);
            // A closing </pre> lowers the count before blockEdge, so the outermost one trims like
            // any block; an opening <pre> trims before the count rises.
            if (name == "pre" && closing && pre > 0) --pre;
            if (block) blockEdge();
            if (emit) out.append(tag);
            if (name == "pre" && !closing) ++pre;
            // After a block tag inside <pre>, white space still counts.
            if (block)
                afterBlock = pre == 0;
            else if (emit)
                afterBlock = false;
            continue;
        }
        // The text runs up to the next markup; it holds at least one character, because the one at
        // i does not start markup.
        size_t next = i + 1;
        while (next < in.size() && !(in[next] == '<' && startsMarkup(in, next))) ++next;
        const std::string_view text = in.substr(i, next - i);
        i = next;
        // Text inside <pre> is copied exactly.
        if (pre > 0) {
            out.append(text);
            continue;
        }
        for (char c : text) {
            if (isSpace(c)) {
                if (!afterBlock && (out.empty() || out.back() != ' ')) out += ' ';
            } else {
                out += c;
                afterBlock = false;
            }
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Only the tokens between <body> and its end are read when a <body> opens; with no end tag, up to
// the end of the input; with no <body>, all tokens.
std::string shownFeatures(std::string_view in) {
    const std::vector<html::Tok> toks = html::tokenize(in);
    size_t begin = 0, end = toks.size();
    for (size_t i = 0; i < toks.size(); ++i) {
        if (toks[i].kind == html::Tok::Open && toks[i].name == "body") {
            begin = i + 1;
            for (size_t j = begin; j < toks.size(); ++j)
                if (toks[j].kind == html::Tok::Close && toks[j].name == "body") {
                    end = j;
                    break;
                }
            break;
        }
    }

    // An open element whose text is being collected; `extra` holds a link's decoded href.
    struct Capture {
        std::string tag;
        std::string text;
        std::string extra;
    };
    // `depth` is the number of lists open when this one began; `items` counts its <li> tags.
    struct List {
        bool ordered;
        long start;
        int items;
        size_t depth;
    };
    std::string text;
    std::vector<Capture> captures;
    std::vector<std::string> links, images, code, headings, emphasis, rows;
    std::vector<List> lists;
    std::vector<size_t> openLists;
    // The number of open script, style, template, head and title elements; their text is not
    // shown.
    int hidden = 0;
    // Text goes to the whole-page text and to every open capture, so emphasis inside a heading
    // appears in both.
    const auto data = [&](std::string_view s) {
        if (hidden) return;
        text.append(s);
        for (Capture& c : captures) c.text.append(s);
    };

    // An element with the attribute "hidden" shows nothing: its tag, and
    // how many of that tag are open in it.
    std::string hiddenTag;
    int hiddenOpen = 0;
    for (size_t i = begin; i < end; ++i) {
        const html::Tok& t = toks[i];
        // Inside a hidden element, only tags of its own name are counted, to find its end;
        // everything else is skipped.
        if (hiddenOpen > 0) {
            if (t.name == hiddenTag && t.kind == html::Tok::Open) ++hiddenOpen;
            if (t.name == hiddenTag && t.kind == html::Tok::Close) --hiddenOpen;
            continue;
        }
        // Void elements are left out here, since they have no end tag to stop the hiding.
        if (t.kind == html::Tok::Open && t.firstAttribute("hidden") &&
            !oneOf(t.name, {"area", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "wbr"})) {
            hiddenTag = t.name;
            hiddenOpen = 1;
            continue;
        }
        if (t.kind == html::Tok::Text) {
            data(t.text);
            continue;
        }
        const std::string& name = t.name;
        if (oneOf(name, {"script", "style", "template", "head", "title"})) {
            if (t.kind == html::Tok::Open)
                ++hidden;
            else if (t.kind == html::Tok::Close && hidden > 0)
                --hidden;
            continue;
        }
        // Block tags add a line feed, which fold turns into a word gap.
        if (isBlock(name)) data("\n");
        if (t.kind == html::Tok::Close) {
            // Only the open-list stack is popped; the list stays in `lists` for the output.
            if ((name == "ul" || name == "ol") && !openLists.empty()) {
                openLists.pop_back();
                continue;
            }
            // Finds the innermost capture of this tag. Captures opened inside it are dropped, and
            // an end tag with no capture is ignored.
            size_t k = captures.size();
            while (k > 0 && captures[k - 1].tag != name) --k;
            if (k == 0) continue;
            const Capture c = captures[k - 1];
            captures.resize(k - 1);
            if (name == "a")
                links.push_back("link: " + c.extra + " | " + fold(c.text));
            else if (name == "pre")
                code.push_back("code: " + codeText(c.text));
            else if (name.size() == 2 && name[0] == 'h')
                headings.push_back("heading: " + name + " | " + fold(c.text));
            else if (name == "em" || name == "strong")
                emphasis.push_back(name + ": " + fold(c.text));
            else if (!rows.empty())
                rows.back() += " | " + fold(c.text);
            continue;
        }
        const std::string* href = t.firstAttribute("href");
        // A link without href starts no capture, so its end tag finds none of its own.
        if (name == "a" && href) {
            captures.push_back({name, "", percentDecoded(*href)});
        } else if (name == "img") {
            const std::string* src = t.firstAttribute("src");
            const std::string* alt = t.firstAttribute("alt");
            // Recorded at the tag itself; a missing src or alt counts as empty.
            images.push_back("image: " + percentDecoded(src ? *src : "") + " | " + fold(alt ? *alt : ""));
        } else if (name == "pre" || name == "em" || name == "strong" || name == "td" || name == "th" ||
                   (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')) {
            if (t.kind == html::Tok::Open) captures.push_back({name, "", ""});
        } else if (name == "ul" || name == "ol") {
            long start = 1;
            // strtol gives 0 for a start value that is not a number.
            if (const std::string* s = t.firstAttribute("start"); s && name == "ol")
                start = std::strtol(s->c_str(), nullptr, 10);
            // Only an Open token becomes the list that later items count towards.
            lists.push_back({name == "ol", start, 0, openLists.size()});
            if (t.kind == html::Tok::Open) openLists.push_back(lists.size() - 1);
        } else if (name == "li") {
            // Items count towards the innermost open list; an <li> outside every list is not
            // counted.
            if (!openLists.empty()) ++lists[openLists.back()].items;
        } else if (name == "table") {
            rows.push_back("table");
        } else if (name == "tr") {
            rows.push_back("row");
        }
    }

    // Fixed group order: text, links, images, code, headings, then lists in the order they began,
    // emphasis and table rows, one line each.
    std::string out = "text: " + fold(text) + "\n";
    for (const auto* group : {&links, &images, &code, &headings})
        for (const std::string& line : *group) out += line + "\n";
    for (const List& l : lists)
        out += std::string("list: ") + (l.ordered ? "ol start=" + std::to_string(l.start) : "ul") +
               " items=" + std::to_string(l.items) + " depth=" + std::to_string(l.depth) + "\n";
    for (const auto* group : {&emphasis, &rows})
        for (const std::string& line : *group) out += line + "\n";
    return out;
}

}  // namespace skelvane::test
