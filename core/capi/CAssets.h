#pragma once
// The asset store handle, shared by the asset store functions and the
// package functions.

#include <string>

#include "core/model/AssetStore.h"
#include "include/skelvane/skelvane.h"

// The store and the buffers that hold the results of its lookups. The
// buffers belong to the handle: the bytes and media type of the last
// skelvane_asset_store_get, and the path text of the last
// skelvane_asset_store_key. Each stays as it is until the next call of the
// same function on the handle, so what a lookup handed out survives any
// change of the store itself (set, erase, reparent, remove_subtree).
struct skelvane_asset_store {
    skelvane::AssetStore store;
    std::string dataBuffer;
    std::string typeBuffer;
    std::string keyBuffer;
};
