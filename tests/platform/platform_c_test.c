/* The platform C functions driven from a C99 program: SDUI channels and
 * WebSocket framing with working arguments, NULL handles and inputs, the
 * failure values, and the documented byte-level examples. Exits 0 when every
 * check holds. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "skelvane/platform.h"
#include "tests/support/CChecks.h"

static int bytes_are(const void* buffer, size_t len, const unsigned char* expected, size_t n) {
    return buffer && len == n && memcmp(buffer, expected, n) == 0;
}

/* "/a" (column) with "/a/x" (label, v = 1), then "/b" (row). */
static skelvane_document* ui(void) {
    char path[16];
    skelvane_document* doc = skelvane_document_new();
    CHECK(doc != NULL);
    CHECK(skelvane_document_add_element(doc, "/a", "column", path, sizeof path));
    CHECK(skelvane_document_add_element(doc, "/a/x", "label", path, sizeof path));
    CHECK(skelvane_element_set_int(doc, "/a/x", "v", 1));
    CHECK(skelvane_document_add_element(doc, "/b", "row", path, sizeof path));
    return doc;
}

/* Reads a frame (and releases its buffer); NULL when it is no document. The
 * length is read here, after the call that made the buffer has set it. */
static skelvane_document* read_frame(void* buffer, const size_t* len) {
    skelvane_document* frame = buffer ? skelvane_document_load(buffer, *len) : NULL;
    skelvane_free_buffer(buffer);
    return frame;
}

/* Whether the frame's "/a" carries the stamp kind, rev, base_rev, count and epoch. */
static int stamped(skelvane_document* frame, const char* kind, const char* rev, const char* base_rev,
                   const char* count, const char* epoch) {
    return frame && same(skelvane_element_get_string(frame, "/a", "kind"), kind) &&
           same(skelvane_element_get_string(frame, "/a", "rev"), rev) &&
           same(skelvane_element_get_string(frame, "/a", "base_rev"), base_rev) &&
           same(skelvane_element_get_string(frame, "/a", "count"), count) &&
           same(skelvane_element_get_string(frame, "/a", "epoch"), epoch);
}

/* The same of a frame buffer, which it releases. */
static int frame_stamped(void* buffer, const size_t* len, const char* kind, const char* rev, const char* base_rev,
                         const char* count, const char* epoch) {
    skelvane_document* frame = read_frame(buffer, len);
    const int ok = stamped(frame, kind, rev, base_rev, count, epoch);
    skelvane_document_free(frame);
    return ok;
}

