#include "core/formats/SerializeTextWrite.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/formats/TextParser.h"
#include "core/model/TypeAliases.h"
#include "core/util/ByteClasses.h"
#include "core/util/Bytes.h"
#include "core/util/FlatTable.h"
#include "core/util/Hash.h"
#include "core/util/PathBudget.h"

namespace skelvane {

namespace {

// ---------------------------------------------------------------------------
// Output

// The text being written. Pieces go through a raw cursor into a small
// staging buffer, which is appended to the text whenever it fills: the many
// small pieces of a line cost a capacity check and a copy each, and the text
// itself only grows by large appends.
class Out {
public:
    explicit Out(size_t staging) : buf_(new char[staging]), p_(buf_.get()), end_(p_ + staging), size_(staging) {}

    void need(size_t n) {
        if (size_t(end_ - p_) < n) flush(n);
    }
    void put(char c) {
        need(1);
        *p_++ = c;
    }
    void put(std::string_view s) {
        need(s.size());
        if (!s.empty()) std::memcpy(p_, s.data(), s.size());
        p_ += s.size();
    }
    // n blanks, stored eight at a time (the last store may reach past them,
    // into room that was asked for).
    void blanks(size_t n) {
        need(n + 8);
        for (char* q = p_; q < p_ + n; q += 8) std::memcpy(q, "        ", 8);
        p_ += n;
    }
    // For writers that made room with need() first.
    char* cursor() { return p_; }
    void advance(char* to) { p_ = to; }

    size_t size() const { return text_.size() + size_t(p_ - buf_.get()); }
    std::string_view view() {
        flush(0);
        return text_;
    }
    void clear() {
        text_.clear();
        p_ = buf_.get();
    }
    void reserve(size_t total) { text_.reserve(total); }
    std::string take() {
        flush(0);
        return std::move(text_);
    }

private:
    // Moves the staged bytes to the text and makes room for `n` more.
    void flush(size_t n) {
        text_.append(buf_.get(), size_t(p_ - buf_.get()));
        p_ = buf_.get();
        if (n > size_) {
            size_ = n;
            buf_.reset(new char[n]);
            p_ = buf_.get();
        }
        end_ = p_ + size_;
    }

    std::string text_;
    std::unique_ptr<char[]> buf_;
    char* p_;
    char* end_;
    size_t size_;
};

// ---------------------------------------------------------------------------
// Names and path hashes

// Identifiers joined by single dots, none after the first being
// "timeSamples": what the reader takes as an unquoted property name.
bool isDottedName(std::string_view s) {
    size_t start = 0;
    for (size_t i = 0;; ++i) {
        if (i < s.size() && s[i] != '.') {
            if (!util::byteIs(s[i], i == start ? util::kNameStart : util::kNameByte)) return false;
            continue;
        }
        if (i == start || (start != 0 && s.substr(start, i - start) == "timeSamples")) return false;
        if (i == s.size()) return true;
        start = i + 1;
    }
}

// A hash of the segments of a path (its property part left out).
uint64_t segmentsHash(const Path& p) { return util::hashBytes(p.segments.text()); }

// ---------------------------------------------------------------------------
// Tokens

void quoteString(Out& o, std::string_view s) {
    o.need(s.size() * 2 + 2);
    char* p = o.cursor();
    *p++ = '"';
    for (char c : s) {
        if (util::byteIs(c, util::kQuoteEscape)) {
            *p++ = '\\';
            c = c == '\t' ? 't' : c == '\n' ? 'n' : c;
        }
        *p++ = c;
    }
    *p++ = '"';
    o.advance(p);
}

void singleNameToken(Out& o, std::string_view s) {
    if (util::isIdentifier(s)) o.put(s);
    else quoteString(o, s);
}

void typeToken(Out& o, std::string_view s) { singleNameToken(o, s); }

void propNameToken(Out& o, std::string_view s) {
    if (isDottedName(s)) o.put(s);
    else quoteString(o, s);
}

void putPath(Out& o, const Path& p) {
    if (p.segments.empty()) o.put('/');
    o.put(p.segments.text());
    if (p.property) {
        o.put('.');
        o.put(*p.property);
    }
}

// ---------------------------------------------------------------------------
// Numbers

template <class I>
void putInt(Out& o, I v) {
    o.need(24);
    o.advance(std::to_chars(o.cursor(), o.cursor() + 24, v).ptr);
}

// printf "%.<precision>g" into `buf` (at least 32 bytes); returns the end.
char* printG(char* buf, double v, int precision) {
    return std::to_chars(buf, buf + 32, v, std::chars_format::general, precision).ptr;
}

// printf "%.9g" of a finite, non-zero v. The nine digits come from one
// correctly rounded multiplication or division by an exact power of ten,
// whose error stays far below the rounding step of the last digit; when the
// dropped part lies too near one half to tell (exact ties included), or the
// magnitude is outside the exact powers, the general conversion decides.
char* printG9(char* buf, double v) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double a = std::fabs(v);
    if (!(a >= 1e-14 && a < 1e30)) return printG(buf, v, 9);
    uint64_t bits;
    std::memcpy(&bits, &a, 8);
    const int e2 = int(bits >> 52) - 1022;  // a = f * 2^e2 with f in [0.5, 1); a is normal here
    int x = ((e2 - 1) * 78913) >> 18;       // floor((e2 - 1) * log10(2)): log10(a), or one below
    double scaled = 0;
    for (int tries = 0;; ++tries) {
        if (tries == 3 || x < -14 || x > 30) return printG(buf, v, 9);
        scaled = x <= 8 ? a * kPow10[8 - x] : a / kPow10[x - 8];
        if (scaled >= 1e9) ++x;
        else if (scaled < 1e8) --x;
        else break;
    }
    uint32_t q = uint32_t(scaled);  // scaled is positive: truncation is the floor
    const double rest = scaled - double(q);
    if (std::fabs(rest - 0.5) < 1.0 / (1 << 20)) return printG(buf, v, 9);
    if (rest > 0.5 && ++q == 1000000000) {
        q = 100000000;
        ++x;
    }
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Nine digits, then zeros that let the copies below move eight bytes at
    // a time; only the digits they count are kept.
    char digits[17];
    std::memcpy(digits + 9, "00000000", 8);
    for (int i = 8; i > 0; i -= 2, q /= 100) std::memcpy(digits + i - 1, kPairs + 2 * (q % 100), 2);
    digits[0] = char('0' + q);
    int n = 9;
    while (digits[n - 1] == '0') --n;  // the first digit is never 0

