// Schemas built rule by rule and checked against a document.

#include "core/capi/CData.h"
#include "core/capi/CResults.h"
#include "core/model/Schema.h"

// Holds the Schema behind the opaque C handle; skelvane_schema_free releases it.
struct skelvane_schema {
    skelvane::Schema schema;
};

using namespace skelvane;
using namespace skelvane::capi;

extern "C" {

skelvane_schema* skelvane_schema_new(void) { return new (std::nothrow) skelvane_schema; }

// The field joins the first rule whose elementType matches, or a new rule at the end. A property
// added twice is kept twice. dtype is narrowed to uint8_t before becoming a DType, so 257 becomes
// 1.
void skelvane_schema_add_field(skelvane_schema* schema, const char* elementType, const char* property, int dtype,
                               bool required, bool unique) {
    if (!schema || !elementType || !property) return;
    guarded(false, [&] {
        FieldRule field{property, static_cast<DType>(static_cast<uint8_t>(dtype)), required, unique};
        std::vector<TypeRule>& rules = schema->schema.rules;
        for (TypeRule& rule : rules)
            if (rule.elementType == elementType) {
                rule.fields.push_back(std::move(field));
                return true;
            }
        rules.push_back(TypeRule{elementType, {std::move(field)}});
        return true;
    });
}

// Returns null for a null schema or document. Otherwise each violation becomes one finding, with
// Violation::message as its detail.
skelvane_findings* skelvane_schema_validate(const skelvane_schema* schema, const skelvane_document* doc) {
    if (!schema || !doc) return nullptr;
    return guarded<skelvane_findings*>(nullptr, [&] {
        return makeFindings(validate(doc->doc, schema->schema), &Violation::message);
    });
}

void skelvane_schema_free(skelvane_schema* schema) { delete schema; }

}  // extern "C"
