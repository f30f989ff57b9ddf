/* The result lists, evaluation, asset store, package, merge, history and
 * schema functions driven from a C99 program: every function with working
 * arguments, with NULL handles and with its failure values. Exits 0 when
 * every check holds. */

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "skelvane/skelvane.h"
#include "tests/support/CChecks.h"


/* A document with one element of type "node" at each path. */
static skelvane_document* doc_with(const char* const* paths, size_t count) {
    size_t i;
    skelvane_document* doc = skelvane_document_new();
    /* The element type "node" given here is the type that the rules in schemas() name, so changing
       it changes which elements those rules reach. */
    for (i = 0; i < count; ++i) skelvane_document_add_element(doc, paths[i], "node", NULL, 0);
    return doc;
}

/* Every item function of every list type answers a NULL list with its
 * failure value, and every _free function accepts NULL. */
static void null_lists(void) {
    /* Index 0 is used throughout, so these checks show that a NULL list gives its failure value
       even for an index that would be valid in a real list: NULL for text, 0 for counts, sizes,
       ids and indices, and 0.0 for aggregate values. */
    CHECK(skelvane_paths_count(NULL) == 0);
    CHECK(skelvane_paths_at(NULL, 0) == NULL);
    CHECK(skelvane_pairs_count(NULL) == 0);
    CHECK(skelvane_pairs_left(NULL, 0) == NULL);
    CHECK(skelvane_pairs_right(NULL, 0) == NULL);
    CHECK(skelvane_groups_count(NULL) == 0);
    CHECK(skelvane_groups_key(NULL, 0) == NULL);
    CHECK(skelvane_groups_size(NULL, 0) == 0);
    CHECK(skelvane_groups_member(NULL, 0, 0) == NULL);
    CHECK(skelvane_agg_count(NULL) == 0);
    CHECK(skelvane_agg_key(NULL, 0) == NULL);
    CHECK(skelvane_agg_value(NULL, 0) == 0.0);
    CHECK(skelvane_indices_count(NULL) == 0);
    CHECK(skelvane_indices_at(NULL, 0) == 0);
    CHECK(skelvane_findings_count(NULL) == 0);
    CHECK(skelvane_findings_path(NULL, 0) == NULL);
    CHECK(skelvane_findings_detail(NULL, 0) == NULL);
    CHECK(skelvane_moves_count(NULL) == 0);
    CHECK(skelvane_moves_id(NULL, 0) == 0);
    CHECK(skelvane_moves_from(NULL, 0) == NULL);
    CHECK(skelvane_moves_to(NULL, 0) == NULL);
    CHECK(skelvane_doclist_count(NULL) == 0);
    CHECK(skelvane_doclist_take(NULL, 0) == NULL);

    /* None of these calls return anything, so the only thing checked is that the program keeps
       running past each one. */
    skelvane_paths_free(NULL);
    skelvane_pairs_free(NULL);
    skelvane_groups_free(NULL);
    skelvane_agg_free(NULL);
    skelvane_indices_free(NULL);
    skelvane_findings_free(NULL);
    skelvane_moves_free(NULL);
    skelvane_doclist_free(NULL);
}

static void indices(void) {
    /* The values are an ordinary number, zero and the largest uint64_t. Index 1 is never read,
       because a stored 0 there would look the same as the 0 that a failed read returns. */
    static const uint64_t values[] = {7, 0, UINT64_MAX};
    skelvane_indices* list = skelvane_indices_new(values, 3);
    CHECK(list != NULL);
    CHECK(skelvane_indices_count(list) == 3);
    CHECK(skelvane_indices_at(list, 0) == 7);
    CHECK(skelvane_indices_at(list, 2) == UINT64_MAX);
    /* Index 3 equals the count, one past the end, so it gives 0, the failure value. */
    CHECK(skelvane_indices_at(list, 3) == 0);
    skelvane_indices_free(list);

    /* NULL values give an empty list whatever the count. */
    list = skelvane_indices_new(NULL, 5);
    CHECK(list != NULL && skelvane_indices_count(list) == 0);
    skelvane_indices_free(list);
    /* A real array with a count of 0 still gives a non-NULL handle, just as NULL values did above.
       The result must be freed like any other list. */
    list = skelvane_indices_new(values, 0);
    CHECK(list != NULL && skelvane_indices_count(list) == 0);
    skelvane_indices_free(list);

    /* A count whose byte size cannot be allocated fails softly. */
    CHECK(skelvane_indices_new(values, (size_t)-1 / 4) == NULL);
}

/* ---- evaluation ------------------------------------------------------ */

