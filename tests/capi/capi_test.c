/* The C interface driven from a C99 program: every function once with
 * working arguments, with a NULL handle and, where it takes one, with a
 * too-small buffer. Exits 0 when every check holds. */

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "skelvane/skelvane.h"
#include "tests/support/CChecks.h"

/* Calls each group of C-interface functions once from main, and each group builds and frees its
   own documents. The groups cover loading, copies, diagnostics, encoding detection and byte saves;
   element paths, children, renames and removal; direct and glob connections; metadata, references,
   world matrices and path matching; typed properties and keyframes; codecs and files; and diff and
   overlay. Results pass through CHECK and same from the checks support header. Only codecs writes
   files, into the directory given as the single argument. */
static void documents(void) {
    /* One element, /a, with a float x of 2; later reads expect exactly that value. */
    static const char text[] = "#quelma 4.0\ndef Node \"a\" {\n    float x = 2\n}\n";
    char message[64];
    /* The outputs start at sentinels (7 and 99) so each check can tell whether a call wrote them
       or left them alone. */
    uint32_t line = 7, column = 7;
    size_t len = 99;
    void* buffer;
    skelvane_document* doc;
    skelvane_document* copy;
    skelvane_document* other;

    /* Both frees take NULL without effect, and copying NULL gives NULL rather than an empty
       document. */
    skelvane_document_free(NULL);
    skelvane_free_buffer(NULL);
    CHECK(skelvane_document_copy(NULL) == NULL);

    doc = skelvane_document_new();
    CHECK(doc != NULL);
    CHECK(skelvane_document_element_count(doc) == 0);
    skelvane_document_free(doc);

    /* sizeof text - 1 leaves out the terminating NUL, so only the document bytes are passed. */
    doc = skelvane_document_load(text, sizeof text - 1);
    CHECK(doc != NULL);
    CHECK(skelvane_document_has(doc, "/a"));
    /* NULL data is refused whatever length comes with it, and three spaces carry no header, so
       they are no document either. */
    CHECK(skelvane_document_load(NULL, 0) == NULL);
    CHECK(skelvane_document_load(NULL, 3) == NULL);
    CHECK(skelvane_document_load("   ", 3) == NULL);

    /* A copy shares until one side writes. */
    copy = skelvane_document_copy(doc);
    CHECK(copy != NULL);
    /* The write goes to copy only; doc must still read the loaded 2 below. */
    CHECK(skelvane_element_set_float(copy, "/a", "x", 5.0f));
    {
        float x = 0;
        /* The last argument of each getter is the time to read at; with no keyframes, 0.0 reads
           the static value. */
        CHECK(skelvane_element_get_float(doc, "/a", "x", &x, 0.0) && x == 2.0f);
        CHECK(skelvane_element_get_float(copy, "/a", "x", &x, 0.0) && x == 5.0f);
    }
    skelvane_document_free(copy);

    strcpy(message, "untouched");
    /* With NULL input the diagnosed loader still writes every output: line and column become 0 and
       the message becomes "null input". */
    CHECK(skelvane_document_load_diagnosed(NULL, 5, &line, &column, message, sizeof message) == NULL);
    CHECK(line == 0 && column == 0 && same(message, "null input"));
    strcpy(message, "xx");
    CHECK(skelvane_document_load_diagnosed("#quelma\n", 8, &line, &column, message, 1) == NULL);
    CHECK(line == 1 && column == 1 && message[0] == '\0');
    line = 42;
    strcpy(message, "kept");
    /* On success none of the outputs is written: line keeps 42 and message keeps "kept". */
    other = skelvane_document_load_diagnosed(text, sizeof text - 1, &line, &column, message, sizeof message);
    CHECK(other != NULL && line == 42 && same(message, "kept"));
    skelvane_document_free(other);

    /* Code 0 means no known form, and NULL gives it at any length. */
    CHECK(skelvane_detect_encoding(NULL, 0) == 0);
    CHECK(skelvane_detect_encoding(NULL, 3) == 0);
    /* The length 10 covers the embedded NUL and "rest"; "QELMZ" followed by NUL gives code 3, and
       text starting with #quelma gives 1. */
    CHECK(skelvane_detect_encoding("QELMZ\0rest", 10) == 3);
    CHECK(skelvane_detect_encoding(text, sizeof text - 1) == 1);

    /* The text bytes load back through the same loader, and the buffer goes back through
       skelvane_free_buffer. */
    buffer = skelvane_document_save_text(doc, &len);
    CHECK(buffer != NULL && len > 0);
    other = skelvane_document_load(buffer, len);
    CHECK(other != NULL && skelvane_document_has(other, "/a"));
    skelvane_document_free(other);
    skelvane_free_buffer(buffer);

    /* Binary bytes detect as code 2, and skelvane_document_load reads them as well as text,
       keeping the one element. */
    buffer = skelvane_document_save_binary(doc, &len);
    CHECK(buffer != NULL && skelvane_detect_encoding(buffer, len) == 2);
    other = skelvane_document_load(buffer, len);
    CHECK(other != NULL && skelvane_document_element_count(other) == 1);
    skelvane_document_free(other);
    skelvane_free_buffer(buffer);

    /* A NULL document makes both byte saves return NULL and leave len at 5, unlike skelvane_encode
       in codecs, which zeroes it. */
    len = 5;
    CHECK(skelvane_document_save_text(NULL, &len) == NULL && len == 5);
    CHECK(skelvane_document_save_binary(NULL, &len) == NULL && len == 5);
    /* A NULL path and a path that does not exist both make composition return NULL. */
    CHECK(skelvane_compose_file(NULL) == NULL);
    CHECK(skelvane_compose_file("/nonexistent/skelvane/file.quelma") == NULL);
    skelvane_document_free(doc);
}

