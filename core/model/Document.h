#pragma once
// The copy-on-write document: elements in document order, connections, glob
// links and layer edits, with lookup indexes by path, by parent and by id.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/util/Boxed.h"
#include "core/util/CompactSet.h"
#include "core/util/CompactString.h"
#include "core/util/SharedString.h"
#include "core/model/Path.h"
#include "core/model/PathPattern.h"
#include "core/model/ChildIndex.h"
#include "core/model/SlotIndex.h"
#include "core/util/SortedMap.h"
#include "core/model/TimeSamples.h"
#include "core/model/Value.h"

namespace skelvane {

struct Property {
    Value value;                        // static value
    Boxed<TimeSamples> samples;         // keyframes, when animated
    CompactString typeName;             // declared type alias; empty = by kind

    // The keyframed value at `time` when there is at least one keyframe,
    // otherwise a copy of the static value.
    Value resolve(double time) const;

    bool operator==(const Property&) const = default;
};
// Property maps are arrays: moving entries must not fall back to copying.
static_assert(std::is_nothrow_move_constructible_v<Property>);

using PropertyMap = SortedMap<Property>;     // by property name
using MetadataMap = SortedMap<std::string>;  // by key

struct Element {
    // Provided, so that a value-initialized element (emplace_back() of a
    // reader) is built by its members' own initializers without zeroing all
    // of it first.
    Element() noexcept {}

    Path path;
    SharedString type;  // few distinct per document: shared, not copied
    bool over = false;  // override ("over") rather than definition ("def")
    PropertyMap properties;
    MetadataMap metadata;
    CompactSet<std::string> unsetProperties;
    CompactSet<std::string> unsetMetadata;
    uint64_t id = 0;  // 0 = none assigned yet

    bool operator==(const Element&) const = default;
};

// Positions of elements by element path, in one flat open-addressing table.
// A slot holds 32 bits of a path's mixed hash and a 32-bit position (8 bytes,
// so that a large index stays small in cache); the path itself is the
// element path of the element at that position, so the index holds no copy
// of any path and copying it is one block copy. Its lookups therefore take
// the element list that the positions refer to. Entries are only added or
// cleared all at once (code that changes element paths rebuilds the index).
class PathIndex {
public:
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // Drops every entry, keeping the table.
    void clear() noexcept;
    // Room for `n` entries without growing.
    void reserve(size_t n);

    // The position stored for `key`, or null. A path with a property part is
    // never a key.
    const uint32_t* find(const std::vector<Element>& elements, const PathView& key) const noexcept;
    const uint32_t* find(const std::vector<Element>& elements, const Path& key) const noexcept;
    // The position stored for `key`, whose pathHash is `hash`, when it lies
    // before `end`, or null. Entries from `end` on are passed over without
    // reading their paths: a search among the elements that were there
    // before some were appended costs nothing per later element.
    const uint32_t* findBefore(const std::vector<Element>& elements, const PathView& key, uint64_t hash,
                               uint64_t end) const noexcept;
    bool contains(const std::vector<Element>& elements, const PathView& key) const noexcept {
        return find(elements, key) != nullptr;
    }
    bool contains(const std::vector<Element>& elements, const Path& key) const noexcept {
        return find(elements, key) != nullptr;
    }
    // Maps the element path of elements[pos] to pos, replacing the position
    // of an entry with that path; false when it replaced one. Positions
    // from 2^32 - 1 on are refused with std::length_error.
    bool assign(const std::vector<Element>& elements, uint64_t pos);
    // The same, with `hash` the pathHash of that element path.
    bool assign(const std::vector<Element>& elements, uint64_t pos, uint64_t hash);
    // Starts loading the slot where a key of this hash is looked up, so that
    // a reader can overlap that cache miss with other work before assign().
    void prefetch(uint64_t hash) const noexcept;

