#include "core/codecs/JsonCodec.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/codecs/Json.h"
#include "core/model/Value.h"
#include "core/util/ByteClasses.h"
#include "core/util/Bytes.h"
#include "core/util/FlatTable.h"
#include "core/util/Hash.h"
#include "core/util/PathBudget.h"

namespace skelvane::codecs {

namespace {

constexpr const char* kMalformed = "malformed JSON";
constexpr const char* kBadKey =
    "object/array key is not a representable element name (letters, digits, underscore)";

// Array positions (and nesting levels of a shaped value) that may be written
// as null beyond the data actually present.
constexpr uint64_t kMaxMissing = 4096;

// Objects with more members than this find a child's member through a hash
// index instead of a linear scan.
constexpr size_t kLinearKeys = 16;

void fail(ParseError* error, const char* message) {
    if (!error) return;
    error->line = 0;
    error->column = 0;
    error->message = message;
}

bool isScalar(const Json& j) noexcept { return j.kind != Json::Array && j.kind != Json::Object; }

std::string decimal(uint64_t n) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, res.ptr);
}

// ---------------------------------------------------------------------------
// Decoding

// An unsigned 64-bit scalar.
Value uint64Value(uint64_t x) {
    Value v;
    v.dtype = DType::UInt64;
    v.data.resize(sizeof x);
    util::store(v.data.data(), x);
    return v;
}

// The typed value of a scalar; its string is moved out. A number is a double,
// but for an integer of 2^53 or more in magnitude that the reader kept exact:
// Int64 from -2^63 to 2^63 - 1 and UInt64 above.
Value toValue(Json& j) {
    switch (j.kind) {
        case Json::Bool:
            return Value(j.boolean);
        case Json::Number:
            if (j.exact != Json::Exact::None) [[unlikely]] {
                switch (j.integerForm()) {
                    case Json::Exact::Signed: return Value(j.int64());
                    case Json::Exact::Unsigned: return uint64Value(j.uint64());
                    case Json::Exact::None: break;
                }
            }
            return Value(j.number);
        case Json::String:
            return Value(std::move(j.string));
        default: {
            Value null;  // the null marker: an empty list of strings
            null.dtype = DType::Str;
            null.shape = {0};
            null.data.clear();
            return null;
        }
    }
}

// The number of elements that `j` becomes: one per container, or one for a
// scalar text. The reader bounds the nesting, and so the recursion.
size_t elementCount(const Json& j) {
    size_t n = 1;
    for (const Json& c : j.array)
        if (!isScalar(c)) n += elementCount(c);
    for (const Json::Member& m : j.object)
        if (!isScalar(m.second)) n += elementCount(m.second);
    return n;
}

// Adds the element for `j` at the path `segs` and, depth first, the elements
// of its containers, in pre-order. The reader bounds the nesting, and so the
// recursion. Every path made here is new (keys are unique), so the elements
// are listed as they are and indexed once at the end. False for a key that is
// not a name, or once the paths pass `budget`.
bool build(std::vector<Element>& elements, std::vector<std::string>& segs, Json& j, util::PathBudget& budget) {
    Element e;
    e.path = Path(segs, std::nullopt);
    if (!budget.charge(e.path.segments)) return false;
    // The properties are gathered in input order and sorted once: array
    // indexes ("0", "1", ... "10") do not come in key order, and inserting
    // them one by one would move the entries after each.
    CompactVector<PropertyMap::value_type> props;
    const auto put = [&props](std::string name, Json& v) {
        props.emplace_back(std::move(name), Property{toValue(v), std::nullopt, {}});
    };
    const auto takeProperties = [&] {
        e.properties = PropertyMap::fromArray(std::move(props), KeepRepeated::First);
    };
    if (j.kind == Json::Object) {
        e.type = "object";
        props.reserve(static_cast<size_t>(std::count_if(
            j.object.begin(), j.object.end(), [](const Json::Member& m) { return isScalar(m.second); })));
        for (Json::Member& m : j.object)
            if (isScalar(m.second)) put(std::move(m.first), m.second);
        takeProperties();
        elements.push_back(std::move(e));
        for (Json::Member& m : j.object) {
            if (isScalar(m.second)) continue;
            if (!util::isName(m.first)) return false;
            segs.push_back(std::move(m.first));
            const bool ok = build(elements, segs, m.second, budget);
            segs.pop_back();
            if (!ok) return false;
        }
        return true;
    }
    if (j.kind == Json::Array) {
        e.type = "array";
        props.reserve(static_cast<size_t>(std::count_if(j.array.begin(), j.array.end(), isScalar)));
        for (size_t i = 0; i < j.array.size(); ++i)
            if (isScalar(j.array[i])) put(decimal(i), j.array[i]);
        takeProperties();
        elements.push_back(std::move(e));
        for (size_t i = 0; i < j.array.size(); ++i) {
            if (isScalar(j.array[i])) continue;
            segs.push_back(decimal(i));
            const bool ok = build(elements, segs, j.array[i], budget);
            segs.pop_back();
            if (!ok) return false;
        }
        return true;
    }
    e.type = "value";
    put("value", j);
    takeProperties();
    elements.push_back(std::move(e));
    return true;
}

