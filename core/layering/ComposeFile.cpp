// The file side of composition: naming referenced files, confining them to a
// root, reading them safely, and composing a file from disk.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/formats/Io.h"
#include "core/formats/Serialize.h"
#include "core/layering/Compose.h"

namespace skelvane {

namespace {

namespace fs = std::filesystem;

// The weakly canonical form of the absolute form of `p`: symbolic links,
// "." and ".." resolved as far as the path exists, the rest normalised
// lexically. Empty on any file-system error.
std::optional<std::string> canonicalName(const fs::path& p) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(p, ec);
    if (ec) return std::nullopt;
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    if (ec) return std::nullopt;
    return std::move(canonical).string();
}

// Where composition may read files: anywhere, or only inside one directory.
class FileScope {
public:
    // An unconfined scope when `root` is empty. A root whose name cannot be
    // made canonical confines to nothing: every file is refused.
    FileScope(const std::string& root, uint64_t maxBytes) : maxBytes_(maxBytes), confined_(!root.empty()) {
        if (!confined_) return;
        std::optional<std::string> r = canonicalName(root);
        if (!r) return;
        root_ = std::move(*r);
        // "/a/" and "/a" name one directory; the test below wants no slash at
        // the end except for "/" itself.
        while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
        usable_ = true;
    }

    // The canonical name of `p`, or empty when it cannot be made or lies
    // outside the root. A name with a zero byte is refused: the system
    // would see only the part before it.
    std::optional<std::string> name(const fs::path& p) const {
        if ((confined_ && !usable_) || p.native().find('\0') != std::string::npos) return std::nullopt;
        std::optional<std::string> n = canonicalName(p);
        if (!n || (confined_ && !inside(*n))) return std::nullopt;
        return n;
    }

    // The whole content of the regular file `name`, or empty (see read()).
    std::optional<std::string> read(const std::string& name) const { return readRegular(name, maxBytes_); }

private:
    bool inside(std::string_view n) const {
        if (root_ == "/") return n.starts_with('/');
        return n.starts_with(root_) && (n.size() == root_.size() || n[root_.size()] == '/');
    }

    // A canonical name has no final symbolic link, so one found there
    // appeared since the name was made: refused.
    static std::optional<std::string> readRegular(const std::string& name, uint64_t maxBytes) {
        return readRegularFile(name, maxBytes, /*followFinalLink=*/false);
    }

    std::string root_;
    uint64_t maxBytes_;
    bool confined_;
    bool usable_ = false;
};

// The canonical name of the file that `reference`, made in `referringFile`,
// names; an absolute reference replaces the directory (path-append rule).
std::optional<std::string> referencedName(const FileScope& scope, const std::string& reference,
                                          const std::string& referringFile) {
    return scope.name(fs::path(referringFile).parent_path() / reference);
}

ReferenceResolver resolverFor(const std::shared_ptr<const FileScope>& scope) {
    ReferenceResolver r;
    r.name = [scope](const std::string& reference, const std::string& referringFile) {
        return referencedName(*scope, reference, referringFile);
    };
    r.read = [scope](const std::string& name) { return scope->read(name); };
    return r;
}

}  // namespace

ReferenceLoader fileLoader(const std::string& root, uint64_t maxFileBytes) {
    return [scope = std::make_shared<const FileScope>(root, maxFileBytes)](
               const std::string& reference, const std::string& referringFile) -> std::optional<ResolvedDoc> {
        std::optional<std::string> n = referencedName(*scope, reference, referringFile);
        if (!n) return std::nullopt;
        std::optional<std::string> text = scope->read(*n);
        if (!text) return std::nullopt;
        return ResolvedDoc{std::move(*n), std::move(*text)};
    };
}

ReferenceResolver fileResolver(const std::string& root, uint64_t maxFileBytes) {
    return resolverFor(std::make_shared<const FileScope>(root, maxFileBytes));
}

std::optional<Document> composeFile(const std::string& path, const std::string& root, const ComposeLimits& limits) {
    auto scope = std::make_shared<const FileScope>(root, limits.maxFileBytes);
    // The file is read under its canonical name, the name its references
    // resolve against and the one a cycle leads back to.
    std::optional<std::string> base = scope->name(path);
    if (!base) return std::nullopt;
    std::optional<std::string> text = scope->read(*base);
    if (!text) return std::nullopt;
    std::optional<Document> doc = deserialize(*text);
    if (!doc) return std::nullopt;
    text.reset();
    // Named for every referring element, read once per file.
    return compose(*doc, *base, resolverFor(scope), limits);
}

bool Document::loadComposed(const std::string& path) {
    std::optional<Document> composed = composeFile(path);
    if (!composed) return false;
    rep = std::move(composed->rep);
    return true;
}

}  // namespace skelvane
