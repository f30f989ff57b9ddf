#include "core/util/SharedString.h"

#include <cstdint>
#include <ostream>

#include "core/util/Hash.h"

namespace skelvane {

// The per-thread table of the texts made last: open addressing over a few
// slots from each text's home, so that the handful of names a document
// repeats stay in it together; when all of them are taken one is replaced,
// in turn. Each listed block holds one reference of the table; a thread that
// ends releases them.
struct SharedStringCache {
    static constexpr size_t kSlots = 256;  // a power of two
    static constexpr size_t kProbes = 4;
    struct Slot {
        uint64_t hash = 0;
        SharedString::Block* block = nullptr;
    };
    Slot slots[kSlots];
    size_t turn = 0;

    SharedStringCache() = default;
    SharedStringCache(const SharedStringCache&) = delete;
    SharedStringCache& operator=(const SharedStringCache&) = delete;
    ~SharedStringCache() {
        for (const Slot& s : slots) SharedString::release(s.block);
    }

    SharedString::Block* get(std::string_view text) {
        const uint64_t h = util::hashBytes(text);
        Slot* free = nullptr;
        for (size_t i = 0; i < kProbes; ++i) {
            Slot& s = slots[(h + i) % kSlots];
            if (!s.block) {
                free = free ? free : &s;
            } else if (s.hash == h && s.block->text == text) {
                SharedString::retain(s.block);
                return s.block;
            }
        }
        Slot& into = free ? *free : slots[(h + turn++ % kProbes) % kSlots];
        // One reference for the caller, one for the table.
        auto* fresh = new SharedString::Block{{2}, std::string(text)};
        SharedString::release(std::exchange(into.block, fresh));
        into.hash = h;
        return fresh;
    }
};

SharedString::Block* SharedString::make(std::string_view text) {
    if (text.empty()) return nullptr;
    thread_local SharedStringCache cache;
    return cache.get(text);
}

SharedString::Block* OptionalSharedString::presentEmpty() noexcept {
    // Its count starts far above what the holders can ever take away.
    static SharedString::Block empty{{SIZE_MAX / 2}, std::string()};
    return &empty;
}

std::string SharedString::join(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a);
    out.append(b);
    return out;
}

std::ostream& operator<<(std::ostream& os, const SharedString& s) { return os << s.view(); }

}  // namespace skelvane