/* The adds, children, renames and removals build on each other, so their order matters;
   written-back paths go into a 32-byte buffer. */
static void tree(void) {
    char buffer[32];
    skelvane_document* doc = skelvane_document_new();
    const char* path;
    const char* type;

    /* Adding a path that already exists does not fail: the second /a is stored as /a_1, and that
       name is written back. */
    CHECK(skelvane_document_add_element(doc, "/a", "node", buffer, sizeof buffer) && same(buffer, "/a"));
    CHECK(skelvane_document_add_element(doc, "/a", "node", buffer, sizeof buffer) && same(buffer, "/a_1"));
    /* A capacity of 2 cannot hold "/b" and its terminator, so the call returns false and writes an
       empty string, yet the element is still added, as the has check shows. */
    strcpy(buffer, "zz");
    CHECK(!skelvane_document_add_element(doc, "/b", NULL, buffer, 2) && buffer[0] == '\0');
    CHECK(skelvane_document_has(doc, "/b"));
    CHECK(!skelvane_document_add_element(NULL, "/c", "t", buffer, sizeof buffer));
    /* A path without a leading slash is refused. */
    CHECK(!skelvane_document_add_element(doc, "bad", "t", buffer, sizeof buffer));

    /* Elements are listed in the order added: 0 is /a, 1 is /a_1, 2 is /b, whose NULL type reads
       back as an empty string; index 3 is past the end and gives NULL. */
    path = skelvane_document_element_path(doc, 0);
    type = skelvane_document_element_type(doc, 0);
    CHECK(same(path, "/a") && same(type, "node"));
    CHECK(same(skelvane_document_element_type(doc, 2), ""));
    CHECK(skelvane_document_element_path(doc, 3) == NULL);
    CHECK(skelvane_document_element_type(NULL, 0) == NULL);
    CHECK(skelvane_document_element_count(NULL) == 0);
    CHECK(!skelvane_document_has(NULL, "/a"));
    /* "/" is not an element path, so has reports false for it. */
    CHECK(!skelvane_document_has(doc, "/"));

    /* Children are named by their index under the parent, /a/[0] and then /a/[1]. */
    CHECK(skelvane_document_add_child(doc, "/a", "kid", buffer, sizeof buffer) && same(buffer, "/a/[0]"));
    CHECK(skelvane_document_add_child(doc, "/a", "kid", buffer, sizeof buffer) && same(buffer, "/a/[1]"));
    CHECK(!skelvane_document_add_child(NULL, "/a", "kid", buffer, sizeof buffer));
    CHECK(same(skelvane_document_child(doc, "/a", 1), "/a/[1]"));
    CHECK(skelvane_document_child(doc, "/a", 2) == NULL);
    /* Under "/" the children are the top-level elements, so index 0 is /a. */
    CHECK(same(skelvane_document_child(doc, "/", 0), "/a"));
    CHECK(skelvane_document_child(NULL, "/", 0) == NULL);

    /* Renaming moves the subtree, so the child is reached as /z/[0] afterwards. */
    CHECK(skelvane_document_rename_element(doc, "/a", "/z", buffer, sizeof buffer) && same(buffer, "/z"));
    CHECK(same(skelvane_document_child(doc, "/z", 0), "/z/[0]"));
    /* As with adding, a buffer too small for the new path gives false and an empty string, while
       the rename still takes effect. */
    CHECK(!skelvane_document_rename_element(doc, "/z", "/y", buffer, 1) && buffer[0] == '\0');
    CHECK(skelvane_document_has(doc, "/y"));
    CHECK(!skelvane_document_rename_element(NULL, "/y", "/x", buffer, sizeof buffer));

    /* A path with a dot suffix is accepted here: the call returns true, and /y's child is gone
       afterwards. */
    CHECK(skelvane_document_remove_element(doc, "/y.out"));
    CHECK(!skelvane_document_has(doc, "/y/[0]"));
    /* Removing a path that does not exist still reports true, while "//" is refused. */
    CHECK(skelvane_document_remove_element(doc, "/nothing"));
    CHECK(!skelvane_document_remove_element(NULL, "/b"));
    CHECK(!skelvane_document_remove_element(doc, "//"));
    skelvane_document_free(doc);
}

