#include "core/formats/CrateWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/formats/Compress.h"
#include "core/formats/CrateForm.h"
#include "core/formats/CrateLayout.h"
#include "core/formats/CrateStringTable.h"
#include "core/formats/CrateWritable.h"
#include "core/util/Bytes.h"
#include "core/util/PathBudget.h"

namespace skelvane {

namespace {

using namespace serial;

// The bytes of `text` from `at` on, at most 8, as a big-endian number padded
// with zero bytes: for texts that agree before `at`, a smaller key means a
// smaller text (a text that ends sorts before its extensions).
inline uint64_t orderKey(std::string_view text, size_t at) noexcept {
    unsigned char bytes[8] = {};
    if (at < text.size()) std::memcpy(bytes, text.data() + at, std::min<size_t>(8, text.size() - at));
    uint64_t key;
    std::memcpy(&key, bytes, 8);
    return __builtin_bswap64(key);  // the first byte most significant
}

// The text of `p`, built into a reused buffer.
void pathText(const Path& p, std::string& out) {
    out.clear();
    p.appendText(out);
}

// ---------------------------------------------------------------------------
// Output buffer

class Out {
public:
    explicit Out(size_t reserve) { buf_.resize(reserve); }

    // Inline: every field written passes here; growing is rare and kept out
    // of line so that the check stays a compare and a branch.
    uint8_t* room(size_t n) {
        if (n > buf_.size() - pos_) [[unlikely]]
            grow(n);
        return reinterpret_cast<uint8_t*>(buf_.data()) + pos_;
    }
    [[gnu::always_inline]] void u8(uint8_t v) {
        *room(1) = v;
        pos_ += 1;
    }
    void u16(uint16_t v) {
        uint8_t* p = room(2);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        pos_ += 2;
    }
    [[gnu::always_inline]] void u32(uint32_t v) {
        util::store32(room(4), v);
        pos_ += 4;
    }
    void u64(uint64_t v) {
        util::store64(room(8), v);
        pos_ += 8;
    }
    // A float64 as its bits, NaN payloads and infinities included.
    void f64(double d) { u64(std::bit_cast<uint64_t>(d)); }
    // A keyframe time, 0 when NaN or infinite (the model keeps no keyframe
    // at such a time; only a hand-built list can hold one).
    void time(double t) { f64(std::isfinite(t) ? t : 0.0); }
    void bytes(const void* src, size_t n) {
        if (n == 0) return;
        std::memcpy(room(n), src, n);
        pos_ += n;
    }
    // u32 length and bytes; a text past the u32 range is cut to it.
    void text(std::string_view s) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(s.size(), kMaxText));
        uint8_t* p = room(4 + n);
        util::store32(p, static_cast<uint32_t>(n));
        if (n) std::memcpy(p + 4, s.data(), n);
        pos_ += 4 + n;
    }

    void advance(size_t n) noexcept { pos_ += n; }
    // Grows the buffer to `n` bytes when it is smaller.
    void expect(size_t n) {
        if (n > buf_.size()) buf_.resize(n);
    }
    // Moves the bytes from `from` to the end so that they start at `to`.
    void moveTail(size_t from, size_t to) {
        const size_t n = pos_ - from;
        if (to > from) room(to - from);
        std::memmove(buf_.data() + to, buf_.data() + from, n);
        pos_ = to + n;
    }
    uint8_t* at(size_t offset) noexcept { return reinterpret_cast<uint8_t*>(buf_.data()) + offset; }
    void patch32(size_t at, uint32_t v) noexcept { util::store32(reinterpret_cast<uint8_t*>(buf_.data()) + at, v); }
    void truncate(size_t size) noexcept { pos_ = size; }
    size_t size() const noexcept { return pos_; }
    std::string_view view(size_t from) const noexcept {
        return std::string_view(buf_).substr(from, pos_ - from);
    }
    std::string take() {
        buf_.resize(pos_);
        return std::move(buf_);
    }

private:
    [[gnu::noinline]] void grow(size_t n) { buf_.resize(std::max(buf_.size() * 2, pos_ + n)); }

    std::string buf_;
    size_t pos_ = 0;
};

// Writes `count` elements of `size` bytes from `src` to `dst`: the stored
// bytes as they are, so floats keep their infinities, NaN payloads and the
// sign of zero.
void copyElements(uint8_t* dst, const uint8_t* src, size_t count, size_t size) noexcept {
    if (count != 0) std::memcpy(dst, src, count * size);
}