static void evaluation(void) {
    /* /src holds the typed properties, and /dst only gets an input fed by /src.x. /arr holds a
       float array, which evaluate cannot turn into numbers. */
    static const char* const paths[] = {"/src", "/dst", "/arr"};
    static const float v3[3] = {1.5f, -2.0f, 4.0f};
    static const float items[4] = {1, 2, 3, 4};
    skelvane_document* doc = doc_with(paths, 3);
    skelvane_node_registry* registry = skelvane_node_registry_new();
    skelvane_evaluator* evaluator;
    float spectrum[32];
    double out[40];
    /* count starts at 99, and so do the resets before each failing call, so a call that leaves
       count unchanged cannot pass a check that expects 0. */
    size_t count = 99;
    /* f starts at -1.0 so that the failing output_float calls can be seen to leave it unchanged. */
    float f = -1.0f;

    /* count is borrowed as the loop index and ends at 32. Each spectrum entry equals its index, so
       out[5] == 5.0 and out[31] == 31.0 below check the position of a value as well as the value. */
    for (count = 0; count < 32; ++count) spectrum[count] = (float)count;
    CHECK(skelvane_element_set_float3(doc, "/src", "v", v3));
    CHECK(skelvane_element_set_float(doc, "/src", "x", 6.5f));
    CHECK(skelvane_element_set_int(doc, "/src", "n", -3));
    CHECK(skelvane_element_set_bool(doc, "/src", "b", true));
    CHECK(skelvane_element_set_float_array(doc, "/arr", "items", items, 4));
    CHECK(skelvane_document_connect(doc, "/src.x", "/dst.in"));

    /* A float3 with room for two numbers: two written, count 3, kind 4. */
    out[2] = 77.0;
    /* The return codes seen in this function are 0 for float, 1 for int, 2 for bool, 4 for float3,
       5 for matrix, 6 for spectrum and 255 for failure. */
    CHECK(skelvane_evaluate(doc, "/src.v", out, 2, &count, 0.0) == 4);
    CHECK(count == 3 && out[0] == 1.5 && out[1] == -2.0 && out[2] == 77.0);
    count = 99;
    /* With a NULL output buffer the call still reports the kind and the full count, so a caller
       can ask for the size before it allocates. */
    CHECK(skelvane_evaluate(doc, "/src.v", NULL, 8, &count, 0.0) == 4 && count == 3);
    /* A NULL count pointer is accepted. With room for 8, all three numbers are written, so out[2]
       now holds 4.0 where the call with room for two left 77.0. */
    CHECK(skelvane_evaluate(doc, "/src.v", out, 8, NULL, 0.0) == 4 && out[2] == 4.0);
    /* The int -3 comes back as the double -3.0, and the bool true comes back as 1.0 in the bool
       check that follows. */
    CHECK(skelvane_evaluate(doc, "/src.n", out, 8, &count, 0.0) == 1 && count == 1 && out[0] == -3.0);
    CHECK(skelvane_evaluate(doc, "/src.b", out, 8, &count, 0.0) == 2 && count == 1 && out[0] == 1.0);
    /* An input fed by a connection yields the source property. */
    CHECK(skelvane_evaluate(doc, "/dst.in", out, 8, &count, 0.0) == 0 && count == 1 && out[0] == 6.5);
    /* Nothing there: float 0. */
    out[0] = 5.0;
    /* out[0] was set to 5.0 first, so this check proves that the 0.0 was written and not left
       over. */
    CHECK(skelvane_evaluate(doc, "/none.x", out, 8, &count, 0.0) == 0 && count == 1 && out[0] == 0.0);
    /* A matrix gives six numbers, a spectrum thirty-two. */
    CHECK(skelvane_element_set_matrix(doc, "/src", "m", spectrum));
    /* The matrix setter is fed from the same spectrum array. A count of 6 with out[5] == 5.0 shows
       that the matrix gives back the first six entries in order. */
    CHECK(skelvane_evaluate(doc, "/src.m", out, 40, &count, 0.0) == 5 && count == 6 && out[5] == 5.0);
    CHECK(skelvane_element_set_spectrum(doc, "/src", "s", spectrum));
    CHECK(skelvane_evaluate(doc, "/src.s", out, 40, &count, 0.0) == 6 && count == 32 && out[31] == 31.0);
    /* Keyframes are read at the time. */
    CHECK(skelvane_element_set_float_sample(doc, "/src", "k", 0.0, 1.0f, 1));
    CHECK(skelvane_element_set_float_sample(doc, "/src", "k", 10.0, 3.0f, 1));
    /* A room of 1 is enough here, because a float gives one number. */
    CHECK(skelvane_evaluate(doc, "/src.k", out, 1, &count, 5.0) == 0 && out[0] == 2.0);
    /* A float array is no kind with numbers; failures leave count 0. */
    count = 99;
    CHECK(skelvane_evaluate(doc, "/arr.items", out, 8, &count, 0.0) == 255 && count == 0);
    count = 99;
    /* This path fails because it has no leading slash, unlike the missing but well-formed
       "/none.x" above, which gives float 0. */
    CHECK(skelvane_evaluate(doc, "not a path", out, 8, &count, 0.0) == 255 && count == 0);
    count = 99;
    CHECK(skelvane_evaluate(NULL, "/src.v", out, 8, &count, 0.0) == 255 && count == 0);
    count = 99;
    CHECK(skelvane_evaluate(doc, NULL, out, 8, &count, 0.0) == 255 && count == 0);

    CHECK(registry != NULL);
    /* Either NULL argument makes the constructor return NULL instead of an evaluator. */
    CHECK(skelvane_evaluator_new(NULL, registry, 0.0) == NULL);
    CHECK(skelvane_evaluator_new(doc, NULL, 0.0) == NULL);
    evaluator = skelvane_evaluator_new(doc, registry, 0.0);
    CHECK(evaluator != NULL);
    CHECK(skelvane_evaluator_output_float(evaluator, "/src.x", &f) && f == 6.5f);
    /* A float3 read through output_float gives its first component, 1.5. */
    CHECK(skelvane_evaluator_output_float(evaluator, "/src.v", &f) && f == 1.5f);
    /* A missing element is no failure: 0. */
    f = -1.0f;
    CHECK(skelvane_evaluator_output_float(evaluator, "/missing.x", &f) && f == 0.0f);
    f = -1.0f;
    /* A malformed path returns false and leaves f untouched, unlike a well-formed path to a
       missing element, which returns true with 0. */
    CHECK(!skelvane_evaluator_output_float(evaluator, "bad path", &f) && f == -1.0f);
    CHECK(!skelvane_evaluator_output_float(evaluator, NULL, &f));
    CHECK(!skelvane_evaluator_output_float(evaluator, "/src.x", NULL));
    CHECK(!skelvane_evaluator_output_float(NULL, "/src.x", &f) && f == -1.0f);
    /* Each handle is freed here, and each _free is also called with NULL to show that it accepts
       it. */
    skelvane_evaluator_free(evaluator);
    skelvane_evaluator_free(NULL);
    skelvane_node_registry_free(registry);
    skelvane_node_registry_free(NULL);
    skelvane_document_free(doc);
}