    char* p = buf;
    if (v < 0) *p++ = '-';
    if (x < -4 || x >= 9) {
        *p++ = digits[0];
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, digits + 1, 8);
            p += n - 1;
        }
        *p++ = 'e';
        *p++ = x < 0 ? '-' : '+';
        const int ax = x < 0 ? -x : x;
        *p++ = char('0' + ax / 10);
        *p++ = char('0' + ax % 10);
        return p;
    }
    if (x < 0) {
        std::memcpy(p, "0.0000", 6);
        p += 1 - x;  // "0." and -x - 1 zeros
        std::memcpy(p, digits, 9);
        return p + n;
    }
    const int intDigits = x + 1;
    std::memcpy(p, digits, 9);
    p += intDigits;
    if (n <= intDigits) return p;
    *p++ = '.';
    std::memcpy(p, digits + intDigits, 8);
    return p + (n - intDigits);
}

// Zeros as "0" and "-0", NaN as "nan" and the infinities as "inf" and
// "-inf": the words the reader takes for them wherever it reads a number of
// a float type.
[[gnu::noinline]] char* printSpecial(char* buf, double v) {
    std::string_view word = v == 0 ? "0" : std::isnan(v) ? "nan" : "inf";
    if (std::signbit(v) && !std::isnan(v)) *buf++ = '-';
    std::memcpy(buf, word.data(), word.size());
    return buf + word.size();
}

// Zeros, NaN and the infinities by printSpecial, integral values below
// `intLimit` as integers, the rest with `precision` significant digits.
char* printNumber(char* buf, double v, double intLimit, int precision) {
    if (v == 0 || !std::isfinite(v)) [[unlikely]]
        return printSpecial(buf, v);
    if (std::fabs(v) < intLimit) {
        const long long i = static_cast<long long>(v);  // |v| < 1e16: in range
        if (double(i) == v) return std::to_chars(buf, buf + 32, i).ptr;
    }
    return precision == 9 ? printG9(buf, v) : printG(buf, v, precision);
}

void fmtScalar(Out& o, double v) {
    o.need(32);
    o.advance(printNumber(o.cursor(), v, 1e16, 9));
}

// Float64 leaves of general values.
void fmtFloat64(Out& o, double v) {
    o.need(32);
    o.advance(printNumber(o.cursor(), v, 1e15, 17));
}

// Keyframe times and handle offsets are doubles that must come back exactly:
// the fmtScalar form when it reads back as the same number, else 17 digits.
void fmtExact(Out& o, double v) {
    o.need(32);
    char* const at = o.cursor();
    char* end = printNumber(at, v, 1e16, 9);
    double back = 0;
    if (v != 0 && std::isfinite(v) && (std::from_chars(at, end, back), back != v)) end = printG(at, v, 17);
    o.advance(end);
}

inline void prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
    // The compiler takes a prefetch for having no effect and would drop a
    // loop that does nothing else; this keeps it.
    asm volatile("" : : "r"(p));
#else
    (void)p;
#endif
}

// Every cache line of [begin, end), which must not be empty.
inline void prefetchSpan(const void* begin, const void* end) {
    const char* b = static_cast<const char*>(begin);
    const size_t n = size_t(static_cast<const char*>(end) - b);
    for (size_t i = 0; i < n; i += 64) prefetch(b + i);
    prefetch(b + n - 1);
}

// ---------------------------------------------------------------------------
// Values

// A general value whose shape asks for more elements than it holds is padded
// with zeros; beyond this many padded items it is written as a plain list of
// what it holds instead, so that a bogus shape cannot blow the text up.
constexpr uint64_t kMaxPadding = uint64_t(1) << 20;

// How a value is declared on a property line.
struct Decl {
    Type kind = Type::General;
    std::string_view alias;  // the type alias word, when the value matches it
    bool general = false;    // written by element type and shape
    bool dynamic = false;    // general, as a list of the elements it holds
};

uint64_t leafCount(const Value& v) {
    if (v.dtype == DType::Str) return v.strings.size();
    const size_t size = dtypeSize(v.dtype);
    return size == 0 ? 0 : v.data.size() / size;
}

bool isListForm(const Value& v) { return v.dtype == DType::Str && v.shape.size() == 1 && v.shape[0] == 0; }

// Items that nesting by the shape writes (leaves and inner lists), saturated.
uint64_t nestedItems(const ValueShape& shape) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    uint64_t product = 1, total = 0;
    for (uint32_t d : shape) {
        product = d != 0 && product > kMax / d ? kMax : product * d;
        total = total > kMax - product ? kMax : total + product;
    }
    return total;
}

Decl declOf(const Value& v, std::string_view alias) {
    Decl d;
    d.kind = v.type();
    d.alias = alias;
    d.general = !alias.empty() || d.kind == Type::General;
    if (d.general && !v.shape.empty() && !isListForm(v)) d.dynamic = nestedItems(v.shape) > leafCount(v) + kMaxPadding;
    return d;
}

