#include "server/CommandLine.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "core/formats/Io.h"
#include "core/formats/Serialize.h"
#include "server/FilePaths.h"
#include "server/RunCommand.h"

namespace qserver {

int readCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& message) {
    static const char* const kUsage =
        "usage: skelvane-server [--root <dir>] [--http <port> (--token <tok> | --token-file <path>)] "
        "[<document.quelma|.quelm>]";
    out = CommandLine{};
    if (args.empty()) {
        message = kUsage;
        return 2;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        const bool hasValue = i + 1 < args.size();
        if (hasValue && word == "--root") {
            out.root = args[++i];
        } else if (hasValue && word == "--http") {
            const long v = std::strtol(args[++i].c_str(), nullptr, 10);
            out.port = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long>(v)));
        } else if (hasValue && word == "--token") {
            out.token = args[++i];
        } else if (hasValue && word == "--token-file") {
            const std::string& file = args[++i];
            std::optional<std::string> content = readFile(file);
            if (!content) {
                message = "skelvane-server: cannot read token file " + file;
                return 2;
            }
            while (!content->empty()) {
                const char c = content->back();
                if (c != '\n' && c != '\r' && c != '\t' && c != ' ') break;
                content->pop_back();
            }
            // A file with no token in it would leave the endpoint with none
            // (or with white space for one): say so, naming the file.
            bool blank = true;
            for (char c : *content) blank = blank && std::isspace(static_cast<unsigned char>(c)) != 0;
            if (blank) {
                message = "skelvane-server: token file " + file + " is empty or holds only white space";
                return 2;
            }
            out.token = std::move(*content);
        } else if (out.document.empty()) {
            out.document = word;
        }
    }
    if (out.document.empty() && out.root.empty()) {
        message = kUsage;
        return 2;
    }
    return 0;
}

int openSession(Session& session, const CommandLine& cl, std::string& message) {
    session = Session{};
    session.root = cl.root;
    session.git = findProgram("git");
    if (cl.document.empty()) return 0;

    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(cl.document, ec);
    session.path = ec ? cl.document : absolute.lexically_normal().string();
    // The file the word names, links resolved once: the document is read
    // through a link, so it is saved and committed through it too, to the
    // same file. A file named below the launch root, or in a directory that
    // lies below it, is confined as every path is: a link that leads out of
    // the root is refused. Unresolvable names (a loop of links) are kept.
    if (std::optional<std::string> file = resolveLinks(session.path)) {
        std::optional<std::string> r = session.root.empty() ? std::nullopt : rootDirectory(session.root);
        if (r) {
            const size_t slash = session.path.rfind('/');
            const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : session.path.substr(0, slash);
            std::optional<std::string> resolvedDir = resolveLinks(dir);
            const bool named = isWithin(*r, session.path) || (resolvedDir && isWithin(*r, *resolvedDir));
            if (named && !isWithin(*r, *file)) {
                message = "skelvane-server: cannot open " + cl.document + ": path escapes the document root";
                return 1;
            }
        }
        session.path = std::move(*file);
    }

    // Only a file that is not there starts a new document under the path:
    // one that is there but cannot be read (no permission, a directory, a
    // pipe) would be replaced by an empty document at the next save. It is
    // opened without waiting, so a pipe is refused instead of blocking.
    skelvane::ReadFailure failure{};
    std::optional<std::string> bytes =
        skelvane::readRegularFile(session.path, skelvane::kMaxLoadFileBytes, true, &failure);
    if (!bytes) {
        const int err = errno;
        if (failure == skelvane::ReadFailure::CannotOpen && err == ENOENT) return 0;
        std::string reason(failure == skelvane::ReadFailure::CannotOpen ? std::strerror(err)
                                                                        : skelvane::readFailureText(failure));
        if (failure == skelvane::ReadFailure::CannotOpen && !reason.empty())
            reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
        message = "skelvane-server: cannot open " + cl.document + ": " + reason;
        return 1;
    }
    skelvane::ParseError why;
    std::optional<skelvane::Document> doc = skelvane::deserialize(*bytes, &why);
    if (!doc) {
        message = "skelvane-server: cannot open " + cl.document + ": " + why.message;
        return 1;
    }
    session.doc = std::move(*doc);
    return 0;
}

}  // namespace qserver