/* ---- asset stores ---------------------------------------------------- */

static void asset_stores(void) {
    skelvane_asset_store* store = skelvane_asset_store_new();
    /* len and type start with values no call would produce, so the failed gets below can be seen
       to leave both outputs untouched. */
    size_t len = 99;
    const char* type = "untouched";
    const char* first;
    const char* key;

    CHECK(store != NULL);
    CHECK(skelvane_asset_store_count(store) == 0);
    /* The length 7 covers no terminator, yet the get below finds '\0' at first[7], so the returned
       bytes carry one extra terminating byte. */
    CHECK(skelvane_asset_store_set(store, "/b/img.data", "PNGDATA", 7, "image/png"));
    /* NULL data with length 0 is accepted as an empty asset, and its NULL type reads back as ""
       below. NULL data with a nonzero length is refused on the next line. */
    CHECK(skelvane_asset_store_set(store, "/a", NULL, 0, NULL));
    CHECK(!skelvane_asset_store_set(store, "/c", NULL, 3, "x"));
    /* "bad" has no leading slash, so it is refused. The count of 2 below counts only the two
       accepted sets. */
    CHECK(!skelvane_asset_store_set(store, "bad", "x", 1, "x"));
    CHECK(!skelvane_asset_store_set(store, NULL, "x", 1, "x"));
    CHECK(!skelvane_asset_store_set(NULL, "/c", "x", 1, "x"));
    CHECK(skelvane_asset_store_count(store) == 2);

    /* Set with a property part, found at the bare element path. */
    first = skelvane_asset_store_get(store, "/b/img", &len, &type);
    CHECK(first != NULL && len == 7 && memcmp(first, "PNGDATA", 7) == 0 && first[7] == '\0');
    CHECK(same(type, "image/png"));
    /* The bytes stay as they were until the next get, whatever happens to
     * the store meanwhile. */
    CHECK(skelvane_asset_store_set(store, "/b/img", "other", 5, "text/plain"));
    /* erase returns true for a key that exists. The set and erase here both act between two gets,
       which is what the comment above relies on. */
    CHECK(skelvane_asset_store_erase(store, "/b/img"));
    CHECK(memcmp(first, "PNGDATA", 7) == 0 && same(type, "image/png"));
    /* This restores the asset, so that the key and reparent checks below see "/b/img" again. */
    CHECK(skelvane_asset_store_set(store, "/b/img", "PNGDATA", 7, "image/png"));

    /* An empty asset: non-NULL bytes of length 0, found through a path with
     * a property part. */
    first = skelvane_asset_store_get(store, "/a.any", &len, &type);
    CHECK(first != NULL && len == 0 && same(type, ""));
    /* NULL length and type pointers are accepted. This get also replaces the bytes held from the
       previous get, so first is not read after it. */
    CHECK(skelvane_asset_store_get(store, "/b/img", NULL, NULL) != NULL);

    len = 99;
    type = "untouched";
    /* A key that is not there, a malformed path and a NULL store all return NULL without writing
       len or type. */
    CHECK(skelvane_asset_store_get(store, "/nothing", &len, &type) == NULL && len == 99 && same(type, "untouched"));
    CHECK(skelvane_asset_store_get(store, "bad", &len, &type) == NULL && len == 99);
    CHECK(skelvane_asset_store_get(store, NULL, &len, &type) == NULL);
    CHECK(skelvane_asset_store_get(NULL, "/a", &len, &type) == NULL && len == 99);

    /* Keys in path order; each key text lives until the next key call. */
    key = skelvane_asset_store_key(store, 0);
    /* key is compared before the next key call, because under the rule above that call may replace
       its text. "/a" sorts before "/b/img", and index 2, equal to the count, gives NULL. */
    CHECK(same(key, "/a"));
    CHECK(same(skelvane_asset_store_key(store, 1), "/b/img"));
    CHECK(skelvane_asset_store_key(store, 2) == NULL);
    CHECK(skelvane_asset_store_key(NULL, 0) == NULL);

    /* erase returns false for a missing key, a malformed path, a NULL path or a NULL store. */
    CHECK(!skelvane_asset_store_erase(store, "/nothing"));
    CHECK(!skelvane_asset_store_erase(store, "bad"));
    CHECK(!skelvane_asset_store_erase(store, NULL));
    CHECK(!skelvane_asset_store_erase(NULL, "/a"));

    /* Reparent moves a subtree; remove_subtree erases one. */
    CHECK(skelvane_asset_store_set(store, "/b/img/thumb", "t", 1, "image/png"));
    /* After moving "/b" to "/z/b" the keys are /a, /z/b/img and /z/b/img/thumb. "/a" still sorts
       first, so the moved keys sit at indices 1 and 2. */
    skelvane_asset_store_reparent(store, "/b", "/z/b");
    CHECK(skelvane_asset_store_count(store) == 3);
    CHECK(same(skelvane_asset_store_key(store, 1), "/z/b/img"));
    CHECK(same(skelvane_asset_store_key(store, 2), "/z/b/img/thumb"));
    /* reparent returns nothing. A malformed target, a NULL target and a NULL store leave the keys
       as they were, as the check at key index 1 shows. */
    skelvane_asset_store_reparent(store, "/z", "bad");
    skelvane_asset_store_reparent(store, "/z", NULL);
    skelvane_asset_store_reparent(NULL, "/z", "/y");
    CHECK(same(skelvane_asset_store_key(store, 1), "/z/b/img"));
    /* Removing the subtree at /z/b/img takes both that key and its /thumb child, so the count goes
       from 3 to 1 and leaves only /a. */
    skelvane_asset_store_remove_subtree(store, "/z/b/img");
    CHECK(skelvane_asset_store_count(store) == 1);
    skelvane_asset_store_remove_subtree(store, "bad");
    skelvane_asset_store_remove_subtree(store, NULL);
    skelvane_asset_store_remove_subtree(NULL, "/");
    CHECK(skelvane_asset_store_count(store) == 1);
    /* The root path "/" removes every remaining asset, /a included. */
    skelvane_asset_store_remove_subtree(store, "/");
    CHECK(skelvane_asset_store_count(store) == 0);
    CHECK(skelvane_asset_store_count(NULL) == 0);

    skelvane_asset_store_free(store);
    skelvane_asset_store_free(NULL);
}