void putToken(Out& o, const Value& v, const Decl& d) {
    if (!d.alias.empty()) {
        o.put(d.alias);
        return;
    }
    if (!d.general) {
        o.put(typeKindToken(d.kind));
        return;
    }
    const std::string_view t = dtypeToken(v.dtype);
    o.put(t.empty() ? std::string_view("float32") : t);
    if (d.dynamic) {
        o.put("[]");
    } else if (!v.shape.empty()) {
        o.put('[');
        for (size_t i = 0; i < v.shape.size(); ++i) {
            if (i) o.put(',');
            putInt(o, v.shape[i]);
        }
        o.put(']');
    }
}

void fmtChar(Out& o, char c) {
    o.need(4);
    char* p = o.cursor();
    *p++ = '\'';
    if (c == '\t' || c == '\n' || c == '\'' || c == '\\') {
        *p++ = '\\';
        c = c == '\t' ? 't' : c == '\n' ? 'n' : c;
    }
    *p++ = c;
    *p++ = '\'';
    o.advance(p);
}

// Leaf i of a general value; i is below leafCount(v).
void fmtLeaf(Out& o, const Value& v, size_t i) {
    const uint8_t* p = v.data.data();
    switch (v.dtype) {
        case DType::Bool: o.put(p[i] != 0 ? std::string_view("true") : std::string_view("false")); break;
        case DType::Char: fmtChar(o, static_cast<char>(p[i])); break;
        case DType::Int8: putInt(o, int(static_cast<int8_t>(p[i]))); break;
        case DType::Int16: putInt(o, util::load<int16_t>(p + 2 * i)); break;
        case DType::Int32: putInt(o, util::load<int32_t>(p + 4 * i)); break;
        case DType::Int64: putInt(o, util::load<int64_t>(p + 8 * i)); break;
        case DType::UInt8: putInt(o, unsigned(p[i])); break;
        case DType::UInt16: putInt(o, util::load<uint16_t>(p + 2 * i)); break;
        case DType::UInt32: putInt(o, util::load<uint32_t>(p + 4 * i)); break;
        case DType::UInt64: putInt(o, util::load<uint64_t>(p + 8 * i)); break;
        case DType::Float32: fmtScalar(o, util::load<float>(p + 4 * i)); break;
        case DType::Float64: fmtFloat64(o, util::load<double>(p + 8 * i)); break;
        case DType::Float16: fmtScalar(o, halfBitsToFloat(util::load<uint16_t>(p + 2 * i))); break;
        case DType::Str: quoteString(o, v.strings[i]); break;
        default: o.put('0'); break;
    }
}

// The leaves of `v` nested in brackets by its shape, outermost dimension
// first; items past the last leaf are written as `missing`. Iterative, so a
// value of any rank is written without recursion.
void nestLeaves(Out& o, const Value& v, uint64_t have, std::string_view missing) {
    const ValueShape& shape = v.shape;
    const size_t rank = shape.size();
    std::array<uint32_t, 16> small{};
    std::vector<uint32_t> large;
    uint32_t* done = small.data();  // items opened so far at each level
    if (rank > small.size()) {
        large.resize(rank);
        done = large.data();
    }
    uint64_t next = 0;
    size_t level = 0;
    done[0] = 0;
    o.put('[');
    for (;;) {
        if (level + 1 == rank) {
            for (uint32_t i = 0; i < shape[level]; ++i) {
                if (i) o.put(", ");
                if (next < have) fmtLeaf(o, v, size_t(next++));
                else o.put(missing);
            }
        } else if (done[level] < shape[level]) {
            if (done[level]++ != 0) o.put(", ");
            done[++level] = 0;
            o.put('[');
            continue;
        }
        o.put(']');
        if (level == 0) return;
        --level;
    }
}

void fmtGeneral(Out& o, const Value& v, const Decl& d) {
    const uint64_t have = leafCount(v);
    const bool str = v.dtype == DType::Str;
    if (d.dynamic || isListForm(v)) {
        // A plain list of every element held; the str list form keeps any
        // number of strings under the shape [0].
        o.put('[');
        for (uint64_t i = 0; i < have; ++i) {
            if (i) o.put(", ");
            fmtLeaf(o, v, size_t(i));
        }
        o.put(']');
    } else if (v.shape.empty()) {
        if (have != 0) fmtLeaf(o, v, 0);
        else o.put(str ? "\"\"" : "0");  // a str scalar must read back as a string
    } else {
        nestLeaves(o, v, have, str ? "\"\"" : "0");
    }
}

// `n` float32 numbers of `v` between `open` and `close`; all 0 when the value
// holds fewer bytes than that.
void fmtFloats(Out& o, const Value& v, size_t n, char open, char close) {
    const bool full = v.data.size() >= n * sizeof(float);
    o.put(open);
    for (size_t i = 0; i < n; ++i) {
        if (i) o.put(", ");
        fmtScalar(o, full ? util::load<float>(v.data.data() + 4 * i) : 0.0f);
    }
    o.put(close);
}

void fmtTuple(Out& o, const uint8_t* p) {
    o.put('(');
    fmtScalar(o, util::load<float>(p));
    o.put(", ");
    fmtScalar(o, util::load<float>(p + 4));
    o.put(')');
}

