/* The predicate, query, index and column functions of the C interface
 * driven from a C99 program: every function with working arguments, with
 * NULL handles and arguments, with codes out of range, and the failure
 * values. Exits 0 when every check holds. */

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "skelvane/skelvane.h"
#include "tests/support/CChecks.h"

/* Passes when the add reports success or when the path exists afterwards, so the helper also holds
   for a path already in the document. */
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
    /* Two floats per vector: the vector index built over vec later reports dimension 2, while pos
       feeds the three-dimensional spatial index. */
    float vec[2];
    float pos[3];
    const char* text;
    /* A NULL color means no color entry is written for that item, which is why the meta predicates
       find only a and b. */
    const char* color;
};

static skelvane_document* sample(void) {
    /* The table is static and const, so its strings and arrays live for the whole run; each of a,
       b and c gets the same set of fields, while /items/d gets only label, w and n below. */
    static const struct item items[3] = {
        {"/items/a", "1", 2.5, {1, 0}, {0, 0, 0}, "red apple pie", "red"},
        {"/items/b", "apple", 3.5, {0, 1}, {1, 0, 0}, "green apple", "green"},
        {"/items/c", "banana", 0.5, {10, 1}, {5, 5, 5}, "yellow banana", NULL},
    };
    /* col becomes the four-row float32 column of /table; its sum 10, min 1, max 4 and mean 2.5 are
       the expected values in column_values. */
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
        /* color goes through set_string rather than set_str; the meta predicates later count two
           elements with color, so this call writes what has_meta and meta_eq read. */
        if (it->color) CHECK(skelvane_element_set_string(doc, it->path, "color", it->color));
    }
    add(doc, "/items/d", "other");
    CHECK(skelvane_element_set_str(doc, "/items/d", "label", "apricot"));
    /* w of d is an integer while the items hold doubles; the numeric predicates treat both as one
       number, so code 5 against 4 matches d alone. */
    CHECK(skelvane_element_set_int(doc, "/items/d", "w", 4));
    /* n takes four types across the children (int64, float64, bool and text); the checks use it to
       show which of these compare equal to the number 1. */
    CHECK(skelvane_element_set_int(doc, "/items/a", "n", 1));
    CHECK(skelvane_element_set_double(doc, "/items/b", "n", 1.0));
    CHECK(skelvane_element_set_bool(doc, "/items/c", "n", true));
    CHECK(skelvane_element_set_str(doc, "/items/d", "n", "1"));
    /* /table completes the sample: six elements in all, the count an unfiltered query returns. */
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
    /* Returning (size_t)-1 for a NULL predicate makes any count check fail, rather than passing a
       NULL to the query, when a constructor rejects its arguments. */
    if (!pred) return (size_t)-1;
    /* A NULL pattern selects every element, so counts here range over all six elements of the
       sample. */
    q = skelvane_query_new(doc, NULL);
    skelvane_query_where(q, pred);
    /* Freeing right after where relies on where copying the predicate, which queries checks
       directly. */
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
    /* Int64 1, float64 1.0 and bool true all equal 1, giving 3; the text "1" of d is the only
       match for the string form. */
    CHECK(matches(doc, skelvane_pred_field_int("n", 0, 1)) == 3);
    CHECK(matches(doc, skelvane_pred_field_num("n", 0, 1.0)) == 3);
    /* Code 1 against 1 matches only d, whose text "1" differs from the number; /items and /table
       have no n and are not counted, so a missing field never passes. */
    CHECK(matches(doc, skelvane_pred_field_int("n", 1, 1)) == 1);
    /* Over w values 2.5, 3.5, 0.5 and 4 the counts fit code 2 as less-than (0.5 only), 3 as
       at-most (2.5 and 0.5), 4 as greater-than (3.5 and 4) and 5 as at-least (4 only, against 4). */
    CHECK(matches(doc, skelvane_pred_field_num("w", 2, 2.5)) == 1);
    CHECK(matches(doc, skelvane_pred_field_num("w", 3, 2.5)) == 2);
    CHECK(matches(doc, skelvane_pred_field_num("w", 4, 2.5)) == 2);
    CHECK(matches(doc, skelvane_pred_field_int("w", 5, 4)) == 1);
    /* Texts compare as strings: "1", "apple" and "apricot" sort before "b" while "banana" does
       not, giving 3. */
    CHECK(matches(doc, skelvane_pred_field_str("label", 2, "b")) == 3);
    /* contains "" matches every scalar string; starts-with. */
    CHECK(matches(doc, skelvane_pred_field_str("label", 6, "")) == 4);
    /* Only "banana" contains "an"; "apple" and "apricot" start with "ap", giving 2 for code 7. */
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

    /* w is on a, b, c and d; code 1 counts the two elements without it, /items and /table. */
    CHECK(matches(doc, skelvane_pred_field_presence("w", 0)) == 4);
    CHECK(matches(doc, skelvane_pred_field_presence("w", 1)) == 2);
    CHECK(matches(doc, skelvane_pred_field_presence("w", 2)) == 4);
    /* Presence codes stop at 2: 3 and -1 are rejected like a NULL field name. */
    CHECK(skelvane_pred_field_presence("w", 3) == NULL);
    CHECK(skelvane_pred_field_presence("w", -1) == NULL);
    CHECK(skelvane_pred_field_presence(NULL, 0) == NULL);

    CHECK(matches(doc, skelvane_pred_by_type("item")) == 3);
    /* under counts the four children but not /items itself; a text that is not a path matches
       nothing rather than failing. */
    CHECK(matches(doc, skelvane_pred_under("/items")) == 4);
    CHECK(matches(doc, skelvane_pred_under("not a path")) == 0);
    CHECK(matches(doc, skelvane_pred_name_is("table")) == 1);
    /* Only a and b received a color, so has_meta gives 2 and the value red narrows it to a. */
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
    /* a selects a, b and c; b selects a and b, a subset of a, so and gives 2, or gives 3, and not
       gives the other three of six: /items, d and /table. */
    b = skelvane_pred_has_meta("color");
    CHECK(matches(doc, skelvane_pred_and(a, b)) == 2);
    CHECK(matches(doc, skelvane_pred_or(a, b)) == 3);
    CHECK(matches(doc, skelvane_pred_not(a)) == 3);
    CHECK(skelvane_pred_and(a, NULL) == NULL);
    CHECK(skelvane_pred_and(NULL, b) == NULL);
    CHECK(skelvane_pred_or(NULL, b) == NULL);
    CHECK(skelvane_pred_or(a, NULL) == NULL);
    CHECK(skelvane_pred_not(NULL) == NULL);
    /* a and b are freed once here, after every combination built from them has been released
       inside matches. */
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
    /* Both NULL and the empty pattern select all six elements. */
    CHECK(q != NULL && skelvane_query_count(q) == 6);
    skelvane_query_free(q);
    q = skelvane_query_new(doc, "");
    CHECK(skelvane_query_count(q) == 6);
    skelvane_query_free(q);
    /* The pattern matches the four direct children of /items, not /items itself. */
    q = skelvane_query_new(doc, "/items/*");
    CHECK(skelvane_query_count(q) == 4 && skelvane_query_any(q));
    skelvane_query_free(q);
    /* A pattern that cannot be read yields an empty query rather than NULL; only the NULL document
       makes query_new fail here. */
    q = skelvane_query_new(doc, "no pattern[");
    CHECK(q != NULL && skelvane_query_count(q) == 0 && !skelvane_query_any(q));
    skelvane_query_free(q);
    CHECK(skelvane_query_new(NULL, "") == NULL);
    skelvane_query_free(NULL);

    /* The query reads the document on every evaluation. */
    q = skelvane_query_new(doc, "/items/*");
    /* e is added after the query is built and still counted, giving 5; removing it restores the
       sample for the following checks. */
    add(doc, "/items/e", "item");
    CHECK(skelvane_query_count(q) == 5);
    CHECK(skelvane_document_remove_element(doc, "/items/e"));

    /* The predicate is copied: releasing it leaves the query's results. */
    p = skelvane_pred_by_type("item");
    skelvane_query_where(q, p);
    skelvane_pred_free(p);
    /* Of the four children only a, b and c are of type item. */
    CHECK(skelvane_query_count(q) == 3);
    /* The clone is independent: limit 0 on it empties its results while q still counts 3, and
       limit 2 then caps it at 2, so a later limit replaces an earlier one. */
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
    /* A NULL query counts 0 and has no results rather than failing. */
    CHECK(skelvane_query_count(NULL) == 0 && !skelvane_query_any(NULL));

    /* Aggregates over w of a, b, c: 2.5, 3.5, 0.5. */
    out = -1;
    /* Codes traced over 2.5, 3.5 and 0.5: 0 is the sum 6.5, 1 the mean 13/6, 2 the min, 3 the max,
       4 the middle value 2.5, 5 the variance and 6 its square root. */
    CHECK(skelvane_query_aggregate(q, 0, "w", &out) && out == 6.5);
    CHECK(skelvane_query_aggregate(q, 1, "w", &out) && fabs(out - 6.5 / 3) < 1e-12);
    CHECK(skelvane_query_aggregate(q, 2, "w", &out) && out == 0.5);
    CHECK(skelvane_query_aggregate(q, 3, "w", &out) && out == 3.5);
    CHECK(skelvane_query_aggregate(q, 4, "w", &out) && out == 2.5);
    /* Mean 13/6; deviations 1/3, 4/3 and -5/3 square to 1/9, 16/9 and 25/9, summing to 42/9;
       divided by the count 3 that is 14/9, not by 2. */
    CHECK(skelvane_query_aggregate(q, 5, "w", &out) && fabs(out - 14.0 / 9) < 1e-12);
    CHECK(skelvane_query_aggregate(q, 6, "w", &out) && fabs(out - sqrt(14.0 / 9)) < 1e-12);
    out = -1;
    /* Codes 7 and -1 are out of range, label holds texts and missing is absent; each fails and
       leaves out at -1. */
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

    /* The two keys are the number 1, shared by a, b and c, and the text "1" of d. */
    field = skelvane_field_index_new(doc, "n");
    CHECK(field != NULL && skelvane_field_index_key_count(field) == 2);
    skelvane_field_index_free(field);
    /* A field no element holds gives an empty index, not NULL. */
    field = skelvane_field_index_new(doc, "nothing");
    CHECK(field != NULL && skelvane_field_index_key_count(field) == 0);
    skelvane_field_index_free(field);
    CHECK(skelvane_field_index_new(NULL, "n") == NULL);
    CHECK(skelvane_field_index_new(doc, NULL) == NULL);
    CHECK(skelvane_field_index_key_count(NULL) == 0);
    skelvane_field_index_free(NULL);

    /* pos is set on a, b and c only, so 3 entries; 1.0 is the cell size. */
    spatial = skelvane_spatial_index_new(doc, "pos", 1.0);
    CHECK(spatial != NULL && skelvane_spatial_size(spatial) == 3);
    /* From the origin a lies at 0 and b at exactly 1, so the radius is inclusive and gives 2; c at
       (5,5,5) is about 8.66 away and only enters at radius 100. */
    CHECK(skelvane_spatial_count_within(spatial, origin, 1.0) == 2);
    CHECK(skelvane_spatial_count_within(spatial, origin, 100.0) == 3);
    /* A negative radius counts nothing rather than failing. */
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
    /* The three text fields hold six distinct words; apple is one term though it appears in two
       texts. */
    CHECK(text != NULL && skelvane_text_index_terms(text) == 6 && skelvane_text_index_documents(text) == 3);
    skelvane_text_index_free(text);
    text = skelvane_text_index_new(doc, "nothing");
    CHECK(text != NULL && skelvane_text_index_terms(text) == 0 && skelvane_text_index_documents(text) == 0);
    skelvane_text_index_free(text);
    CHECK(skelvane_text_index_new(NULL, "text") == NULL);
    CHECK(skelvane_text_index_new(doc, NULL) == NULL);
    CHECK(skelvane_text_index_terms(NULL) == 0 && skelvane_text_index_documents(NULL) == 0);
    skelvane_text_index_free(NULL);

    /* Metric 0 still gives dimension 2 from the two floats of vec; a field no element holds gives
       size 0 and dimension 0. */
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
    /* shared is copied before any edit and shows below that the copy keeps its rows. */
    skelvane_document* shared = skelvane_document_copy(doc);

    /* The float32 array gives 4 rows, the scalar double gives 1, and the text and the missing
       field give 0 rather than an error value. */
    CHECK(skelvane_column_rows(doc, "/table", "col") == 4);
    CHECK(skelvane_column_rows(doc, "/table", "one") == 1);
    CHECK(skelvane_column_rows(doc, "/table", "name") == 0);
    CHECK(skelvane_column_rows(doc, "/table", "missing") == 0);
    /* A missing element, an unreadable path and NULL arguments all give 0 as well. */
    CHECK(skelvane_column_rows(doc, "/missing", "col") == 0);
    CHECK(skelvane_column_rows(doc, "not a path", "col") == 0);
    CHECK(skelvane_column_rows(NULL, "/table", "col") == 0);
    CHECK(skelvane_column_rows(doc, NULL, "col") == 0);
    CHECK(skelvane_column_rows(doc, "/table", NULL) == 0);
    /* Reading columns never detaches a shared document: the copy still
     * reads the same rows after the original is edited. */
    CHECK(skelvane_column_rows(shared, "/table", "col") == 4);
    /* Removing /table from the original leaves the copy at 4 rows while the original drops to 0. */
    CHECK(skelvane_document_remove_element(doc, "/table"));
    CHECK(skelvane_column_rows(shared, "/table", "col") == 4);
    CHECK(skelvane_column_rows(doc, "/table", "col") == 0);
    skelvane_document_free(shared);
    skelvane_document_free(doc);
}