/* ---- packages --------------------------------------------------------- */

static void packages(void) {
    static const char* const paths[] = {"/scene/mesh"};
    skelvane_document* doc = doc_with(paths, 1);
    skelvane_asset_store* store = skelvane_asset_store_new();
    /* loaded starts as a non-NULL value that is not a real store, so the checks can tell whether
       load_package overwrote it. */
    skelvane_asset_store* loaded = (skelvane_asset_store*)1;
    skelvane_document* back;
    size_t len = 0, n = 0;
    const char* type = NULL;
    const void* bytes;
    void* package;
    int asText;

    CHECK(skelvane_element_set_float(doc, "/scene/mesh", "x", 3.0f));
    CHECK(skelvane_asset_store_set(store, "/scene/mesh", "\x01\x02\x03", 3, "application/octet-stream"));

    /* The loop runs twice: asText 0 saves a package holding a crate, and asText 1 saves one
       holding text. */
    for (asText = 0; asText < 2; ++asText) {
        float x = 0;
        package = skelvane_document_save_package(doc, store, asText != 0, &len);
        CHECK(package != NULL && len > 0);
        /* detect_encoding gives 3 for both packages, so it recognizes a package whatever form the
           document takes inside it. */
        CHECK(skelvane_detect_encoding(package, len) == 3);
        /* A successful load writes a new store into loaded. The caller owns that store and frees
           it below, along with the document. */
        back = skelvane_document_load_package(package, len, &loaded);
        CHECK(back != NULL && loaded != NULL);
        CHECK(skelvane_element_get_float(back, "/scene/mesh", "x", &x, 0.0) && x == 3.0f);
        bytes = skelvane_asset_store_get(loaded, "/scene/mesh", &n, &type);
        CHECK(bytes != NULL && n == 3 && memcmp(bytes, "\x01\x02\x03", 3) == 0);
        CHECK(same(type, "application/octet-stream"));
        skelvane_asset_store_free(loaded);
        skelvane_document_free(back);
        /* Without outAssets only the document comes back. */
        back = skelvane_document_load_package(package, len, NULL);
        CHECK(back != NULL && skelvane_document_has(back, "/scene/mesh"));
        skelvane_document_free(back);
        skelvane_free_buffer(package);
    }

    /* No store: a package without assets. */
    package = skelvane_document_save_package(doc, NULL, false, NULL);
    CHECK(package != NULL);
    skelvane_free_buffer(package);
    package = skelvane_document_save_package(doc, NULL, true, &len);
    /* A package saved with no store still loads with a store, an empty one and not NULL. */
    back = skelvane_document_load_package(package, len, &loaded);
    CHECK(back != NULL && loaded != NULL && skelvane_asset_store_count(loaded) == 0);
    skelvane_asset_store_free(loaded);
    skelvane_document_free(back);
    skelvane_free_buffer(package);

    len = 42;
    /* A NULL document gives NULL and leaves len at 42. */
    CHECK(skelvane_document_save_package(NULL, store, false, &len) == NULL && len == 42);

    /* Bytes that are no package: NULL, and *outAssets NULL. */
    loaded = (skelvane_asset_store*)1;
    /* Valid text document bytes are not a package. A failed load writes NULL into loaded,
       overwriting the preset value. */
    CHECK(skelvane_document_load_package("#quelma 4.0\n", 12, &loaded) == NULL && loaded == NULL);
    loaded = (skelvane_asset_store*)1;
    CHECK(skelvane_document_load_package(NULL, 0, &loaded) == NULL && loaded == NULL);
    loaded = (skelvane_asset_store*)1;
    CHECK(skelvane_document_load_package(NULL, 4, &loaded) == NULL && loaded == NULL);
    /* Bytes that are not a package also fail when no assets output is given. */
    CHECK(skelvane_document_load_package("QELMZ\0\4", 8, NULL) == NULL);

    skelvane_asset_store_free(store);
    skelvane_document_free(doc);
}