    // Follows a compaction of the element list: the entry at position p
    // moves to moved[p], or is dropped where moved[p] is kRemoved. One pass
    // over the table; no path is read or hashed again.
    static constexpr uint64_t kRemoved = ~uint64_t{0};
    void remap(const std::vector<uint64_t>& moved);

    // Calls f(position) for every entry, in table order.
    template <typename F>
    void forEachPosition(F&& f) const {
        for (const Slot& s : slots_)
            if (s.pos != kFree) f(s.pos);
    }

private:
    static constexpr uint32_t kFree = ~uint32_t{0};
    struct Slot {
        uint32_t tag;  // the high half of the mixed hash (see tagOf)
        uint32_t pos;  // kFree: unused
    };
    static_assert(sizeof(Slot) == 8);
    struct IsFree {
        bool operator()(const Slot& s) const noexcept { return s.pos == kFree; }
    };
    static uint32_t tagOf(uint64_t hash) noexcept;
    static void checkPosition(uint64_t pos);
    size_t home(uint32_t tag) const noexcept;
    void grow(size_t capacity);

    std::vector<Slot> slots_;  // a power of two long, at most 3/4 full
    size_t size_ = 0;
};

// Positions of elements by element id, in one flat open-addressing table of
// 8-byte slots (a 32-bit id and a 32-bit position), so that the index of a
// large document stays small; id 0, which never names an element, marks a
// free slot. Ids from 2^32 on, which only files can bring, live in a second
// table of 16-byte slots. Positions from 2^32 - 1 on are refused with
// std::length_error, as by PathIndex.
class IdIndex {
public:
    size_t size() const noexcept { return small_.size + large_.size; }
    bool empty() const noexcept { return size() == 0; }
    void clear() noexcept;
    void reserve(size_t n);

    // The position stored for `id`, or null.
    const uint32_t* find(uint64_t id) const noexcept;
    bool contains(uint64_t id) const noexcept { return find(id) != nullptr; }
    // Maps `id` (nonzero) to `pos` unless it is held; false when it is.
    bool insert(uint64_t id, uint64_t pos);

private:
    struct SmallSlot {
        uint32_t id;  // 0: unused
        uint32_t pos;
    };
    static_assert(sizeof(SmallSlot) == 8);
    struct LargeSlot {
        uint64_t id;  // 0: unused
        uint32_t pos;
    };
    template <class Slot>
    struct Table {
        std::vector<Slot> slots;  // a power of two long, at most 3/4 full
        size_t size = 0;
    };
    template <class Slot>
    static const uint32_t* findIn(const Table<Slot>& t, uint64_t id) noexcept;
    template <class Slot>
    static bool insertIn(Table<Slot>& t, uint64_t id, uint32_t pos);

    Table<SmallSlot> small_;  // ids below 2^32
    Table<LargeSlot> large_;  // the rest
};

// A wire from a source slot to an input slot.
struct Connection {
    Path from;
    Path to;
    bool operator==(const Connection&) const = default;
};

// Feeds the slot named in `targetSpec` ("<pattern>.<slot>") of every element
// whose path matches the pattern.
struct GlobLink {
    Path source;
    std::string targetSpec;
    bool operator==(const GlobLink&) const = default;
};

// The wanted order of a parent's children.
struct Reorder {
    Path parent;
    std::vector<Path> order;
    bool operator==(const Reorder&) const = default;
};

class Document;
class Query;
struct ParseError;          // core/formats/ParseError.h
enum class Codec : int;     // core/codecs/Codecs.h

// Cursor on an element of a document (not owned; the document must outlive it).
struct ElementHandle {
    Document* doc = nullptr;
    Path path;