/* The paths of a list joined by spaces into buf (released here); "<null>"
 * for a NULL list. */
static const char* joined(skelvane_paths* list) {
    /* The buffer is static, so each result holds only until the next call; every caller compares
       it at once with same. */
    static char buf[512];
    size_t i, n;
    buf[0] = '\0';
    /* "<null>" never equals an expected path list, so a NULL list fails the comparison; there is
       nothing to free in that case. */
    if (!list) return "<null>";
    n = skelvane_paths_count(list);
    for (i = 0; i < n; ++i) {
        if (i) strcat(buf, " ");
        /* Each text is copied into buf before paths_free releases the list it came from. */
        strcat(buf, skelvane_paths_at(list, i));
    }
    skelvane_paths_free(list);
    return buf;
}

/* Both texts NULL, or both there and equal. */
static int same_or_null(const char* a, const char* b) { return a == b || same(a, b); }

/* A query over the children of /items of the type. */
static skelvane_query* of_type(const skelvane_document* doc, const char* type) {
    /* The predicate is freed right after where, which copies it; the caller owns the returned
       query. */
    skelvane_query* q = skelvane_query_new(doc, "/items/*");
    skelvane_pred* p = skelvane_pred_by_type(type);
    skelvane_query_where(q, p);
    skelvane_pred_free(p);
    return q;
}

