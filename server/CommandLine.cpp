#include "server/CommandLine.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "core/formats/Io.h"
#include "core/formats/Serialize.h"
#include "core/util/ErrorText.h"
#include "server/FilePaths.h"
#include "server/RunCommand.h"

namespace qserver {

namespace {

// The usage text, the message of every usage error.
constexpr const char* kUsage =
    "usage: skelvane-server [--root <dir>] [--http <port> (--token <tok> | --token-file <path>)] "
    "[<document.quelma|.quelm>]";

// The largest token file read; a token is a line of text, far shorter.
constexpr std::uint64_t kMaxTokenFileBytes = 4096;

// The token in the file: a regular file of at most kMaxTokenFileBytes
// bytes, opened without waiting so that a pipe cannot hold the start-up,
// with the white space at its end removed. Nothing, with `message` set
// naming the file, when it cannot be read or holds no token.
std::optional<std::string> readTokenFile(const std::string& file, std::string& message) {
    skelvane::ReadFailure failure{};
    std::optional<std::string> content = skelvane::readRegularFile(file, kMaxTokenFileBytes, true, &failure);
    if (!content) {
        message = "skelvane-server: cannot read token file " + file;
        if (failure == skelvane::ReadFailure::NotRegular) message += ": not a regular file";
        if (failure == skelvane::ReadFailure::TooLarge)
            message += ": larger than " + std::to_string(kMaxTokenFileBytes) + " bytes";
        return std::nullopt;
    }
    while (!content->empty()) {
        const char c = content->back();
        if (c != '\n' && c != '\r' && c != '\t' && c != ' ') break;
        content->pop_back();
    }
    // A file with no token in it would leave the endpoint with none (or
    // with white space for one): say so, naming the file.
    bool blank = true;
    for (char c : *content) blank = blank && std::isspace(static_cast<unsigned char>(c)) != 0;
    if (blank) {
        message = "skelvane-server: token file " + file + " is empty or holds only white space";
        return std::nullopt;
    }
    return content;
}

// The port of `--http`: decimal digits only, 0 to 65535 (0: the system
// picks one). Nothing for any other word.
std::optional<std::int32_t> parsePort(std::string_view word) {
    if (word.empty()) return std::nullopt;
    std::int32_t port = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
        if (port > 65535) return std::nullopt;
    }
    return port;
}

}  // namespace

int readCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& message) {
    out = CommandLine{};
    bool rootGiven = false;
    if (args.empty()) {
        message = kUsage;
        return 2;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        const bool hasValue = i + 1 < args.size();
        if (hasValue && word == "--root") {
            out.root = args[++i];
            rootGiven = true;
        } else if (hasValue && word == "--http") {
            const std::string& value = args[++i];
            std::optional<std::int32_t> port = parsePort(value);
            if (!port) {
                message = "skelvane-server: invalid --http port " + value + " (give 0 to 65535)\n" + kUsage;
                return 2;
            }
            out.port = *port;
        } else if (hasValue && word == "--token") {
            out.token = args[++i];
        } else if (hasValue && word == "--token-file") {
            const std::string& file = args[++i];
            std::optional<std::string> content = readTokenFile(file, message);
            if (!content) return 2;
            out.token = std::move(*content);
        } else if (out.document.empty()) {
            out.document = word;
        }
    }
    if (out.document.empty() && out.root.empty()) {
        message = kUsage;
        return 2;
    }
    // Every file path of the tools is confined to the root: one that names
    // no directory would confine nothing (a save would land in the working
    // directory), so the server does not start with it.
    if (rootGiven) {
        struct stat st {};
        if (::stat(out.root.c_str(), &st) != 0) {
            message = "skelvane-server: cannot use root " + out.root + ": " + skelvane::util::errorText(errno);
            return 2;
        }
        if (!S_ISDIR(st.st_mode)) {
            message = "skelvane-server: cannot use root " + out.root + ": not a directory";
            return 2;
        }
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
        const std::string reason(failure == skelvane::ReadFailure::CannotOpen
                                     ? skelvane::util::errorText(err)
                                     : std::string(skelvane::readFailureText(failure)));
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
