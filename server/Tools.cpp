#include "server/Tools.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "core/formats/Io.h"
#include "core/formats/Serialize.h"
#include "core/formats/SerializeBinary.h"
#include "core/formats/SerializeTextWrite.h"
#include "core/formats/TextParser.h"
#include "core/codecs/JsonCodec.h"

namespace qserver {

using skelvane::DType;
using skelvane::Element;
using skelvane::ParseError;
using skelvane::Property;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Tool catalog

void addTool(Builder& reply, const Path& tools, std::uint64_t index, const char* name, const char* description,
             std::initializer_list<Param> params) {
    const Path tool = tools.child(std::to_string(index));
    reply.doc.append(tool, "object");
    reply.set(tool, "name", name);
    reply.set(tool, "description", description);
    const Path schema = reply.object(tool, "inputSchema");
    reply.set(schema, "type", "object");
    const Path properties = reply.object(schema, "properties");
    const Path required = reply.array(schema, "required");
    std::uint64_t requiredCount = 0;
    for (const Param& p : params) {
        const Path param = reply.object(properties, p.name);
        if (*p.type) reply.set(param, "type", p.type);
        reply.set(param, "description", p.description);
        if (p.required) reply.set(required, std::to_string(requiredCount++), p.name);
    }
}

void buildToolCatalog(Builder& reply, const Path& tools) {
    addTool(reply, tools, 0, "describe",
            "List every element in the open document with its path, type, and property count \u2014 the cheap way "
            "to see the whole document before editing.",
            {});
    addTool(reply, tools, 1, "get_element",
            "Show one element's type, properties (with values), metadata, and child paths.",
            {{"path", "string", "Element path, e.g. /world/sphere", true}});
    addTool(reply, tools, 2, "define_element",
            "Create a new element of a given type at an exact path. The parent must already exist; the leaf name "
            "uses [A-Za-z0-9_] only (no hyphens or spaces) and is uniquified among siblings.",
            {{"path", "string", "Path for the new element, e.g. /world/sphere", true},
             {"type", "string", "Type token, e.g. object/group/light", true}});
    addTool(reply, tools, 3, "remove_element",
            "Remove an element and its whole subtree (and every connection touching it). No error if the path is "
            "already absent.",
            {{"path", "string", "Element path to remove", true}});
    addTool(reply, tools, 4, "rename_element", "Rename/reparent an element (and its subtree) to a new path.",
            {{"from", "string", "Existing element path", true}, {"to", "string", "New element path", true}});
    addTool(reply, tools, 5, "set_property",
            "Set a typed property on an element. Value is a JSON scalar OR a numeric array; pass dtype to "
            "coerce/shape (e.g. float3, int[]).",
            {{"path", "string", "Element path", true},
             {"name", "string", "Property name", true},
             {"value", "", "Scalar (number/string/bool) or a numeric array, e.g. [0,1,0]", true},
             {"dtype", "string", "Optional: int32/float32/float64/bool/str/float2/float3/int[]/\u2026", false}});
    addTool(reply, tools, 6, "remove_property", "Remove a property from an element.",
            {{"path", "string", "Element path", true}, {"name", "string", "Property name", true}});
    addTool(reply, tools, 7, "set_metadata", "Set a string metadata key on an element.",
            {{"path", "string", "Element path", true},
             {"key", "string", "Metadata key", true},
             {"value", "string", "Metadata value", true}});
    addTool(reply, tools, 8, "connect",
            "Wire a source slot to a target slot (an output drives an input). One source per target \u2014 "
            "connecting again replaces the existing wire.",
            {{"source", "string", "Source slot path, e.g. /a.out", true},
             {"target", "string", "Target slot path, e.g. /b.in", true}});
    addTool(reply, tools, 9, "disconnect", "Remove the connection into a target slot.",
            {{"target", "string", "Target slot path", true}});
    addTool(reply, tools, 10, "save",
            "Write the open document to a file (.quelma text or .quelm binary by extension); the JSON stays "
            "sorted and diff-clean.",
            {{"path", "string", "Optional path; defaults to the document's current file", false}});
    addTool(reply, tools, 11, "load",
            "Open a .quelma/.quelm file as the document to edit \u2014 REPLACES whatever is currently open.",
            {{"path", "string", "File to open", true}});
    addTool(reply, tools, 12, "search",
            "Find .quelma/.quelm files under a directory (recursively); returns one matching path per line. Use "
            "this first to locate a document, then load it.",
            {{"dir", "string", "Directory to search (default: the launch root)", false},
             {"query", "string", "Optional substring to match in the path", false}});
    addTool(reply, tools, 13, "compose",
            "Resolve a document's file references into one flattened document and open it \u2014 REPLACES "
            "whatever is currently open.",
            {{"path", "string", "File to compose; defaults to the current document's file", false}});
    addTool(reply, tools, 14, "import",
            "Read a foreign file (json/markdown/html/svg/text/\u2026) into the document via a codec.",
            {{"path", "string", "File to import", true},
             {"format", "string", "Optional format override; inferred from the extension", false}});
    addTool(reply, tools, 15, "export",
            "Write the document out in a foreign format (json/markdown/html/svg/\u2026) via a codec.",
            {{"path", "string", "File to write", true},
             {"format", "string", "Optional format override; inferred from the extension", false}});
    addTool(reply, tools, 16, "commit",
            "Stage just this document's file and commit it to git (authored as the project owner), then "
            "optionally push. This is the document's versioning + publish step \u2014 save first.",
            {{"message", "string", "Commit message", false},
             {"push", "boolean", "Also push to the remote (default false)", false}});
}

const std::string& toolCatalogJson() {
    static const std::string text = [] {
        Builder b;
        const Path tools = b.array(P("/root"), "tools");
        buildToolCatalog(b, tools);
        // {"tools":[...]} -> [...]
        std::string json = b.toJson();
        constexpr std::string_view kHead = "{\"tools\":";
        return json.substr(kHead.size(), json.size() - kHead.size() - 1);
    }();
    return text;
}

// ---------------------------------------------------------------------------
// Values

std::int64_t roundSaturated(double x) {
    if (std::isnan(x)) return 0;
    const double r = std::round(x);
    if (r >= 9223372036854775808.0) return INT64_MAX;
    if (r < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(r);
}

namespace {

template <class T>
Value scalarOf(DType dtype, T x) {
    Value v;
    v.dtype = dtype;
    v.shape.clear();
    v.data.resize(sizeof x);
    std::memcpy(v.data.data(), &x, sizeof x);
    return v;
}

// The low 64 bits of the nearest integer to x, saturated to the uint64 range
// for values above the int64 range.
std::uint64_t roundUnsigned(double x) {
    if (!std::isnan(x)) {
        const double r = std::round(x);
        if (r >= 18446744073709551616.0) return UINT64_MAX;
        if (r >= 9223372036854775808.0) return static_cast<std::uint64_t>(r);
    }
    return static_cast<std::uint64_t>(roundSaturated(x));
}

bool isScalarOf(const Value& v, DType t) { return v.dtype == t && v.shape.empty(); }

template <class T>
bool readFirst(const Value& v, T& out) {
    if (v.data.size() < sizeof out) return false;
    std::memcpy(&out, v.data.data(), sizeof out);
    return true;
}

const char* dtypeName(DType t) {
    switch (t) {
        case DType::Bool: return "bool";
        case DType::Char: return "char";
        case DType::Int8: return "int8";
        case DType::Int16: return "int16";
        case DType::Int32: return "int32";
        case DType::Int64: return "int64";
        case DType::UInt8: return "uint8";
        case DType::UInt16: return "uint16";
        case DType::UInt32: return "uint32";
        case DType::UInt64: return "uint64";
        case DType::Float32: return "float32";
        case DType::Float64: return "float64";
        case DType::Str: return "str";
        case DType::Float16: return "float16";
    }
    return "?";
}

void appendG(std::string& out, double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", x);
    out.append(buf);
}

}  // namespace

Value coerce(const Value& json, const std::string& dtype) {
    double x = 0;
    std::string s;
    if (isScalarOf(json, DType::Float64)) {
        readFirst(json, x);
    } else if (isScalarOf(json, DType::Bool)) {
        std::uint8_t b = 0;
        readFirst(json, b);
        x = b != 0 ? 1 : 0;
    } else if (isScalarOf(json, DType::Str)) {
        if (!json.strings.empty()) s = json.strings.front();
    }
    const bool isString = isScalarOf(json, DType::Str);

    if (dtype == "bool") return Value(isString ? s == "true" : x != 0);
    if (dtype == "int8") return scalarOf(DType::Int8, static_cast<std::int8_t>(roundSaturated(x)));
    if (dtype == "int16") return scalarOf(DType::Int16, static_cast<std::int16_t>(roundSaturated(x)));
    if (dtype == "int32") return scalarOf(DType::Int32, static_cast<std::int32_t>(roundSaturated(x)));
    if (dtype == "int" || dtype == "int64") return Value(roundSaturated(x));
    if (dtype == "uint8") return scalarOf(DType::UInt8, static_cast<std::uint8_t>(roundUnsigned(x)));
    if (dtype == "uint16") return scalarOf(DType::UInt16, static_cast<std::uint16_t>(roundUnsigned(x)));
    if (dtype == "uint32") return scalarOf(DType::UInt32, static_cast<std::uint32_t>(roundUnsigned(x)));
    if (dtype == "uint64") return scalarOf(DType::UInt64, roundUnsigned(x));
    if (dtype == "float" || dtype == "float32") return Value(static_cast<float>(x));
    if (dtype == "float64" || dtype == "double") return Value(x);
    if (dtype == "str" || dtype == "string") return Value(std::move(s));
    return json;
}

Value buildArrayValue(const std::vector<double>& numbers, const std::string& dtype) {
    auto at = [&](size_t i) { return i < numbers.size() ? static_cast<float>(numbers[i]) : 0.0f; };
    if (dtype == "float2") return Value(at(0), at(1));
    if (dtype == "float3") return Value(at(0), at(1), at(2));
    if (dtype == "int[]" || dtype == "intArray" || dtype == "int" || dtype == "int64") {
        std::vector<std::int64_t> ints;
        ints.reserve(numbers.size());
        for (double d : numbers) ints.push_back(roundSaturated(d));
        return Value(ints);
    }
    std::vector<float> floats;
    floats.reserve(numbers.size());
    for (double d : numbers) floats.push_back(static_cast<float>(d));
    return Value(floats);
}

std::string valueText(const Value& v) {
    if (v.dtype == DType::Str && v.shape.size() == 1 && v.shape[0] == 0) return "null";
    std::string out = dtypeName(v.dtype);
    if (!v.shape.empty()) {
        out.push_back('[');
        std::uint64_t product = 1;
        for (size_t i = 0; i < v.shape.size(); ++i) {
            if (i) out.push_back(',');
            out.append(std::to_string(v.shape[i]));
            product *= v.shape[i];
        }
        out.append("] (");
        out.append(std::to_string(product));
        out.append(" elems)");
        return out;
    }
    out.append(" = ");
    switch (v.dtype) {
        case DType::Bool: {
            std::uint8_t b = 0;
            readFirst(v, b);
            out.append(b ? "true" : "false");
            return out;
        }
        case DType::Char:
            out.push_back('\'');
            if (!v.data.empty()) out.push_back(static_cast<char>(v.data[0]));
            out.push_back('\'');
            return out;
        case DType::Float32: {
            float f = 0;
            readFirst(v, f);
            appendG(out, f);
            return out;
        }
        case DType::Float64: {
            double d = 0;
            readFirst(v, d);
            appendG(out, d);
            return out;
        }
        case DType::Float16:
            appendG(out, v.asFloat());
            return out;
        case DType::Str:
            out.push_back('"');
            if (!v.strings.empty()) out.append(v.strings.front());
            out.push_back('"');
            return out;
        default:
            // Integers show through a 32-bit float, as the value reads elsewhere.
            out.append(std::to_string(roundSaturated(static_cast<double>(v.asFloat()))));
            return out;
    }
}

std::vector<Path> childrenOf(const Document& doc, const Path& path) {
    // The document's parent index holds exactly the elements whose parent's
    // element part is `path`, in document order.
    return doc.children(path);
}

bool parentExists(const Document& doc, const Path& path) {
    std::optional<Path> parent = path.parent();
    if (!parent || (parent->segments.empty() && !parent->property)) return true;
    return doc.has(*parent);
}

bool propertyNameStorable(const std::string& name) {
    // A plain identifier is written bare and always reads back.
    auto identifier = [](const std::string& s) {
        if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
        for (char c : s) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (!(u < 0x80 && (std::isalnum(u) || c == '_'))) return false;
        }
        return true;
    };
    if (identifier(name)) return true;
    // Anything else: write a one-property document and read it back.
    Document probe;
    Element e;
    e.path = Path(std::vector<std::string>{"a"}, std::nullopt);
    e.type = "probe";
    e.properties.emplace(name, Property{});
    probe.insert(std::move(e));
    std::optional<Document> back = skelvane::parseQuelmaText(skelvane::serialize(probe, 4), nullptr);
    if (!back) return false;
    const Element* got = back->element(Path(std::vector<std::string>{"a"}, std::nullopt));
    return got && got->properties.size() == 1 && got->properties.contains(name);
}

// ---------------------------------------------------------------------------
// File helpers

std::optional<std::string> confine(const std::string& root, const std::string& path) {
    if (root.empty()) return path;
    // A zero byte would cut the path short in the system calls, so that the
    // file used differs from the one checked.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    std::error_code ec;
    const fs::path absRoot = fs::absolute(root, ec);
    if (ec) return std::nullopt;
    const fs::path r = fs::weakly_canonical(absRoot, ec);
    if (ec) return std::nullopt;
    fs::path rel(path);
    if (rel.has_root_directory()) rel = rel.relative_path();
    const fs::path c = fs::weakly_canonical(r / rel, ec);
    if (ec) return std::nullopt;
    const std::string& rs = r.native();
    const std::string& cs = c.native();
    if (cs == rs) return cs;
    // A root that ends in "/" (the file-system root) holds every path below it.
    if (cs.size() > rs.size() && cs.starts_with(rs) && (rs.back() == '/' || cs[rs.size()] == '/')) return cs;
    return std::nullopt;
}

std::optional<std::string> readFile(const std::string& path) { return skelvane::readFile(path); }

std::string lowerExt(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find_first_of("/\\", dot) != std::string_view::npos) return {};
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool endsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

// ---------------------------------------------------------------------------
// Tools

namespace {

// The arguments element of one call.
struct Args {
    const Reader& reader;
    const Path& at;

