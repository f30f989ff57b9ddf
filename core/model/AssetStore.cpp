#include "core/model/AssetStore.h"

#include <utility>
#include <vector>

namespace skelvane {

void AssetStore::set(const Path& path, std::string bytes, std::string mimeType) {
    Asset asset{std::move(mimeType), std::move(bytes)};
    if (path.property)
        assets.insert_or_assign(path.elementPath(), std::move(asset));
    else
        assets.insert_or_assign(path, std::move(asset));
}

const Asset* AssetStore::get(const Path& path) const {
    const auto it = path.property ? assets.find(path.elementPath()) : assets.find(path);
    return it == assets.end() ? nullptr : &it->second;
}

void AssetStore::erase(const Path& path) {
    if (path.property)
        assets.erase(path.elementPath());
    else
        assets.erase(path);
}

namespace {

// The keys at or under `root` form one contiguous run of the map, because
// Path order compares segment by segment and a path sorts before every path
// it is an ancestor of. Returns the end of that run starting at `first`.
std::map<Path, Asset>::iterator subtreeEnd(std::map<Path, Asset>& assets, const Path& root,
                                           std::map<Path, Asset>::iterator first) {
    while (first != assets.end() && root.isAncestorOf(first->first)) ++first;
    return first;
}

std::map<Path, Asset>::iterator subtreeBegin(std::map<Path, Asset>& assets, const Path& root) {
    return root.property ? assets.lower_bound(root.elementPath()) : assets.lower_bound(root);
}

}  // namespace

void AssetStore::removeSubtree(const Path& path) {
    const auto first = subtreeBegin(assets, path);
    assets.erase(first, subtreeEnd(assets, path, first));
}

void AssetStore::reparent(const Path& from, const Path& to) {
    // Take every asset to move out of the map first, so that a destination
    // inside `from` cannot be moved twice, then put them back under their new
    // keys. Moved keys never collide with each other (the move is one-to-one
    // on the subtree), so a collision is always with an asset that stayed,
    // and the moved asset wins whatever the order of the paths.
    auto first = subtreeBegin(assets, from);
    const auto last = subtreeEnd(assets, from, first);
    std::vector<std::map<Path, Asset>::node_type> moved;
    while (first != last) moved.push_back(assets.extract(first++));
    for (auto& node : moved) {
        node.key() = node.key().reparented(from, to);
        auto result = assets.insert(std::move(node));
        if (!result.inserted) result.position->second = std::move(result.node.mapped());
    }
}

}  // namespace skelvane
