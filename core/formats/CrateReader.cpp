#include "core/formats/CrateReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/formats/ByteReader.h"
#include "core/formats/Compress.h"
#include "core/formats/CrateLayout.h"
#include "core/util/Bytes.h"
#include "core/util/PathBudget.h"

namespace skelvane {

namespace {

using namespace serial;

// Texts the reader may copy out of the string table: a fixed allowance plus
// this many bytes per body byte (a table text can be referenced many times).
constexpr uint64_t kTextBudgetBase = uint64_t{16} << 20;
constexpr uint64_t kTextBudgetPerByte = 256;

class CrateReader {
public:
    explicit CrateReader(std::string_view body)
        : r_(body), budget_(kTextBudgetBase + kTextBudgetPerByte * static_cast<uint64_t>(body.size())),
          pathBudget_(body.size()) {}

    // Whether the read failed for the path budget.
    bool pathBudgetSpent() const noexcept { return pathBudget_.spent(); }

    std::optional<Document> read() {
        if (!readStrings()) return std::nullopt;
        Document doc;
        Document::Rep& d = doc.w();
        if (!readElements(d) || !readConnections(d) || !readDeletions(d) || !readSections(d)) return std::nullopt;
        return doc;
    }

private:
    bool fail() { return r_.fail(); }

    bool readStrings() {
        uint32_t count;
        if (!r_.getCount(count, 4)) return false;
        strings_.resize(count);
        shared_.resize(count);
        for (std::string_view& s : strings_)
            if (!r_.viewString(s)) return false;
        return true;
    }

    // A string index and its text, charged against the text budget.
    bool text(std::string_view& out) {
        uint32_t idx;
        return text(out, idx);
    }
    bool text(std::string_view& out, uint32_t& idx) {
        if (!r_.getU32(idx)) return false;
        if (idx >= strings_.size()) return fail();
        out = strings_[idx];
        if (out.size() > budget_) return fail();
        budget_ -= out.size();
        return true;
    }

    // The same as a shared string: each text of the table is made once and
    // then shared by every element type, property name and key naming it.
    bool text(SharedString& out) {
        std::string_view v;
        uint32_t idx;
        if (!text(v, idx)) return false;
        SharedString& made = shared_[idx];
        if (made.empty() && !v.empty()) made = v;
        out = made;
        return true;
    }

    bool text(std::string& out) {
        std::string_view v;
        if (!text(v)) return false;
        out.assign(v);
        return true;
    }

    bool path(Path& out) {
        std::string_view v;
        if (!text(v)) return false;
        std::optional<Path> p = Path::parse(v);
        if (!p || !pathBudget_.charge(p->segments)) return fail();
        out = std::move(*p);
        return true;
    }

    bool handles(Handles& h) {
        uint32_t count;
        if (!r_.getCount(count, 16)) return false;
        h.resize(count);
        for (auto& [dt, dv] : h)
            if (!r_.getF64(dt) || !r_.getF64(dv)) return false;
        return true;
    }

