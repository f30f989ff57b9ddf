// Composition of files on disk: resolution against the referring file,
// confinement to a root, and files that must not be read.

#include "core/layering/Compose.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/formats/SerializeBinary.h"
#include "tests/support/DocumentLists.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace skelvane {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A temporary directory with the file helpers these tests use.
class TempDir : public test::TempDir {
public:
    TempDir() : test::TempDir("skelvane-compose") {}

    // The absolute name of `rel`.
    std::string operator/(const std::string& rel) const { return (path() / rel).string(); }

    // Writes `text` to `rel`, making its directories; returns its absolute name.
    std::string write(const std::string& rel, const std::string& text) const {
        test::writeFileBytes(path() / rel, text);
        return (path() / rel).string();
    }

    void link(const std::string& rel, const std::string& target) const {
        fs::create_directories((path() / rel).parent_path());
        fs::create_symlink(target, path() / rel);
    }
};

const std::string kHeader = "#quelma 4.0\n";

// A file whose one element refers to `reference` (and `selector`).
std::string referring(const std::string& reference, const std::string& selector = "") {
    std::string s = kHeader + "def \"top\" {\n    reference \"" + reference + "\"";
    if (!selector.empty()) s += " \"" + selector + "\"";
    return s + "\n}\n";
}

// A file with one element named `name`.
std::string leaf(const std::string& name) { return kHeader + "def \"" + name + "\" {\n    int v = 1\n}\n"; }

using test::elementPaths;

// A reference in a referenced file resolves against that file's directory.
TEST(ComposeFile, RelativeReferencesResolveAgainstTheReferringFile) {
    TempDir dir;
    const std::string top = dir.write("top.quelma", kHeader + R"(
def "a" {
    reference "sub/mid.quelma"
}
def "b" {
    reference "crate.quelm" "/c/d"
}
)");
    dir.write("sub/mid.quelma", referring("leaf.quelma"));
    dir.write("sub/leaf.quelma", kHeader + "def \"right\" {\n    def \"x\" {\n    }\n}\n");
    dir.write("leaf.quelma", kHeader + "def \"wrong\" {\n    def \"y\" {\n    }\n}\n");
    Document crate;
    crate.append(Path("/c"), "C");
    crate.append(Path("/c/d"), "D");
    crate.append(Path("/c/d/e"), "E");
    dir.write("crate.quelm", serializeBinary(crate, true));

    std::optional<Document> out = composeFile(top);
    ASSERT_TRUE(out);
    EXPECT_EQ(elementPaths(*out), (Strings{"/a", "/b", "/a/x", "/b/e"}));
    EXPECT_EQ(out->element(Path("/b"))->type, "D");

    // The same through a relative top-level name and a ".." step.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir / "sub");
    out = composeFile("../top.quelma");
    fs::current_path(cwd);
    ASSERT_TRUE(out);
    EXPECT_EQ(elementPaths(*out), (Strings{"/a", "/b", "/a/x", "/b/e"}));
}

// Every spelling of a file names one canonical file, so a file that refers
// to itself is caught however it writes its own name.
TEST(ComposeFile, SelfReferenceUnderAnotherSpellingFails) {
    TempDir dir;
    for (const std::string& ref : Strings{"self.quelma", "./self.quelma", "../d/self.quelma", dir / "d/self.quelma"}) {
        const std::string self = dir.write("d/self.quelma", referring(ref));
        EXPECT_FALSE(composeFile(self)) << ref;
    }
    dir.link("d/alias.quelma", "self.quelma");
    dir.write("d/self.quelma", referring("alias.quelma"));
    EXPECT_FALSE(composeFile(dir / "d/self.quelma"));
}