void putValue(Out& out, const Value& v) {
    const ValueForm f = valueForm(v);
    const auto t = static_cast<DType>(f.code);
    if (!f.flat && t != DType::Str) {
        // The common case, a number value written as it is: one room check
        // for its code, shape and elements.
        const size_t rank = v.shape.size();
        const size_t n = 2 + 4 * rank + v.data.size();
        uint8_t* p = out.room(n);
        p[0] = f.code;
        p[1] = static_cast<uint8_t>(rank);
        for (size_t k = 0; k < rank; ++k) util::store32(p + 2 + 4 * k, v.shape[k]);
        const size_t size = dtypeSize(t);  // 1, 2, 4 or 8: a shift, not a division
        copyElements(p + 2 + 4 * rank, v.data.data(), v.data.size() >> std::countr_zero(size), size);
        out.advance(n);
        return;
    }
    out.u8(f.code);
    if (f.flat) {
        out.u8(1);
        out.u32(f.count);
    } else {
        out.u8(static_cast<uint8_t>(v.shape.size()));
        for (uint32_t d : v.shape) out.u32(d);
    }
    if (t == DType::Str) {
        const size_t n = f.flat ? f.count : v.strings.size();
        for (size_t k = 0; k < n; ++k) out.text(v.strings[k]);
        return;
    }
    // Flat: the first f.count elements (all there are, or none when too many).
    const size_t size = dtypeSize(t);
    copyElements(out.room(f.count * size), v.data.data(), f.count, size);
    out.advance(f.count * size);
}

// ---------------------------------------------------------------------------
// Records

void putHandles(Out& out, const Handles& h) {
    out.u32(static_cast<uint32_t>(h.size()));
    for (const auto& [dt, dv] : h) {
        out.f64(dt);
        out.f64(dv);
    }
}

void putKeyframes(Out& out, const std::vector<Keyframe>& ks) {
    out.u32(static_cast<uint32_t>(ks.size()));
    for (const Keyframe& k : ks) {
        out.time(k.time);
        putValue(out, k.value);
        out.u8(k.interp == Interp::Held ? 0 : k.interp == Interp::Bezier ? 2 : 1);
        const auto handle = static_cast<int32_t>(k.handle);
        out.u8(handle >= 0 && handle <= 3 ? static_cast<uint8_t>(handle) : 0);
        putHandles(out, k.left);
        putHandles(out, k.right);
    }
}

// One pass over the document: texts are interned in order of first use
// while everything after the string table is written. The records start
// right after the header; the string table, whose size is known only at the
// end, is put in front of them then, by moving them once. What the reader
// would refuse is left out (see crateWritable).
class CrateWriter {
public:
    explicit CrateWriter(const Document::Rep& d) : d_(d), out_(64 * 1024 + 64 * d.elements.size()) {
        table_.reserve(d.elements.size() + 2 * d.connections.size() + 64);
    }

    // The crate; when `checkBudget`, empty if its reader would refuse it for
    // the path budget (withinBudget() tells).
    std::string write(bool compressed, bool checkBudget) {
        out_.room(kHeaderSize);
        out_.advance(kHeaderSize);  // written last
        elements();
        connections();
        pathList(d_.deletions);
        pathList(d_.connectionDeletions);
        reorders();
        globLinks();

        const std::vector<std::string_view>& strings = table_.strings();
        out_.moveTail(kHeaderSize, kHeaderSize + static_cast<size_t>(tableSize()));
        uint8_t* p = out_.at(0);
        std::memcpy(p, kMagic, sizeof kMagic);
        util::store16(p + 6, kVersion);
        util::store16(p + 8, compressed ? kFlagCompressed : 0);
        p += kHeaderSize;
        util::store32(p, static_cast<uint32_t>(strings.size()));
        p += 4;
        for (std::string_view s : strings) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(s.size(), kMaxText));
            util::store32(p, static_cast<uint32_t>(n));
            if (n) std::memcpy(p + 4, s.data(), n);
            p += 4 + n;
        }
        // The reader charges every path record against the budget for the
        // body as it reads it: uncompressed.
        within_ = charges_.within(out_.size() - kHeaderSize);
        if (!within_ && checkBudget) return {};
        if (!compressed) return out_.take();
        std::string packed = compress(out_.view(kHeaderSize));
        packed.insert(0, out_.view(0).substr(0, kHeaderSize));
        return packed;
    }

    bool withinBudget() const noexcept { return within_; }

