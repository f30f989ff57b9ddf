// Predicate handles: property comparisons and presence tests, type, path,
// name and metadata tests, and their combinations.

#include "core/capi/CQuery.h"

using namespace skelvane;
using namespace skelvane::capi;

namespace {

// The comparison of code `op` (0 eq, 1 ne, 2 lt, 3 le, 4 gt, 5 ge) of the
// property with `v`; null for any other code.
skelvane_pred* comparison(const char* field, int op, Value&& v) {
    // Each valid case moves v into exactly one predicate. For an unknown op, v goes unused and the
    // caller gets null.
    const FieldRef f{field};
    switch (op) {
        case 0: return newPred(f.eq(std::move(v)));
        case 1: return newPred(f.ne(std::move(v)));
        case 2: return newPred(f.lt(std::move(v)));
        case 3: return newPred(f.le(std::move(v)));
        case 4: return newPred(f.gt(std::move(v)));
        case 5: return newPred(f.ge(std::move(v)));
        default: return nullptr;
    }
}

// A predicate of one required text argument, made by `make`.
template <class Make>
skelvane_pred* ofText(const char* text, Make&& make) noexcept {
    if (!text) return nullptr;
    // The C text is copied into a std::string before make runs. A failure inside make or newPred
    // gives null.
    return guarded<skelvane_pred*>(nullptr, [&] { return newPred(make(std::string(text))); });
}

}  // namespace

extern "C" {

// Codes 6 and 7 exist only for text: 6 is contains and 7 is startsWith. Codes 0 to 5 compare
// against a str value, and any other code gives null. For example, op 3 with text "b" tests that
// the field is less than or equal to "b".
skelvane_pred* skelvane_pred_field_str(const char* field, int op, const char* text) {
    if (!field || !text) return nullptr;
    return guarded<skelvane_pred*>(nullptr, [&]() -> skelvane_pred* {
        if (op == 6) return newPred(FieldRef{field}.contains(text));
        if (op == 7) return newPred(FieldRef{field}.startsWith(text));
        return comparison(field, op, strValue(text));
    });
}

// Only codes 0 to 5 apply here, with the double wrapped as a Value. Codes 6, 7 and any others give
// null.
skelvane_pred* skelvane_pred_field_num(const char* field, int op, double value) {
    if (!field) return nullptr;
    return guarded<skelvane_pred*>(nullptr, [&] { return comparison(field, op, Value(value)); });
}

// This takes the same codes as the double form, but the comparison value is built from the
// int64_t.
skelvane_pred* skelvane_pred_field_int(const char* field, int op, int64_t value) {
    if (!field) return nullptr;
    return guarded<skelvane_pred*>(nullptr, [&] { return comparison(field, op, Value(value)); });
}

// Mode 0 tests that the property exists, 1 that it is null and 2 that it is not null. Any other
// mode gives null.
skelvane_pred* skelvane_pred_field_presence(const char* field, int mode) {
    if (!field) return nullptr;
    return guarded<skelvane_pred*>(nullptr, [&]() -> skelvane_pred* {
        const FieldRef f{field};
        switch (mode) {
            case 0: return newPred(f.exists());
            case 1: return newPred(f.isNull());
            case 2: return newPred(f.notNull());
            default: return nullptr;
        }
    });
}

// This wrapper and the three after it pass a null text through as a null handle, via ofText.
skelvane_pred* skelvane_pred_by_type(const char* type) {
    return ofText(type, [](std::string t) { return byType(std::move(t)); });
}

skelvane_pred* skelvane_pred_under(const char* path) {
    return ofText(path, [](std::string p) { return under(p); });
}

skelvane_pred* skelvane_pred_name_is(const char* name) {
    return ofText(name, [](std::string n) { return nameIs(std::move(n)); });
}

skelvane_pred* skelvane_pred_has_meta(const char* key) {
    return ofText(key, [](std::string k) { return hasMeta(std::move(k)); });
}

// Both the metadata key and the compared value are required. Either one being null gives null.
skelvane_pred* skelvane_pred_meta_eq(const char* key, const char* value) {
    if (!key || !value) return nullptr;
    return guarded<skelvane_pred*>(nullptr, [&] { return newPred(MetaRef{key}.eq(value)); });
}

// Neither operand is consumed. a and b remain the caller's handles and still need their own
// skelvane_pred_free.
skelvane_pred* skelvane_pred_and(const skelvane_pred* a, const skelvane_pred* b) {
    if (!a || !b) return nullptr;
    return guarded<skelvane_pred*>(nullptr, [&] { return newPred(a->pred && b->pred); });
}

skelvane_pred* skelvane_pred_or(const skelvane_pred* a, const skelvane_pred* b) {
    if (!a || !b) return nullptr;
    return guarded<skelvane_pred*>(nullptr, [&] { return newPred(a->pred || b->pred); });
}

// The negation is a new handle, and a still belongs to the caller.
skelvane_pred* skelvane_pred_not(const skelvane_pred* a) {
    if (!a) return nullptr;
    return guarded<skelvane_pred*>(nullptr, [&] { return newPred(!a->pred); });
}

// Deleting null does nothing, so freeing a null handle is allowed.
void skelvane_pred_free(skelvane_pred* pred) { delete pred; }

}  // extern "C"