/* ---- merge ------------------------------------------------------------ */

/* The layer that sets property x of /a to value over base. */
static skelvane_document* layer_setting(const skelvane_document* base, const char* name, float value) {
    /* The set result is not checked. The diff from base to the edited copy is a layer holding only
       that change. The copy is freed, and the caller owns the returned layer. */
    skelvane_document* edited = skelvane_document_copy(base);
    skelvane_document* layer;
    skelvane_element_set_float(edited, "/a", name, value);
    layer = skelvane_diff(base, edited);
    skelvane_document_free(edited);
    return layer;
}

static void merging(void) {
    static const char* const paths[] = {"/a", "/p"};
    skelvane_document* base = doc_with(paths, 2);
    /* ours and theirs both set x on /a to different values, so they conflict. other sets y, so it
       has no overlap with ours. */
    skelvane_document* ours = layer_setting(base, "x", 2.0f);
    skelvane_document* theirs = layer_setting(base, "x", 3.0f);
    skelvane_document* other = layer_setting(base, "y", 4.0f);
    skelvane_document* merged;
    skelvane_document* moved;
    /* found and clean are preset to values the calls must overwrite, so each check proves the
       output was written. */
    skelvane_findings* found = (skelvane_findings*)1;
    skelvane_moves* moves;
    bool clean = true;
    float x = 0;
    /* This buffer receives the renamed element's new path, which is three bytes including the
       terminator. */
    char path[16];

    /* Conflict: NULL, clean false, the findings. */
    CHECK(skelvane_merge(base, ours, theirs, &clean, &found) == NULL);
    CHECK(!clean && found != NULL);
    CHECK(skelvane_findings_count(found) == 1);
    CHECK(same(skelvane_findings_path(found, 0), "/a"));
    CHECK(same(skelvane_findings_detail(found, 0), "property 'x'"));
    /* Index 1 is past the single finding, so both path and detail give NULL. */
    CHECK(skelvane_findings_path(found, 1) == NULL && skelvane_findings_detail(found, 1) == NULL);
    skelvane_findings_free(found);
    /* Conflict without a findings output: NULL and clean false, nothing else. */
    clean = true;
    CHECK(skelvane_merge(base, ours, theirs, &clean, NULL) == NULL && !clean);

    /* Clean: the merged document with both changes. */
    found = (skelvane_findings*)1;
    /* clean was left false by the conflicting merge, and found is preset non-NULL. A clean merge
       sets clean to true and found to NULL. */
    merged = skelvane_merge(base, ours, other, &clean, &found);
    CHECK(merged != NULL && clean && found == NULL);
    CHECK(skelvane_element_get_float(merged, "/a", "x", &x, 0.0) && x == 2.0f);
    CHECK(skelvane_element_get_float(merged, "/a", "y", &x, 0.0) && x == 4.0f);
    skelvane_document_free(merged);
    /* Both outputs may be NULL on a clean merge. */
    merged = skelvane_merge(base, ours, other, NULL, NULL);
    CHECK(merged != NULL);
    skelvane_document_free(merged);

    clean = true;
    found = (skelvane_findings*)1;
    /* A NULL base fails with clean false, and found is written as NULL even though it was preset. */
    CHECK(skelvane_merge(NULL, ours, theirs, &clean, &found) == NULL && !clean && found == NULL);
    CHECK(skelvane_merge(base, NULL, theirs, NULL, NULL) == NULL);
    CHECK(skelvane_merge(base, ours, NULL, NULL, NULL) == NULL);

    /* Conflicts of two layers; none gives an empty list. */
    found = skelvane_conflicts(ours, theirs);
    CHECK(skelvane_findings_count(found) == 1 && same(skelvane_findings_detail(found, 0), "property 'x'"));
    skelvane_findings_free(found);
    found = skelvane_conflicts(ours, other);
    /* Layers with no overlap give an empty list, not NULL. */
    CHECK(found != NULL && skelvane_findings_count(found) == 0);
    skelvane_findings_free(found);
    CHECK(skelvane_conflicts(NULL, ours) == NULL && skelvane_conflicts(ours, NULL) == NULL);

    /* Renames: the element that moved, by id. */
    moved = skelvane_document_copy(base);
    /* The rename writes "/q" into path. sizeof path tells it the room available. */
    CHECK(skelvane_document_rename_element(moved, "/p", "/q", path, sizeof path) && same(path, "/q"));
    moves = skelvane_renames(base, moved);
    CHECK(skelvane_moves_count(moves) == 1);
    /* A real move has a nonzero id, and index 1, past the end, gives 0 and NULL. */
    CHECK(skelvane_moves_id(moves, 0) != 0);
    CHECK(same(skelvane_moves_from(moves, 0), "/p") && same(skelvane_moves_to(moves, 0), "/q"));
    CHECK(skelvane_moves_id(moves, 1) == 0 && skelvane_moves_from(moves, 1) == NULL);
    CHECK(skelvane_moves_to(moves, 1) == NULL);
    skelvane_moves_free(moves);
    /* Comparing a document with itself finds no moves and gives an empty list. */
    moves = skelvane_renames(base, base);
    CHECK(moves != NULL && skelvane_moves_count(moves) == 0);
    skelvane_moves_free(moves);
    CHECK(skelvane_renames(NULL, base) == NULL && skelvane_renames(base, NULL) == NULL);
    skelvane_document_free(moved);

    /* A list outlives the documents it came from. */
    found = skelvane_conflicts(ours, theirs);
    /* All four documents are freed before found is read again. */
    skelvane_document_free(other);
    skelvane_document_free(theirs);
    skelvane_document_free(ours);
    skelvane_document_free(base);
    CHECK(same(skelvane_findings_path(found, 0), "/a"));
    CHECK(same(skelvane_findings_detail(found, 0), "property 'x'"));
    skelvane_findings_free(found);
}

