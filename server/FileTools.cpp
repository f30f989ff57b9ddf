#include "server/FileTools.h"

#include <filesystem>
#include <utility>

#include "core/formats/Io.h"
#include "core/formats/Serialize.h"
#include "core/formats/SerializeBinary.h"
#include "core/formats/SerializeTextWrite.h"
#include "server/FilePaths.h"

namespace qserver {

using skelvane::ParseError;
namespace fs = std::filesystem;

namespace {

ToolResult escapes(const std::string& path) { return fail(path + ": path escapes the document root"); }

}  // namespace

ToolResult saveDocument(Session& s, const Args& a) {
    std::optional<std::string> arg = a.str("path");
    if (arg ? arg->empty() : s.path.empty()) return fail("no path: pass 'path' or load a file first");
    std::string target;
    if (arg) {
        std::optional<std::string> c = confine(s.root, *arg);
        if (!c) return escapes(*arg);
        target = std::move(*c);
    } else {
        // The document's own file was resolved when it was set; resolving it
        // again would move it under the root a second time.
        target = s.path;
    }

    std::string bytes;
    if (endsWith(target, ".quelm")) {
        std::string why;
        if (!skelvane::crateWritable(s.doc, &why)) {
            return fail("cannot save " + target + " as a binary crate: " + why);
        }
        bytes = skelvane::serializeBinary(s.doc, true);
    } else {
        bytes = skelvane::serialize(s.doc, 4);
        ParseError error;
        if (!skelvane::deserialize(bytes, &error)) {
            return fail("cannot save " + target + ": its text form would not load back (" + error.message + ")");
        }
    }
    if (!skelvane::writeFileDurably(target, bytes)) return fail("cannot write " + target);
    if (arg) s.path = target;
    return success("saved " + std::to_string(bytes.size()) + " bytes to " + target);
}

ToolResult loadDocument(Session& s, const Args& a) {
    std::optional<std::string> arg = a.str("path");
    if (!arg) return fail("missing 'path'");
    std::optional<std::string> target = confine(s.root, *arg);
    if (!target) return escapes(*arg);
    std::optional<std::string> bytes = readFile(*target);
    if (!bytes) return fail("cannot read " + *target);
    ParseError error;
    std::optional<Document> doc = skelvane::deserialize(*bytes, &error);
    if (!doc) return fail(*target + ": " + (error.message.empty() ? "not a skelvane document" : error.message));
    s.doc = std::move(*doc);
    s.path = std::move(*target);
    return success("loaded " + s.path + " (" + std::to_string(s.doc.r().elements.size()) + " elements)");
}

ToolResult searchFiles(Session& s, const Args& a) {
    const std::string dir = a.str("dir").value_or(".");
    const std::string query = a.str("query").value_or(std::string());
    std::optional<std::string> confined = confine(s.root, dir);
    if (!confined) return escapes(dir);
    std::error_code ec;
    if (!fs::is_directory(*confined, ec)) return fail(*confined + ": not a directory");

    constexpr size_t kCap = 500;
    size_t count = 0;
    std::string lines;
    fs::recursive_directory_iterator it(*confined, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    while (!ec && it != end) {
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        if (entry.is_regular_file(typeError)) {
            const std::string ext = lowerExt(entry.path().filename().native());
            if (ext == "quelma" || ext == "quelm") {
                const std::string& full = entry.path().native();
                if (query.empty() || full.find(query) != std::string::npos) {
                    lines.append("  ");
                    lines.append(full);
                    lines.push_back('\n');
                    if (++count == kCap) {
                        lines.append("  \u2026(capped at 500)\n");
                        break;
                    }
                }
            }
        }
        it.increment(ec);
    }
    std::string out = std::to_string(count) + " skelvane file(s) under " + *confined;
    if (!query.empty()) out += " matching \"" + query + "\"";
    out += ":\n";
    out += lines;
    return success(std::move(out));
}

}  // namespace qserver