static void channel_frames(void) {
    skelvane_document* doc = ui();
    skelvane_document* frame;
    skelvane_sdui_channel* channel;
    void* buffer;
    size_t len = 99;
    int64_t v = 0;

    skelvane_sdui_channel_free(NULL);
    CHECK(skelvane_sdui_channel_rev(NULL) == 0);
    CHECK(skelvane_sdui_channel_frame(NULL, doc, 0, &len) == NULL && len == 0);

    channel = skelvane_sdui_channel_new("e1");
    CHECK(channel != NULL);
    CHECK(skelvane_sdui_channel_rev(channel) == 0);
    len = 99;
    CHECK(skelvane_sdui_channel_frame(channel, NULL, 0, &len) == NULL && len == 0);
    CHECK(skelvane_sdui_channel_frame(channel, NULL, 1, NULL) == NULL);
    CHECK(skelvane_sdui_channel_rev(channel) == 0);

    /* The first frame: a snapshot at revision 1 of all three elements; the
     * caller's document stays clean. */
    frame = read_frame(skelvane_sdui_channel_frame(channel, doc, 0, &len), &len);
    CHECK(stamped(frame, "snapshot", "1", "1", "3", "e1"));
    CHECK(frame && skelvane_document_element_count(frame) == 3);
    skelvane_document_free(frame);
    CHECK(skelvane_sdui_channel_rev(channel) == 1);
    CHECK(skelvane_element_metadata_count(doc, "/a") == 0);

    /* A property change: a diff holding the change, with the stamp appended. */
    CHECK(skelvane_element_set_int(doc, "/a/x", "v", 2));
    frame = read_frame(skelvane_sdui_channel_frame(channel, doc, 0, &len), &len);
    CHECK(stamped(frame, "diff", "2", "1", "3", "e1"));
    CHECK(frame && skelvane_document_element_count(frame) == 2);
    CHECK(same(skelvane_document_element_path(frame, 0), "/a/x"));
    CHECK(same(skelvane_document_element_path(frame, 1), "/a"));
    CHECK(skelvane_element_get_int(frame, "/a/x", "v", &v, 0.0) && v == 2);
    skelvane_document_free(frame);

    /* A connect frame: a snapshot at the current revision, which stays. */
    CHECK(frame_stamped(skelvane_sdui_channel_connect_frame(channel, doc, &len), &len, "snapshot", "2", "2", "3",
                        "e1"));
    CHECK(skelvane_sdui_channel_rev(channel) == 2);
    len = 99;
    CHECK(skelvane_sdui_channel_connect_frame(channel, NULL, &len) == NULL && len == 0);
    CHECK(skelvane_sdui_channel_connect_frame(NULL, doc, &len) == NULL && len == 0);

    /* Forced snapshots (any non-zero flag), also without a length output. */
    buffer = skelvane_sdui_channel_frame(channel, doc, 7, NULL);
    CHECK(buffer != NULL);
    skelvane_free_buffer(buffer);
    CHECK(skelvane_sdui_channel_rev(channel) == 3);
    CHECK(frame_stamped(skelvane_sdui_channel_frame(channel, doc, 1, &len), &len, "snapshot", "4", "4", "3", "e1"));
    skelvane_document_free(doc);

    /* A document without top-level elements: a plain crate, no new revision. */
    doc = skelvane_document_new();
    frame = read_frame(skelvane_sdui_channel_frame(channel, doc, 0, &len), &len);
    CHECK(frame && skelvane_document_element_count(frame) == 0);
    skelvane_document_free(frame);
    CHECK(skelvane_sdui_channel_rev(channel) == 4);
    skelvane_document_free(doc);
    skelvane_sdui_channel_free(channel);

    /* A NULL epoch is the empty text; a connect frame on a new channel is at
     * revision 0 and the next frame diffs against it. */
    channel = skelvane_sdui_channel_new(NULL);
    CHECK(channel != NULL);
    doc = ui();
    CHECK(frame_stamped(skelvane_sdui_channel_connect_frame(channel, doc, &len), &len, "snapshot", "0", "0", "3", ""));
    CHECK(skelvane_sdui_channel_rev(channel) == 0);
    CHECK(frame_stamped(skelvane_sdui_channel_frame(channel, doc, 0, &len), &len, "diff", "1", "0", "3", ""));
    skelvane_document_free(doc);
    skelvane_sdui_channel_free(channel);
}

static void encoding(void) {
    static const unsigned char hi[] = {0x81, 0x02, 'h', 'i'};
    static const unsigned char ping[] = {0x89, 0x00};
    static const unsigned char text_empty[] = {0x81, 0x00};
    static const unsigned char h126[] = {0x82, 0x7E, 0x00, 0x7E};
    static const unsigned char h65536[] = {0x82, 0x7F, 0, 0, 0, 0, 0, 0x01, 0, 0};
    unsigned char* payload = malloc(65536);
    size_t len = 99;
    void* frame;

    CHECK(payload != NULL);
    if (!payload) return;
    memset(payload, 'p', 65536);

    frame = skelvane_ws_encode_frame("hi", 2, 1, &len);
    CHECK(bytes_are(frame, len, hi, sizeof hi));
    skelvane_free_buffer(frame);
    frame = skelvane_ws_encode_frame(NULL, 0, 9, &len);
    CHECK(bytes_are(frame, len, ping, sizeof ping));
    skelvane_free_buffer(frame);
    frame = skelvane_ws_encode_frame(NULL, 0, 0x101, &len); /* the low 8 bits: opcode 1 */
    CHECK(bytes_are(frame, len, text_empty, sizeof text_empty));
    skelvane_free_buffer(frame);

    frame = skelvane_ws_encode_frame(payload, 126, 2, &len);
    CHECK(frame && len == 130 && memcmp(frame, h126, 4) == 0 && memcmp((char*)frame + 4, payload, 126) == 0);
    skelvane_free_buffer(frame);
    frame = skelvane_ws_encode_frame(payload, 65536, 2, &len);
    CHECK(frame && len == 65546 && memcmp(frame, h65536, 10) == 0 &&
          memcmp((char*)frame + 10, payload, 65536) == 0);
    skelvane_free_buffer(frame);

    frame = skelvane_ws_encode_frame("hi", 2, 1, NULL);
    CHECK(frame != NULL && memcmp(frame, hi, sizeof hi) == 0);
    skelvane_free_buffer(frame);

    /* Failures: no bytes for a non-empty payload; opcodes that would set reserved bits. */
    len = 99;
    CHECK(skelvane_ws_encode_frame(NULL, 3, 1, &len) == NULL && len == 0);
    len = 99;
    CHECK(skelvane_ws_encode_frame("hi", 2, 16, &len) == NULL && len == 0);
    len = 99;
    CHECK(skelvane_ws_encode_frame("hi", 2, 0x1FF, &len) == NULL && len == 0);
    free(payload);
}