    // Keyframe records as TimeSamples::set and TimeSamples::setHandles would
    // leave them, built in one sort rather than by sorted insertion: records
    // at a non-finite time vanish; of records at one time the first one's
    // time stays and the last one's value, interp, handle type and handles.
    bool keyframes(TimeSamples& ts, uint32_t count) {
        std::vector<Keyframe>& ks = ts.keyframes;
        ks.reserve(count);
        bool sorted = true;
        for (uint32_t n = 0; n < count; ++n) {
            Keyframe k;
            uint8_t interp, handle;
            if (!r_.getF64(k.time) || !r_.getValue(k.value) || !r_.getU8(interp)) return false;
            if (interp > 2) return fail();
            if (!r_.getU8(handle)) return false;
            if (handle > 3) return fail();
            if (!handles(k.left) || !handles(k.right)) return false;
            if (!std::isfinite(k.time)) continue;
            k.interp = static_cast<Interp>(interp);
            k.handle = static_cast<HandleType>(handle);
            if (!ks.empty() && !(ks.back().time < k.time)) sorted = false;
            ks.push_back(std::move(k));
        }
        if (sorted) return true;
        std::stable_sort(ks.begin(), ks.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
        size_t w = 0;
        for (size_t i = 0; i < ks.size(); ++w) {
            size_t j = i + 1;
            while (j < ks.size() && ks[j].time == ks[i].time) ++j;
            const double time = ks[i].time;
            if (w != j - 1) ks[w] = std::move(ks[j - 1]);
            ks[w].time = time;
            i = j;
        }
        ks.resize(w);
        return true;
    }

    bool property(Property& p) {
        if (!r_.getValue(p.value)) return false;
        uint8_t flag;
        if (!r_.getU8(flag)) return false;
        if (flag != 0) {
            uint32_t count;
            if (!r_.getCount(count, 10)) return false;
            // The keyframe list exists once a keyframe record is read.
            if (count > 0 && !keyframes(p.samples.emplace(), count)) return false;
        }
        std::string_view alias;
        if (!r_.viewString(alias)) return false;
        p.typeName = alias;
        return true;
    }

    // Elements are appended in file order and indexed as they are read,
    // while their paths are still in cache, as Document::insert indexes them
    // (ids 1, 2, 3 ...); a repeated element path shows as an index smaller
    // than the list.
    bool readElements(Document::Rep& d) {
        uint32_t count;
        if (!r_.getCount(count, 16)) return false;
        d.elements.reserve(count);
        d.index.reserve(count);
        d.ids.reserve(count);
        Document::RecentParent recentParent;
        for (uint32_t n = 0; n < count; ++n) {
            Element& e = d.elements.emplace_back();
            if (!path(e.path) || !text(e.type)) return false;
            // The index slot is most likely a cache miss: start loading it
            // now, to be used once the rest of the record is read.
            const uint64_t hash = pathHash(PathView::elementOf(e.path));
            d.index.prefetch(hash);
            uint32_t props;
            if (!r_.getCount(props, 7)) return false;
            // Entries are read straight into the array the map then takes
            // over; a crate lists them in key order, so building the map
            // only checks that. A name or key that comes twice keeps the
            // later entry.
            CompactVector<PropertyMap::value_type> propList;
            propList.reserve(props);
            for (uint32_t k = 0; k < props; ++k) {
                SharedString name;
                if (!text(name)) return false;
                auto& entry = propList.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(name)),
                                                    std::forward_as_tuple());
                if (!property(entry.second)) return false;
            }
            e.properties = PropertyMap::fromArray(std::move(propList), KeepRepeated::Last);
            uint32_t meta;
            if (!r_.getCount(meta, 8)) return false;
            CompactVector<MetadataMap::value_type> metaList;
            metaList.reserve(meta);
            for (uint32_t k = 0; k < meta; ++k) {
                SharedString key;
                std::string_view value;
                if (!text(key) || !text(value)) return false;
                metaList.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                                      std::forward_as_tuple(value));
            }
            e.metadata = MetadataMap::fromArray(std::move(metaList), KeepRepeated::Last);
            uint8_t over;
            if (!r_.getU8(over)) return false;
            e.over = over != 0;
            if (!names(e.unsetProperties) || !names(e.unsetMetadata)) return false;
            Document::indexLast(d, recentParent, hash);
            if (d.index.size() != d.elements.size()) return fail();
        }
        return true;
    }

    bool names(CompactSet<std::string>& out) {
        uint32_t count;
        if (!r_.getCount(count, 4)) return false;
        for (uint32_t k = 0; k < count; ++k) {
            std::string_view name;
            if (!text(name)) return false;
            out.emplaceLast(name);
        }
        return true;
    }