static void connections(void) {
    skelvane_document* doc = skelvane_document_new();
    const char* source;
    const char* target;

    /* A target takes one source: connecting /c.out to /b.in replaces /a.out, so the count stays 1
       and index 0 holds /c.out. */
    CHECK(skelvane_document_connect(doc, "/a.out", "/b.in"));
    CHECK(skelvane_document_connect(doc, "/c.out", "/b.in"));
    /* A source with no dot suffix is refused. */
    CHECK(!skelvane_document_connect(doc, "/a", "/b.in"));
    CHECK(!skelvane_document_connect(NULL, "/a.out", "/b.in"));
    CHECK(skelvane_document_connection_count(doc) == 1);
    source = skelvane_document_connection_source(doc, 0);
    target = skelvane_document_connection_target(doc, 0);
    CHECK(same(source, "/c.out") && same(target, "/b.in"));
    CHECK(skelvane_document_connection_source(doc, 1) == NULL);
    CHECK(skelvane_document_connection_target(NULL, 0) == NULL);
    CHECK(same(skelvane_element_incoming(doc, "/b.in"), "/c.out"));

    /* A target containing * is kept as a glob link, counted apart from plain connections; a bare *
       is refused. */
    CHECK(skelvane_document_connect(doc, "/a.out", "/items/*.in"));
    CHECK(!skelvane_document_connect(doc, "/a.out", "*"));
    CHECK(skelvane_document_glob_link_count(doc) == 1);
    source = skelvane_document_glob_link_source(doc, 0);
    target = skelvane_document_glob_link_target(doc, 0);
    CHECK(same(source, "/a.out") && same(target, "/items/*.in"));
    CHECK(skelvane_document_glob_link_source(doc, 1) == NULL);
    CHECK(skelvane_document_glob_link_target(NULL, 0) == NULL);
    CHECK(same(skelvane_element_incoming(doc, "/items/x.in"), "/a.out"));
    CHECK(skelvane_element_incoming(doc, "/items/x.other") == NULL);
    CHECK(skelvane_element_incoming(NULL, "/b.in") == NULL);

    /* Disconnect works by target; once /b.in has no source, a second call returns false. */
    CHECK(skelvane_document_disconnect(doc, "/b.in"));
    CHECK(!skelvane_document_disconnect(doc, "/b.in"));
    CHECK(!skelvane_document_disconnect(NULL, "/b.in"));
    CHECK(skelvane_document_connection_count(NULL) == 0 && skelvane_document_glob_link_count(NULL) == 0);
    skelvane_document_free(doc);
}