static void query_lists(void) {
    skelvane_document* doc = sample();
    skelvane_query* q = skelvane_query_new(doc, "/items/*");
    skelvane_query* other;
    skelvane_paths* paths;
    skelvane_groups* groups;
    skelvane_agg* agg;
    skelvane_pairs* pairs;
    const char* keys[2];
    int code;

    /* Without ordering the paths come out as a, b, c, d. */
    CHECK(same(joined(skelvane_query_paths(q)), "/items/a /items/b /items/c /items/d"));
    /* Ordered by w ascending: c 0.5, a 2.5, b 3.5, d 4. */
    skelvane_query_order_by(q, "w");
    CHECK(same(joined(skelvane_query_paths(q)), "/items/c /items/a /items/b /items/d"));
    /* Reversing twice restores the order, so reverse flips the current direction rather than
       setting descending. */
    skelvane_query_reverse(q);
    CHECK(same(joined(skelvane_query_paths(q)), "/items/d /items/b /items/a /items/c"));
    skelvane_query_reverse(q);
    CHECK(same(joined(skelvane_query_paths(q)), "/items/c /items/a /items/b /items/d"));
    /* The limit applies after ordering, keeping c and a. */
    skelvane_query_limit(q, 2);
    CHECK(same(joined(skelvane_query_paths(q)), "/items/c /items/a"));
    CHECK(skelvane_query_paths(NULL) == NULL);
    skelvane_query_free(q);

    /* An empty result is an empty list, not NULL; a text from a list
     * outlives the query and the document's edits. */
    q = skelvane_query_new(doc, "/nothing/*");
    paths = skelvane_query_paths(q);
    CHECK(paths != NULL && skelvane_paths_count(paths) == 0);
    skelvane_paths_free(paths);
    skelvane_query_free(q);
    q = skelvane_query_new(doc, "/table");
    paths = skelvane_query_paths(q);
    skelvane_query_free(q);
    /* The check accepts either a successful rename or /grid present; either way the list read next
       still holds /table. */
    CHECK(skelvane_document_rename_element(doc, "/table", "/grid", NULL, 0) || skelvane_document_has(doc, "/grid"));
    CHECK(paths != NULL && same(skelvane_paths_at(paths, 0), "/table"));
    skelvane_paths_free(paths);

    /* Groups by label text; a number in one result gives NULL. */
    q = skelvane_query_new(doc, "/items/*");
    groups = skelvane_query_group_by(q, "label");
    /* Four labels, all distinct, so four groups of one; group 0 has key "1" holding a alone, and
       its second member is NULL. */
    CHECK(groups != NULL && skelvane_groups_count(groups) == 4);
    CHECK(same(skelvane_groups_key(groups, 0), "1"));
    CHECK(skelvane_groups_size(groups, 0) == 1 && same(skelvane_groups_member(groups, 0, 0), "/items/a"));
    CHECK(skelvane_groups_member(groups, 0, 1) == NULL);
    skelvane_groups_free(groups);
    /* A value that is not a text in one result (or in every one) gives NULL. */
    CHECK(skelvane_query_group_by(q, "n") == NULL);
    CHECK(skelvane_query_group_by(q, "w") == NULL);
    /* type groups by element type: item with a, b and c (c is member 2) and other with d. */
    groups = skelvane_query_group_by(q, "type");
    CHECK(groups != NULL && skelvane_groups_count(groups) == 2 && same(skelvane_groups_key(groups, 0), "item"));
    CHECK(skelvane_groups_size(groups, 0) == 3 && same(skelvane_groups_member(groups, 0, 2), "/items/c"));
    skelvane_groups_free(groups);
    CHECK(skelvane_query_group_by(NULL, "label") == NULL);
    CHECK(skelvane_query_group_by(q, NULL) == NULL);

    /* Grouped aggregates by type: agg codes 0 to 3, every other one counts. */
    agg = skelvane_query_aggregate_by(q, "type", "w", 0);
    CHECK(agg != NULL && skelvane_agg_count(agg) == 2);
    CHECK(same(skelvane_agg_key(agg, 0), "item") && skelvane_agg_value(agg, 0) == 6.5);
    CHECK(same(skelvane_agg_key(agg, 1), "other") && skelvane_agg_value(agg, 1) == 4.0);
    skelvane_agg_free(agg);
    /* Expected value of the item group: codes 0 to 3 give sum, mean, min and max, and every other
       code from -1 to 9 gives the count 3, the fifth entry. */
    for (code = -1; code <= 9; ++code) {
        static const double items[5] = {6.5, 6.5 / 3, 0.5, 3.5, 3};
        agg = skelvane_query_aggregate_by(q, "type", "w", code);
        CHECK(agg != NULL && skelvane_agg_count(agg) == 2);
        CHECK(fabs(skelvane_agg_value(agg, 0) - items[code >= 0 && code <= 3 ? code : 4]) < 1e-12);
        skelvane_agg_free(agg);
    }
    CHECK(skelvane_query_aggregate_by(NULL, "type", "w", 0) == NULL);
    CHECK(skelvane_query_aggregate_by(q, NULL, "w", 0) == NULL);
    CHECK(skelvane_query_aggregate_by(q, "type", NULL, 0) == NULL);

    /* Composite keys join their texts with the byte 0x1F; a NULL entry is
     * the empty text. */
    keys[0] = "type";
    keys[1] = "n";
    /* Code 4 counts per key: the numbers of a, b and c all become the text "1" after item, so that
       key holds 3; d's text "1" after other holds 1. */
    agg = skelvane_query_aggregate_by_multi(q, keys, 2, "w", 4);
    CHECK(agg != NULL && skelvane_agg_count(agg) == 2);
    /* The literal is split because "\x1f1" would be read as one hex escape; concatenation keeps
       the separator and the "1" apart. */
    CHECK(same(skelvane_agg_key(agg, 0), "item\x1f" "1") && skelvane_agg_value(agg, 0) == 3);
    CHECK(same(skelvane_agg_key(agg, 1), "other\x1f" "1") && skelvane_agg_value(agg, 1) == 1);
    skelvane_agg_free(agg);
    /* A NULL key name contributes the empty text, so the first key ends with the separator; code 9
       is outside 0 to 3 and so counts. */
    keys[1] = NULL;
    agg = skelvane_query_aggregate_by_multi(q, keys, 2, "w", 9);
    CHECK(agg != NULL && same(skelvane_agg_key(agg, 0), "item\x1f"));
    skelvane_agg_free(agg);
    /* With no key names every row falls into one group, counted 4. */
    agg = skelvane_query_aggregate_by_multi(q, keys, 0, "w", 4);
    CHECK(agg != NULL && skelvane_agg_count(agg) == 1 && skelvane_agg_value(agg, 0) == 4);
    skelvane_agg_free(agg);
    CHECK(skelvane_query_aggregate_by_multi(NULL, keys, 2, "w", 4) == NULL);
    CHECK(skelvane_query_aggregate_by_multi(q, NULL, 2, "w", 4) == NULL);
    CHECK(skelvane_query_aggregate_by_multi(q, keys, 2, NULL, 4) == NULL);

    /* Joins on n of the items (a, b, c hold the number 1) with the others
     * (d holds the text "1", so it matches none) or with the items. Kind
     * codes 1 to 4; every other one is an inner join. */
    skelvane_query_free(q);
    /* q holds a, b and c; other holds only d. */
    q = of_type(doc, "item");
    other = of_type(doc, "other");
    {
        /* Each row gives the join kind, whether the right side is q itself, the pair count, a
           position, and the left and right paths expected there. */
        static const struct {
            int kind;
            int with_items;
            size_t count;
            size_t at;
            const char* left;
            const char* right;
        } joins[8] = {
            {0, 0, 0, 0, NULL, NULL},
            {1, 0, 3, 0, "/items/a", NULL},
            {2, 0, 1, 0, NULL, "/items/d"},
            {3, 0, 4, 3, NULL, "/items/d"},
            {4, 0, 3, 2, "/items/c", NULL},
            {0, 1, 9, 1, "/items/a", "/items/b"},
            {7, 1, 9, 1, "/items/a", "/items/b"},
            {-1, 1, 9, 8, "/items/c", "/items/c"},
        };
        size_t i;
        for (i = 0; i < 8; ++i) {
            /* Against other, kind 0 pairs nothing; kind 1 keeps a, b, c with NULL right; kind 2
               keeps d with NULL left; kind 3 keeps all four with d last; kind 4 gives three with
               NULL right. Against q all nine pairs match, (a, b) second and (c, c) last, for kinds
               0, 7 and -1 alike. */
            pairs = skelvane_join_on(q, "n", joins[i].with_items ? q : other, "n", joins[i].kind);
            CHECK(pairs != NULL && skelvane_pairs_count(pairs) == joins[i].count);
            CHECK(same_or_null(skelvane_pairs_left(pairs, joins[i].at), joins[i].left));
            CHECK(same_or_null(skelvane_pairs_right(pairs, joins[i].at), joins[i].right));
            skelvane_pairs_free(pairs);
        }
    }
    CHECK(skelvane_join_on(NULL, "n", other, "n", 0) == NULL);
    CHECK(skelvane_join_on(q, NULL, other, "n", 0) == NULL);
    CHECK(skelvane_join_on(q, "n", NULL, "n", 0) == NULL);
    CHECK(skelvane_join_on(q, "n", other, NULL, 0) == NULL);

    /* Joins along connections: b.in is fed by a.out. */
    CHECK(skelvane_document_connect(doc, "/items/a.out", "/items/b.in"));
    pairs = skelvane_join_by_connection(doc, q, "in");
    CHECK(pairs != NULL && skelvane_pairs_count(pairs) == 1);
    CHECK(same(skelvane_pairs_left(pairs, 0), "/items/b") && same(skelvane_pairs_right(pairs, 0), "/items/a"));
    skelvane_pairs_free(pairs);
    /* A port name no item connects on gives an empty list rather than NULL. */
    pairs = skelvane_join_by_connection(doc, q, "other");
    CHECK(pairs != NULL && skelvane_pairs_count(pairs) == 0);
    skelvane_pairs_free(pairs);
    CHECK(skelvane_join_by_connection(NULL, q, "in") == NULL);
    CHECK(skelvane_join_by_connection(doc, NULL, "in") == NULL);
    CHECK(skelvane_join_by_connection(doc, q, NULL) == NULL);
    skelvane_query_free(other);
    skelvane_query_free(q);
    skelvane_document_free(doc);
}