// ---------------------------------------------------------------------------
// Values as JSON

// The leaves of a value in storage order, read one at a time so that no list
// of them is built.
class Leaves {
public:
    explicit Leaves(const Value& v) : v_(v) {
        if (v.dtype == DType::Str) {
            count_ = v.strings.size();
        } else {
            const size_t size = dtypeSize(v.dtype);  // 0 for unknown codes
            count_ = size ? v.data.size() / size : 0;
            size_ = size;
        }
    }

    size_t count() const noexcept { return count_; }

    // Leaf i < count() into `out`, a fresh value.
    void at(size_t i, Json& out) const {
        const uint8_t* p = v_.data.data() + i * size_;
        switch (v_.dtype) {
            case DType::Bool:
                out.kind = Json::Bool;
                out.boolean = *p != 0;
                return;
            case DType::Char:
                out.kind = Json::String;
                out.string.assign(1, static_cast<char>(*p));
                return;
            case DType::Str:
                out.kind = Json::String;
                out.string = v_.strings[i];
                return;
            case DType::Int8: return number(out, static_cast<double>(util::load<int8_t>(p)));
            case DType::Int16: return number(out, static_cast<double>(util::load<int16_t>(p)));
            case DType::Int32: return number(out, static_cast<double>(util::load<int32_t>(p)));
            case DType::Int64: return integer(out, Json::fromInt64(util::load<int64_t>(p)));
            case DType::UInt8: return number(out, static_cast<double>(util::load<uint8_t>(p)));
            case DType::UInt16: return number(out, static_cast<double>(util::load<uint16_t>(p)));
            case DType::UInt32: return number(out, static_cast<double>(util::load<uint32_t>(p)));
            case DType::UInt64: return integer(out, Json::fromUInt64(util::load<uint64_t>(p)));
            case DType::Float32: return number(out, static_cast<double>(util::load<float>(p)));
            case DType::Float64: return number(out, util::load<double>(p));
            case DType::Float16: return number(out, static_cast<double>(halfBitsToFloat(util::load16(p))));
        }
    }

private:
    static void number(Json& out, double d) noexcept {
        out.kind = Json::Number;
        out.number = d;
    }
    // A 64-bit integer: the nearest double, and from 2^53 in magnitude up the
    // integer itself, so that its digits are written.
    static void integer(Json& out, const Json& n) noexcept {
        out.kind = Json::Number;
        out.number = n.number;
        out.exact = n.exact;
        out.exactOffset = n.exactOffset;
    }

    const Value& v_;
    size_t count_ = 0;
    size_t size_ = 0;
};