    // Sets the static value of property `name`, creating the property when
    // missing; keyframes and type name of an existing property stay.
    void set(const std::string& name, Value value);
};

// Splits "<pattern>.<slot>" at the first dot of its last segment. Without such
// a dot the whole text is the pattern and the slot name is empty.
std::pair<std::string, std::string> splitTargetSpec(std::string_view text);

class Document {
public:
    struct Rep {
        std::vector<Element> elements;          // document order
        // Order of connecting. `incoming` must mirror it: code that changes it
        // directly calls rebuildIncoming() afterwards (connect() relies on it).
        std::vector<Connection> connections;
        std::vector<Path> deletions;            // sorted, unique element paths
        std::vector<Path> connectionDeletions;  // sorted, unique input slots
        std::vector<Reorder> reorders;          // sorted by parent, one per parent
        std::vector<GlobLink> globLinks;        // order of adding
        // The path-keyed maps hash like std::hash<Path>; PathHash and
        // PathEqual also let them be probed with a PathView.
        PathIndex index;  // element path -> position

        SlotIndex incoming;  // input slot -> position of the connection feeding it
        ChildIndex children;  // parent path -> child positions
        IdIndex ids;  // element id -> position
        uint64_t nextId = 1;
        // Speeds up the search for a free name: for a candidate path C, every
        // suffixed variant C_1 .. C_(n-1) is known to be held. Valid while
        // elements are only added; cleared by reindex().
        std::unordered_map<Path, uint64_t, PathHash, PathEqual> nameHints;
    };

    std::shared_ptr<Rep> rep;

    Document();
    Document(const Document&) = default;
    Document(Document&&) noexcept = default;
    Document& operator=(const Document&) = default;
    Document& operator=(Document&&) noexcept = default;

    // The representation for writing; copies it first when it is shared.
    Rep& w();
    // The representation for reading; never copies.
    const Rep& r() const;

    // ---- lookups (by the element part of the path) ----
    bool has(const Path& path) const;
    const Element* element(const Path& path) const;
    Element* element(const Path& path);  // detaches a shared document
    std::optional<uint64_t> elementId(const Path& path) const;
    const Element* elementById(uint64_t id) const;

    // Children of `parent` (taken exactly as given) in document order.
    std::vector<Path> children(const Path& parent) const;
    std::optional<Path> child(const Path& parent, uint64_t index) const;
    std::set<std::string> childNames(const Path& parent, const Path* excluded = nullptr) const;

    // `base` (or "element" when empty), else the first free "<base>_<n>".
    static std::string uniqueName(std::string_view base, const std::set<std::string>& taken);
    // A child path of `parent` named `name` (suffixed "_<n>" when needed) that
    // no element holds; `excluded` counts as free.
    Path uniqueChildPath(const Path& parent, std::string_view name,
                         const Path* excluded = nullptr) const;

    // ---- adding elements ----
    // Stores `e` under a free path made from its own; returns that path.
    Path add(Element e);
    // Stores `e` exactly as it is (its path may duplicate another element's).
    void insert(Element e);
    ElementHandle append(const Path& path, std::string type);
    // Adds an anonymous child "[n]" of `parent`; returns its path.
    Path addChild(const Path& parent, std::string type);

    // ---- subtree edits ----
    // Removes every element at or under the element part of `path`, with the
    // connections and glob-link sources that touch them.
    void remove(const Path& path);
    // remove() of every path in `paths`, in one pass: the element list is
    // compacted once and the indexes are brought up to date once (in place
    // where they can be), whatever the number of paths.
    void removeAll(const std::vector<Path>& paths);
    // Moves the subtree at `from` to (a free variant of) `to`; returns the new
    // path, or `from` unchanged when the move is refused.
    Path rename(const Path& from, const Path& to);
    // A new document with the subtree at `path` (rooted one level up) and the
    // elements that feed its inputs.
    Document extract(const Path& path) const;
    // Copies every top-level element of `source` (with subtrees and internal
    // connections) under `under`; returns their new paths.
    std::vector<Path> instantiate(const Document& source, const Path& under);