void fmtValue(Out& o, const Value& v, const Decl& d) {
    if (d.general) {
        fmtGeneral(o, v, d);
        return;
    }
    const uint8_t* p = v.data.data();
    switch (d.kind) {
        case Type::Float: fmtScalar(o, v.data.size() >= 4 ? util::load<float>(p) : 0.0f); break;
        case Type::Int: putInt(o, v.data.size() >= 8 ? util::load<int64_t>(p) : int64_t(0)); break;
        case Type::Bool:
            o.put(!v.data.empty() && p[0] != 0 ? std::string_view("true") : std::string_view("false"));
            break;
        case Type::Float2: fmtFloats(o, v, 2, '(', ')'); break;
        case Type::Float3: fmtFloats(o, v, 3, '(', ')'); break;
        case Type::Matrix: fmtFloats(o, v, 6, '(', ')'); break;
        case Type::Spectrum: fmtFloats(o, v, 32, '[', ']'); break;
        case Type::Float2Array: {
            const size_t rows = std::min<size_t>(v.shape[0], v.data.size() / 8);
            o.put('[');
            for (size_t i = 0; i < rows; ++i) {
                if (i) o.put(", ");
                fmtTuple(o, p + 8 * i);
            }
            o.put(']');
            break;
        }
        case Type::IntArray:
        case Type::FloatArray: {
            const bool ints = d.kind == Type::IntArray;
            const size_t n = v.data.size() / (ints ? 8 : 4);
            o.put('[');
            for (size_t i = 0; i < n; ++i) {
                if (i) o.put(", ");
                if (ints) putInt(o, util::load<int64_t>(p + 8 * i));
                else fmtScalar(o, util::load<float>(p + 4 * i));
            }
            o.put(']');
            break;
        }
        default: fmtGeneral(o, v, d); break;
    }
}

// ---------------------------------------------------------------------------
// Keyframes

std::string_view interpName(Interp i) {
    const std::string_view t = interpToken(i);
    return t.empty() ? "linear" : t;
}

std::string_view handleName(HandleType h) {
    const std::string_view t = handleTypeToken(h);
    return t.empty() ? "auto" : t;
}

void fmtHandles(Out& o, std::string_view side, const Handles& hs) {
    o.put(", ");
    o.put(side);
    o.put(" = [");
    for (size_t i = 0; i < hs.size(); ++i) {
        if (i) o.put(", ");
        fmtExact(o, hs[i].first);
        o.put(", ");
        fmtExact(o, hs[i].second);
    }
    o.put(']');
}

void fmtKeyframeOptions(Out& o, const Keyframe& k) {
    const bool handles = k.handle != HandleType::Auto || !k.left.empty() || !k.right.empty();
    if (!handles && k.interp == Interp::Linear) return;
    o.put(" (interp = ");
    o.put(interpName(k.interp));
    if (handles) {
        o.put(", handle = ");
        o.put(handleName(k.handle));
        if (!k.left.empty()) fmtHandles(o, "left", k.left);
        if (!k.right.empty()) fmtHandles(o, "right", k.right);
    }
    o.put(')');
}

// ---------------------------------------------------------------------------
// Document

// The levels of blocks the text of a document nests: every segment of an
// element's path is a block, a missing ancestor's included.
size_t deepestPath(const Document::Rep& r) noexcept {
    size_t deepest = 0;
    for (const Element& e : r.elements) deepest = std::max(deepest, e.path.segments.size());
    return deepest;
}

std::string tooDeep(size_t levels) {
    return "elements nest " + std::to_string(levels) + " levels deep, more than the " +
           std::to_string(kMaxTextNesting) + " levels the text format holds";
}

std::string tooManyDimensions(const Path& element, std::string_view property) {
    return "element '" + element.str() + "' property '" + std::string(property.substr(0, 256)) +
           "': value has more than " + std::to_string(kMaxValueRank) + " dimensions";
}

// Whether a property holds a value (static or keyframed) of more dimensions
// than the reader takes.
bool tooManyDimensions(const Property& p) noexcept {
    if (p.value.shape.size() > kMaxValueRank) return true;
    if (!p.samples) return false;
    for (const Keyframe& k : p.samples->keyframes)
        if (k.value.shape.size() > kMaxValueRank) return true;
    return false;
}

constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

const std::string kReference = "reference";
const std::string kReferencePath = "referencePath";

class Writer {
public:
    Writer(const Document::Rep& r, int indent)
        : r_(r), n_(r.elements.size()), width_(indent > 0 ? size_t(indent) : 0) {}

    std::optional<std::string> run(std::string* why) {
        out_.put(kHeaderLine);
        bool fits = indexElements();
        if (fits) {
            groupConnections();
            fits = writeBlocks();
        }
        if (!fits) {
            if (why) *why = tooDeep(deepestPath(r_));
            return std::nullopt;
        }
        if (!fault_.empty()) {
            if (why) *why = std::move(fault_);
            return std::nullopt;
        }
        writeEdits();
        // The reader charges the path of every block it reads (charges_)
        // against the budget for the text after the header line.
        if (!charges_.within(out_.size() - kHeaderLine.size())) {
            if (why) *why = util::PathBudget::kMessage;
            return std::nullopt;
        }
        return out_.take();
    }

private:
    // A missing ancestor of elements whose parent is not in the document,
    // written as an "over" block so that they keep their paths.
    struct Missing {
        std::string_view name;                   // its last segment (in the path of an orphan list)
        const ChildIndex::List* kids = nullptr;  // elements directly below it
        std::vector<size_t> missingKids;         // missing paths directly below it
        uint64_t first = kNone;                  // first position in its subtree
    };

    // A block whose children are being written.
    struct Frame {
        const ChildIndex::List* kids;            // element positions, document order
        const std::vector<size_t>* missingKids;  // by first position
        size_t nextKid = 0;
        size_t nextMissing = 0;
        uint64_t written = 0;  // children written so far: names anonymous ones
        size_t depth;          // of the children's head lines
        size_t segments;       // path length of the children
        uint64_t textBytes;    // text of the children's parent path ("/" s0 "/" s1 ...)
        size_t warmed = 0;     // kids before this one have been warmed
    };