static void metadata_and_scene(void) {
    skelvane_document* doc = skelvane_document_new();
    /* All six entries start at 9, so the check can see each value the matrix call writes. */
    float m[6] = {9, 9, 9, 9, 9, 9};
    int dtype = -1;
    uint32_t dims[2] = {0, 0};
    size_t rank = 0;
    const char* key;
    const char* value;

    /* With no buffer and zero capacity the path cannot be written back, so the call returns false,
       yet /a exists, as the metadata writes that follow show. */
    CHECK(skelvane_document_add_element(doc, "/a", "node", NULL, 0) == false);
    CHECK(skelvane_element_set_string(doc, "/a", "b", "2"));
    CHECK(skelvane_element_set_string(doc, "/a", "a", ""));
    CHECK(!skelvane_element_set_string(doc, "/missing", "a", "1"));
    CHECK(!skelvane_element_set_string(NULL, "/a", "a", "1"));
    CHECK(skelvane_element_metadata_count(doc, "/a") == 2);
    CHECK(skelvane_element_metadata_count(NULL, "/a") == 0);
    /* Index 1 holds "b" although "b" was set first, so keys are not listed in the order they were
       set; here they come back as a, b. */
    key = skelvane_element_metadata_key(doc, "/a", 1);
    value = skelvane_element_get_string(doc, "/a", key);
    CHECK(same(key, "b") && same(value, "2"));
    /* An empty value is kept as a value and reads back as "" rather than NULL. */
    CHECK(same(skelvane_element_get_string(doc, "/a", "a"), ""));
    CHECK(skelvane_element_get_string(doc, "/a", "c") == NULL);
    CHECK(skelvane_element_metadata_key(doc, "/a", 2) == NULL);
    CHECK(skelvane_element_metadata_key(NULL, "/a", 0) == NULL);
    CHECK(skelvane_element_get_string(NULL, "/a", "a") == NULL);

    /* The second call replaces reference with y.quelma, but its empty path leaves the
       referencePath /x from the first call in place. */
    CHECK(skelvane_element_set_reference(doc, "/a", "x.quelma", "/x"));
    CHECK(skelvane_element_set_reference(doc, "/a", "y.quelma", ""));
    CHECK(same(skelvane_element_get_string(doc, "/a", "reference"), "y.quelma"));
    CHECK(same(skelvane_element_get_string(doc, "/a", "referencePath"), "/x"));
    CHECK(!skelvane_element_set_reference(NULL, "/a", "x", NULL));

    /* /a has no transform properties, so the six values come back as 1, 0, 0, 1, 0, 0. */
    CHECK(skelvane_world_matrix(doc, "/a", m, 0.0));
    CHECK(m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0);
    /* A failed call writes nothing: m[0] keeps the 9 put back here. */
    m[0] = 9;
    CHECK(!skelvane_world_matrix(doc, "/missing", m, 0.0) && m[0] == 9);
    CHECK(!skelvane_world_matrix(NULL, "/a", m, 0.0));
    /* Setting the bool property visible to false is what makes is_visible report false. */
    CHECK(skelvane_element_set_bool(doc, "/a", "visible", false));
    CHECK(!skelvane_is_visible(doc, "/a", 0.0));
    CHECK(!skelvane_is_visible(NULL, "/a", 0.0));

    CHECK(skelvane_path_matches("/a/**", "/a/b/c.x"));
    CHECK(!skelvane_path_matches("/a/*", "/a/b/c"));
    CHECK(!skelvane_path_matches(NULL, "/a"));

    /* Alias names are case-sensitive: vec3f gives one dimension of 3, while Vec3f is unknown. */
    CHECK(skelvane_type_alias("vec3f", &dtype, dims, 1, &rank) && dtype == 10 && rank == 1 && dims[0] == 3);
    CHECK(!skelvane_type_alias("Vec3f", &dtype, dims, 1, &rank));
    CHECK(!skelvane_type_alias(NULL, &dtype, dims, 1, &rank));
    skelvane_document_free(doc);
}