TEST(ComposeFile, UnreadableOrForeignFilesFail) {
    TempDir dir;
    dir.write("json.quelma", "{\"a\": 1}");
    const char* refs[] = {"missing.quelma", "json.quelma", "sub", ""};
    fs::create_directories(dir / "sub");
    for (const char* ref : refs) {
        const std::string top = dir.write("top.quelma", referring(ref));
        EXPECT_FALSE(composeFile(top)) << ref;
    }
    EXPECT_FALSE(composeFile(dir / "missing.quelma"));
    EXPECT_FALSE(composeFile(dir / "json.quelma"));
    EXPECT_FALSE(composeFile(dir / "sub"));
}

// Devices, pipes and directories are never read: a reference to one fails at
// once instead of hanging on a pipe or reading a device without end.
TEST(ComposeFile, OnlyRegularFilesAreRead) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const char* ref : {"/dev/zero", "/dev/null", "pipe"}) {
        const std::string top = dir.write("top.quelma", referring(ref));
        EXPECT_FALSE(composeFile(top)) << ref;
    }
    EXPECT_FALSE(composeFile(dir / "pipe"));
    EXPECT_FALSE(composeFile("/dev/zero"));
    ReferenceLoader load = fileLoader();
    EXPECT_FALSE(load("pipe", dir / "top.quelma"));
    EXPECT_TRUE(load("top.quelma", dir / "top.quelma"));
}

TEST(ComposeFile, FilesOverTheSizeLimitFail) {
    TempDir dir;
    const std::string big = leaf("a_name_long_enough_for_the_referring_file");
    const std::string small = leaf("s");
    dir.write("big.quelma", big);
    dir.write("small.quelma", small);
    const std::string top = dir.write("top.quelma", referring("big.quelma"));
    ASSERT_LT(small.size(), big.size());
    ASSERT_LE(referring("big.quelma").size(), big.size());

    ComposeLimits limits;
    limits.maxFileBytes = big.size();
    EXPECT_TRUE(composeFile(top, "", limits));
    limits.maxFileBytes = big.size() - 1;  // the reference is too large
    EXPECT_FALSE(composeFile(top, "", limits));
    limits.maxFileBytes = small.size();  // the top-level file is too large
    EXPECT_FALSE(composeFile(dir / "big.quelma", "", limits));
    EXPECT_TRUE(composeFile(dir / "small.quelma", "", limits));

    ReferenceLoader load = fileLoader("", small.size());
    EXPECT_TRUE(load("small.quelma", top));
    EXPECT_FALSE(load("big.quelma", top));
}

// With a root, every reference must lead to a file inside it, after
// symbolic links, "." and ".." are resolved; an absolute reference inside the
// root is fine. Without a root the same references are followed.
TEST(ComposeFile, ReferencesAreConfinedToTheRoot) {
    TempDir dir;
    const std::string root = dir / "root";
    dir.write("outside.quelma", leaf("outside"));
    dir.write("out/x.quelma", leaf("outside"));
    dir.write("root/inside.quelma", leaf("inside"));
    dir.write("root/sub/inner.quelma", leaf("inner"));
    dir.link("root/escape.quelma", dir / "outside.quelma");
    dir.link("root/escape_dir", "../out");
    dir.link("root/stay.quelma", "sub/inner.quelma");
    dir.write("root/sub/climb.quelma", referring("../../outside.quelma"));

    struct Case {
        std::string reference;
        bool confinedOk;
    };
    const Case cases[] = {
        {dir / "outside.quelma", false},
        {"../outside.quelma", false},
        {"sub/../../outside.quelma", false},
        {"escape.quelma", false},
        {"escape_dir/x.quelma", false},
        {"sub/climb.quelma", false},  // the second level climbs out
        {"inside.quelma", true},
        {dir / "root/inside.quelma", true},
        {"sub/../inside.quelma", true},
        {"stay.quelma", true},
    };
    for (const Case& c : cases) {
        const std::string top = dir.write("root/top.quelma", referring(c.reference));
        EXPECT_EQ(composeFile(top, root).has_value(), c.confinedOk) << c.reference;
        EXPECT_EQ(composeFile(top, root + "/").has_value(), c.confinedOk) << c.reference;
        EXPECT_TRUE(composeFile(top)) << c.reference;
    }

    // The root names no file outside it, even one whose name begins with
    // the root's.
    dir.write("rootless.quelma", leaf("near"));
    const std::string near = dir.write("root/near.quelma", referring("../rootless.quelma"));
    EXPECT_FALSE(composeFile(near, root));
    // The top-level file is confined too.
    EXPECT_FALSE(composeFile(dir / "outside.quelma", root));
    EXPECT_FALSE(composeFile(dir / "root/escape.quelma", root));
    EXPECT_TRUE(composeFile(dir / "root/inside.quelma", root));
    // The loader on its own refuses the same way.
    ReferenceLoader load = fileLoader(root);
    EXPECT_FALSE(load("../outside.quelma", dir / "root/top.quelma"));
    ASSERT_TRUE(load("sub/../inside.quelma", dir / "root/top.quelma"));
    EXPECT_EQ(load("sub/../inside.quelma", dir / "root/top.quelma")->path, dir / "root/inside.quelma");
    EXPECT_FALSE(load(std::string("inside.quelma\0/../x", 19), dir / "root/top.quelma"));
}