// Nested arrays of the shape, filled with the leaves in row-major order, null
// past the last leaf. Built level by level, so no shape nests the call stack.
// A shape that calls for more than kMaxMissing positions beyond the leaves
// present at any level cannot be backed by the value's data: such a value is
// written as null, which bounds the work by the data present.
Json nestLeaves(const Leaves& leaves, const ValueShape& shape) {
    Json root;
    const uint64_t limit = leaves.count() + kMaxMissing;
    uint64_t positions = 1;
    for (uint32_t dim : shape) {
        positions *= dim;  // stays below 2^32 * limit: no overflow
        if (positions > limit) return root;
    }
    std::vector<Json*> level{&root};
    std::vector<Json*> next;
    size_t cursor = 0;
    for (size_t d = 0; d < shape.size(); ++d) {
        const bool last = d + 1 == shape.size();
        next.clear();
        for (Json* node : level) {
            node->kind = Json::Array;
            node->array.resize(shape[d]);
            for (Json& item : node->array) {
                if (!last)
                    next.push_back(&item);
                else if (cursor < leaves.count())
                    leaves.at(cursor++, item);
            }
        }
        level.swap(next);
    }
    return root;
}

Json valueToJson(const Value& v) {
    Json out;
    if (v.dtype == DType::Str && v.shape.size() == 1 && v.shape[0] == 0) return out;  // null marker
    const Leaves leaves(v);
    if (v.shape.empty()) {
        if (leaves.count() > 0) leaves.at(0, out);
        return out;
    }
    return nestLeaves(leaves, v.shape);
}

// ---------------------------------------------------------------------------
// Numbers JSON has no text for

// The word ("inf", "-inf" or "nan") of the first element of `data`, floats
// of `Bits` whose exponent bits are `kExponent`, that is an infinity or NaN;
// null when every element is finite.
template <class Bits, Bits kExponent>
const char* firstNonFinite(const ValueBytes& data) noexcept {
    const size_t count = data.size() / sizeof(Bits);
    const uint8_t* p = data.data();
    for (size_t i = 0; i < count; ++i, p += sizeof(Bits)) {
        const auto bits = util::load<Bits>(p);
        if ((bits & kExponent) != kExponent) continue;
        if (bits & static_cast<Bits>(kExponent - 1) & static_cast<Bits>(~kExponent)) return "nan";
        return bits >> (8 * sizeof(Bits) - 1) ? "-inf" : "inf";
    }
    return nullptr;
}

// The word of the first infinity or NaN among the elements of a float16,
// float32 or float64 value; null for every other value.
const char* nonFinite(const Value& v) noexcept {
    switch (v.dtype) {
        case DType::Float16: return firstNonFinite<uint16_t, 0x7C00>(v.data);
        case DType::Float32: return firstNonFinite<uint32_t, 0x7F800000>(v.data);
        case DType::Float64: return firstNonFinite<uint64_t, 0x7FF0000000000000>(v.data);
        default: return nullptr;
    }
}

[[gnu::noinline]] std::string nonFiniteText(const Element& e, std::string_view property, const Keyframe* key,
                                            const char* word) {
    std::string where = "value";
    if (key) {
        char time[32];
        where = "keyframe at time " + std::string(time, std::to_chars(time, time + sizeof time, key->time).ptr);
    }
    return "element '" + e.path.str() + "' property '" + std::string(property.substr(0, 256)) + "': " + where +
           " holds " + word + ", which JSON has no number for";
}

