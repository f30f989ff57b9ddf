/* Glob links through every way a document is saved and loaded, or carried
 * by layers, in the C interface: when two links match one slot, the one
 * added first feeds it, so after the trip the same source feeds the slot and
 * the same value evaluates. Takes a directory for the files it writes; exits
 * 0 when every check holds. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "skelvane/skelvane.h"
#include "tests/support/CChecks.h"

static const char* dir;

/* ---- the ways there and back ------------------------------------------- */

/* The document in a buffer of this interface, which is released. */
static skelvane_document* loaded(void* buffer, size_t len) {
    skelvane_document* doc = buffer ? skelvane_document_load(buffer, len) : NULL;
    skelvane_free_buffer(buffer);
    return doc;
}

static skelvane_document* via_text(const skelvane_document* doc) {
    size_t len = 0;
    void* buffer = skelvane_document_save_text(doc, &len);
    return loaded(buffer, len);
}

static skelvane_document* via_crate(const skelvane_document* doc) {
    size_t len = 0;
    void* buffer = skelvane_document_save_binary(doc, &len);
    return loaded(buffer, len);
}

static skelvane_document* via_compressed_crate(const skelvane_document* doc) {
    size_t len = 0;
    void* buffer = skelvane_encode(doc, 2, true, &len);
    return loaded(buffer, len);
}

static skelvane_document* via_package(const skelvane_document* doc, bool asText) {
    size_t len = 0;
    void* buffer = skelvane_document_save_package(doc, NULL, asText, &len);
    skelvane_document* back = buffer ? skelvane_document_load_package(buffer, len, NULL) : NULL;
    skelvane_free_buffer(buffer);
    return back;
}

static skelvane_document* via_crate_package(const skelvane_document* doc) { return via_package(doc, false); }

static skelvane_document* via_text_package(const skelvane_document* doc) { return via_package(doc, true); }

/* Saved to a file of that name, the codec chosen by its extension. */
static skelvane_document* via_file(const skelvane_document* doc, const char* name) {
    char file[1024];
    snprintf(file, sizeof file, "%s/%s", dir, name);
    return skelvane_document_save(doc, file, 0) ? skelvane_document_load_file(file, 0) : NULL;
}

static skelvane_document* via_crate_file(const skelvane_document* doc) { return via_file(doc, "glob_links.quelm"); }

static skelvane_document* via_text_file(const skelvane_document* doc) { return via_file(doc, "glob_links.quelma"); }

/* The layer that makes the document out of an empty one, applied to an
 * empty one; with `saved`, the layer goes through a crate first. */
static skelvane_document* via_layer(const skelvane_document* doc, bool saved) {
    skelvane_document* empty = skelvane_document_new();
    skelvane_document* layer = skelvane_diff(empty, doc);
    skelvane_document* back = NULL;
    if (layer && saved) {
        skelvane_document* kept = via_crate(layer);
        skelvane_document_free(layer);
        layer = kept;
    }
    if (layer) back = skelvane_overlay(empty, layer);
    skelvane_document_free(layer);
    skelvane_document_free(empty);
    return back;
}

static skelvane_document* via_diff_overlay(const skelvane_document* doc) { return via_layer(doc, false); }

static skelvane_document* via_saved_layer(const skelvane_document* doc) { return via_layer(doc, true); }

/* Merged over an empty base with a side that changes nothing. */
static skelvane_document* via_merge(const skelvane_document* doc) {
    skelvane_document* empty = skelvane_document_new();
    skelvane_document* ours = skelvane_diff(empty, doc);
    skelvane_document* theirs = skelvane_diff(empty, empty);
    bool clean = false;
    skelvane_document* back = ours && theirs ? skelvane_merge(empty, ours, theirs, &clean, NULL) : NULL;
    skelvane_document_free(theirs);
    skelvane_document_free(ours);
    skelvane_document_free(empty);
    return clean ? back : NULL;
}

typedef skelvane_document* (*Way)(const skelvane_document*);

static const struct {
    const char* name;
    Way way;
} ways[] = {
    {"text", via_text},
    {"crate", via_crate},
    {"compressed crate", via_compressed_crate},
    {"package with a crate", via_crate_package},
    {"package with text", via_text_package},
    {".quelm file", via_crate_file},
    {".quelma file", via_text_file},
    {"diff and overlay", via_diff_overlay},
    {"diff saved as crate and overlay", via_saved_layer},
    {"merge", via_merge},
};

/* ---- the documents ----------------------------------------------------- */

#define LIGHTS                   \
    "#quelma 4.0\n"              \
    "def Group \"lights\" {\n"   \
    "    def Light \"key\" {\n"  \
    "        float intensity = 1\n" \
    "    }\n"                    \
    "}\n"

static const struct {
    const char* name;
    const char* text;
    const char* sources[2];  /* of the links, in the order added */
    double value;            /* what the first link brings */
} documents[] = {
    {"sources sorting against the order added",
     LIGHTS "def Driver \"master\" {\n    float out = 5\n}\n"
            "def Driver \"fallback\" {\n    float out = 0.25\n}\n"
            "connect </lights/*.intensity> = </master.out>\n"
            "connect </**.intensity> = </fallback.out>\n",
     {"/master.out", "/fallback.out"},
     5.0},
    {"sources sorting in the order added",
     LIGHTS "def Driver \"alpha\" {\n    float out = 0.5\n}\n"
            "def Driver \"omega\" {\n    float out = 3\n}\n"
            "connect </lights/*.intensity> = </alpha.out>\n"
            "connect </**.intensity> = </omega.out>\n",
     {"/alpha.out", "/omega.out"},
     0.5},
};

static void expect(int ok, const char* what, const char* way, const char* doc) {
    if (ok) return;
    fprintf(stderr, "%s, %s: %s\n", doc, way, what);
    ++failures;
}

/* What a document that went some way must still hold. */
static void check(const skelvane_document* back, size_t d, const char* way) {
    const char* name = documents[d].name;
    double value = -1.0;
    size_t count = 0, k;
    if (!back) {
        expect(0, "no document came back", way, name);
        return;
    }
    expect(same(skelvane_element_incoming(back, "/lights/key.intensity"), documents[d].sources[0]),
           "the first link feeds the slot", way, name);
    expect(skelvane_evaluate(back, "/lights/key.intensity", &value, 1, &count, 0.0) == 0 && count == 1 &&
               value == documents[d].value,
           "the slot evaluates to the first link's source", way, name);
    expect(skelvane_document_glob_link_count(back) == 2, "two glob links", way, name);
    for (k = 0; k < 2; ++k)
        expect(same(skelvane_document_glob_link_source(back, k), documents[d].sources[k]),
               "the glob links in the order added", way, name);
}

int main(int argc, char** argv) {
    size_t d, w;
    if (argc != 2) {
        fprintf(stderr, "usage: %s <directory for written files>\n", argv[0]);
        return 2;
    }
    dir = argv[1];
    for (d = 0; d < sizeof documents / sizeof documents[0]; ++d) {
        skelvane_document* doc = skelvane_document_load(documents[d].text, strlen(documents[d].text));
        CHECK(doc != NULL);
        check(doc, d, "as read");
        for (w = 0; doc && w < sizeof ways / sizeof ways[0]; ++w) {
            skelvane_document* back = ways[w].way(doc);
            check(back, d, ways[w].name);
            skelvane_document_free(back);
        }
        skelvane_document_free(doc);
    }
    return checks_report();
}