static void index_searches(void) {
    static const float origin[3] = {0, 0, 0};
    static const float lo[3] = {0, 0, 0}, hi[3] = {1, 0, 0};
    static const float toward_x[2] = {1, 0};
    skelvane_document* doc = sample();
    skelvane_field_index* field;
    skelvane_spatial_index* spatial;
    skelvane_text_index* text;
    skelvane_vector_index* vector;
    skelvane_paths* paths;

    /* Lookups by scalar key: 1.0, 1 and true are one key, the text "1"
     * another. */
    field = skelvane_field_index_new(doc, "n");
    CHECK(same(joined(skelvane_field_index_equals_num(field, 1.0)), "/items/a /items/b /items/c"));
    CHECK(same(joined(skelvane_field_index_equals_int(field, 1)), "/items/a /items/b /items/c"));
    CHECK(same(joined(skelvane_field_index_equals_str(field, "1")), "/items/d"));
    /* A key absent from the index gives an empty list, joined to "", not NULL. */
    CHECK(same(joined(skelvane_field_index_equals_int(field, 2)), ""));
    CHECK(skelvane_field_index_equals_str(field, NULL) == NULL);
    CHECK(skelvane_field_index_equals_str(NULL, "1") == NULL);
    CHECK(skelvane_field_index_equals_num(NULL, 1.0) == NULL);
    CHECK(skelvane_field_index_equals_int(NULL, 1) == NULL);
    skelvane_field_index_free(field);

    /* Indexed points: a (0,0,0), b (1,0,0), c (5,5,5). */
    spatial = skelvane_spatial_index_new(doc, "pos", 1.0);
    /* Around (1,0,0) b is at 0 and a at 1, so both fall within radius 1 and come back with b
       first. */
    CHECK(same(joined(skelvane_spatial_within(spatial, hi, 1.0)), "/items/b /items/a"));
    CHECK(same(joined(skelvane_spatial_within(spatial, origin, 0.5)), "/items/a"));
    CHECK(same(joined(skelvane_spatial_within(spatial, origin, -1.0)), ""));
    CHECK(same(joined(skelvane_spatial_nearest(spatial, hi, 2)), "/items/b /items/a"));
    /* k 10 returns only the three indexed points; k 0 gives an empty list. */
    CHECK(same(joined(skelvane_spatial_nearest(spatial, origin, 10)), "/items/a /items/b /items/c"));
    CHECK(same(joined(skelvane_spatial_nearest(spatial, origin, 0)), ""));
    /* Corners are inclusive, a sitting on lo and b on hi; swapped corners, where lo exceeds hi on
       x, give nothing. */
    CHECK(same(joined(skelvane_spatial_in_box(spatial, lo, hi)), "/items/a /items/b"));
    CHECK(same(joined(skelvane_spatial_in_box(spatial, hi, lo)), ""));
    CHECK(skelvane_spatial_within(NULL, origin, 1.0) == NULL);
    CHECK(skelvane_spatial_within(spatial, NULL, 1.0) == NULL);
    CHECK(skelvane_spatial_nearest(NULL, origin, 1) == NULL);
    CHECK(skelvane_spatial_nearest(spatial, NULL, 1) == NULL);
    CHECK(skelvane_spatial_in_box(NULL, lo, hi) == NULL);
    CHECK(skelvane_spatial_in_box(spatial, NULL, hi) == NULL);
    CHECK(skelvane_spatial_in_box(spatial, lo, NULL) == NULL);
    skelvane_spatial_index_free(spatial);

    /* search: the first word only; search_all: every word. */
    text = skelvane_text_index_new(doc, "text");
    /* Only apple is looked up, matching a and b; search_all needs apple and pie together, found
       only in a, and apple never shares a text with banana. */
    CHECK(same(joined(skelvane_text_search(text, "apple banana")), "/items/a /items/b"));
    CHECK(same(joined(skelvane_text_search_all(text, "apple pie")), "/items/a"));
    CHECK(same(joined(skelvane_text_search_all(text, "apple banana")), ""));
    CHECK(same(joined(skelvane_text_search(text, "")), ""));
    CHECK(skelvane_text_search(text, NULL) == NULL);
    CHECK(skelvane_text_search(NULL, "apple") == NULL);
    CHECK(skelvane_text_search_all(text, NULL) == NULL);
    CHECK(skelvane_text_search_all(NULL, "apple") == NULL);
    skelvane_text_index_free(text);

    /* Vectors a (1, 0), b (0, 1), c (10, 1) from (1, 0): cosine ranks a, c,
     * b; dot c, a, b; negated squared distance a, b, c. Metric 7 is cosine. */
    {
        static const struct {
            int metric;
            const char* ranking;
        } metrics[5] = {
            {0, "/items/a /items/c /items/b"},
            {7, "/items/a /items/c /items/b"},
            {-1, "/items/a /items/c /items/b"},
            {1, "/items/c /items/a /items/b"},
            {2, "/items/a /items/b /items/c"},
        };
        size_t i;
        /* Scores from (1, 0): cosine a 1, c 10/sqrt(101) about 0.995, b 0; dot a 1, c 10, b 0;
           negated squared distance a 0, b -2, c -82. */
        for (i = 0; i < 5; ++i) {
            vector = skelvane_vector_index_new(doc, "vec", metrics[i].metric);
            CHECK(same(joined(skelvane_vector_nearest(vector, toward_x, 2, 3)), metrics[i].ranking));
            skelvane_vector_index_free(vector);
        }
    }
    vector = skelvane_vector_index_new(doc, "vec", 7);
    /* The third argument is the query length, the fourth the result count: k 1 keeps a, a length
       of 1 against dimension 2 gives an empty list, and k 0 gives an empty list too. */
    CHECK(same(joined(skelvane_vector_nearest(vector, toward_x, 2, 1)), "/items/a"));
    CHECK(same(joined(skelvane_vector_nearest(vector, toward_x, 1, 3)), ""));
    CHECK(same(joined(skelvane_vector_nearest(vector, toward_x, 2, 0)), ""));
    /* A NULL query vector gives NULL even with length 0. */
    CHECK(skelvane_vector_nearest(vector, NULL, 0, 3) == NULL);
    CHECK(skelvane_vector_nearest(vector, NULL, 2, 3) == NULL);
    CHECK(skelvane_vector_nearest(NULL, toward_x, 2, 3) == NULL);
    skelvane_vector_index_free(vector);

    /* A list outlives its index and the document. */
    field = skelvane_field_index_new(doc, "label");
    paths = skelvane_field_index_equals_str(field, "apple");
    /* Both the index and the document are freed before the list is read. */
    skelvane_field_index_free(field);
    skelvane_document_free(doc);
    CHECK(paths != NULL && skelvane_paths_count(paths) == 1 && same(skelvane_paths_at(paths, 0), "/items/b"));
    CHECK(skelvane_paths_at(paths, 1) == NULL);
    skelvane_paths_free(paths);
}