private:
    uint32_t text(std::string_view s) { return table_.intern(s); }

    // Elements tend to repeat the texts of the element before at the same
    // place (type, property names, metadata keys); those skip the table.
    struct Recent {
        std::string_view text;  // the table's copy
        uint32_t idx = 0;
        bool set = false;
    };
    uint32_t text(std::string_view s, Recent& r) {
        if (!r.set || !util::sameBytes(r.text, s)) {
            r.idx = table_.intern(s);
            r.text = table_.strings()[r.idx];
            r.set = true;
        }
        return r.idx;
    }
    Recent& recent(std::vector<Recent>& list, size_t k) {
        if (k >= list.size()) list.resize(k + 1);
        return list[k];
    }

    uint32_t pathIndex(const Path& p) {
        charges_.add(p.segments);
        pathText(p, buf_);
        return table_.intern(buf_);
    }

    uint64_t tableSize() const noexcept {
        uint64_t n = 4;
        for (std::string_view s : table_.strings()) n += 4 + std::min<uint64_t>(s.size(), kMaxText);
        return n;
    }

    // Whether `e` is written: a valid path that no earlier written element
    // holds (compared by element part, as the reader does). Interns the path.
    bool admit(const Element& e, const PathAhead& a, uint32_t& pathIdx) {
        if (!a.writable) return false;
        if (!e.path.property) {
            if (!propertyParts_.empty() && propertyParts_.contains(a.text)) return false;
            pathIdx = table_.intern(a.text, a.hash);
            if (pathIdx < isElementPath_.size() && isElementPath_[pathIdx]) return false;
            if (pathIdx >= isElementPath_.size()) isElementPath_.resize(table_.strings().size() + 1024);
            isElementPath_[pathIdx] = 1;
            return true;
        }
        const std::string_view part(a.text.data(), a.text.size() - e.path.property->size() - 1);
        const std::optional<uint32_t> plain = table_.find(part);
        if (plain && *plain < isElementPath_.size() && isElementPath_[*plain]) return false;
        if (!propertyParts_.emplace(part).second) return false;
        pathIdx = table_.intern(a.text, a.hash);
        return true;
    }

    // Element records, after a sample of them the buffer sized for the whole
    // crate as extrapolated from the sample (with a margin), so that it
    // grows once.
    void elements() {
        const size_t countAt = out_.size();
        out_.u32(0);
        uint32_t count = 0;
        const std::vector<Element>& list = d_.elements;
        const size_t total = list.size();
        std::array<PathAhead, kElementsAhead> ahead;
        for (size_t i = 0; i < std::min(total, kElementsAhead); ++i) preparePath(list[i].path, false, table_, ahead[i]);
        constexpr size_t kSample = 256;
        for (size_t i = 0; i < total; ++i) {
            if (i == kSample && total >= 4 * kSample) {
                const uint64_t rest = d_.connections.size() + d_.deletions.size() + d_.connectionDeletions.size() +
                                      d_.reorders.size() + d_.globLinks.size();
                const uint64_t sample = out_.size() + tableSize();
                out_.expect(static_cast<size_t>(sample * total / kSample * 21 / 20 + 80 * rest + 64 * 1024));
            }
            const Element& e = list[i];
            PathAhead& a = ahead[i % kElementsAhead];
            uint32_t pathIdx;
            if (admit(e, a, pathIdx)) {
                ++count;
                charges_.add(e.path.segments);
                element(e, pathIdx);
            }
            if (i + kElementsAhead < total) prepareElement(list, i + kElementsAhead, false, table_, a);
        }
        out_.patch32(countAt, count);
    }

    void element(const Element& e, uint32_t pathIdx) {
        out_.u32(pathIdx);
        out_.u32(text(e.type, recentType_));
        out_.u32(static_cast<uint32_t>(e.properties.size()));
        size_t k = 0;
        for (const auto& [name, p] : e.properties) {
            out_.u32(text(name, recent(recentNames_, k++)));
            putValue(out_, p.value);
            if (p.samples && !p.samples->keyframes.empty()) {
                out_.u8(1);
                putKeyframes(out_, p.samples->keyframes);
            } else {
                out_.u8(0);
            }
            out_.text(p.typeName);
        }
        out_.u32(static_cast<uint32_t>(e.metadata.size()));
        k = 0;
        for (const auto& [key, value] : e.metadata) {
            out_.u32(text(key, recent(recentKeys_, k)));
            out_.u32(text(value, recent(recentValues_, k++)));
        }
        out_.u8(e.over ? 1 : 0);
        out_.u32(static_cast<uint32_t>(e.unsetProperties.size()));
        for (const std::string& name : e.unsetProperties) out_.u32(text(name));
        out_.u32(static_cast<uint32_t>(e.unsetMetadata.size()));
        for (const std::string& key : e.unsetMetadata) out_.u32(text(key));
    }

    struct Wire {
        std::string_view from, to;
        uint64_t fromHash, toHash;
        uint64_t toKey;  // orderKey of `to` at the offset being sorted on
    };

    // Sorts wires whose targets agree on their first `at` bytes by target,
    // then by source, 8 target bytes at a time (see connections()).
    static void sortByTarget(std::vector<Wire>& wires, size_t at) {
        struct Run {
            size_t first, last, at;
        };
        std::vector<Run> runs{{0, wires.size(), at}};
        const auto byKey = [](const Wire& a, const Wire& b) { return a.toKey < b.toKey; };
        while (!runs.empty()) {
            const Run r = runs.back();
            runs.pop_back();
            const auto first = wires.begin() + static_cast<ptrdiff_t>(r.first);
            for (auto w = first; w != wires.begin() + static_cast<ptrdiff_t>(r.last); ++w)
                w->toKey = orderKey(w->to, r.at);
            std::sort(first, wires.begin() + static_cast<ptrdiff_t>(r.last), byKey);
            for (size_t k = r.first; k < r.last;) {
                size_t end = k + 1;
                bool longer = wires[k].to.size() > r.at + 8;
                for (; end < r.last && wires[end].toKey == wires[k].toKey; ++end)
                    longer = longer || wires[end].to.size() > r.at + 8;
                if (end - k > 1 && longer) {
                    runs.push_back({k, end, r.at + 8});
                } else if (end - k > 1) {
                    // Targets that all end within the key: equal texts (path
                    // texts hold no zero byte to pad like), ordered by source.
                    std::sort(wires.begin() + static_cast<ptrdiff_t>(k),
                              wires.begin() + static_cast<ptrdiff_t>(end), [](const Wire& a, const Wire& b) {
                                  return a.to != b.to ? a.to < b.to : a.from < b.from;
                              });
                }
                k = end;
            }
        }
    }

    // By target slot and then source slot. For valid paths the order of the
    // texts (bytes unsigned) is the order of the paths, since every byte of
    // a segment sorts after the separators '/' and '.'; so the texts are
    // made once and sorted, rather than comparing paths part by part.
    void connections() {
        std::vector<size_t> ends;  // end of each text in `texts`
        ends.reserve(2 * d_.connections.size());
        std::string texts;
        for (const Connection& k : d_.connections) {
            const size_t start = texts.size();
            const bool fromOk = k.from.appendTextIfWellFormed(texts) && texts.size() - start <= kMaxText;
            const size_t mid = texts.size();
            if (!fromOk || !k.to.appendTextIfWellFormed(texts) || texts.size() - mid > kMaxText) {
                texts.resize(start);  // a connection that is not written
                continue;
            }
            ends.push_back(mid);
            ends.push_back(texts.size());
            charges_.add(k.from.segments);
            charges_.add(k.to.segments);
        }
        std::vector<Wire> wires(ends.size() / 2);
        size_t at = 0;
        for (size_t i = 0; i < wires.size(); ++i) {
            const std::string_view from(texts.data() + at, ends[2 * i] - at);
            const std::string_view to(texts.data() + ends[2 * i], ends[2 * i + 1] - ends[2 * i]);
            wires[i] = {from, to, serial::StringTable::hash(from), serial::StringTable::hash(to), 0};
            at = ends[2 * i + 1];
        }
        // The targets mostly share long prefixes (the paths of one scene),
        // which comparing their texts would walk at every step of a sort.
        // Instead wires are ordered by keys of 8 target bytes (orderKey): all
        // by the 8 bytes after the prefix every target shares, then each run
        // of equal keys by the next 8 bytes, and so on. A run whose targets
        // all end within its key holds equal targets: it is ordered by
        // source.
        size_t shared = wires.empty() ? 0 : wires[0].to.size();
        for (const Wire& w : wires) {
            size_t k = 0;
            while (k < shared && k < w.to.size() && w.to[k] == wires[0].to[k]) ++k;
            shared = k;
        }
        for (Wire& w : wires) w.toKey = orderKey(w.to, shared);
        const auto byTargetThenSource = [](const Wire& a, const Wire& b) {
            if (a.toKey != b.toKey) return a.toKey < b.toKey;
            if (const int c = a.to.compare(b.to); c != 0) return c < 0;
            return a.from < b.from;
        };
        // A document read from a crate holds its connections in this order
        // already; checking costs one comparison per wire, sorting many more.
        if (!std::is_sorted(wires.begin(), wires.end(), byTargetThenSource)) sortByTarget(wires, shared);
        out_.u32(static_cast<uint32_t>(wires.size()));
        constexpr size_t kAhead = 4;  // wires whose table slots load ahead
        for (size_t i = 0; i < wires.size(); ++i) {
            if (i + kAhead < wires.size()) {
                table_.prefetch(wires[i + kAhead].fromHash);
                table_.prefetch(wires[i + kAhead].toHash);
            }
            out_.u32(table_.intern(wires[i].from, wires[i].fromHash));
            out_.u32(table_.intern(wires[i].to, wires[i].toHash));
        }
    }

    void pathList(const std::vector<Path>& paths) {
        const size_t countAt = out_.size();
        out_.u32(0);
        uint32_t count = 0;
        for (const Path& p : paths) {
            if (!pathWritable(p)) continue;
            out_.u32(pathIndex(p));
            ++count;
        }
        out_.patch32(countAt, count);
    }

    void reorders() {
        if (d_.reorders.empty()) return;
        out_.u8(kTagReorders);
        const size_t countAt = out_.size();
        out_.u32(0);
        uint32_t count = 0;
        for (const Reorder& r : d_.reorders) {
            if (!pathWritable(r.parent)) continue;
            ++count;
            out_.u32(pathIndex(r.parent));
            const size_t childrenAt = out_.size();
            out_.u32(0);
            uint32_t children = 0;
            for (const Path& child : r.order) {
                if (!pathWritable(child)) continue;
                out_.u32(pathIndex(child));
                ++children;
            }
            out_.patch32(childrenAt, children);
        }
        if (count == 0) {
            out_.truncate(countAt - 1);  // every parent was left out: no section
            return;
        }
        out_.patch32(countAt, count);
    }

    // In the document's order: the first link that matches a slot feeds it,
    // and the reader adds the links in the order written.
    void globLinks() {
        if (d_.globLinks.empty()) return;
        out_.u8(kTagGlobLinks);
        const size_t countAt = out_.size();
        out_.u32(0);
        uint32_t count = 0;
        for (const GlobLink& g : d_.globLinks) {
            if (!pathWritable(g.source)) continue;
            ++count;
            out_.u32(pathIndex(g.source));
            out_.u32(text(g.targetSpec));
        }
        if (count == 0) {
            out_.truncate(countAt - 1);  // every source was left out: no section
            return;
        }
        out_.patch32(countAt, count);
    }

    const Document::Rep& d_;
    util::PathBudget::Tally charges_;  // what the reader charges for the path records written
    bool within_ = true;
    serial::StringTable table_;
    Out out_;                             // header and records; the table goes in last
    std::string buf_;                     // path text being built
    std::vector<uint8_t> isElementPath_;  // by string index: the path of a written element
    std::unordered_set<std::string> propertyParts_;  // element parts of written paths with a property part
    Recent recentType_;
    std::vector<Recent> recentNames_, recentKeys_, recentValues_;
};

}  // namespace

std::string serializeBinary(const Document& doc, bool compress) {
    return CrateWriter(doc.r()).write(compress, false);
}

std::optional<std::string> crateForSave(const Document& doc, bool compress, std::string* why) {
    if (!crateWritable(doc, why)) return std::nullopt;
    CrateWriter writer(doc.r());
    std::string bytes = writer.write(compress, true);
    if (!writer.withinBudget()) {
        if (why) *why = util::PathBudget::kMessage;
        return std::nullopt;
    }
    return bytes;
}

}  // namespace skelvane
