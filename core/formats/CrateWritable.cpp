/*
 * Decides whether a document can be stored as a crate and read back unchanged, stopping at the
 * first thing that cannot and reporting it through the caller's string. Elements are checked
 * first, in list order: each path must be writable, its element part must not repeat an earlier
 * one, and its texts and values must fit the format. Paths are prepared a fixed number of elements
 * ahead in a small ring, so element i uses slot i modulo the ring size. Connections, deletions,
 * connection deletions, reorders and glob links follow, each needing writable paths.
 */
#include "core/formats/CrateWritable.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/formats/CrateForm.h"
#include "core/formats/CrateLayout.h"
#include "core/formats/CrateStringTable.h"

namespace skelvane {

namespace {

using namespace serial;

class WritableCheck {
public:
    explicit WritableCheck(std::string* why) : why_(why) {}

    bool run(const Document::Rep& d) {
        StringTable seen;  // element parts of the element paths, as texts
        seen.reserve(d.elements.size());
        const std::vector<Element>& list = d.elements;
        const size_t total = list.size();
        std::array<PathAhead, kElementsAhead> ahead;
        // Fills the ring with the first elements; with fewer elements than slots, only those are
        // prepared.
        for (size_t i = 0; i < std::min(total, kElementsAhead); ++i) preparePath(list[i].path, true, seen, ahead[i]);
        for (size_t i = 0; i < total; ++i) {
            const Element& e = list[i];
            PathAhead& a = ahead[i % kElementsAhead];
            if (!a.writable) return refuse("element path " + quoted(e.path) + " is not a valid path");
            const size_t before = seen.strings().size();
            // Interning a text already present leaves the table size unchanged, so an unchanged
            // count means an earlier element had the same element part, e.g. two elements both at
            // "/a".
            seen.intern(a.text, a.hash);
            if (seen.strings().size() == before) return refuse("two elements have the path '" + a.text + "'");
            if (std::optional<std::string> fault = elementFault(e))
                return refuse("element " + quoted(e.path) + *fault);
            // The slot is refilled only after its text has been interned, with the element that
            // next maps to the same slot.
            if (i + kElementsAhead < total) prepareElement(list, i + kElementsAhead, true, seen, a);
        }
        for (const Connection& k : d.connections)
            if (!pathWritable(k.from) || !pathWritable(k.to))
                return refuse("connection " + quoted(k.from) + " -> " + quoted(k.to) + " has an invalid path");
        for (const Path& p : d.deletions)
            if (!pathWritable(p)) return refuse("deletion " + quoted(p) + " is not a valid path");
        for (const Path& p : d.connectionDeletions)
            if (!pathWritable(p)) return refuse("connection deletion " + quoted(p) + " is not a valid path");
        for (const Reorder& r : d.reorders) {
            bool ok = pathWritable(r.parent);
            // Once one path fails, the rest of the order is not tested.
            for (const Path& p : r.order) ok = ok && pathWritable(p);
            if (!ok) return refuse("reorder of " + quoted(r.parent) + " has an invalid path");
        }
        for (const GlobLink& g : d.globLinks) {
            if (!pathWritable(g.source))
                return refuse("glob link source " + quoted(g.source) + " is not a valid path");
            // The target text is only length-checked; it is not parsed as a path here.
            if (!fits(g.targetSpec)) return refuse("glob link target text longer than 4294967295 bytes");
        }
        return true;
    }

private:
    static std::string quoted(const Path& p) {
        // Appended piece by piece: g++ 12 sees a false overlap in "'" + text.
        std::string q = "'";
        q += p.str();
        q += '\'';
        return q;
    }

    static bool fits(std::string_view s) noexcept { return s.size() <= kMaxText; }

    // What of an element the crate cannot hold, as a text to follow its path.
    static std::optional<std::string> elementFault(const Element& e) {
        static const std::string tooLong = "text longer than 4294967295 bytes";
        if (!fits(e.type)) return ": type name " + tooLong;
        for (const auto& [name, prop] : e.properties) {
            const char* fault = nullptr;
            if (!fits(name) || !fits(prop.typeName)) fault = tooLong.c_str();
            // The first fault found in the value or its keyframes ends the search for this
            // property.
            if (!fault) fault = valueForm(prop.value).fault;
            if (!fault && prop.samples) {
                for (const Keyframe& k : prop.samples->keyframes)
                    if ((fault = valueForm(k.value).fault)) break;
            }
            // The property name is cut to 256 bytes so a huge name keeps the message short.
            if (fault) return " property '" + std::string(name.view().substr(0, 256)) + "': " + fault;
        }
        for (const auto& [key, value] : e.metadata)
            if (!fits(key) || !fits(value)) return " metadata: " + tooLong;
        for (const std::string& s : e.unsetProperties)
            if (!fits(s)) return " unset property name: " + tooLong;
        for (const std::string& s : e.unsetMetadata)
            if (!fits(s)) return " unset metadata key: " + tooLong;
        return std::nullopt;
    }

    // Always false, so callers can return its result directly; the message is kept only when a
    // destination was given.
    bool refuse(std::string message) {
        if (why_) *why_ = std::move(message);
        return false;
    }

    std::string* why_;
};

}  // namespace

bool crateWritable(const Document& doc, std::string* why) { return WritableCheck(why).run(doc.r()); }

}  // namespace skelvane
