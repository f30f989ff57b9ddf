/* The predicate, query, index and column functions of the C interface
 * driven from a C99 program: every function with working arguments, with
 * NULL handles and arguments, with codes out of range, and the failure
 * values. Exits 0 when every check holds. */

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "skelvane/skelvane.h"
#include "tests/capi/CCheck.h"

static void add(skelvane_document* doc, const char* path, const char* type) {
    CHECK(skelvane_document_add_element(doc, path, type, NULL, 0) || skelvane_document_has(doc, path));
}

/* The shared sample:
 *   /items           group
 *   /items/a  item   n int64 1,   label "1",       w 2.5, vec [1, 0],  pos (0,0,0),
 *                    text "red apple pie", meta color=red
 *   /items/b  item   n float64 1, label "apple",   w 3.5, vec [0, 1],  pos (1,0,0),
 *                    text "green apple", meta color=green
 *   /items/c  item   n bool true, label "banana",  w 0.5, vec [10, 1], pos (5,5,5),
 *                    text "yellow banana"
 *   /items/d  other  n str "1",   label "apricot", w 4
 *   /table    table  col float32 [1, 2, 3, 4], one float64 7, name str "x" */
struct item {
    const char* path;
    const char* label;
    double w;
    float vec[2];
    float pos[3];
    const char* text;
    const char* color;
};

static skelvane_document* sample(void) {
    static const struct item items[3] = {
        {"/items/a", "1", 2.5, {1, 0}, {0, 0, 0}, "red apple pie", "red"},
        {"/items/b", "apple", 3.5, {0, 1}, {1, 0, 0}, "green apple", "green"},
        {"/items/c", "banana", 0.5, {10, 1}, {5, 5, 5}, "yellow banana", NULL},
    };
    static const float col[4] = {1, 2, 3, 4};
    skelvane_document* doc = skelvane_document_new();
    size_t i;
    add(doc, "/items", "group");
    for (i = 0; i < 3; ++i) {
        const struct item* it = &items[i];
        add(doc, it->path, "item");
        CHECK(skelvane_element_set_str(doc, it->path, "label", it->label));
        CHECK(skelvane_element_set_double(doc, it->path, "w", it->w));
        CHECK(skelvane_element_set_float_array(doc, it->path, "vec", it->vec, 2));
        CHECK(skelvane_element_set_float3(doc, it->path, "pos", it->pos));
        CHECK(skelvane_element_set_str(doc, it->path, "text", it->text));
        if (it->color) CHECK(skelvane_element_set_string(doc, it->path, "color", it->color));
    }
    add(doc, "/items/d", "other");
    CHECK(skelvane_element_set_str(doc, "/items/d", "label", "apricot"));
    CHECK(skelvane_element_set_int(doc, "/items/d", "w", 4));
    CHECK(skelvane_element_set_int(doc, "/items/a", "n", 1));
    CHECK(skelvane_element_set_double(doc, "/items/b", "n", 1.0));
    CHECK(skelvane_element_set_bool(doc, "/items/c", "n", true));
    CHECK(skelvane_element_set_str(doc, "/items/d", "n", "1"));
    add(doc, "/table", "table");
    CHECK(skelvane_element_set_float_array(doc, "/table", "col", col, 4));
    CHECK(skelvane_element_set_double(doc, "/table", "one", 7.0));
    CHECK(skelvane_element_set_str(doc, "/table", "name", "x"));
    return doc;
}

/* The number of elements of doc that pass pred (released here); (size_t)-1
 * when pred is NULL. */
static size_t matches(const skelvane_document* doc, skelvane_pred* pred) {
    skelvane_query* q;
    size_t n;
    if (!pred) return (size_t)-1;
    q = skelvane_query_new(doc, NULL);
    skelvane_query_where(q, pred);
    skelvane_pred_free(pred);
    n = skelvane_query_count(q);
    skelvane_query_free(q);
    return n;
}