/* The bits of a double. */
static uint64_t bits(double d) {
    uint64_t b;
    /* memcpy reads the bytes without aliasing the double through an integer pointer, so sign and
       payload of a NaN are compared exactly. */
    memcpy(&b, &d, sizeof b);
    return b;
}

static void column_values(void) {
    /* 3 and 0 are rows of the four-row col; 99 is past the end and skipped. */
    static const uint64_t some[3] = {3, 0, 99};
    static const uint64_t kQuietNaN = 0x7FF8000000000000ull;
    skelvane_document* doc = sample();
    skelvane_indices* rows = skelvane_indices_new(some, 3);
    /* A zero-length set built from NULL is accepted and serves as the no-valid-row case. */
    skelvane_indices* none = skelvane_indices_new(NULL, 0);
    skelvane_indices* picked;
    int cmp;

    /* col: 1, 2, 3, 4; rows 3 and 0 (99 is past the end). */
    CHECK(skelvane_column_sum(doc, "/table", "col", NULL) == 10);
    CHECK(skelvane_column_min(doc, "/table", "col", NULL) == 1);
    CHECK(skelvane_column_max(doc, "/table", "col", NULL) == 4);
    CHECK(skelvane_column_avg(doc, "/table", "col", NULL) == 2.5);
    /* Only rows 3 and 0 count: 4 + 1 = 5, min 1, max 4, and the mean divides by the two valid
       rows, giving 2.5. */
    CHECK(skelvane_column_sum(doc, "/table", "col", rows) == 5);
    CHECK(skelvane_column_min(doc, "/table", "col", rows) == 1);
    CHECK(skelvane_column_max(doc, "/table", "col", rows) == 4);
    CHECK(skelvane_column_avg(doc, "/table", "col", rows) == 2.5);
    CHECK(skelvane_column_sum(doc, "/table", "one", NULL) == 7);
    /* No valid row: the sum is 0, the others NaN. */
    CHECK(skelvane_column_sum(doc, "/table", "col", none) == 0);
    CHECK(bits(skelvane_column_min(doc, "/table", "col", none)) == kQuietNaN);
    CHECK(bits(skelvane_column_avg(doc, "/table", "col", none)) == kQuietNaN);

    /* Failures give exactly the quiet NaN 0x7FF8000000000000. */
    CHECK(bits(skelvane_column_sum(doc, "not a path", "col", NULL)) == kQuietNaN);
    CHECK(bits(skelvane_column_sum(doc, "/missing", "col", NULL)) == kQuietNaN);
    /* A text column fails with NaN even from sum, unlike the empty row set, which gives 0. */
    CHECK(bits(skelvane_column_sum(doc, "/table", "name", NULL)) == kQuietNaN);
    CHECK(bits(skelvane_column_min(doc, "/table", "missing", NULL)) == kQuietNaN);
    CHECK(bits(skelvane_column_max(NULL, "/table", "col", NULL)) == kQuietNaN);
    CHECK(bits(skelvane_column_avg(doc, NULL, "col", NULL)) == kQuietNaN);
    CHECK(bits(skelvane_column_avg(doc, "/table", NULL, NULL)) == kQuietNaN);

    /* A NaN that arithmetic or the data make reads as that NaN too. */
    {
        static const uint64_t negative_nan = 0xFFF8000000000000ull;
        static const uint32_t shape[1] = {2};
        double items[2];
        /* This NaN has the sign bit set, so matching kQuietNaN shows the results come back as the
           positive quiet pattern. */
        memcpy(&items[0], &negative_nan, sizeof items[0]);
        items[1] = 1.0;
        /* Shape {2} with one dimension describes the two doubles, and sizeof items gives their
           byte count. */
        CHECK(skelvane_element_set_array(doc, "/table", "nan", 11, shape, 1, items, sizeof items));
        CHECK(bits(skelvane_column_sum(doc, "/table", "nan", NULL)) == kQuietNaN);
        CHECK(bits(skelvane_column_min(doc, "/table", "nan", NULL)) == kQuietNaN);
        /* Of rows {3, 0, 99} only row 0 exists in the two-row column, and it is the NaN, so max is
           NaN. */
        CHECK(bits(skelvane_column_max(doc, "/table", "nan", rows)) == kQuietNaN);
        CHECK(bits(skelvane_column_avg(doc, "/table", "nan", NULL)) == kQuietNaN);
    }

    /* where: comparison codes 1 to 5, every other one equality. */
    {
        /* Against 2.0 over 1, 2, 3, 4: code 0 gives row 1; 1 three rows from 0; 2 row 0; 3 rows 0
           and 1; 4 rows 2 and 3; 5 three rows from 1; 9 behaves as code 0. */
        static const struct {
            int cmp;
            size_t count;
            uint64_t first;
        } cases[7] = {{0, 1, 1}, {1, 3, 0}, {2, 1, 0}, {3, 2, 0}, {4, 2, 2}, {5, 3, 1}, {9, 1, 1}};
        size_t i;
        for (i = 0; i < 7; ++i) {
            picked = skelvane_column_where(doc, "/table", "col", cases[i].cmp, 2.0);
            CHECK(picked != NULL && skelvane_indices_count(picked) == cases[i].count);
            CHECK(skelvane_indices_at(picked, 0) == cases[i].first);
            skelvane_indices_free(picked);
        }
    }
    /* Negative codes behave as equality too: against 3.0 only row 2 matches. */
    for (cmp = -2; cmp < 0; ++cmp) {
        picked = skelvane_column_where(doc, "/table", "col", cmp, 3.0);
        CHECK(picked != NULL && skelvane_indices_count(picked) == 1 && skelvane_indices_at(picked, 0) == 2);
        skelvane_indices_free(picked);
    }
    /* The rows of where restrict an aggregate. */
    picked = skelvane_column_where(doc, "/table", "col", 4, 2.0);
    /* Code 4 picks rows 2 and 3, so the sum is 3 + 4 = 7. */
    CHECK(skelvane_column_sum(doc, "/table", "col", picked) == 7);
    skelvane_indices_free(picked);
    /* A missing column gives an empty row set, while a missing element or bad path gives NULL. */
    picked = skelvane_column_where(doc, "/table", "missing", 0, 1.0);
    CHECK(picked != NULL && skelvane_indices_count(picked) == 0);
    skelvane_indices_free(picked);
    CHECK(skelvane_column_where(doc, "/missing", "col", 0, 1.0) == NULL);
    CHECK(skelvane_column_where(doc, "bad path", "col", 0, 1.0) == NULL);
    CHECK(skelvane_column_where(NULL, "/table", "col", 0, 1.0) == NULL);
    CHECK(skelvane_column_where(doc, NULL, "col", 0, 1.0) == NULL);
    CHECK(skelvane_column_where(doc, "/table", NULL, 0, 1.0) == NULL);
    skelvane_indices_free(rows);
    skelvane_indices_free(none);
    skelvane_document_free(doc);
}

int main(void) {
    /* Each group builds and frees its own sample document, so edits in one never reach another. */
    predicates();
    queries();
    index_sizes();
    columns();
    query_lists();
    index_searches();
    column_values();
    /* failures counts the failed checks; the value of checks_report becomes the exit status. */
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    return checks_report();
}