// Each referenced file is read once per call: five thousand references to
// one file of 8 MB (a large array beside the small element they graft)
// would read 40 GB if each reference read the file again. The file
// resolver names the file for each reference and reads it on demand.
TEST(ComposeFile, ManyReferencesToOneLargeFileReadItOnce) {
    TempDir dir;
    Document lib;
    lib.append(Path("/lib"), "Lib");
    lib.append(Path("/lib/part"), "Part").set("v", Value(int64_t{7}));
    lib.append(Path("/lib/blob"), "Blob").set("data", Value(std::vector<float>(size_t{2} << 20, 0.5f)));
    const std::string libName = dir.write("lib.quelm", serializeBinary(lib, false));
    ASSERT_GT(fs::file_size(libName), uintmax_t{8} << 20);

    constexpr int kReferences = 5'000;
    std::string top = kHeader + "def \"top\" {\n";
    for (int i = 0; i < kReferences; ++i)
        top += "    def \"i" + std::to_string(i) + "\" {\n        reference \"lib.quelm\" \"/lib/part\"\n    }\n";
    const std::string topName = dir.write("top.quelma", top + "}\n");

    std::optional<Document> out = composeFile(topName);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->r().elements.size(), static_cast<size_t>(1 + kReferences));
    const Element* last = out->element(Path("/top/i4999"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->type, "Part");
    EXPECT_EQ(last->properties.at("v").value, Value(int64_t{7}));
    EXPECT_TRUE(last->metadata.empty());

    // The resolver on its own: names under the same rules as the loader,
    // contents only when asked.
    const ReferenceResolver resolver = fileResolver(dir.path().string(), 100);
    EXPECT_EQ(resolver.name("sub/../lib.quelm", topName), libName);
    EXPECT_FALSE(resolver.name("../lib.quelm", topName));
    EXPECT_FALSE(resolver.read(libName));  // over the size limit
    EXPECT_FALSE(resolver.read((dir / "missing.quelma")));
    EXPECT_TRUE(fileResolver().read(libName));
}

TEST(ComposeFile, LoadComposedReplacesTheDocumentOnlyOnSuccess) {
    TempDir dir;
    dir.write("lib.quelma", leaf("lib"));
    const std::string good = dir.write("good.quelma", referring("lib.quelma"));
    const std::string bad = dir.write("bad.quelma", referring("missing.quelma"));

    Document d;
    d.append(Path("/mine"), "T");
    const Document before = d;
    EXPECT_FALSE(d.loadComposed(bad));
    EXPECT_EQ(d.rep, before.rep);
    EXPECT_TRUE(d.loadComposed(good));
    EXPECT_EQ(elementPaths(d), Strings{"/top"});
    EXPECT_EQ(d.element(Path("/top"))->properties.at("v").value, Value(int64_t(1)));
    EXPECT_EQ(elementPaths(before), Strings{"/mine"});
}

}  // namespace
}  // namespace skelvane