static void compaction(void) {
    static const char* const paths[] = {"/a"};
    skelvane_document* base = doc_with(paths, 1);
    skelvane_document* layers[3];
    /* newBase starts as a non-NULL value that is not a document, so the failure check at the end
       can see it set to NULL. */
    skelvane_document* newBase = (skelvane_document*)1;
    skelvane_doclist* kept;
    skelvane_document* taken;
    skelvane_document* again;
    float x = 0;

    layers[0] = layer_setting(base, "x", 1.0f);
    layers[1] = NULL; /* skipped */
    layers[2] = layer_setting(base, "y", 2.0f);

    /* keep 1: the first layer folds into the base, the last one stays. */
    kept = skelvane_compact(base, (const skelvane_document* const*)layers, 3, 1, &newBase);
    CHECK(kept != NULL && newBase != NULL);
    CHECK(skelvane_doclist_count(kept) == 1);
    CHECK(skelvane_element_get_float(newBase, "/a", "x", &x, 0.0) && x == 1.0f);
    CHECK(!skelvane_element_get_float(newBase, "/a", "y", &x, 0.0));
    /* Two takes of one item are independent of each other and of the list. */
    taken = skelvane_doclist_take(kept, 0);
    again = skelvane_doclist_take(kept, 0);
    CHECK(taken != NULL && again != NULL && taken != again);
    CHECK(skelvane_element_set_float(taken, "/a", "y", 9.0f));
    CHECK(skelvane_element_get_float(again, "/a", "y", &x, 0.0) && x == 2.0f);
    skelvane_document_free(taken);
    taken = skelvane_doclist_take(kept, 0);
    CHECK(skelvane_element_get_float(taken, "/a", "y", &x, 0.0) && x == 2.0f);
    CHECK(skelvane_doclist_take(kept, 1) == NULL);
    skelvane_document_free(taken);
    skelvane_document_free(again);
    /* newBase belongs to the caller and is freed apart from the list. */
    skelvane_document_free(newBase);
    skelvane_doclist_free(kept);

    /* keep at least the layer count: every layer, the base as it was. */
    kept = skelvane_compact(base, (const skelvane_document* const*)layers, 3, 2, &newBase);
    CHECK(skelvane_doclist_count(kept) == 2);
    CHECK(newBase != NULL && !skelvane_element_get_float(newBase, "/a", "x", &x, 0.0));
    skelvane_document_free(newBase);
    skelvane_doclist_free(kept);

    /* NULL layers with a count of 5 give an empty list. No newBase output is asked for here. */
    kept = skelvane_compact(base, NULL, 5, 0, NULL);
    CHECK(kept != NULL && skelvane_doclist_count(kept) == 0);
    skelvane_doclist_free(kept);
    newBase = (skelvane_document*)1;
    /* A NULL base fails and writes NULL into newBase. */
    CHECK(skelvane_compact(NULL, (const skelvane_document* const*)layers, 3, 0, &newBase) == NULL);
    CHECK(newBase == NULL);

    /* layers[1] is NULL, so only the two real layers are freed. */
    skelvane_document_free(layers[0]);
    skelvane_document_free(layers[2]);
    skelvane_document_free(base);
}