    std::optional<std::string> str(const std::string& key) const { return reader.str(at, key); }
    std::optional<Path> path(const std::string& key) const {
        std::optional<std::string> s = str(key);
        if (!s) return std::nullopt;
        return Path::parse(*s);
    }
};

ToolResult fail(std::string text) { return ToolResult{false, std::move(text)}; }
ToolResult success(std::string text) { return ToolResult{true, std::move(text)}; }

ToolResult escapes(const std::string& path) { return fail(path + ": path escapes the document root"); }

ToolResult describe(Session& s) {
    const Document::Rep& rep = s.doc.r();
    std::string out = "document: ";
    out.append(s.path.empty() ? "(unsaved)" : s.path);
    out.push_back('\n');
    if (rep.elements.empty()) {
        out.append("(empty)\n");
        return success(std::move(out));
    }
    for (const Element& e : rep.elements) {
        out.append("  ");
        out.append(e.path.str());
        out.append("  [");
        out.append(e.type);
        out.append("]  ");
        out.append(std::to_string(e.properties.size()));
        out.append(" props\n");
    }
    return success(std::move(out));
}

ToolResult getElement(Session& s, const Args& a) {
    std::optional<Path> path = a.path("path");
    if (!path) return fail("missing or invalid 'path'");
    const std::string p = path->str();
    const Element* e = std::as_const(s.doc).element(*path);
    if (!e) return fail("no element at " + p);
    std::string out = "path: " + p + "\ntype: " + e->type + "\nproperties:\n";
    for (const auto& [name, prop] : e->properties) {
        out.append("  ");
        out.append(name);
        out.append(" : ");
        out.append(valueText(prop.value));
        out.push_back('\n');
    }
    out.append("metadata:\n");
    for (const auto& [key, value] : e->metadata) {
        out.append("  ");
        out.append(key);
        out.append(" = ");
        out.append(value);
        out.push_back('\n');
    }
    out.append("children:\n");
    for (const Path& child : childrenOf(s.doc, *path)) {
        out.append("  ");
        out.append(child.str());
        out.push_back('\n');
    }
    return success(std::move(out));
}

ToolResult defineElement(Session& s, const Args& a) {
    std::optional<Path> path = a.path("path");
    if (!path) return fail("missing or invalid 'path'");
    std::optional<std::string> type = a.str("type");
    if (!type) return fail("missing 'type'");
    const std::string p = path->str();
    // Neither the root nor a slot path can hold an element that a file keeps.
    if (path->isRoot()) return fail("cannot define the root /; give an element path such as /world");
    if (path->property) return fail("cannot define " + p + ": an element path has no property part");
    if (s.doc.has(*path)) return fail("an element already exists at " + p);
    if (!parentExists(s.doc, *path)) return fail("parent element of " + p + " does not exist; create it first");
    Element e;
    e.path = *path;
    e.type = *type;
    s.doc.insert(std::move(e));
    return success("defined " + p + " [" + *type + "]");
}

ToolResult removeElement(Session& s, const Args& a) {
    std::optional<Path> path = a.path("path");
    if (!path) return fail("missing or invalid 'path'");
    if (!s.doc.has(*path)) return fail("no element at " + path->str());
    // One removal takes the whole subtree; the count is what it took.
    const size_t before = s.doc.r().elements.size();
    s.doc.remove(*path);
    const size_t removed = before - s.doc.r().elements.size();
    return success("removed " + std::to_string(removed) + " element(s) under " + path->str());
}

ToolResult renameElement(Session& s, const Args& a) {
    std::optional<Path> from = a.path("from");
    std::optional<Path> to = a.path("to");
    if (!from || !to) return fail("missing or invalid 'from'/'to'");
    if (!s.doc.has(*from)) return fail("no element at " + from->str());
    if (s.doc.has(*to)) return fail("an element already exists at " + to->str());
    if (!parentExists(s.doc, *to)) return fail("parent element of " + to->str() + " does not exist; create it first");
    const Path source = from->elementPath();
    const Path moved = s.doc.rename(*from, *to);
    if (moved == *from || moved == source) {
        if (source.isAncestorOf(to->parent().value_or(Path()))) {
            return fail("rename rejected (cannot move " + from->str() + " under its own descendant)");
        }
        return fail("rename rejected (paths under " + to->str() + " are held by other elements)");
    }
    return success("renamed to " + moved.str());
}

ToolResult setProperty(Session& s, const Args& a) {
    std::optional<Path> path = a.path("path");
    if (!path) return fail("missing or invalid 'path'");
    std::optional<std::string> name = a.str("name");
    if (!name) return fail("missing 'name'");
    const std::string p = path->str();
    if (!std::as_const(s.doc).element(*path)) return fail("no element at " + p);
    std::optional<std::string> dtype = a.str("dtype");
    if (!propertyNameStorable(*name)) {
        return fail("property name \"" + *name + "\" cannot be saved: the .quelma text format would not read it back");
    }

    Value value;
    std::string report = "set " + p + "." + *name;
    if (const Value* scalar = a.reader.prop(a.at, "value")) {
        value = dtype ? coerce(*scalar, *dtype) : *scalar;
    } else {
        std::vector<double> numbers;
        const Path list = a.at.child("value");
        for (std::uint64_t i = 0;; ++i) {
            const Value* item = a.reader.prop(list, std::to_string(i));
            if (!item) break;
            numbers.push_back(static_cast<double>(item->asFloat()));
        }
        if (numbers.empty()) return fail("missing 'value' (a JSON scalar or a numeric array)");
        const std::string type = dtype.value_or(std::string());
        const size_t need = type == "float2" ? 2 : type == "float3" ? 3 : 0;
        if (numbers.size() < need) {
            return fail("dtype " + type + " needs " + std::to_string(need) + " numbers, got " +
                        std::to_string(numbers.size()));
        }
        value = buildArrayValue(numbers, type);
        report += " (" + std::to_string(numbers.size()) + " values)";
    }
    Element* e = s.doc.element(*path);
    e->properties.insert_or_assign(*name, Property{std::move(value), std::nullopt, std::string()});
    return success(std::move(report));
}

ToolResult removeProperty(Session& s, const Args& a) {
    std::optional<Path> path = a.path("path");
    std::optional<std::string> name = a.str("name");
    if (!path || !name) return fail("missing 'path'/'name'");
    if (!std::as_const(s.doc).element(*path)) return fail("no element at " + path->str());
    s.doc.element(*path)->properties.erase(*name);
    return success("removed property " + *name);
}

ToolResult setMetadata(Session& s, const Args& a) {
    std::optional<Path> path = a.path("path");
    std::optional<std::string> key = a.str("key");
    std::optional<std::string> value = a.str("value");
    if (!path || !key || !value) return fail("missing 'path'/'key'/'value'");
    if (!std::as_const(s.doc).element(*path)) return fail("no element at " + path->str());
    s.doc.element(*path)->metadata.insert_or_assign(*key, std::move(*value));
    return success("set metadata " + *key);
}

ToolResult connectSlots(Session& s, const Args& a) {
    std::optional<Path> source = a.path("source");
    std::optional<Path> target = a.path("target");
    if (!source || !target) return fail("missing or invalid 'source'/'target'");
    const Path sourceElement = source->elementPath();
    if (!s.doc.has(sourceElement)) return fail("no element at " + sourceElement.str() + " (source)");
    const Path targetElement = target->elementPath();
    if (!s.doc.has(targetElement)) return fail("no element at " + targetElement.str() + " (target)");
    const std::string text = source->str() + " -> " + target->str();
    if (!source->property || !target->property) {
        return fail("cannot connect " + text + ": both ends must be slots (/element.property)");
    }
    s.doc.connect(*source, *target);
    return success("connected " + text);
}

ToolResult disconnectSlot(Session& s, const Args& a) {
    std::optional<Path> target = a.path("target");
    if (!target) return fail("missing or invalid 'target'");
    const std::string t = target->str();
    std::optional<Path> source = s.doc.findIncoming(*target);
    if (!source) return fail("no connection into " + t);
    if (!s.doc.r().incoming.contains(*target)) {
        return fail("no connection into " + t + " (it is fed by a glob link from " + source->str() +
                    ", which disconnect does not remove)");
    }
    s.doc.disconnect(*target);
    return success("disconnected " + t);
}

ToolResult save(Session& s, const Args& a) {
    std::optional<std::string> arg = a.str("path");
    if (arg ? arg->empty() : s.path.empty()) return fail("no path: pass 'path' or load a file first");
    std::string target;
    if (arg) {
        std::optional<std::string> c = confine(s.root, *arg);
        if (!c) return escapes(*arg);
        target = std::move(*c);
    } else {
        // The document's own file was resolved when it was set; resolving it
        // again would move it under the root a second time.
        target = s.path;
    }

    std::string bytes;
    if (endsWith(target, ".quelm")) {
        std::string why;
        if (!skelvane::crateWritable(s.doc, &why)) {
            return fail("cannot save " + target + " as a binary crate: " + why);
        }
        bytes = skelvane::serializeBinary(s.doc, true);
    } else {
        bytes = skelvane::serialize(s.doc, 4);
        ParseError error;
        if (!skelvane::deserialize(bytes, &error)) {
            return fail("cannot save " + target + ": its text form would not load back (" + error.message + ")");
        }
    }
    if (!skelvane::writeFileDurably(target, bytes)) return fail("cannot write " + target);
    if (arg) s.path = target;
    return success("saved " + std::to_string(bytes.size()) + " bytes to " + target);
}

ToolResult load(Session& s, const Args& a) {
    std::optional<std::string> arg = a.str("path");
    if (!arg) return fail("missing 'path'");
    std::optional<std::string> target = confine(s.root, *arg);
    if (!target) return escapes(*arg);
    std::optional<std::string> bytes = readFile(*target);
    if (!bytes) return fail("cannot read " + *target);
    ParseError error;
    std::optional<Document> doc = skelvane::deserialize(*bytes, &error);
    if (!doc) return fail(*target + ": " + (error.message.empty() ? "not a skelvane document" : error.message));
    s.doc = std::move(*doc);
    s.path = std::move(*target);
    return success("loaded " + s.path + " (" + std::to_string(s.doc.r().elements.size()) + " elements)");
}

ToolResult search(Session& s, const Args& a) {
    const std::string dir = a.str("dir").value_or(".");
    const std::string query = a.str("query").value_or(std::string());
    std::optional<std::string> confined = confine(s.root, dir);
    if (!confined) return escapes(dir);
    std::error_code ec;
    if (!fs::is_directory(*confined, ec)) return fail(*confined + ": not a directory");

    constexpr size_t kCap = 500;
    size_t count = 0;
    std::string lines;
    fs::recursive_directory_iterator it(*confined, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    while (!ec && it != end) {
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        if (entry.is_regular_file(typeError)) {
            const std::string ext = lowerExt(entry.path().filename().native());
            if (ext == "quelma" || ext == "quelm") {
                const std::string& full = entry.path().native();
                if (query.empty() || full.find(query) != std::string::npos) {
                    lines.append("  ");
                    lines.append(full);
                    lines.push_back('\n');
                    if (++count == kCap) {
                        lines.append("  \u2026(capped at 500)\n");
                        break;
                    }
                }
            }
        }
        it.increment(ec);
    }
    std::string out = std::to_string(count) + " skelvane file(s) under " + *confined;
    if (!query.empty()) out += " matching \"" + query + "\"";
    out += ":\n";
    out += lines;
    return success(std::move(out));
}

ToolResult unavailable(const std::string& name) { return fail(name + ": not available in this build"); }

}  // namespace

ToolResult callTool(Session& session, const std::string& name, const Reader& reader, const Path& args) {
    const Args a{reader, args};
    if (name == "describe") return describe(session);
    if (name == "get_element") return getElement(session, a);
    if (name == "define_element") return defineElement(session, a);
    if (name == "remove_element") return removeElement(session, a);
    if (name == "rename_element") return renameElement(session, a);
    if (name == "set_property") return setProperty(session, a);
    if (name == "remove_property") return removeProperty(session, a);
    if (name == "set_metadata") return setMetadata(session, a);
    if (name == "connect") return connectSlots(session, a);
    if (name == "disconnect") return disconnectSlot(session, a);
    if (name == "save") return save(session, a);
    if (name == "load") return load(session, a);
    if (name == "search") return search(session, a);
    if (name == "compose" || name == "import" || name == "export" || name == "commit") return unavailable(name);
    return fail("unknown tool: " + name);
}

}  // namespace qserver