    static constexpr uint32_t kEnd = std::numeric_limits<uint32_t>::max();

    struct Slot {
        uint32_t tag = 0;       // high half of the hash
        uint32_t first = kEnd;  // chain of connection indices through nextConn_
    };

    void pad(size_t level) { out_.blanks(level * width_); }

    // An element is written when the path index leads to it (of elements
    // sharing a path, the last one) and its path is not the root.
    bool written(uint64_t pos) const {
        return pos < n_ && (allLive_ || live_[pos]) && !r_.elements[pos].path.segments.empty();
    }

    const std::vector<size_t>* missingBelow(uint64_t pos) const {
        if (missingBelowElement_.empty()) return nullptr;
        auto it = missingBelowElement_.find(pos);
        return it == missingBelowElement_.end() ? nullptr : &it->second;
    }

    // False when elements nest deeper than the text holds (found here only
    // when ancestors are missing; writeBlocks finds it otherwise).
    bool indexElements() {
        allLive_ = r_.index.size() == n_;
        if (!allLive_) {
            live_.assign(n_, 0);
            r_.index.forEachPosition([&](uint64_t pos) {
                if (pos < n_) live_[pos] = 1;
            });
        }
        kids_.assign(n_, nullptr);
        std::vector<std::pair<const Path*, const ChildIndex::List*>> orphans;
        for (const auto& [parent, list] : r_.children) {
            if (parent.isRoot()) {
                rootKids_ = &list;
                continue;
            }
            const uint32_t* pos = r_.index.find(r_.elements, parent);
            if (pos && written(*pos)) kids_[*pos] = &list;
            else orphans.emplace_back(&parent, &list);
        }
        if (orphans.empty()) return true;
        // The depth is checked before any missing ancestor is made: a deep
        // path would otherwise make every level of it first.
        if (deepestPath(r_) > size_t(kMaxTextNesting)) return false;
        addMissingAncestors(orphans);
        return true;
    }

    // Builds the missing ancestors of every child list whose parent is not
    // written, each hung below its nearest written ancestor (or the root) and
    // ordered among its siblings by the first element of its subtree.
    void addMissingAncestors(std::vector<std::pair<const Path*, const ChildIndex::List*>>& orphans) {
        std::vector<std::pair<uint64_t, size_t>> byFirst;  // (first written position, orphan list)
        for (size_t i = 0; i < orphans.size(); ++i) {
            uint64_t first = kNone;
            for (uint64_t pos : *orphans[i].second)
                if (written(pos)) first = std::min(first, pos);
            if (first != kNone) byFirst.emplace_back(first, i);
        }
        std::sort(byFirst.begin(), byFirst.end());
        // Missing paths as prefixes of the orphan lists' parent paths, with
        // their hashes worked out once per parent path from the shorter
        // prefix: no prefix is built or hashed on its own.
        struct Prefix {
            PathView view;
            uint64_t hash;
        };
        struct PrefixHash {
            size_t operator()(const Prefix& p) const noexcept { return size_t(p.hash); }
        };
        struct PrefixEqual {
            bool operator()(const Prefix& a, const Prefix& b) const noexcept {
                return a.hash == b.hash && a.view == b.view;
            }
        };
        std::unordered_map<Prefix, size_t, PrefixHash, PrefixEqual> known;
        std::vector<uint64_t> hashes;  // hashes[k]: of the first k segments
        // In order of first position, so each missing path is created with its
        // smallest first position and every list stays sorted by it.
        for (const auto& [first, i] : byFirst) {
            const Path& parent = *orphans[i].first;
            const size_t n = parent.segments.size();
            hashes.resize(n + 1);
            hashes[0] = kPathHashSeed;
            for (size_t k = 0; k < n; ++k) hashes[k + 1] = pathHashStep(hashes[k], parent, k);
            size_t below = kNone;
            for (size_t len = n;; --len) {
                const Prefix key{PathView::prefixOf(parent, len), hashes[len]};
                auto it = known.find(key);
                if (it != known.end()) {
                    Missing& m = missing_[it->second];
                    if (below != kNone) m.missingKids.push_back(below);
                    else m.kids = orphans[i].second;
                    break;
                }
                const size_t id = missing_.size();
                missing_.push_back(
                    Missing{parent.segments[len - 1], below == kNone ? orphans[i].second : nullptr, {}, first});
                if (below != kNone) missing_[id].missingKids.push_back(below);
                known.emplace(key, id);
                if (len == 1) {
                    rootMissing_.push_back(id);
                    break;
                }
                const uint32_t* owner =
                    r_.index.findBefore(r_.elements, PathView::prefixOf(parent, len - 1), hashes[len - 1], n_);
                if (owner && written(*owner)) {
                    missingBelowElement_[*owner].push_back(id);
                    break;
                }
                below = id;
            }
        }
    }

    // Connections by the element part of their target slot, in stored order:
    // a flat table from the hash of the element path to a chain of
    // connection indices. Each block writes what the chain of its path holds
    // for that path and marks it; the rest goes to the top level.
    void groupConnections() {
        const std::vector<Connection>& cs = r_.connections;
        if (cs.empty()) return;
        // Indices are 32-bit; a document cannot hold anywhere near 2^32
        // connections, but any beyond would simply go to the top level.
        const size_t m = std::min<size_t>(cs.size(), kEnd - 1);
        const size_t slots = util::halfFullSlots(m);
        slots_.assign(slots, Slot{});
        nextConn_.assign(m, kEnd);
        connWritten_.assign(cs.size(), 0);
        // Backwards, so that the chains run in stored order. Each target is
        // hashed a few steps before its slot is taken, and the slot and the
        // target paths further ahead are asked for early: the lookups then
        // overlap instead of each waiting for memory in turn.
        constexpr size_t kAhead = 8;
        std::array<uint64_t, kAhead> hashes{};
        const size_t mask = slots - 1;
        for (size_t k = 0; k < m + kAhead; ++k) {
            if (k + 2 * kAhead < m) prefetch(cs[m - 1 - k - 2 * kAhead].to.segments.identity());
            if (k >= kAhead) {
                const size_t i = m - 1 - (k - kAhead);
                if (cs[i].to.property) {  // no slot: nothing to connect
                    Slot& slot = findSlot(hashes[k % kAhead]);
                    nextConn_[i] = slot.first;
                    slot.first = uint32_t(i);
                }
            }
            if (k < m) {
                hashes[k % kAhead] = segmentsHash(cs[m - 1 - k].to);
                prefetch(&slots_[hashes[k % kAhead] & mask]);
            }
        }
    }