static void predicates(void) {
    skelvane_document* doc = sample();
    skelvane_pred* a;
    skelvane_pred* b;
    int op;

    /* A text never equals a number; numbers of any type are one value. */
    CHECK(matches(doc, skelvane_pred_field_str("n", 0, "1")) == 1);
    CHECK(matches(doc, skelvane_pred_field_int("n", 0, 1)) == 3);
    CHECK(matches(doc, skelvane_pred_field_num("n", 0, 1.0)) == 3);
    CHECK(matches(doc, skelvane_pred_field_int("n", 1, 1)) == 1);
    CHECK(matches(doc, skelvane_pred_field_num("w", 2, 2.5)) == 1);
    CHECK(matches(doc, skelvane_pred_field_num("w", 3, 2.5)) == 2);
    CHECK(matches(doc, skelvane_pred_field_num("w", 4, 2.5)) == 2);
    CHECK(matches(doc, skelvane_pred_field_int("w", 5, 4)) == 1);
    CHECK(matches(doc, skelvane_pred_field_str("label", 2, "b")) == 3);
    /* contains "" matches every scalar string; starts-with. */
    CHECK(matches(doc, skelvane_pred_field_str("label", 6, "")) == 4);
    CHECK(matches(doc, skelvane_pred_field_str("label", 6, "an")) == 1);
    CHECK(matches(doc, skelvane_pred_field_str("label", 7, "ap")) == 2);

    /* Codes out of range, NULL arguments. */
    for (op = -1; op <= 8; ++op) {
        skelvane_pred* s = skelvane_pred_field_str("n", op, "1");
        skelvane_pred* f = skelvane_pred_field_num("n", op, 1.0);
        skelvane_pred* i = skelvane_pred_field_int("n", op, 1);
        CHECK((s != NULL) == (op >= 0 && op <= 7));
        CHECK((f != NULL) == (op >= 0 && op <= 5));
        CHECK((i != NULL) == (op >= 0 && op <= 5));
        skelvane_pred_free(s);
        skelvane_pred_free(f);
        skelvane_pred_free(i);
    }
    CHECK(skelvane_pred_field_str(NULL, 0, "1") == NULL);
    CHECK(skelvane_pred_field_str("n", 0, NULL) == NULL);
    CHECK(skelvane_pred_field_num(NULL, 0, 1.0) == NULL);
    CHECK(skelvane_pred_field_int(NULL, 0, 1) == NULL);

    CHECK(matches(doc, skelvane_pred_field_presence("w", 0)) == 4);
    CHECK(matches(doc, skelvane_pred_field_presence("w", 1)) == 2);
    CHECK(matches(doc, skelvane_pred_field_presence("w", 2)) == 4);
    CHECK(skelvane_pred_field_presence("w", 3) == NULL);
    CHECK(skelvane_pred_field_presence("w", -1) == NULL);
    CHECK(skelvane_pred_field_presence(NULL, 0) == NULL);

    CHECK(matches(doc, skelvane_pred_by_type("item")) == 3);
    CHECK(matches(doc, skelvane_pred_under("/items")) == 4);
    CHECK(matches(doc, skelvane_pred_under("not a path")) == 0);
    CHECK(matches(doc, skelvane_pred_name_is("table")) == 1);
    CHECK(matches(doc, skelvane_pred_has_meta("color")) == 2);
    CHECK(matches(doc, skelvane_pred_meta_eq("color", "red")) == 1);
    CHECK(skelvane_pred_by_type(NULL) == NULL);
    CHECK(skelvane_pred_under(NULL) == NULL);
    CHECK(skelvane_pred_name_is(NULL) == NULL);
    CHECK(skelvane_pred_has_meta(NULL) == NULL);
    CHECK(skelvane_pred_meta_eq(NULL, "red") == NULL);
    CHECK(skelvane_pred_meta_eq("color", NULL) == NULL);

    /* Combinations copy their operands: released right after. */
    a = skelvane_pred_by_type("item");
    b = skelvane_pred_has_meta("color");
    CHECK(matches(doc, skelvane_pred_and(a, b)) == 2);
    CHECK(matches(doc, skelvane_pred_or(a, b)) == 3);
    CHECK(matches(doc, skelvane_pred_not(a)) == 3);
    CHECK(skelvane_pred_and(a, NULL) == NULL);
    CHECK(skelvane_pred_and(NULL, b) == NULL);
    CHECK(skelvane_pred_or(NULL, b) == NULL);
    CHECK(skelvane_pred_or(a, NULL) == NULL);
    CHECK(skelvane_pred_not(NULL) == NULL);
    skelvane_pred_free(a);
    skelvane_pred_free(b);
    skelvane_pred_free(NULL);
    skelvane_document_free(doc);
}

