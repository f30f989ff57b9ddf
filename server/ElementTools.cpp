/*
 * Implements the tools that read and edit the session's open document, plus the helpers they
 * share. Each tool reads its arguments from Args and checks them against the document: the path is
 * given, an element exists or is absent, the parent is present. Only after those checks does it
 * change s.doc. Every tool returns success or fail with a one-line or multi-line text report. Read
 * tools walk the document representation in document order. propertyNameStorable decides whether a
 * name survives a save by writing a probe document in the text format and parsing it back.
 */
#include "server/ElementTools.h"

#include <cctype>
#include <cstdint>
#include <utility>

#include "core/formats/SerializeTextWrite.h"
#include "core/formats/TextParser.h"
#include "server/ValueConvert.h"

namespace qserver {

using skelvane::Element;
using skelvane::Property;

// Lists one line per element in document order, for example "  /world/sphere  [Sphere]  2 props".
// An empty session path shows as "(unsaved)", and a document with no elements gets "(empty)"
// instead of lines.
ToolResult describe(Session& s, const Args&) {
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

// The properties, metadata and children headings are always written, even when a section has no
// entries. Property values are shown through valueText, and children come from the parent index
// through childrenOf.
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

// The checks run in a fixed order, so elements must be created top-down. Defining /world/sphere
// before /world fails on the parent check, and defining an existing path fails on the duplicate
// check. The new element starts with no properties or metadata.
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
    // rename returns the path it ended at. Getting back `from` or its element part means the
    // document refused the move. The reason is then chosen here: for /a to /a/b/c, the target's
    // parent /a/b lies under /a, which gives the descendant message; any other refusal is reported
    // as occupied paths.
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
    // The name is checked before any value is built, so a name the text format cannot read back
    // never enters the document.
    if (!propertyNameStorable(*name)) {
        return fail("property name \"" + *name + "\" cannot be saved: the .quelma text format would not read it back");
    }

    Value value;
    std::string report = "set " + p + "." + *name;
    // A scalar value is used as given, or coerced when dtype is set. Otherwise the value must be a
    // non-empty numeric array. float2 needs at least 2 numbers and float3 at least 3, while other
    // dtypes accept any count: dtype float3 with [1,2] fails with "needs 3 numbers, got 2".
    if (const Value* scalar = a.reader.prop(a.at, "value")) {
        value = dtype ? coerce(*scalar, *dtype) : *scalar;
    } else {
        std::vector<double> storage;
        // The returned reference may point into `storage`, so `storage` must stay alive while
        // `numbers` is used.
        const std::vector<double>& numbers = a.reader.numbers(a.at.child("value"), storage);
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
    // insert_or_assign replaces the whole property, so the other two fields are reset to nullopt
    // and an empty string even when the name existed before.
    e->properties.insert_or_assign(*name, Property{std::move(value), std::nullopt, std::string()});
    return success(std::move(report));
}

// Erasing a name the element does not have still reports success.
ToolResult removeProperty(Session& s, const Args& a) {
    std::optional<Path> path = a.path("path");
    std::optional<std::string> name = a.str("name");
    if (!path || !name) return fail("missing 'path'/'name'");
    if (!std::as_const(s.doc).element(*path)) return fail("no element at " + path->str());
    s.doc.element(*path)->properties.erase(*name);
    return success("removed property " + *name);
}

// The value must be a JSON string, and an existing key is overwritten.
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
    // Element existence is checked on each end's element part before the slot shape. A missing
    // element is therefore reported ahead of "both ends must be slots".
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
    // findIncoming can also find a source that feeds the target through a glob link. Only a direct
    // connection recorded in the incoming index is removed; a glob-fed target is refused with its
    // source named.
    std::optional<Path> source = s.doc.findIncoming(*target);
    if (!source) return fail("no connection into " + t);
    if (!s.doc.r().incoming.contains(s.doc.r().connections, *target)) {
        return fail("no connection into " + t + " (it is fed by a glob link from " + source->str() +
                    ", which disconnect does not remove)");
    }
    s.doc.disconnect(*target);
    return success("disconnected " + t);
}

std::vector<Path> childrenOf(const Document& doc, const Path& path) {
    // The document's parent index holds exactly the elements whose parent's
    // element part is `path`, in document order.
    return doc.children(path);
}

// Returns true when there is no parent or the parent is the root (no segments, no property).
// /world therefore passes, while /world/sphere needs /world to exist.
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
    const std::optional<std::string> text = skelvane::serialize(probe, 4);
    if (!text) return false;
    std::optional<Document> back = skelvane::parseQuelmaText(*text, nullptr);
    if (!back) return false;
    const Element* got = back->element(Path(std::vector<std::string>{"a"}, std::nullopt));
    return got && got->properties.size() == 1 && got->properties.contains(name);
}

}  // namespace qserver