    // Connections as Document::connect would leave them: pairs without
    // property parts dropped, and of pairs into one input slot only the last,
    // at its own place in the list.
    bool readConnections(Document::Rep& d) {
        uint32_t count;
        if (!r_.getCount(count, 8)) return false;
        std::vector<Connection>& all = d.connections;
        all.reserve(count);
        for (uint32_t n = 0; n < count; ++n) {
            Connection k;
            if (!path(k.from) || !path(k.to)) return false;
            if (k.from.property && k.to.property) all.push_back(std::move(k));
        }
        d.incoming.reserve(all.size());
        std::vector<uint8_t> keep(all.size(), 0);
        for (size_t i = all.size(); i-- > 0;)
            keep[i] = d.incoming.insert(all, i);
        size_t kept = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (!keep[i]) continue;
            if (kept != i) all[kept] = std::move(all[i]);
            ++kept;
        }
        if (kept == all.size()) return true;
        all.resize(kept);
        Document::rebuildIncoming(d);  // positions moved
        return true;
    }

    // Deletions as Document::addDeletion and addConnectionDeletion leave
    // them: sorted and unique.
    bool pathList(std::vector<Path>& out, bool elementPart) {
        uint32_t count;
        if (!r_.getCount(count, 4)) return false;
        out.reserve(count);
        for (uint32_t n = 0; n < count; ++n) {
            Path p;
            if (!path(p)) return false;
            if (elementPart && p.property) p.property.reset();
            out.push_back(std::move(p));
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return true;
    }

    bool readDeletions(Document::Rep& d) {
        return pathList(d.deletions, true) && pathList(d.connectionDeletions, false);
    }

    bool readSections(Document::Rep& d) {
        std::vector<Reorder> reorders;
        while (!r_.atEnd()) {
            uint8_t tag;
            if (!r_.getU8(tag)) return false;
            if (tag == kTagReorders) {
                uint32_t count;
                if (!r_.getCount(count, 8)) return false;
                for (uint32_t n = 0; n < count; ++n) {
                    Reorder ro;
                    uint32_t children;
                    if (!path(ro.parent) || !r_.getCount(children, 4)) return false;
                    ro.parent.property.reset();
                    ro.order.reserve(children);
                    for (uint32_t k = 0; k < children; ++k) {
                        Path child;
                        if (!path(child)) return false;
                        child.property.reset();
                        ro.order.push_back(std::move(child));
                    }
                    reorders.push_back(std::move(ro));
                }
            } else if (tag == kTagGlobLinks) {
                uint32_t count;
                if (!r_.getCount(count, 8)) return false;
                for (uint32_t n = 0; n < count; ++n) {
                    GlobLink g;
                    if (!path(g.source) || !text(g.targetSpec)) return false;
                    d.globLinks.push_back(std::move(g));
                }
            } else {
                return fail();
            }
        }
        // As Document::addReorder leaves them: sorted by parent, the last
        // order given for a parent wins.
        Document::mergeReorders(d, std::move(reorders));
        return r_.ok();
    }

    serial::Reader r_;
    std::vector<std::string_view> strings_;
    std::vector<SharedString> shared_;  // strings_[i] as made by text(SharedString&)
    uint64_t budget_;
    util::PathBudget pathBudget_;
};

}  // namespace

std::optional<Document> deserializeBinary(std::string_view bytes, const char** why) {
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
    if (util::load16(h + 6) != kVersion) return std::nullopt;
    const uint16_t flags = util::load16(h + 8);
    std::string_view body = bytes.substr(kHeaderSize);
    std::optional<std::string> unpacked;
    if (flags & kFlagCompressed) {
        unpacked = decompress(body);
        if (!unpacked) return std::nullopt;
        body = *unpacked;
    }
    CrateReader reader(body);
    std::optional<Document> doc = reader.read();
    if (!doc && why && reader.pathBudgetSpent()) *why = util::PathBudget::kMessage;
    return doc;
}

}  // namespace skelvane