/* The masked client frame carrying "hi" as text. */
static const unsigned char masked_hi[] = {0x81, 0x82, 0x01, 0x02, 0x03, 0x04, 0x69, 0x6B};

static void decoding(void) {
    skelvane_ws_decoder* d;
    int opcode = 77;
    void* payload = NULL;
    size_t len = 99;

    skelvane_ws_decoder_free(NULL);
    skelvane_ws_decoder_push(NULL, masked_hi, sizeof masked_hi);
    CHECK(skelvane_ws_decoder_next(NULL, &opcode, &payload, &len) == 0 && len == 0 && opcode == 77);

    d = skelvane_ws_decoder_new();
    CHECK(d != NULL);
    if (!d) return;
    CHECK(skelvane_ws_decoder_next(d, &opcode, &payload, &len) == 0);

    /* The masked "hi", then nothing more. */
    skelvane_ws_decoder_push(d, masked_hi, sizeof masked_hi);
    CHECK(skelvane_ws_decoder_next(d, &opcode, &payload, &len) == 1);
    CHECK(opcode == 1 && len == 2 && payload && memcmp(payload, "hi", 2) == 0);
    skelvane_free_buffer(payload);
    payload = NULL;
    opcode = 77;
    len = 99;
    CHECK(skelvane_ws_decoder_next(d, &opcode, &payload, &len) == 0 && len == 0 && opcode == 77 && !payload);

    /* A NULL data pointer adds nothing; one byte, then a header without its
     * last payload byte, give 0 and consume nothing. */
    skelvane_ws_decoder_push(d, NULL, 4);
    skelvane_ws_decoder_push(d, masked_hi, 1);
    CHECK(skelvane_ws_decoder_next(d, &opcode, &payload, &len) == 0);
    skelvane_ws_decoder_push(d, masked_hi + 1, sizeof masked_hi - 2);
    CHECK(skelvane_ws_decoder_next(d, &opcode, &payload, &len) == 0);
    skelvane_ws_decoder_push(d, masked_hi + sizeof masked_hi - 1, 1);
    CHECK(skelvane_ws_decoder_next(d, &opcode, &payload, &len) == 1 && len == 2);
    skelvane_free_buffer(payload);

    /* Two frames pushed together come out in two calls; with every output
     * NULL a frame is consumed all the same; a NULL payload drops it. */
    skelvane_ws_decoder_push(d, masked_hi, sizeof masked_hi);
    skelvane_ws_decoder_push(d, masked_hi, sizeof masked_hi);
    skelvane_ws_decoder_push(d, masked_hi, sizeof masked_hi);
    CHECK(skelvane_ws_decoder_next(d, NULL, NULL, NULL) == 1);
    opcode = 0;
    CHECK(skelvane_ws_decoder_next(d, &opcode, NULL, &len) == 1 && opcode == 1 && len == 2);
    payload = NULL;
    CHECK(skelvane_ws_decoder_next(d, NULL, &payload, NULL) == 1 && payload && memcmp(payload, "hi", 2) == 0);
    skelvane_free_buffer(payload);
    CHECK(skelvane_ws_decoder_next(d, NULL, NULL, &len) == 0);

    /* A message in two fragments, a ping between them. */
    {
        static const unsigned char fragments[] = {
            0x01, 0x81, 0, 0, 0, 0, 'h',   /* text, FIN clear */
            0x89, 0x80, 0, 0, 0, 0,        /* ping */
            0x80, 0x81, 0, 0, 0, 0, 'i'};  /* continuation, FIN */
        skelvane_ws_decoder_push(d, fragments, sizeof fragments);
        CHECK(skelvane_ws_decoder_next(d, &opcode, &payload, &len) == 1 && opcode == 9 && len == 0 && payload);
        skelvane_free_buffer(payload);
        CHECK(skelvane_ws_decoder_next(d, &opcode, &payload, &len) == 1 && opcode == 1 && len == 2 &&
              payload && memcmp(payload, "hi", 2) == 0);
        skelvane_free_buffer(payload);
    }
    skelvane_ws_decoder_free(d);
}