static void queries(void) {
    skelvane_document* doc = sample();
    skelvane_query* q;
    skelvane_query* copy;
    skelvane_pred* p;
    double out;

    q = skelvane_query_new(doc, NULL);
    CHECK(q != NULL && skelvane_query_count(q) == 6);
    skelvane_query_free(q);
    q = skelvane_query_new(doc, "");
    CHECK(skelvane_query_count(q) == 6);
    skelvane_query_free(q);
    q = skelvane_query_new(doc, "/items/*");
    CHECK(skelvane_query_count(q) == 4 && skelvane_query_any(q));
    skelvane_query_free(q);
    q = skelvane_query_new(doc, "no pattern[");
    CHECK(q != NULL && skelvane_query_count(q) == 0 && !skelvane_query_any(q));
    skelvane_query_free(q);
    CHECK(skelvane_query_new(NULL, "") == NULL);
    skelvane_query_free(NULL);

    /* The query reads the document on every evaluation. */
    q = skelvane_query_new(doc, "/items/*");
    add(doc, "/items/e", "item");
    CHECK(skelvane_query_count(q) == 5);
    CHECK(skelvane_document_remove_element(doc, "/items/e"));

    /* The predicate is copied: releasing it leaves the query's results. */
    p = skelvane_pred_by_type("item");
    skelvane_query_where(q, p);
    skelvane_pred_free(p);
    CHECK(skelvane_query_count(q) == 3);
    copy = skelvane_query_clone(q);
    CHECK(copy != NULL && skelvane_query_count(copy) == 3);
    skelvane_query_limit(copy, 0);
    CHECK(skelvane_query_count(copy) == 0 && !skelvane_query_any(copy));
    CHECK(skelvane_query_count(q) == 3);
    skelvane_query_limit(copy, 2);
    CHECK(skelvane_query_count(copy) == 2);
    skelvane_query_free(copy);
    CHECK(skelvane_query_clone(NULL) == NULL);

    /* Builders with NULL arguments leave the query alone. */
    skelvane_query_where(q, NULL);
    skelvane_query_where(NULL, NULL);
    skelvane_query_order_by(q, NULL);
    skelvane_query_order_by(NULL, "w");
    skelvane_query_reverse(NULL);
    skelvane_query_limit(NULL, 1);
    CHECK(skelvane_query_count(q) == 3);
    CHECK(skelvane_query_count(NULL) == 0 && !skelvane_query_any(NULL));

    /* Aggregates over w of a, b, c: 2.5, 3.5, 0.5. */
    out = -1;
    CHECK(skelvane_query_aggregate(q, 0, "w", &out) && out == 6.5);
    CHECK(skelvane_query_aggregate(q, 1, "w", &out) && fabs(out - 6.5 / 3) < 1e-12);
    CHECK(skelvane_query_aggregate(q, 2, "w", &out) && out == 0.5);
    CHECK(skelvane_query_aggregate(q, 3, "w", &out) && out == 3.5);
    CHECK(skelvane_query_aggregate(q, 4, "w", &out) && out == 2.5);
    CHECK(skelvane_query_aggregate(q, 5, "w", &out) && fabs(out - 14.0 / 9) < 1e-12);
    CHECK(skelvane_query_aggregate(q, 6, "w", &out) && fabs(out - sqrt(14.0 / 9)) < 1e-12);
    out = -1;
    CHECK(!skelvane_query_aggregate(q, 7, "w", &out) && out == -1);
    CHECK(!skelvane_query_aggregate(q, -1, "w", &out) && out == -1);
    CHECK(!skelvane_query_aggregate(q, 0, "label", &out) && out == -1);
    CHECK(!skelvane_query_aggregate(q, 0, "missing", &out) && out == -1);
    CHECK(!skelvane_query_aggregate(NULL, 0, "w", &out));
    CHECK(!skelvane_query_aggregate(q, 0, NULL, &out));
    CHECK(!skelvane_query_aggregate(q, 0, "w", NULL));

    /* Distinct keys: n of a, b and c is one value. */
    CHECK(skelvane_query_nunique(q, "n") == 1);
    CHECK(skelvane_query_nunique(q, "label") == 3);
    CHECK(skelvane_query_nunique(NULL, "n") == 0);
    CHECK(skelvane_query_nunique(q, NULL) == 0);
    skelvane_query_free(q);
    skelvane_document_free(doc);
}