/* ---- history ---------------------------------------------------------- */

static void history(void) {
    static const char* const paths[] = {"/a"};
    skelvane_document* doc = doc_with(paths, 1);
    /* The log starts from doc's current state at offset 0, with no layers. */
    skelvane_eventlog* log = skelvane_eventlog_new(doc);
    /* 2 is the head offset after both commits, and 100 lies above it. */
    static const size_t beyond[2] = {2, 100};
    size_t i;
    skelvane_document* state;
    skelvane_doclist* layers;
    float x = 0;

    CHECK(log != NULL);
    CHECK(skelvane_eventlog_head_offset(log) == 0);
    CHECK(skelvane_eventlog_earliest_offset(log) == 0);
    CHECK(skelvane_eventlog_layer_count(log) == 0);

    CHECK(skelvane_element_set_float(doc, "/a", "x", 1.0f));
    /* Each commit adds one layer and returns the new head offset: first 1, then 2. */
    CHECK(skelvane_eventlog_commit(log, doc) == 1);
    CHECK(skelvane_element_set_float(doc, "/a", "x", 2.0f));
    CHECK(skelvane_eventlog_commit(log, doc) == 2);
    CHECK(skelvane_eventlog_head_offset(log) == 2 && skelvane_eventlog_layer_count(log) == 2);

    /* Editing the committed handle leaves the log as it was. */
    CHECK(skelvane_element_set_float(doc, "/a", "x", 7.0f));
    /* head returns a document that the caller must free. */
    state = skelvane_eventlog_head(log);
    CHECK(skelvane_element_get_float(state, "/a", "x", &x, 0.0) && x == 2.0f);
    skelvane_document_free(state);

    /* Offset 1 is the state after the first commit, when x was 1.0. */
    state = skelvane_eventlog_at(log, 1);
    CHECK(skelvane_element_get_float(state, "/a", "x", &x, 0.0) && x == 1.0f);
    skelvane_document_free(state);
    /* since(0) returns the layers after offset 0, one for each commit. */
    layers = skelvane_eventlog_since(log, 0);
    CHECK(skelvane_doclist_count(layers) == 2);
    skelvane_doclist_free(layers);

    /* Compaction keeping one layer: offset 0 is gone, 1 still works. */
    skelvane_eventlog_compact(log, 1);
    /* The head offset stays at 2. Only the earliest reachable offset moves up to 1. */
    CHECK(skelvane_eventlog_earliest_offset(log) == 1);
    CHECK(skelvane_eventlog_layer_count(log) == 1);
    CHECK(skelvane_eventlog_head_offset(log) == 2);
    /* Offset 0 now lies before the earliest offset, so both at and since refuse it. */
    CHECK(skelvane_eventlog_at(log, 0) == NULL);
    CHECK(skelvane_eventlog_since(log, 0) == NULL);
    state = skelvane_eventlog_at(log, 1);
    CHECK(state != NULL && skelvane_element_get_float(state, "/a", "x", &x, 0.0) && x == 1.0f);
    skelvane_document_free(state);
    /* Since offset 1 there is only the layer from offset 1 to 2. */
    layers = skelvane_eventlog_since(log, 1);
    CHECK(skelvane_doclist_count(layers) == 1);
    skelvane_doclist_free(layers);
    /* keep not below the layer count changes nothing. */
    skelvane_eventlog_compact(log, 5);
    CHECK(skelvane_eventlog_earliest_offset(log) == 1 && skelvane_eventlog_layer_count(log) == 1);

    /* At the head: no layers. Above it: read as the head. */
    for (i = 0; i < 2; ++i) {
        layers = skelvane_eventlog_since(log, beyond[i]);
        CHECK(layers != NULL && skelvane_doclist_count(layers) == 0);
        skelvane_doclist_free(layers);
    }
    /* An offset above the head reads as the head, where x is 2.0. */
    state = skelvane_eventlog_at(log, 100);
    CHECK(state != NULL && skelvane_element_get_float(state, "/a", "x", &x, 0.0) && x == 2.0f);
    skelvane_document_free(state);

    CHECK(skelvane_eventlog_new(NULL) == NULL);
    /* Failing calls give 0 for offsets and counts and NULL for documents and lists. compact with a
       NULL log just returns. */
    CHECK(skelvane_eventlog_commit(NULL, doc) == 0);
    CHECK(skelvane_eventlog_commit(log, NULL) == 0);
    CHECK(skelvane_eventlog_head(NULL) == NULL);
    CHECK(skelvane_eventlog_at(NULL, 0) == NULL);
    CHECK(skelvane_eventlog_since(NULL, 0) == NULL);
    CHECK(skelvane_eventlog_head_offset(NULL) == 0);
    CHECK(skelvane_eventlog_earliest_offset(NULL) == 0);
    CHECK(skelvane_eventlog_layer_count(NULL) == 0);
    skelvane_eventlog_compact(NULL, 0);

    /* Layers taken from the log outlive it. */
    layers = skelvane_eventlog_since(log, 1);
    skelvane_eventlog_free(log);
    skelvane_eventlog_free(NULL);
    /* The only layer since offset 1 carries x = 2.0, the value of the second commit. */
    state = skelvane_doclist_take(layers, 0);
    CHECK(state != NULL && skelvane_element_get_float(state, "/a", "x", &x, 0.0) && x == 2.0f);
    skelvane_document_free(state);
    skelvane_doclist_free(layers);
    /* doc was never owned by the log, so it is freed on its own after the log. */
    skelvane_document_free(doc);
}