// Why `doc` cannot be written: the first property, in document order, whose
// value or one of whose keyframe values holds an infinity or NaN, for which
// JSON has no number (any number written for it would read back as another
// value). Nothing when there is none.
std::optional<std::string> nonFiniteFault(const Document::Rep& doc) {
    for (const Element& e : doc.elements) {
        for (const auto& [name, prop] : e.properties) {
            const Keyframe* key = nullptr;
            const char* word = nonFinite(prop.value);
            if (!word && prop.samples) {
                for (const Keyframe& k : prop.samples->keyframes) {
                    if ((word = nonFinite(k.value))) {
                        key = &k;
                        break;
                    }
                }
            }
            if (word) return nonFiniteText(e, name.view(), key, word);
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Encoding

// Parses an array index name: 1 to 18 decimal digits. `canonical` tells a
// name without leading zeros (the name under which the item is looked up).
bool indexName(std::string_view name, uint64_t& index, bool& canonical) noexcept {
    if (name.empty() || name.size() > 18) return false;
    uint64_t v = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    index = v;
    canonical = name.size() == 1 || name[0] != '0';
    return true;
}

// Builds the JSON of elements with an explicit work list: every element fills
// its slot in its parent's finished container and queues its children, so
// documents of any depth are written without recursion.
class Emitter {
public:
    // Finds the children of every element at once, in flat tables: the parent
    // of an element is the last element whose path is its path without the
    // last segment, as a look-up by path would find it.
    explicit Emitter(const Document::Rep& rep) : d_(rep) { linkChildren(); }

    // The positions of the top-level elements in document order.
    std::span<const size_t> topLevel() const noexcept { return childrenOf(d_.elements.size()); }
    std::span<const size_t> childrenOf(size_t pos) const noexcept {
        return {childList_.data() + childStart_[pos], childList_.data() + childStart_[pos + 1]};
    }

    // Sets a member for every child, keyed by its name, after the members that
    // `obj` already has; a child named like a member takes that member's place.
    void attachChildren(Json& obj, std::span<const size_t> kids) {
        if (kids.empty()) return;
        obj.object.reserve(obj.object.size() + kids.size());  // slots stay put
        // For each member, the element that fills it; several children of one
        // name share one path, which names the last of them.
        childOf_.assign(obj.object.size(), kNone);
        const bool hashed = obj.object.size() + kids.size() > kLinearKeys;
        if (hashed) {
            keys_.clear();
            for (size_t i = 0; i < obj.object.size(); ++i) keys_.emplace(obj.object[i].first, i);
        }
        for (size_t pos : kids) {
            const std::string_view name = d_.elements[pos].path.segments.back();
            size_t at = kNone;
            if (hashed) {
                auto it = keys_.find(name);
                if (it != keys_.end()) at = it->second;
            } else {
                for (size_t i = 0; i < obj.object.size(); ++i) {
                    if (obj.object[i].first == name) {
                        at = i;
                        break;
                    }
                }
            }
            if (at == kNone) {
                at = obj.object.size();
                obj.object.emplace_back(name, Json());
                childOf_.push_back(kNone);
                if (hashed) keys_.emplace(obj.object.back().first, at);
            }
            childOf_[at] = pos;
        }
        for (size_t i = 0; i < obj.object.size(); ++i) {
            if (childOf_[i] == kNone) continue;
            obj.object[i].second = Json();
            work_.push_back({childOf_[i], &obj.object[i].second, depth_ + 1});
        }
    }

    void emit(size_t pos, Json& slot) {
        work_.push_back({pos, &slot, 0});
        drain();
    }

    void drain() {
        while (!work_.empty()) {
            const Work w = work_.back();
            work_.pop_back();
            depth_ = w.depth;
            fill(w.pos, *w.slot);
        }
    }

    // Sets the depth of the container that attachChildren fills next, when
    // it is no element's own (the top object).
    void atDepth(size_t depth) noexcept { depth_ = depth; }

    // No value written so far lies deeper than this below the top value:
    // each element's depth plus one and the rank of its deepest property.
    size_t depthBound() const noexcept { return deepest_; }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    struct Work {
        size_t pos;
        Json* slot;
        size_t depth;  // of the slot below the top value
    };

    // Notes a value written `depth` levels below the top.
    void noteValue(size_t depth, const Value& v) noexcept {
        deepest_ = std::max(deepest_, depth + v.shape.size());
    }

    // One source of an array item: a property (canonical name) or a child
    // (canonical name), or a name that only counts as an index.
    struct Item {
        uint64_t index;
        const Property* prop;
        size_t child;
    };

    void fill(size_t pos, Json& slot) {
        const Element& e = d_.elements[pos];
        deepest_ = std::max(deepest_, depth_);
        if (e.type == "array") {
            fillArray(e, childrenOf(pos), slot);
        } else if (e.type == "value") {
            auto it = e.properties.find("value");
            if (it != e.properties.end()) {
                noteValue(depth_, it->second.value);
                slot = valueToJson(it->second.value);
            }
        } else {
            slot.kind = Json::Object;
            const std::span<const size_t> kids = childrenOf(pos);
            slot.object.reserve(e.properties.size() + kids.size());
            for (const auto& [name, prop] : e.properties) {
                noteValue(depth_ + 1, prop.value);
                slot.object.emplace_back(name, valueToJson(prop.value));
            }
            attachChildren(slot, kids);
        }
    }

    void fillArray(const Element& e, std::span<const size_t> kids, Json& slot) {
        slot.kind = Json::Array;
        items_.clear();
        uint64_t index;
        bool canonical;
        for (const auto& [name, prop] : e.properties)
            if (indexName(name, index, canonical)) items_.push_back({index, canonical ? &prop : nullptr, kNone});
        for (size_t pos : kids) {
            if (!indexName(d_.elements[pos].path.segments.back(), index, canonical)) continue;
            items_.push_back({index, nullptr, canonical ? pos : kNone});
        }
        if (items_.empty()) return;
        // Properties come before children and children keep document order.
        std::stable_sort(items_.begin(), items_.end(),
                         [](const Item& a, const Item& b) { return a.index < b.index; });
        uint64_t distinct = 0;
        for (size_t i = 0; i < items_.size(); ++i)
            if (i == 0 || items_[i].index != items_[i - 1].index) ++distinct;
        const uint64_t largest = items_.back().index;
        // Dense when at most kMaxMissing positions are missing, otherwise the
        // present indices only, in order.
        const bool dense = distinct + kMaxMissing >= largest + 1;
        slot.array.resize(dense ? largest + 1 : distinct);
        size_t out = 0;
        for (size_t i = 0; i < items_.size();) {
            const uint64_t idx = items_[i].index;
            const Property* prop = nullptr;
            size_t child = kNone;
            for (; i < items_.size() && items_[i].index == idx; ++i) {
                if (items_[i].prop && !prop) prop = items_[i].prop;
                if (items_[i].child != kNone) child = items_[i].child;  // the last one
            }
            Json& item = slot.array[dense ? idx : out++];
            if (prop) {
                noteValue(depth_ + 1, prop->value);
                item = valueToJson(prop->value);
            } else if (child != kNone) {
                work_.push_back({child, &item, depth_ + 1});
            }
        }
    }

    void linkChildren();

    const Document::Rep& d_;
    // Children of element i in document order: childList_[childStart_[i] ..
    // childStart_[i + 1]); the top-level elements under i = element count.
    std::vector<size_t> childStart_;
    std::vector<size_t> childList_;
    std::vector<Work> work_;
    size_t depth_ = 0;    // of the slot being filled
    size_t deepest_ = 0;  // see depthBound
    std::vector<size_t> childOf_;
    std::unordered_map<std::string_view, size_t> keys_;
    std::vector<Item> items_;
};

void Emitter::linkChildren() {
    const std::vector<Element>& elements = d_.elements;
    const size_t n = elements.size();
    const size_t none = n + 1;  // no parent: the element is never reached
    // Hashes of each element path and of its parent path, segment by segment.
    std::vector<uint64_t> full(n), parentHash(n);
    for (size_t i = 0; i < n; ++i) {
        // The hash of a path's text and of its parent's text.
        const util::SegmentList& segs = elements[i].path.segments;
        full[i] = util::hashBytes(segs.text());
        parentHash[i] = segs.empty() ? 0 : util::hashBytes(segs.text(segs.size() - 1));
    }
    // Element positions + 1 (0: free) by element path; a later element of
    // the same path takes the slot, as in the document's own index.
    std::vector<size_t> slots(util::halfFullSlots(n), 0);
    const size_t mask = slots.size() - 1;
    const auto isFree = [](size_t s) { return s == 0; };
    // The probe test for the first `len` segments of the path of element i,
    // whose hash is h: a slot matches when its element has that path.
    const auto pathIs = [&](size_t i, size_t len, uint64_t h) {
        return [&, i, len, h](size_t s) {
            const auto& held = elements[s - 1].path.segments;
            return full[s - 1] == h && held.size() == len &&
                   util::SegmentList::samePrefix(held, elements[i].path.segments, len);
        };
    };
    for (size_t i = 0; i < n; ++i) {
        const size_t len = elements[i].path.segments.size();
        slots[util::probe(slots.data(), mask, full[i], isFree, pathIs(i, len, full[i])).slot] = i + 1;
    }
    std::vector<size_t> parent(n, none);
    for (size_t i = 0; i < n; ++i) {
        const size_t len = elements[i].path.segments.size();
        if (len == 0) continue;  // the root path is nobody's child
        if (len == 1) {
            parent[i] = n;
            continue;
        }
        const util::Probe p = util::probe(slots.data(), mask, parentHash[i], isFree, pathIs(i, len - 1, parentHash[i]));
        if (p.found) parent[i] = slots[p.slot] - 1;
    }
    // Child lists, grouped by parent, each in document order.
    childStart_.assign(n + 2, 0);
    for (size_t i = 0; i < n; ++i)
        if (parent[i] != none) ++childStart_[parent[i] + 1];
    for (size_t i = 1; i < n + 2; ++i) childStart_[i] += childStart_[i - 1];
    childList_.resize(childStart_[n + 1]);
    std::vector<size_t> fillAt(childStart_.begin(), childStart_.end() - 1);
    for (size_t i = 0; i < n; ++i)
        if (parent[i] != none) childList_[fillAt[parent[i]]++] = i;
}

}  // namespace

JsonCodec::~JsonCodec() = default;

std::string JsonCodec::name() const { return "json"; }

std::optional<Document> JsonCodec::decode(std::string_view bytes, ParseError* error) const {
    std::optional<Json> json = Json::parse(bytes);
    if (!json) {
        fail(error, kMalformed);
        return std::nullopt;
    }
    std::optional<Document> doc(std::in_place);
    Document::Rep& rep = doc->w();
    rep.elements.reserve(elementCount(*json));
    std::vector<std::string> segs{"root"};
    util::PathBudget budget(bytes.size());
    if (!build(rep.elements, segs, *json, budget)) {
        fail(error, budget.spent() ? util::PathBudget::kMessage : kBadKey);
        return std::nullopt;
    }
    Document::reindex(rep);
    return doc;
}

std::optional<std::string> JsonCodec::encode(const Document& doc) const { return encode(doc, nullptr); }

std::optional<std::string> JsonCodec::encode(const Document& doc, std::string* why) const {
    const Document::Rep& rep = doc.r();
    if (std::optional<std::string> fault = nonFiniteAsZero_ ? std::nullopt : nonFiniteFault(rep)) {
        if (why) *why = std::move(*fault);
        return std::nullopt;
    }
    Emitter emitter(rep);
    const std::span<const size_t> top = emitter.topLevel();
    Json root;
    if (top.size() == 1 && rep.elements[top.front()].path.segments.back() == "root") {
        emitter.emit(top.front(), root);
    } else {
        root.kind = Json::Object;
        emitter.atDepth(0);
        emitter.attachChildren(root, top);
        emitter.drain();
    }
    // A text nested deeper than the reader takes could not be imported again.
    if (emitter.depthBound() > Json::kMaxDepth && !root.withinParseDepth()) {
        if (why)
            *why = "values nest more than " + std::to_string(Json::kMaxDepth) +
                   " levels below the top value, deeper than JSON is read";
        return std::nullopt;
    }
    return root.dump();
}

}  // namespace skelvane::codecs