static void index_sizes(void) {
    static const float origin[3] = {0, 0, 0};
    skelvane_document* doc = sample();
    skelvane_field_index* field;
    skelvane_spatial_index* spatial;
    skelvane_text_index* text;
    skelvane_vector_index* vector;

    field = skelvane_field_index_new(doc, "n");
    CHECK(field != NULL && skelvane_field_index_key_count(field) == 2);
    skelvane_field_index_free(field);
    field = skelvane_field_index_new(doc, "nothing");
    CHECK(field != NULL && skelvane_field_index_key_count(field) == 0);
    skelvane_field_index_free(field);
    CHECK(skelvane_field_index_new(NULL, "n") == NULL);
    CHECK(skelvane_field_index_new(doc, NULL) == NULL);
    CHECK(skelvane_field_index_key_count(NULL) == 0);
    skelvane_field_index_free(NULL);

    spatial = skelvane_spatial_index_new(doc, "pos", 1.0);
    CHECK(spatial != NULL && skelvane_spatial_size(spatial) == 3);
    CHECK(skelvane_spatial_count_within(spatial, origin, 1.0) == 2);
    CHECK(skelvane_spatial_count_within(spatial, origin, 100.0) == 3);
    CHECK(skelvane_spatial_count_within(spatial, origin, -1.0) == 0);
    CHECK(skelvane_spatial_count_within(spatial, NULL, 1.0) == 0);
    CHECK(skelvane_spatial_count_within(NULL, origin, 1.0) == 0);
    skelvane_spatial_index_free(spatial);
    /* Cell 0 and NaN work with cell 1. */
    spatial = skelvane_spatial_index_new(doc, "pos", 0.0);
    CHECK(spatial != NULL && skelvane_spatial_count_within(spatial, origin, 1.0) == 2);
    skelvane_spatial_index_free(spatial);
    spatial = skelvane_spatial_index_new(doc, "pos", nan(""));
    CHECK(spatial != NULL && skelvane_spatial_count_within(spatial, origin, 1.0) == 2);
    skelvane_spatial_index_free(spatial);
    CHECK(skelvane_spatial_index_new(NULL, "pos", 1.0) == NULL);
    CHECK(skelvane_spatial_index_new(doc, NULL, 1.0) == NULL);
    CHECK(skelvane_spatial_size(NULL) == 0);
    skelvane_spatial_index_free(NULL);

    /* Terms: red apple pie green yellow banana. */
    text = skelvane_text_index_new(doc, "text");
    CHECK(text != NULL && skelvane_text_index_terms(text) == 6 && skelvane_text_index_documents(text) == 3);
    skelvane_text_index_free(text);
    text = skelvane_text_index_new(doc, "nothing");
    CHECK(text != NULL && skelvane_text_index_terms(text) == 0 && skelvane_text_index_documents(text) == 0);
    skelvane_text_index_free(text);
    CHECK(skelvane_text_index_new(NULL, "text") == NULL);
    CHECK(skelvane_text_index_new(doc, NULL) == NULL);
    CHECK(skelvane_text_index_terms(NULL) == 0 && skelvane_text_index_documents(NULL) == 0);
    skelvane_text_index_free(NULL);

    vector = skelvane_vector_index_new(doc, "vec", 0);
    CHECK(vector != NULL && skelvane_vector_index_size(vector) == 3 && skelvane_vector_index_dim(vector) == 2);
    skelvane_vector_index_free(vector);
    vector = skelvane_vector_index_new(doc, "nothing", 1);
    CHECK(vector != NULL && skelvane_vector_index_size(vector) == 0 && skelvane_vector_index_dim(vector) == 0);
    skelvane_vector_index_free(vector);
    CHECK(skelvane_vector_index_new(NULL, "vec", 0) == NULL);
    CHECK(skelvane_vector_index_new(doc, NULL, 0) == NULL);
    CHECK(skelvane_vector_index_size(NULL) == 0 && skelvane_vector_index_dim(NULL) == 0);
    skelvane_vector_index_free(NULL);
    skelvane_document_free(doc);
}

static void columns(void) {
    skelvane_document* doc = sample();
    skelvane_document* shared = skelvane_document_copy(doc);

    CHECK(skelvane_column_rows(doc, "/table", "col") == 4);
    CHECK(skelvane_column_rows(doc, "/table", "one") == 1);
    CHECK(skelvane_column_rows(doc, "/table", "name") == 0);
    CHECK(skelvane_column_rows(doc, "/table", "missing") == 0);
    CHECK(skelvane_column_rows(doc, "/missing", "col") == 0);
    CHECK(skelvane_column_rows(doc, "not a path", "col") == 0);
    CHECK(skelvane_column_rows(NULL, "/table", "col") == 0);
    CHECK(skelvane_column_rows(doc, NULL, "col") == 0);
    CHECK(skelvane_column_rows(doc, "/table", NULL) == 0);
    /* Reading columns never detaches a shared document: the copy still
     * reads the same rows after the original is edited. */
    CHECK(skelvane_column_rows(shared, "/table", "col") == 4);
    CHECK(skelvane_document_remove_element(doc, "/table"));
    CHECK(skelvane_column_rows(shared, "/table", "col") == 4);
    CHECK(skelvane_column_rows(doc, "/table", "col") == 0);
    skelvane_document_free(shared);
    skelvane_document_free(doc);
}

int main(void) {
    predicates();
    queries();
    index_sizes();
    columns();
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures ? 1 : 0;
}