    // ---- connections and glob links ----
    bool connect(const Path& from, const Path& to);
    bool disconnect(const Path& to);
    // disconnect() of every slot in `inputs`, in one pass over the connection
    // list whatever their number; returns the number of connections removed.
    size_t disconnectAll(const std::vector<Path>& inputs);
    std::optional<Path> findIncoming(const Path& input) const;
    std::vector<Path> resolveLinkTargets(const Path& source) const;
    uint64_t pruneDanglingConnections();
    void addGlobLink(const Path& source, std::string targetSpec);

    // ---- layer edits ----
    void addDeletion(const Path& path);
    void addConnectionDeletion(const Path& input);
    void addReorder(const Path& parent, std::vector<Path> order);
    // addReorder() of every entry of `orders`, in list order (a later entry
    // for a parent wins), with one sort rather than one insertion each.
    void addReorders(std::vector<Reorder> orders);

    // ---- patterns ----
    std::vector<const Element*> find(const PathPattern& pattern) const;
    std::vector<const Element*> find(std::string_view pattern) const;

    // ---- queries (defined with the query engine, core/query) ----
    // A query over this document; an empty text selects every element, a
    // text that is not a pattern selects none. The query points at this
    // document, so it cannot be made from a temporary.
    Query query(std::string_view pattern = {}) const&;
    Query query(std::string_view pattern = {}) const&& = delete;
    // ---- codecs (defined with the codec registry, core/codecs) ----
    // The encoding of this document in `codec`, uncompressed, or "" when the
    // codec gives none; `ok`, when given, tells that failure from an empty
    // encoding.
    std::string toString(Codec codec, bool* ok = nullptr) const;
    // Encodes with `codec` (Auto: the codec of the path's extension),
    // uncompressed, and replaces the file durably. False when the codec gives
    // no encoding (the file is not touched) or the write fails.
    bool save(const std::string& path, Codec codec) const;
    // Replaces this document by decode(text, codec); false, and the document
    // unchanged, when that fails.
    bool loadString(std::string_view text, Codec codec);
    // Reads the regular file at `path` (at most kMaxLoadFileBytes bytes) and
    // loads it with `codec` (Auto: the codec of the file name, never of the
    // content). False, and the document unchanged, when the file cannot be
    // read or decoded; `error`, when given, then says why.
    bool load(const std::string& path, Codec codec, ParseError* error = nullptr);

    // ---- composition (defined with the composer, core/layering) ----
    // Replaces this document by composeFile(path); false, and the document
    // unchanged, when that fails.
    bool loadComposed(const std::string& path);

    // ---- evaluation (defined with the evaluator, core/query) ----
    // The value of property slot `slot` at `time`, one connection hop deep
    // (evaluate(doc, slot, time) of core/query/Evaluate.h).
    Value eval(const Path& slot, double time) const;

    // ---- index maintenance (for code that fills the lists directly) ----
    // The `children` entry of the parent last indexed. Elements mostly come
    // parent by parent, so the next element of that parent is added without
    // a lookup. The entry's parent is compared before use, so an entry that
    // has since moved or gone only costs that lookup.
    struct RecentParent {
        size_t entry = ChildIndex::kNone;
    };
    // Indexes the last element of `elements`; `recent`, when given, is kept
    // from call to call on one rep.
    static void indexLast(Rep& rep);
    static void indexLast(Rep& rep, RecentParent& recent);
    // The same, with `hash` the pathHash of the last element's element path
    // (a reader that has already computed it to prefetch the index slot).
    static void indexLast(Rep& rep, RecentParent& recent, uint64_t hash);
    // Rebuilds `index`, `children` and `ids` from `elements`.
    static void reindex(Rep& rep);
    // Rebuilds `incoming` from `connections`.
    static void rebuildIncoming(Rep& rep);
    // addReorders() on `rep`, for readers that fill a representation directly.
    static void mergeReorders(Rep& rep, std::vector<Reorder> orders);
};

}  // namespace skelvane
