/* A host program built against the installed platform library: frames a
 * user-interface document on an SDUI channel, wraps the frame in a WebSocket
 * message and prints the frame's kind and revision. */

#include <stdio.h>

#include <skelvane/platform.h>

int main(void) {
    skelvane_document* doc = skelvane_document_new();
    skelvane_sdui_channel* channel = skelvane_sdui_channel_new("host");
    skelvane_document* frame = NULL;
    char path[32];
    size_t len = 0, message_len = 0;
    void* bytes = NULL;
    void* message = NULL;
    int ok = doc && channel && skelvane_document_add_element(doc, "/panel", "column", path, sizeof path);

    if (ok) bytes = skelvane_sdui_channel_frame(channel, doc, 0, &len);
    if (bytes) message = skelvane_ws_encode_frame(bytes, len, 2, &message_len);
    if (bytes) frame = skelvane_document_load(bytes, len);
    ok = ok && message && message_len > len && ((unsigned char*)message)[0] == 0x82 && frame;
    if (ok) {
        /* Both texts live in the same per-thread string: one at a time. */
        printf("%s frame", skelvane_element_get_string(frame, "/panel", "kind"));
        printf(" rev %s\n", skelvane_element_get_string(frame, "/panel", "rev"));
    }
    skelvane_document_free(frame);
    skelvane_free_buffer(message);
    skelvane_free_buffer(bytes);
    skelvane_sdui_channel_free(channel);
    skelvane_document_free(doc);
    return ok ? 0 : 1;
}
