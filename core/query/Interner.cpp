#include "core/query/Interner.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace skelvane {

Interner::Interner(uint64_t maxTexts) : maxTexts_(std::clamp<uint64_t>(maxTexts, 1, kMaxTexts)) {
    strings_.emplace_back();
    ids_.emplace(std::string_view(strings_.back()), 0);
}

uint32_t Interner::intern(std::string_view text) {
    {
        std::shared_lock lock(mutex_);
        const auto it = ids_.find(text);
        if (it != ids_.end()) return it->second;
    }
    // Not upgraded in place: another thread may add the text between the
    // two locks, so it is looked up again.
    std::unique_lock lock(mutex_);
    const auto it = ids_.find(text);
    if (it != ids_.end()) return it->second;
    if (strings_.size() >= maxTexts_) throw std::length_error("Interner: no id left for a new text");
    const auto id = static_cast<uint32_t>(strings_.size());
    strings_.emplace_back(text);
    try {
        ids_.emplace(std::string_view(strings_.back()), id);
    } catch (...) {
        strings_.pop_back();  // keep ids dense and every text mapped
        throw;
    }
    return id;
}

const std::string& Interner::text(uint32_t id) const {
    static const std::string kEmpty;
    std::shared_lock lock(mutex_);
    return id < strings_.size() ? strings_[id] : kEmpty;
}

size_t Interner::size() const {
    std::shared_lock lock(mutex_);
    return strings_.size();
}

Interner& tokens() {
    static Interner instance;
    return instance;
}

}  // namespace skelvane