/* Streams a server must refuse, each in a fresh decoder: the error comes
 * back on every later call and leaves the other outputs alone. */
static void protocol_errors(void) {
    static const unsigned char rsv1[] = {0xC1, 0x82, 0x01, 0x02, 0x03, 0x04, 0x69, 0x6B};
    static const unsigned char unmasked[] = {0x81, 0x02, 'h', 'i'};
    static const unsigned char continuation[] = {0x80, 0x80, 0, 0, 0, 0};
    static const unsigned char reserved_opcode[] = {0x83, 0x80, 0, 0, 0, 0};
    static const unsigned char too_long[] = {0x82, 0x7F, 0, 0, 0, 0, 0, 0x10, 0x00, 0x01};
    static const struct {
        const unsigned char* bytes;
        size_t n;
        int result;
    } cases[] = {
        {rsv1, sizeof rsv1, -1002},
        {rsv1, 2, -1002},
        {unmasked, sizeof unmasked, -1002},
        {continuation, sizeof continuation, -1002},
        {reserved_opcode, sizeof reserved_opcode, -1002},
        {too_long, sizeof too_long, -1009},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        skelvane_ws_decoder* d = skelvane_ws_decoder_new();
        int opcode = 77;
        void* payload = NULL;
        size_t len = 99;
        if (!d) {
            ++failures;
            return;
        }
        skelvane_ws_decoder_push(d, cases[i].bytes, cases[i].n);
        CHECK(skelvane_ws_decoder_next(d, &opcode, &payload, &len) == cases[i].result);
        CHECK(opcode == 77 && payload == NULL && len == 0);
        skelvane_ws_decoder_push(d, masked_hi, sizeof masked_hi);
        CHECK(skelvane_ws_decoder_next(d, &opcode, &payload, &len) == cases[i].result);
        CHECK(skelvane_ws_decoder_next(d, NULL, NULL, NULL) == cases[i].result);
        skelvane_ws_decoder_free(d);
    }
}

/* The largest message: 1048576 bytes in the 8-byte length form. */
static void length_limit(void) {
    const size_t n = 1048576;
    unsigned char* frame = malloc(n + 14);
    skelvane_ws_decoder* d = skelvane_ws_decoder_new();
    void* payload = NULL;
    size_t len = 0;
    int opcode = 0;
    if (!frame || !d) {
        ++failures;
        free(frame);
        skelvane_ws_decoder_free(d);
        return;
    }
    memcpy(frame, "\x82\xFF\0\0\0\0\0\x10\0\0\0\0\0\0", 14); /* masked, key 0 */
    memset(frame + 14, 'm', n);
    skelvane_ws_decoder_push(d, frame, n + 14);
    CHECK(skelvane_ws_decoder_next(d, &opcode, &payload, &len) == 1 && opcode == 2 && len == n && payload &&
          ((unsigned char*)payload)[n - 1] == 'm');
    skelvane_free_buffer(payload);
    skelvane_ws_decoder_free(d);
    free(frame);
}

int main(void) {
    channel_frames();
    encoding();
    decoding();
    protocol_errors();
    length_limit();
    return checks_report();
}