static void properties(void) {
    skelvane_document* doc = skelvane_document_new();
    /* out has 32 floats, so it holds the largest read, the 32-value spectrum. */
    const float f2[2] = {1, 2}, f3[3] = {1, 2, 3}, mat[6] = {1, 0, 0, 1, 5, 6};
    float spectrum[32], out[32], pairs[4] = {1, 2, 3, 4};
    const int64_t ints[3] = {4, 5, 6};
    /* The NULL item in strs is stored and reads back as an empty string. */
    const char* strs[3] = {"a", NULL, "c"};
    const uint32_t shape[1] = {4};
    const uint8_t bytes[4] = {1, 2, 3, 4};
    uint8_t got[4] = {0, 0, 0, 0};
    uint32_t dims[2] = {0, 0};
    int64_t iout[3] = {0, 0, 0};
    int64_t i = 0;
    size_t rank = 0;
    int dtype = -1;
    double d = 0;
    bool b = false;
    int k;

    /* The spectrum values run from 0 to 31, so out[31] == 31 proves the last value arrives. */
    for (k = 0; k < 32; ++k) spectrum[k] = (float)k;
    CHECK(skelvane_document_add_element(doc, "/e", "t", NULL, 0) == false);

    CHECK(skelvane_element_set_bool(doc, "/e", "b", true));
    CHECK(skelvane_element_get_bool(doc, "/e", "b", &b, 0.0) && b);
    CHECK(skelvane_element_set_int(doc, "/e", "i", 7));
    CHECK(skelvane_element_get_int(doc, "/e", "i", &i, 0.0) && i == 7);
    CHECK(skelvane_element_set_double(doc, "/e", "d", 0.1));
    CHECK(skelvane_element_get_double(doc, "/e", "d", &d, 0.0) && d == 0.1);
    CHECK(skelvane_element_set_float2(doc, "/e", "f2", f2));
    CHECK(skelvane_element_get_float2(doc, "/e", "f2", out, 0.0) && out[1] == 2);
    CHECK(skelvane_element_set_float3(doc, "/e", "f3", f3));
    CHECK(skelvane_element_get_float3(doc, "/e", "f3", out, 0.0) && out[2] == 3);
    /* Array getters return the stored count even when it exceeds the capacity: f3 holds 3 items
       while only 2 fit. */
    CHECK(skelvane_element_get_float_array(doc, "/e", "f3", out, 2, 0.0) == 3);
    CHECK(skelvane_element_set_matrix(doc, "/e", "m", mat));
    CHECK(skelvane_element_get_matrix(doc, "/e", "m", out, 0.0) && out[5] == 6);
    CHECK(skelvane_element_set_spectrum(doc, "/e", "s", spectrum));
    CHECK(skelvane_element_get_spectrum(doc, "/e", "s", out, 0.0) && out[31] == 31);
    CHECK(skelvane_element_set_float2_array(doc, "/e", "p", pairs, 2));
    /* The pair count is 2 while the capacity is 1 pair, so out receives only {1, 2}. */
    CHECK(skelvane_element_get_float2_array(doc, "/e", "p", out, 1, 0.0) == 2 && out[1] == 2);
    CHECK(skelvane_element_set_int_array(doc, "/e", "ia", ints, 3));
    CHECK(skelvane_element_get_int_array(doc, "/e", "ia", iout, 3, 0.0) == 3 && iout[2] == 6);
    CHECK(skelvane_element_set_float_array(doc, "/e", "fa", f3, 3));
    /* A NULL buffer with zero capacity only asks for the count. */
    CHECK(skelvane_element_get_float_array(doc, "/e", "fa", NULL, 0, 0.0) == 3);
    CHECK(!skelvane_element_set_int_array(doc, "/e", "ia", NULL, 3));
    CHECK(skelvane_element_set_str(doc, "/e", "str", "hello"));
    CHECK(same(skelvane_element_get_str(doc, "/e", "str", 0.0), "hello"));
    CHECK(skelvane_element_set_str_array(doc, "/e", "sa", strs, 3));
    CHECK(skelvane_element_get_str_array_count(doc, "/e", "sa", 0.0) == 3);
    CHECK(same(skelvane_element_get_str_array_item(doc, "/e", "sa", 1, 0.0), ""));
    CHECK(skelvane_element_get_str_array_item(doc, "/e", "sa", 3, 0.0) == NULL);

    /* Four bytes with shape {4} under dtype 6; reading with a 2-byte capacity returns 4 but copies
       only the first two bytes, so got[2] stays 0. */
    CHECK(skelvane_element_set_array(doc, "/e", "u8", 6, shape, 1, bytes, 4));
    CHECK(skelvane_element_get_array(doc, "/e", "u8", &dtype, dims, 2, &rank, got, 2, 0.0) == 4);
    CHECK(dtype == 6 && rank == 1 && dims[0] == 4 && got[0] == 1 && got[1] == 2 && got[2] == 0);
    /* The same bytes under dtype 12 are refused, and 12 is the value type reported for the string
       array sa. */
    CHECK(!skelvane_element_set_array(doc, "/e", "u8", 12, shape, 1, bytes, 4));
    CHECK(skelvane_element_value_type(doc, "/e", "sa", &dtype, dims, 2, &rank, 0.0) && dtype == 12);

    /* The typed write checks the size against the type name: 12 bytes fit vec3f, and 8 are
       refused. */
    CHECK(skelvane_element_set_typed(doc, "/e", "v", "vec3f", f3, sizeof f3));
    CHECK(same(skelvane_element_get_type_name(doc, "/e", "v"), "vec3f"));
    CHECK(skelvane_element_property_type(doc, "/e", "v") == 4);
    CHECK(!skelvane_element_set_typed(doc, "/e", "v", "vec3f", f3, 8));

    /* Keyframes at times 0 and 10 hold values 0 and 10, so reading at 5.0 gives 5 within 1e-6. */
    CHECK(skelvane_element_set_float_sample(doc, "/e", "k", 0.0, 0.0f, 1));
    CHECK(skelvane_element_set_float_sample(doc, "/e", "k", 10.0, 10.0f, 1));
    CHECK(skelvane_element_get_float(doc, "/e", "k", out, 5.0) && fabsf(out[0] - 5.0f) < 1e-6f);
    /* k already holds float keyframes, so a float3 keyframe under the same name is refused, while
       the new name k3 takes one. */
    CHECK(!skelvane_element_set_float3_sample(doc, "/e", "k", 1.0, f3, 1));
    CHECK(skelvane_element_set_float3_sample(doc, "/e", "k3", 1.0, f3, 0));
    CHECK(!skelvane_element_set_float3_sample(doc, "/e", "k3", 1.0, NULL, 0));

    /* Every reader and writer with a NULL handle. */
    CHECK(!skelvane_element_get_bool(NULL, "/e", "b", &b, 0.0));
    CHECK(!skelvane_element_get_int(NULL, "/e", "i", &i, 0.0));
    CHECK(!skelvane_element_get_float(NULL, "/e", "k", out, 0.0));
    CHECK(!skelvane_element_get_double(NULL, "/e", "d", &d, 0.0));
    CHECK(!skelvane_element_get_float2(NULL, "/e", "f2", out, 0.0));
    CHECK(!skelvane_element_get_float3(NULL, "/e", "f3", out, 0.0));
    CHECK(!skelvane_element_get_matrix(NULL, "/e", "m", out, 0.0));
    CHECK(!skelvane_element_get_spectrum(NULL, "/e", "s", out, 0.0));
    /* For a NULL handle the array getters report a count of 0 rather than false. */
    CHECK(skelvane_element_get_int_array(NULL, "/e", "ia", iout, 3, 0.0) == 0);
    CHECK(skelvane_element_get_float_array(NULL, "/e", "fa", out, 3, 0.0) == 0);
    CHECK(skelvane_element_get_float2_array(NULL, "/e", "p", out, 2, 0.0) == 0);
    CHECK(skelvane_element_get_str(NULL, "/e", "str", 0.0) == NULL);
    CHECK(skelvane_element_get_str_array_count(NULL, "/e", "sa", 0.0) == 0);
    CHECK(skelvane_element_get_str_array_item(NULL, "/e", "sa", 0, 0.0) == NULL);
    CHECK(!skelvane_element_value_type(NULL, "/e", "sa", &dtype, dims, 2, &rank, 0.0));
    CHECK(skelvane_element_get_array(NULL, "/e", "u8", &dtype, dims, 2, &rank, got, 4, 0.0) == 0);
    /* For a NULL handle, property_type gives 255 and get_type_name gives an empty string, not
       NULL. */
    CHECK(skelvane_element_property_type(NULL, "/e", "v") == 255);
    CHECK(same(skelvane_element_get_type_name(NULL, "/e", "v"), ""));
    CHECK(!skelvane_element_set_bool(NULL, "/e", "b", true));
    CHECK(!skelvane_element_set_int(NULL, "/e", "i", 1));
    CHECK(!skelvane_element_set_float(NULL, "/e", "f", 1));
    CHECK(!skelvane_element_set_double(NULL, "/e", "d", 1));
    CHECK(!skelvane_element_set_float2(NULL, "/e", "f2", f2));
    CHECK(!skelvane_element_set_float3(NULL, "/e", "f3", f3));
    CHECK(!skelvane_element_set_matrix(NULL, "/e", "m", mat));
    CHECK(!skelvane_element_set_spectrum(NULL, "/e", "s", spectrum));
    CHECK(!skelvane_element_set_float2_array(NULL, "/e", "p", pairs, 2));
    CHECK(!skelvane_element_set_int_array(NULL, "/e", "ia", ints, 3));
    CHECK(!skelvane_element_set_float_array(NULL, "/e", "fa", f3, 3));
    CHECK(!skelvane_element_set_str(NULL, "/e", "str", "x"));
    CHECK(!skelvane_element_set_str_array(NULL, "/e", "sa", strs, 3));
    CHECK(!skelvane_element_set_array(NULL, "/e", "u8", 6, shape, 1, bytes, 4));
    CHECK(!skelvane_element_set_typed(NULL, "/e", "v", "vec3f", f3, sizeof f3));
    CHECK(!skelvane_element_set_float_sample(NULL, "/e", "k", 1.0, 1.0f, 1));
    CHECK(!skelvane_element_set_float3_sample(NULL, "/e", "k3", 1.0, f3, 1));
    skelvane_document_free(doc);
}

