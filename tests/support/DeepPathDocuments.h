#pragma once
// Documents built in memory in the deep-then-wide shapes of DeepPathShapes.h,
// whose native files would cost their readers more path bytes than the
// budget for their size allows (PathBudget.h): the saves must refuse them.

#include <cstddef>
#include <string>

#include "core/model/Document.h"
#include "core/model/Path.h"

namespace skelvane::test {

// 16 nested elements named by 4096 letters, then `children` elements "c<k>"
// in the innermost one. In native text each child takes a short line but a
// path of 64 KiB: from 302 children on they pass the text reader's budget.
inline constexpr size_t kDeepThenWideRefused = 302;
inline Document deepThenWide(size_t children) {
    const std::string name(4096, 'n');
    Path path;
    Document d;
    for (int level = 0; level < 16; ++level) {
        path = path.child(name);
        d.append(path, "");
    }
    for (size_t k = 0; k < children; ++k) d.append(path.child("c" + std::to_string(k)), "");
    return d;
}

// One element 5000 levels deep and `connections` connections from a
// property of it to properties of "/b". A crate holds the long source path
// once and names it by index: from 594 connections on they pass the crate
// reader's budget.
inline constexpr size_t kDeepSourceWideRefused = 594;
inline Document deepSourceWide(size_t connections) {
    std::string deep;
    for (int level = 0; level < 5000; ++level) deep += "/a";
    Document d;
    d.append(Path(deep), "");
    d.append(Path("/b"), "");
    const Path from(deep + ".x");
    for (size_t k = 0; k < connections; ++k) d.connect(from, Path("/b.i" + std::to_string(k)));
    return d;
}

}  // namespace skelvane::test
