#ifndef SKELVANE_PLATFORM_H
#define SKELVANE_PLATFORM_H
/*
 * Skelvane platform C interface (libskelvane_platform): SDUI channels, which
 * turn successive versions of a user-interface document into snapshot and
 * diff frames, and the server side of WebSocket framing, which carries those
 * frames (and other messages) to clients. Compiles as C99 and as C++.
 *
 * The library also exports the whole core interface of skelvane.h, and
 * these functions follow its conventions: failure is a value of the result
 * type, never an exception or errno; handles come from a _new function and
 * go back to the matching _free function, which accepts NULL; byte buffers
 * (void*, length through size_t*) are malloc blocks that the caller releases
 * with skelvane_free_buffer (an empty result is a 1-byte block with length
 * 0). Documents are passed as skelvane_document handles and only read.
 *
 * Channels and decoders are not synchronised: each handle is used by one
 * thread at a time; distinct handles are independent.
 */

#include "skelvane.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ==== SDUI channels ===================================================== */

/* One client's channel: an epoch text, the revision of the last frame and
 * the document the client holds. Opaque. */
typedef struct skelvane_sdui_channel skelvane_sdui_channel;

/* A new channel with the epoch text (NULL: the empty text) at revision 0,
 * with nothing sent yet; NULL when it cannot be allocated. */
SKELVANE_API skelvane_sdui_channel* skelvane_sdui_channel_new(const char* epoch);
/* Releases the channel and the document it holds; NULL does nothing. */
SKELVANE_API void skelvane_sdui_channel_free(skelvane_sdui_channel* channel);

/* Byte buffer of the next frame for doc, an uncompressed binary crate: a
 * snapshot when force_snapshot is not 0, when nothing was sent yet or when
 * the structure changed (element paths and types in document order, glob
 * links), else a diff against what the client holds. The stamp, the
 * metadata "kind" ("snapshot" or "diff"), "epoch", "rev", "base_rev" and
 * "count", is on the element whose path is that of doc's first top-level
 * element (first in document order):
 *  - in a snapshot frame, the frame's first top-level element;
 *  - in a diff frame, which goes out only while the structure is unchanged,
 *    the element at the path of the first top-level element of the
 *    document the client holds (its last snapshot with the later diffs
 *    applied). When that element did not change, the diff carries an
 *    override of it holding just the stamp, appended after the diff's other
 *    elements, so the diff's first element may be another one.
 * A client holding revision R thus looks first at the frame's element at
 * its own first top-level path: "kind" "diff" with "base_rev" R makes the
 * frame a diff to apply; otherwise the frame is a snapshot, stamped on its
 * first top-level element. The revision advances by one, except for a
 * document without top-level elements, which goes out unstamped.
 * *out_len (when not NULL) is set to 0 first. NULL with a NULL channel or
 * doc; NULL when the frame or its buffer cannot be made (then *out_len holds
 * the frame's length if the frame was made): the channel is then unchanged,
 * so the next frame is built as if this one had never been asked for. */
SKELVANE_API void* skelvane_sdui_channel_frame(skelvane_sdui_channel* channel, const skelvane_document* doc,
                                               int force_snapshot, size_t* out_len);
/* Byte buffer of a snapshot frame of doc at the current revision, for a
 * client that connects or reconnects; the revision does not change, and
 * the next frame is a diff against doc when its structure is the same.
 * Outputs and failures as skelvane_sdui_channel_frame. */
SKELVANE_API void* skelvane_sdui_channel_connect_frame(skelvane_sdui_channel* channel, const skelvane_document* doc,
                                                       size_t* out_len);
/* The revision of the last frame; 0 for a new channel and for NULL. */
SKELVANE_API uint64_t skelvane_sdui_channel_rev(const skelvane_sdui_channel* channel);

/* ==== WebSocket framing ================================================== */

/* Byte buffer of one unmasked server frame with FIN set carrying the len
 * bytes at data under the opcode's low 8 bits (0x101 is opcode 1). NULL
 * data is the empty payload when len is 0. *out_len (when not NULL) is set
 * to 0 first, then to the frame's length. NULL when data is NULL with a
 * non-zero len, when the opcode's low 8 bits exceed 15 (they would set the
 * reserved bits), or when the buffer cannot be allocated. */
SKELVANE_API void* skelvane_ws_encode_frame(const void* data, size_t len, int opcode, size_t* out_len);

/* Collects the bytes a client sends and returns its messages. Opaque.
 * Client frames must be masked; fragmented data messages are reassembled
 * (control frames may come between their fragments); a message may carry at
 * most 1048576 bytes. A framing error is final: the decoder reports it on
 * every later call, and the host closes the connection with that code. */
typedef struct skelvane_ws_decoder skelvane_ws_decoder;

/* A new decoder with nothing buffered; NULL when it cannot be allocated. */
SKELVANE_API skelvane_ws_decoder* skelvane_ws_decoder_new(void);
/* Releases the decoder and the bytes it holds; NULL does nothing. */
SKELVANE_API void skelvane_ws_decoder_free(skelvane_ws_decoder* decoder);
/* Appends the len bytes at data to what the decoder holds. Nothing happens
 * when decoder or data is NULL, or after an error. Bytes the decoder cannot
 * hold (more than 4 MiB not yet taken by skelvane_ws_decoder_next, or no
 * memory for them) fail the stream with 1009. */
SKELVANE_API void skelvane_ws_decoder_push(skelvane_ws_decoder* decoder, const void* data, size_t len);
/* The next message. *len (when not NULL) is set to 0 first. Returns:
 *   1: a message was decoded and consumed: its opcode (1 text, 2 binary,
 *      8 close, 9 ping, 10 pong) goes to *opcode, its length to *len and a
 *      byte buffer with its payload to *payload (each when not NULL; a NULL
 *      payload drops the payload);
 *   0: no complete message yet, a NULL decoder, or no memory for the payload
 *      buffer (the message stays buffered; the next call tries again);
 *   -1002 (protocol error) or -1009 (message too big): the stream is failed,
 *      now and on every later call.
 * On 0 and on an error *opcode and *payload are not touched. */
SKELVANE_API int skelvane_ws_decoder_next(skelvane_ws_decoder* decoder, int* opcode, void** payload, size_t* len);

#ifdef __cplusplus
}
#endif

#endif /* SKELVANE_PLATFORM_H */