/* ---- schemas ---------------------------------------------------------- */

static void schemas(void) {
    static const char* const paths[] = {"/m1", "/m2"};
    skelvane_document* doc = doc_with(paths, 2);
    skelvane_schema* schema = skelvane_schema_new();
    skelvane_findings* found;

    CHECK(schema != NULL);
    /* Two fields of one type: one rule with both. */
    skelvane_schema_add_field(schema, "node", "name", 12, true, true);
    skelvane_schema_add_field(schema, "node", "size", 10, false, false);
    /* Each call with a NULL argument adds nothing. If one added a required x, the first validate
       would report x missing on both elements. */
    skelvane_schema_add_field(NULL, "node", "x", 10, true, false);
    skelvane_schema_add_field(schema, NULL, "x", 10, true, false);
    skelvane_schema_add_field(schema, "node", NULL, 10, true, false);

    CHECK(skelvane_element_set_str(doc, "/m1", "name", "one"));
    CHECK(skelvane_element_set_str(doc, "/m2", "name", "two"));
    CHECK(skelvane_element_set_float(doc, "/m1", "size", 1.0f));
    /* The names differ, and size is not required, so /m2 missing size gives no finding. */
    found = skelvane_schema_validate(schema, doc);
    CHECK(found != NULL && skelvane_findings_count(found) == 0);
    skelvane_findings_free(found);

    /* A wrong element type and a duplicate. */
    CHECK(skelvane_element_set_int(doc, "/m2", "size", 3));
    CHECK(skelvane_element_set_str(doc, "/m2", "name", "one"));
    found = skelvane_schema_validate(schema, doc);
    CHECK(skelvane_findings_count(found) == 2);
    /* For the same element, the duplicate finding comes before the type finding. */
    CHECK(same(skelvane_findings_path(found, 0), "/m2"));
    CHECK(same(skelvane_findings_detail(found, 0), "duplicate value for unique property 'name' (also at /m1)"));
    CHECK(same(skelvane_findings_path(found, 1), "/m2"));
    CHECK(same(skelvane_findings_detail(found, 1), "property 'size' is i64, expected f32"));
    skelvane_findings_free(found);

    /* The same field twice is checked twice; a missing one is reported. */
    skelvane_schema_add_field(schema, "node", "name", 12, true, false);
    skelvane_schema_add_field(schema, "node", "kind", 12, true, false);
    /* This restores /m2's distinct name and float size, so the only findings left are kind missing
       on each element: /m1 first, then /m2. */
    CHECK(skelvane_element_set_str(doc, "/m2", "name", "two"));
    CHECK(skelvane_element_set_float(doc, "/m2", "size", 2.0f));
    found = skelvane_schema_validate(schema, doc);
    CHECK(skelvane_findings_count(found) == 2);
    CHECK(same(skelvane_findings_path(found, 0), "/m1"));
    CHECK(same(skelvane_findings_detail(found, 0), "missing required property 'kind'"));
    CHECK(same(skelvane_findings_path(found, 1), "/m2"));
    skelvane_findings_free(found);

    /* A NULL schema or a NULL document gives NULL instead of a findings list. */
    CHECK(skelvane_schema_validate(NULL, doc) == NULL);
    CHECK(skelvane_schema_validate(schema, NULL) == NULL);
    skelvane_schema_free(schema);
    skelvane_schema_free(NULL);
    skelvane_document_free(doc);
}

int main(void) {
    /* Each function builds and frees its own handles, so none depends on another having run.
       checks_report's value becomes the exit status. */
    null_lists();
    indices();
    evaluation();
    asset_stores();
    packages();
    merging();
    compaction();
    history();
    schemas();
    return checks_report();
}
