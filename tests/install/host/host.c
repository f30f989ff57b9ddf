/* A host program built against an installed Skelvane: makes a document,
 * writes and reads a property and prints the document's native text. */

#include <stdio.h>

#include <skelvane/skelvane.h>

int main(void) {
    skelvane_document* doc = skelvane_document_new();
    char path[32];
    float radius = 0.0f;
    size_t len = 0;
    void* text;
    int ok;

    if (!doc) return 1;
    ok = skelvane_document_add_element(doc, "/ball", "Sphere", path, sizeof path) &&
         skelvane_element_set_float(doc, path, "radius", 1.5f) &&
         skelvane_element_get_float(doc, path, "radius", &radius, 0.0) && radius == 1.5f;
    text = skelvane_document_save_text(doc, &len);
    if (text) fwrite(text, 1, len, stdout);
    skelvane_free_buffer(text);
    skelvane_document_free(doc);
    return ok && text ? 0 : 1;
}
