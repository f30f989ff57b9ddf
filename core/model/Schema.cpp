#include "core/model/Schema.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/model/Document.h"
#include "core/model/TimeSamples.h"

namespace skelvane {

namespace {

std::string_view shortName(DType t) noexcept {
    switch (static_cast<uint8_t>(t)) {
        case 0: return "bool";
        case 1: return "char";
        case 2: return "i8";
        case 3: return "i16";
        case 4: return "i32";
        case 5: return "i64";
        case 6: return "u8";
        case 7: return "u16";
        case 8: return "u32";
        case 9: return "u64";
        case 10: return "f32";
        case 11: return "f64";
        case 12: return "str";
        case 13: return "f16";
        default: return "?";
    }
}

// Scalar key -> the first element, in document order, whose value had it.
using Owners = std::unordered_map<std::string, const Element*>;

// The rule in force for one element type, with the uniqueness state of each
// field: fields that name the same property share one owner table, because
// keys are held per element type and property name.
struct ActiveRule {
    const TypeRule* rule = nullptr;
    std::unordered_map<std::string_view, Owners> ownersByProperty;
    std::vector<Owners*> owners;  // per field; null unless the field is unique
};

std::string quoted(std::string_view head, const std::string& name, std::string_view tail) {
    std::string s;
    s.reserve(head.size() + name.size() + tail.size());
    s.append(head).append(name).append(tail);
    return s;
}

}  // namespace

std::vector<Violation> validate(const Document& doc, const Schema& schema) {
    std::vector<Violation> out;
    if (schema.rules.empty()) return out;

    // A later rule for a type name replaces the earlier one.
    std::unordered_map<std::string_view, ActiveRule> index;
    for (const TypeRule& rule : schema.rules) index[rule.elementType].rule = &rule;
    for (auto& [type, active] : index) {
        active.owners.reserve(active.rule->fields.size());
        for (const FieldRule& field : active.rule->fields)
            active.owners.push_back(field.unique ? &active.ownersByProperty[field.property] : nullptr);
    }

    for (const Element& element : doc.r().elements) {
        const auto found = index.find(element.type);
        if (found == index.end()) continue;
        ActiveRule& active = found->second;
        const std::vector<FieldRule>& fields = active.rule->fields;
        for (size_t i = 0; i < fields.size(); ++i) {
            const FieldRule& field = fields[i];
            const auto prop = element.properties.find(field.property);
            if (prop == element.properties.end()) {
                if (field.required)
                    out.push_back({element.path.elementPath(),
                                   quoted("missing required property '", field.property, "'")});
                continue;
            }

            // A keyframed property is checked by its value at time 0.
            std::optional<Value> resolved;
            const Value* value = &prop->second.value;
            if (prop->second.samples && !prop->second.samples->empty()) {
                resolved = prop->second.samples->resolve(0.0);
                value = &*resolved;
            }

            if (value->dtype != field.dtype) {
                std::string msg = quoted("property '", field.property, "' is ");
                msg.append(shortName(value->dtype)).append(", expected ").append(shortName(field.dtype));
                out.push_back({element.path.elementPath(), std::move(msg)});
                continue;
            }

            Owners* owners = active.owners[i];
            if (!owners) continue;
            std::optional<std::string> key = scalarKey(*value);
            if (!key) continue;
            const auto [slot, inserted] = owners->try_emplace(std::move(*key), &element);
            // A rule that lists a property twice meets the element's own entry
            // on the second check; that is no duplicate.
            if (inserted || slot->second == &element) continue;
            std::string msg = quoted("duplicate value for unique property '", field.property, "' (also at ");
            msg.append(slot->second->path.elementPath().str()).append(")");
            out.push_back({element.path.elementPath(), std::move(msg)});
        }
    }
    return out;
}

}  // namespace skelvane
