#pragma once
// Binary assets (bytes with a media type) that belong to the elements of a
// document, keyed by element path. The store lives beside a document; keeping
// the two consistent when elements move or go away is the caller's business.

#include <map>
#include <string>

#include "core/model/Path.h"

namespace skelvane {

struct Asset {
    std::string mimeType;  // media type text, any bytes
    std::string bytes;     // the content, any bytes
};

struct AssetStore {
    // Keyed by element path (no property part), iterated in Path order.
    std::map<Path, Asset> assets;

    // Every operation addresses the element part of the path it is given, so
    // '/a.x' and '/a' name the same asset.

    // Inserts the asset, or replaces both fields of the one already there.
    void set(const Path& path, std::string bytes, std::string mimeType);
    // The asset at the path, or null; valid until the store next changes.
    const Asset* get(const Path& path) const;
    // Removes the asset at the path, if any.
    void erase(const Path& path);
    // Removes every asset at or under the path (the root empties the store).
    void removeSubtree(const Path& path);
    // Moves every asset at or under `from` to the matching path under `to`.
    // A moved asset replaces one already stored at its new path.
    void reparent(const Path& from, const Path& to);
};

}  // namespace skelvane