    // Where the chain of `hash` is: the slot holding its tag, or the free
    // one where it goes.
    util::Probe probeChain(uint64_t hash) const {
        const uint32_t tag = uint32_t(hash >> 32);
        return util::probe(slots_.data(), slots_.size() - 1, hash, [](const Slot& s) { return s.first == kEnd; },
                           [tag](const Slot& s) { return s.tag == tag; });
    }

    // The slot of the chain of `hash` (a free one takes its tag).
    Slot& findSlot(uint64_t hash) {
        Slot& s = slots_[probeChain(hash).slot];
        if (s.first == kEnd) s.tag = uint32_t(hash >> 32);
        return s;
    }

    // The chain of connections whose target element path has `hash`.
    uint32_t lookup(uint64_t hash) const { return slots_[probeChain(hash).slot].first; }

    // Elements built piece by piece in code have their property and
    // metadata arrays, values and strings spread over the heap in an order
    // the hardware cannot predict, so writing them waited for memory at
    // nearly every entry. This asks for every line that writing a batch of
    // upcoming siblings will read: first their paths and arrays, then, with
    // those on their way for the whole batch, what the entries point to.
    // Elements read from text lie in writing order already; for them this
    // costs a second, cheap walk.
    static constexpr size_t kWarmBatch = 16;