/* Decoding, encoding and files through the codec registry. */
static void codecs(const char* dir) {
    static const char text[] = "#quelma 4.0\ndef Node \"a\" {\n}\n";
    char file[1024];
    size_t len = 99;
    void* buffer;
    skelvane_document* doc = skelvane_document_load(text, sizeof text - 1);
    skelvane_document* back;

    /* The unknown code 9 gives NULL and sets len to 0 rather than leaving it at 99. */
    buffer = skelvane_encode(doc, 9, false, &len);
    CHECK(buffer == NULL && len == 0);
    /* The length output may be NULL; the compressed crate is still produced. */
    buffer = skelvane_encode(doc, 2, true, NULL);
    CHECK(buffer != NULL);
    skelvane_free_buffer(buffer);
    buffer = skelvane_encode(doc, 1, false, &len);
    CHECK(buffer != NULL && len > 0);
    /* Decoding with code 0 reads the text bytes back. */
    back = skelvane_decode(buffer, len, 0);
    CHECK(back != NULL && skelvane_document_has(back, "/a"));
    skelvane_document_free(back);
    skelvane_free_buffer(buffer);
    CHECK(skelvane_encode(NULL, 1, false, &len) == NULL && len == 0);

    /* No bytes at all decode to a document, while NULL with a length of 4 is refused. */
    back = skelvane_decode(NULL, 0, 0);
    CHECK(back != NULL);
    skelvane_document_free(back);
    CHECK(skelvane_decode(NULL, 4, 0) == NULL);

    snprintf(file, sizeof file, "%s/saved.quelma", dir);
    /* Saving with code 0 writes the .quelma path; a NULL document or a NULL path fails. */
    CHECK(skelvane_document_save(doc, file, 0));
    CHECK(!skelvane_document_save(NULL, file, 0));
    CHECK(!skelvane_document_save(doc, NULL, 0));
    back = skelvane_document_load_file(file, 0);
    CHECK(back != NULL && skelvane_document_has(back, "/a"));
    skelvane_document_free(back);
    snprintf(file, sizeof file, "%s/missing.quelma", dir);
    CHECK(skelvane_document_load_file(file, 0) == NULL);
    CHECK(skelvane_document_load_file(NULL, 0) == NULL);
    skelvane_document_free(doc);
}

