#pragma once
// The string interner: texts to small, dense 32-bit ids and back, safe to use
// from several threads at once. Ids are handed out 0, 1, 2, ... in the order
// texts are first interned (the empty text is always 0) and stay valid for
// the interner's lifetime; a stored text never moves, so text() returns a
// reference without copying.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/util/Hash.h"

namespace skelvane {

class Interner {
public:
    // Ids are 32 bits wide: at most 2^32 texts (ids 0 to 2^32 - 1).
    static constexpr uint64_t kMaxTexts = uint64_t{1} << 32;

    // An interner holding only the empty text, as id 0.
    Interner() : Interner(kMaxTexts) {}
    // The same, refusing to hold more than `maxTexts` texts (at least 1, at
    // most kMaxTexts).
    explicit Interner(uint64_t maxTexts);
    Interner(const Interner&) = delete;
    Interner& operator=(const Interner&) = delete;
    ~Interner() = default;

    // The id of `text`, adding it when new. Throws std::length_error when
    // the text is new and the interner already holds its maximum number of
    // texts (ids never wrap around).
    uint32_t intern(std::string_view text);
    // The text of `id`; for an id never handed out, a shared empty text.
    const std::string& text(uint32_t id) const;
    // Number of stored texts, the empty text included.
    size_t size() const;

private:
    struct ViewHash {
        size_t operator()(std::string_view s) const noexcept { return util::hashBytes(s); }
    };

    mutable std::shared_mutex mutex_;
    std::deque<std::string> strings_;  // by id; elements never move
    std::unordered_map<std::string_view, uint32_t, ViewHash> ids_;  // views into strings_
    uint64_t maxTexts_;
};

// The process-wide interner, made on first use (thread-safe) and destroyed at
// process exit.
Interner& tokens();

}  // namespace skelvane