    void warm(const uint64_t* pos, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (pos[i] >= n_) continue;
            const Element& e = r_.elements[pos[i]];
            prefetch(e.path.segments.identity());
            if (!e.properties.empty()) prefetchSpan(e.properties.begin(), e.properties.end());
            if (!e.metadata.empty()) prefetchSpan(e.metadata.begin(), e.metadata.end());
        }
        for (size_t i = 0; i < count; ++i) {
            if (pos[i] >= n_) continue;
            const Element& e = r_.elements[pos[i]];
            for (const auto& [name, prop] : e.properties) {
                prefetch(prop.value.data.data());
                prefetch(prop.value.shape.data());
                if (prop.samples) prefetch(prop.samples->keyframes.data());
            }
            for (const auto& [key, value] : e.metadata) prefetch(value.data());
        }
    }

    // The element blocks; false, with nothing more written, at the first
    // block that would lie deeper than the reader takes.
    bool writeBlocks() {
        std::vector<Frame> stack;
        stack.push_back(Frame{rootKids_, &rootMissing_, 0, 0, 0, 0, 1, 0});
        uint64_t count = 0;
        while (!stack.empty()) {
            Frame& f = stack.back();
            while (f.kids && f.nextKid < f.kids->size()) {
                const uint64_t pos = (*f.kids)[f.nextKid];
                // The path length check keeps a damaged index from looping.
                if (written(pos) && r_.elements[pos].path.segments.size() == f.segments) break;
                ++f.nextKid;
            }
            const bool haveKid = f.kids && f.nextKid < f.kids->size();
            if (haveKid && f.warmed < f.kids->size() && f.nextKid + kWarmBatch >= f.warmed) {
                // Keep a batch ahead warmed, so the next one is fetched while
                // this one is written.
                if (f.warmed < f.nextKid) f.warmed = f.nextKid;
                const size_t count = std::min(2 * kWarmBatch - (f.warmed - f.nextKid), f.kids->size() - f.warmed);
                warm(f.kids->data() + f.warmed, count);
                f.warmed += count;
            }
            const bool haveMissing = f.missingKids && f.nextMissing < f.missingKids->size();
            if (!haveKid && !haveMissing) {
                if (f.depth > 0) {
                    pad(f.depth - 1);
                    out_.put("}\n");
                }
                stack.pop_back();
                continue;
            }
            if (f.depth >= size_t(kMaxTextNesting)) return false;
            const size_t missingId = haveMissing ? (*f.missingKids)[f.nextMissing] : 0;
            const bool element = haveKid && (!haveMissing || (*f.kids)[f.nextKid] < missing_[missingId].first);
            const uint64_t index = f.written++;
            const size_t depth = f.depth;
            const size_t segments = f.segments;
            if (depth == 0 && index > 0) out_.put('\n');
            if (element) {
                const uint64_t pos = (*f.kids)[f.nextKid++];
                const Element& e = r_.elements[pos];
                writeHead(depth, e.over, e.type, e.path.segments.back(), index);
                charges_.add(e.path.segments);
                writeBody(e, depth + 1);
                if (!slots_.empty()) writeConnections(pos, depth + 1);
                stack.push_back(Frame{kids_[pos], missingBelow(pos), 0, 0, 0, depth + 1, segments + 1,
                                      e.path.segments.text().size()});
                // Once a sample of elements is written, make room for the
                // whole text as they predict it (up to a bound) at once,
                // rather than growing the text by steps.
                if (++count == kSample && n_ > 2 * kSample)
                    out_.reserve(std::min(out_.size() / kSample * n_ / 16 * 17, kMaxReserve));
            } else {
                ++f.nextMissing;
                const Missing& m = missing_[missingId];
                writeHead(depth, true, {}, m.name, index);
                const uint64_t textBytes = f.textBytes + 1 + m.name.size();
                charges_.add(segments, textBytes);
                stack.push_back(Frame{m.kids, &m.missingKids, 0, 0, 0, depth + 1, segments + 1, textBytes});
            }
        }
        return true;
    }

    // The head line. The reader names an unnamed block "[k]" after the k
    // children its parent already has, and takes a lone quoted plain name for
    // the name and any other lone quoted text for the type; the head is
    // chosen so that the element reads back with its own type and name.
    void writeHead(size_t depth, bool over, std::string_view type, std::string_view name, uint64_t index) {
        pad(depth);
        out_.put(over ? std::string_view("over") : std::string_view("def"));
        bool anonymous = false;
        if (!name.empty() && name[0] == '[') {
            char buf[24];
            buf[0] = '[';
            char* end = std::to_chars(buf + 1, buf + sizeof buf - 1, index).ptr;
            *end++ = ']';
            anonymous = name == std::string_view(buf, size_t(end - buf));
        }
        if (anonymous) {
            if (!type.empty()) {
                out_.put(' ');
                typeToken(out_, type);
                if (!util::isIdentifier(type) && Path::isNamedSegment(type)) {
                    out_.put(' ');
                    quoteString(out_, name);
                }
            }
        } else {
            out_.put(' ');
            if (!type.empty()) {
                typeToken(out_, type);
                out_.put(' ');
            } else if (!Path::isNamedSegment(name)) {
                out_.put("\"\" ");
            }
            quoteString(out_, name);
        }
        out_.put(" {\n");
    }

    void writeBody(const Element& e, size_t depth) {
        for (const auto& [name, prop] : e.properties) {
            writeProperty(name, prop, depth);
            if (rankFault_ && fault_.empty()) fault_ = tooManyDimensions(e.path, name);
        }

        if (!e.metadata.empty()) {
            const std::string* file = nullptr;
            const std::string* filePath = nullptr;
            for (const auto& [key, value] : e.metadata) {
                if (key == kReference) file = &value;
                else if (key == kReferencePath) filePath = &value;
            }
            if (file) {
                pad(depth);
                out_.put("reference ");
                quoteString(out_, *file);
                if (filePath) {
                    out_.put(' ');
                    quoteString(out_, *filePath);
                }
                out_.put('\n');
            }
            for (const auto& [key, value] : e.metadata) {
                // A "referencePath" without "reference" has no reference line
                // to ride on and is written as plain metadata.
                if (file && (&value == file || &value == filePath)) continue;
                pad(depth);
                out_.put("string ");
                singleNameToken(out_, key);
                out_.put(" = ");
                quoteString(out_, value);
                out_.put('\n');
            }
        }
        for (const std::string& name : e.unsetProperties) {
            pad(depth);
            out_.put("unset ");
            // A bare "string" would read as the start of an unset metadata key.
            if (name == "string") quoteString(out_, name);
            else singleNameToken(out_, name);
            out_.put('\n');
        }
        for (const std::string& key : e.unsetMetadata) {
            pad(depth);
            out_.put("unset string ");
            singleNameToken(out_, key);
            out_.put('\n');
        }
    }

    void writeConnections(uint64_t pos, size_t depth) {
        const Path& path = r_.elements[pos].path;
        for (uint32_t i = lookup(segmentsHash(path)); i != kEnd; i = nextConn_[i]) {
            const Connection& c = r_.connections[i];
            if (c.to.segments != path.segments) continue;  // another path of the same hash
            connWritten_[i] = 1;
            if (!c.from.property || !c.from.isWellFormed()) continue;
            // A slot name that is no identifier: the full target path.
            if (util::isIdentifier(*c.to.property)) putConnect(depth, c, true);
            else if (c.to.isWellFormed()) putConnect(depth, c, false);
        }
    }

    // "connect <slot> = <source>" at `depth`, the input named by its slot name
    // alone (`bySlotName`) or by its full path.
    void putConnect(size_t depth, const Connection& c, bool bySlotName) {
        pad(depth);
        if (bySlotName) {
            out_.put("connect ");
            out_.put(*c.to.property);
        } else {
            out_.put("connect <");
            putPath(out_, c.to);
            out_.put('>');
        }
        out_.put(" = <");
        putPath(out_, c.from);
        out_.put(">\n");
    }

    // The alias word when the property was declared with an alias that the
    // value matches in element type and shape; otherwise the value is written
    // by its kind (an alias word over another value would not read back).
    static std::string_view aliasFor(const Value& v, std::string_view name, const std::optional<TypeAlias>& alias) {
        return alias && alias->dtype == v.dtype && alias->shape == v.shape ? name : std::string_view();
    }

    void writeProperty(const std::string& name, const Property& prop, size_t depth) {
        std::optional<TypeAlias> alias;
        if (!prop.typeName.empty()) alias = aliasFromName(prop.typeName);
        bool aliasWritten = false;
        auto declFor = [&](const Value& v) {
            rankFault_ = rankFault_ || v.shape.size() > kMaxValueRank;
            const std::string_view a = aliasFor(v, prop.typeName, alias);
            aliasWritten = aliasWritten || !a.empty();
            return declOf(v, a);
        };

        const Decl d = declFor(prop.value);
        pad(depth);
        putToken(out_, prop.value, d);
        out_.put(' ');
        propNameToken(out_, name);
        out_.put(" = ");
        fmtValue(out_, prop.value, d);
        out_.put('\n');

        if (prop.samples) {
            // One block per run of keyframes declared alike, so that keyframes
            // whose values differ in kind from the others still read back.
            const std::vector<Keyframe>& ks = prop.samples->keyframes;
            size_t i = 0;
            while (i < ks.size()) {
                Decl kd = declFor(ks[i].value);
                token_.clear();
                putToken(token_, ks[i].value, kd);
                samplesHead(token_.view(), name, depth);
                for (;;) {
                    const Keyframe& k = ks[i];
                    pad(depth + 1);
                    fmtExact(out_, k.time);
                    out_.put(": ");
                    fmtValue(out_, k.value, kd);
                    fmtKeyframeOptions(out_, k);
                    out_.put(",\n");
                    if (++i == ks.size()) break;
                    kd = declFor(ks[i].value);
                    other_.clear();
                    putToken(other_, ks[i].value, kd);
                    if (other_.view() != token_.view()) break;
                }
                pad(depth);
                out_.put("}\n");
            }
        }
        if (alias && !aliasWritten) {
            // The alias name of a property whose values do not match it: an
            // empty keyframe block declared with the alias sets just the name.
            samplesHead(prop.typeName, name, depth);
            pad(depth);
            out_.put("}\n");
        }
    }

    void samplesHead(std::string_view token, const std::string& name, size_t depth) {
        pad(depth);
        out_.put(token);
        out_.put(' ');
        propNameToken(out_, name);
        out_.put(".timeSamples = {\n");
    }

    // Layer edits, then connections whose target element is not written,
    // then glob links and reorders. Paths that would not parse back are left
    // out: the reader refuses them, and with them the whole text.
    void writeEdits() {
        for (const Path& p : r_.deletions) {
            if (!p.isWellFormed()) continue;
            out_.put("delete \"");
            putPath(out_, p);
            out_.put("\"\n");
        }
        for (const Path& p : r_.connectionDeletions) {
            if (!p.isWellFormed()) continue;
            out_.put("disconnect \"");
            putPath(out_, p);
            out_.put("\"\n");
        }
        for (size_t i = 0; i < connWritten_.size(); ++i) {
            const Connection& c = r_.connections[i];
            if (connWritten_[i] || !c.to.property || !c.from.property || !c.from.isWellFormed()) continue;
            // A slot of the root itself (".x"): named at the top level.
            if (c.to.segments.empty() && util::isIdentifier(*c.to.property)) putConnect(0, c, true);
            else if (c.to.isWellFormed()) putConnect(0, c, false);
        }
        for (const GlobLink& g : r_.globLinks) {
            // A ">" would end the path literal early.
            const std::string& t = g.targetSpec;
            if (t.find('>') != t.npos || !g.source.isWellFormed()) continue;
            // The reader takes a target with a "*" for a glob link and one
            // without for a plain connection, unless "glob" marks it.
            out_.put(t.find('*') == t.npos ? std::string_view("connect glob <") : std::string_view("connect <"));
            out_.put(t);
            out_.put("> = <");
            putPath(out_, g.source);
            out_.put(">\n");
        }
        for (const Reorder& ro : r_.reorders) {
            if (!ro.parent.isWellFormed()) continue;
            out_.put("reorder \"");
            putPath(out_, ro.parent);
            out_.put("\" = [");
            bool any = false;
            for (const Path& c : ro.order) {
                if (!c.isWellFormed()) continue;
                out_.put(any ? std::string_view(", \"") : std::string_view(" \""));
                putPath(out_, c);
                out_.put('"');
                any = true;
            }
            out_.put(any ? std::string_view(" ]\n") : std::string_view("]\n"));
        }
    }

    static constexpr std::string_view kHeaderLine = "#quelma 4.0\n";
    static constexpr uint64_t kSample = 256;
    static constexpr uint64_t kMaxReserve = uint64_t(1) << 30;

    const Document::Rep& r_;
    const size_t n_;
    const size_t width_;
    Out out_{size_t(1) << 15};
    Out token_{64}, other_{64};  // keyframe declarations being compared

    bool allLive_ = true;
    std::vector<uint8_t> live_;
    std::vector<const ChildIndex::List*> kids_;  // children by element position
    const ChildIndex::List* rootKids_ = nullptr;
    std::vector<Missing> missing_;
    std::vector<size_t> rootMissing_;
    std::unordered_map<uint64_t, std::vector<size_t>> missingBelowElement_;

    util::PathBudget::Tally charges_;  // what the reader charges for the blocks written
    bool rankFault_ = false;  // a value of more dimensions than the reader takes was met
    std::string fault_;       // then why the text would not read back

    std::vector<Slot> slots_;           // connections by target element
    std::vector<uint32_t> nextConn_;    // next connection of the same hash
    std::vector<uint8_t> connWritten_;  // 1 once written inside a block
};

}  // namespace

bool textWritable(const Document& doc, std::string* why) {
    const Document::Rep& r = doc.r();
    const size_t levels = deepestPath(r);
    if (levels > size_t(kMaxTextNesting)) {
        if (why) *why = tooDeep(levels);
        return false;
    }
    // Of elements sharing a path only the one the path leads to is written.
    const bool allLive = r.index.size() == r.elements.size();
    for (size_t i = 0; i < r.elements.size(); ++i) {
        const Element& e = r.elements[i];
        for (const auto& [name, prop] : e.properties) {
            if (!tooManyDimensions(prop)) continue;
            if (e.path.segments.empty()) break;  // the root element is not written
            if (!allLive) {
                const uint32_t* pos = r.index.find(r.elements, e.path);
                if (!pos || *pos != i) break;
            }
            if (why) *why = tooManyDimensions(e.path, name);
            return false;
        }
    }
    return true;
}

std::optional<std::string> serialize(const Document& doc, int indent, std::string* why) {
    return Writer(doc.r(), indent).run(why);
}

}  // namespace skelvane