/* Diff and overlay: the layer from a to b turns a into b. */
static void layers(void) {
    skelvane_document* a = skelvane_document_new();
    skelvane_document* b;
    skelvane_document* layer;
    skelvane_document* result;
    float x = 0;

    /* The NULL buffer and zero capacity make add_element return false, although /n is added; the
       copy b has it, as set_float on b shows. */
    CHECK(!skelvane_document_add_element(a, "/n", "t", NULL, 0));
    b = skelvane_document_copy(a);
    CHECK(skelvane_element_set_float(b, "/n", "x", 3.0f));
    /* The layer from a to b holds b's change, and overlay applies it to a in a new document,
       leaving a without x. */
    layer = skelvane_diff(a, b);
    CHECK(layer != NULL);
    result = skelvane_overlay(a, layer);
    CHECK(result != NULL && skelvane_element_get_float(result, "/n", "x", &x, 0.0) && x == 3.0f);
    CHECK(!skelvane_element_get_float(a, "/n", "x", &x, 0.0));
    CHECK(skelvane_diff(a, NULL) == NULL);
    CHECK(skelvane_overlay(NULL, layer) == NULL);
    skelvane_document_free(result);
    skelvane_document_free(layer);
    skelvane_document_free(b);
    skelvane_document_free(a);
}

int main(int argc, char** argv) {
    /* A missing or extra argument exits with 2 before any check runs. */
    if (argc != 2) {
        fprintf(stderr, "usage: %s <directory for written files>\n", argv[0]);
        return 2;
    }
    codecs(argv[1]);
    layers();
    documents();
    tree();
    connections();
    metadata_and_scene();
    properties();
    /* failures comes from the checks support header, and the count is printed only when it is
       nonzero. */
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    return checks_report();
}
