#ifndef SKELVANE_SKELVANE_H
#define SKELVANE_SKELVANE_H
/*
 * Skelvane C interface: documents, their element tree, connections,
 * metadata and properties, over opaque handles. Compiles as C99 and as C++.
 *
 * Conventions (every function follows them):
 *
 *  1. No function reports an error code or sets errno. Failure is a value of
 *     the result type: false for bool, 0 for counts, NULL for handles,
 *     buffers and texts, 255 for kind codes returned as uint8_t. A failed
 *     call writes none of the caller's outputs unless its entry says so.
 *  2. No exception ever leaves a function: each one catches everything and
 *     returns its failure value.
 *  3. A NULL handle, or NULL for a required text or output, fails before any
 *     work is done.
 *  4. Byte input is a pointer and a length. NULL with length 0 is the empty
 *     input; NULL with a non-zero length fails.
 *  5. Paths are texts such as "/world/sphere" or, for a slot,
 *     "/world/sphere.radius". A text that is not a path makes the call fail.
 *     Functions that address elements use the element part of a slot path.
 *  6. Functions that take a time (double) read keyframed properties at that
 *     time; others read the static value.
 *  7. Functions that return a path in a caller buffer (char* buffer, size_t
 *     capacity) copy it when the text and its NUL fit and return true;
 *     otherwise they set buffer[0] to NUL (when capacity > 0) and return
 *     false. Their change to the document happens whether or not it fits.
 *  8. Functions that fill caller arrays copy at most `capacity` items and
 *     return the full count, so a caller can ask with capacity 0 first.
 *  9. Readers never detach a handle from a document it shares after
 *     skelvane_document_copy; only writers do.
 * 10. Ownership of returned memory:
 *     - skelvane_document* handles: the caller releases them with
 *       skelvane_document_free.
 *     - Byte buffers (void*, length through size_t*): malloc blocks that the
 *       caller releases with skelvane_free_buffer. Not NUL-terminated; an
 *       empty result is a 1-byte block with length 0, never NULL.
 *     - Texts marked [text A] or [text B] live in one of two per-thread
 *       strings: valid until the next call on the same thread that writes
 *       the same string (or thread exit). Never released by the caller. A
 *       text A and a text B can be held together (a path and its type, a
 *       connection's source and target, a metadata key and its value).
 *     - skelvane_element_get_type_name returns a text owned by the handle:
 *       valid until the handle is released, whatever other handles do.
 *     - Texts of a result list live until the list is released; what an
 *       asset store's lookup returns lives until the next lookup of the
 *       same kind on that store or its release.
 * 11. Codes: element types (dtype) 0 bool, 1 char, 2 int8, 3 int16, 4 int32,
 *     5 int64, 6 uint8, 7 uint16, 8 uint32, 9 uint64, 10 float32,
 *     11 float64, 12 str, 13 float16. Value kinds: 0 float, 1 int, 2 bool,
 *     3 float2, 4 float3, 5 matrix, 6 spectrum, 7 float2 array, 8 int array,
 *     9 float array (255 for anything else). Codecs: 0 auto, 1 native text,
 *     2 binary crate, 3 json, 4 markdown, 5 html, 6 svg, 7 text, 8 blob.
 *     Interpolation: 0 held, 2 bezier, anything else linear. Native
 *     encodings: 0 unknown, 1 text, 2 binary crate, 3 package.
 * 12. Threads: no locks, no global state. A handle must not be used by two
 *     threads at once; distinct handles (even copies sharing a document) may
 *     be used on different threads.
 */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define SKELVANE_API __declspec(dllexport)
#elif defined(__GNUC__)
#define SKELVANE_API __attribute__((visibility("default")))
#else
#define SKELVANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One document. Opaque; made by the functions returning it, released by
 * skelvane_document_free. */
typedef struct skelvane_document skelvane_document;

/* ==== Documents ======================================================== */

/* A new empty document; NULL when it cannot be allocated. */
SKELVANE_API skelvane_document* skelvane_document_new(void);
/* Releases the handle; NULL does nothing. */
SKELVANE_API void skelvane_document_free(skelvane_document* doc);
/* A new handle sharing doc's document in constant time; the first change
 * through either handle gives it a private copy. NULL for NULL. */
SKELVANE_API skelvane_document* skelvane_document_copy(const skelvane_document* doc);
/* Releases a byte buffer of this interface (C free); NULL does nothing. */
SKELVANE_API void skelvane_free_buffer(void* buffer);

/* A document from native bytes (text, binary crate or package); NULL when
 * the bytes hold none. */
SKELVANE_API skelvane_document* skelvane_document_load(const void* data, size_t len);
/* As skelvane_document_load; on failure writes the 1-based line and column
 * of a text error (0, 0 for binary input) and the message, by the copy rule
 * of convention 7 (a message that does not fit leaves an empty text). A NULL
 * data with a non-zero len reports 0, 0, "null input". Outputs may be NULL;
 * on success none is touched. */
SKELVANE_API skelvane_document* skelvane_document_load_diagnosed(const void* data, size_t len,
                                                                 uint32_t* line, uint32_t* column,
                                                                 char* message, size_t capacity);
/* A document decoded from bytes with a codec code; NULL on failure. */
SKELVANE_API skelvane_document* skelvane_decode(const void* data, size_t len, int codec);
/* The native encoding of the bytes: 1 text, 2 crate, 3 package, else 0. */
SKELVANE_API int skelvane_detect_encoding(const void* data, size_t len);
/* A document read from a file with a codec code (0: by the file name);
 * NULL when path is NULL or the load fails. */
SKELVANE_API skelvane_document* skelvane_document_load_file(const char* path, int codec);
/* Writes the document to a file durably with a codec code (0: by the file
 * name), uncompressed; false on failure, with the file untouched: also when
 * the codec cannot hold the document (elements nested more than 256 deep in
 * the text format, a value of more than 16 dimensions or anything else a
 * native format would not read back as it is, JSON nested deeper than its
 * reader takes or holding an infinity or NaN in a float property, which
 * JSON has no number for) and when the
 * file is there but no regular file (a directory, device, pipe or socket). */
SKELVANE_API bool skelvane_document_save(const skelvane_document* doc, const char* path, int codec);
/* Byte buffer of the document encoded with a codec code; compress applies to
 * the binary crate. *out_len (when not NULL) is 0 on failure. */
SKELVANE_API void* skelvane_encode(const skelvane_document* doc, int codec, bool compress, size_t* out_len);
/* Byte buffer of the native text form (indent 4); NULL (and *out_len 0)
 * when elements nest more than 256 deep or a value has more than 16
 * dimensions, which the text reader refuses. */
SKELVANE_API void* skelvane_document_save_text(const skelvane_document* doc, size_t* out_len);
/* Byte buffer of the uncompressed binary crate; NULL (and *out_len 0) when
 * the crate cannot hold the document as it is (an invalid path, two elements
 * with one path, a value of more than 16 dimensions). */
SKELVANE_API void* skelvane_document_save_binary(const skelvane_document* doc, size_t* out_len);
/* The file at path with every reference resolved and grafted; NULL on any
 * failure (unreadable file, missing reference, cycle). */
SKELVANE_API skelvane_document* skelvane_compose_file(const char* path);
/* A new document holding the layer that turns `from` into `to`. */
SKELVANE_API skelvane_document* skelvane_diff(const skelvane_document* from, const skelvane_document* to);
/* A new document: base with the layer applied. */
SKELVANE_API skelvane_document* skelvane_overlay(const skelvane_document* base, const skelvane_document* layer);

/* ==== Tree ============================================================= */

/* Number of elements. */
SKELVANE_API size_t skelvane_document_element_count(const skelvane_document* doc);
/* Whether an element exists at the element part of path ("/" only when an
 * element has exactly that path). */
SKELVANE_API bool skelvane_document_has(const skelvane_document* doc, const char* path);
/* [text A] Path of the element at index in document order; NULL past the end. */
SKELVANE_API const char* skelvane_document_element_path(const skelvane_document* doc, size_t index);
/* [text B] Type name of the element at index; NULL past the end. */
SKELVANE_API const char* skelvane_document_element_type(const skelvane_document* doc, size_t index);
/* [text A] Path of the index-th child of parent ("/": top-level elements);
 * NULL past the last child. Walk with index 0, 1, ... until NULL. */
SKELVANE_API const char* skelvane_document_child(const skelvane_document* doc, const char* parent, size_t index);
/* Adds an element of the type (NULL: empty type) at path, made unique with
 * a "_<n>" suffix; the path used goes to the buffer (convention 7). */
SKELVANE_API bool skelvane_document_add_element(skelvane_document* doc, const char* path, const char* type,
                                                char* buffer, size_t capacity);
/* Adds an anonymous child "[n]" under parent (which need not exist); its
 * path goes to the buffer (convention 7). */
SKELVANE_API bool skelvane_document_add_child(skelvane_document* doc, const char* parent, const char* type,
                                              char* buffer, size_t capacity);
/* Removes the element with its subtree and the connections and glob links
 * touching it; true whenever the path parses. */
SKELVANE_API bool skelvane_document_remove_element(skelvane_document* doc, const char* path);
/* Moves the subtree at `from` to a free path derived from `to`; the
 * resulting path (`from` when nothing moved) goes to the buffer. */
SKELVANE_API bool skelvane_document_rename_element(skelvane_document* doc, const char* from, const char* to,
                                                   char* buffer, size_t capacity);

/* ==== Connections and glob links ======================================= */

SKELVANE_API size_t skelvane_document_connection_count(const skelvane_document* doc);
SKELVANE_API size_t skelvane_document_glob_link_count(const skelvane_document* doc);
/* Connects the source slot `from` to the input slot `to` (both need a
 * property part; an earlier connection into `to` is replaced). When `to`
 * contains '*', it must be "<pattern>.<slot>" and adds a glob link feeding
 * that slot of every element matching the pattern. */
SKELVANE_API bool skelvane_document_connect(skelvane_document* doc, const char* from, const char* to);
/* Removes the connection into the input slot; false when none feeds it. */
SKELVANE_API bool skelvane_document_disconnect(skelvane_document* doc, const char* to);
/* [text A] Source slot of the connection at index. */
SKELVANE_API const char* skelvane_document_connection_source(const skelvane_document* doc, size_t index);
/* [text B] Input slot of the connection at index. */
SKELVANE_API const char* skelvane_document_connection_target(const skelvane_document* doc, size_t index);
/* [text A] Source slot of the glob link at index. */
SKELVANE_API const char* skelvane_document_glob_link_source(const skelvane_document* doc, size_t index);
/* [text B] Target text of the glob link at index, as stored. */
SKELVANE_API const char* skelvane_document_glob_link_target(const skelvane_document* doc, size_t index);
/* [text A] The source slot feeding the input slot (its connection, else the
 * first matching glob link); NULL when nothing feeds it. */
SKELVANE_API const char* skelvane_element_incoming(const skelvane_document* doc, const char* slot);

/* ==== Metadata ========================================================= */

/* Number of metadata entries of the element; 0 for a missing element. */
SKELVANE_API size_t skelvane_element_metadata_count(skelvane_document* doc, const char* path);
/* [text B] The key at index in byte order of keys. */
SKELVANE_API const char* skelvane_element_metadata_key(skelvane_document* doc, const char* path, size_t index);
/* [text A] The metadata value under key; NULL when missing. */
SKELVANE_API const char* skelvane_element_get_string(skelvane_document* doc, const char* path, const char* key);
/* Inserts or replaces key = value. */
SKELVANE_API bool skelvane_element_set_string(skelvane_document* doc, const char* path, const char* key,
                                              const char* value);
/* Sets "reference" and, when referencePath is a non-empty text, also
 * "referencePath" (an existing one is never removed). */
SKELVANE_API bool skelvane_element_set_reference(skelvane_document* doc, const char* path, const char* reference,
                                                 const char* referencePath);

/* ==== Scene helpers ==================================================== */

/* World matrix (a, b, c, d, tx, ty) of the element at time into out; false
 * (out untouched) when no element exists there. */
SKELVANE_API bool skelvane_world_matrix(const skelvane_document* doc, const char* path, float out[6], double time);
/* Whether the element and its ancestors are visible at time. */
SKELVANE_API bool skelvane_is_visible(const skelvane_document* doc, const char* path, double time);
/* Whether the element part of path matches the path pattern ("*" within a
 * segment, "**" any number of segments). */
SKELVANE_API bool skelvane_path_matches(const char* pattern, const char* path);
/* The element type and shape of a type alias ("vec3f", ...); each output
 * only when not NULL; dims receives min(capacity, rank) dimensions. */
SKELVANE_API bool skelvane_type_alias(const char* name, int* dtype, uint32_t* dims, size_t capacity,
                                      size_t* rank);

/* ==== Property readers ==================================================
 * (doc, path, name, ..., time). Each typed reader accepts only its exact
 * element type and shape (no conversion) and writes nothing on failure. */

SKELVANE_API bool skelvane_element_get_bool(skelvane_document* doc, const char* path, const char* name, bool* out,
                                            double time);
SKELVANE_API bool skelvane_element_get_int(skelvane_document* doc, const char* path, const char* name,
                                           int64_t* out, double time);
SKELVANE_API bool skelvane_element_get_float(skelvane_document* doc, const char* path, const char* name,
                                             float* out, double time);
/* Any value but str: its first element at full precision (a 64-bit
 * integer as the nearest double); bool as 1 or 0; 0 for str values and
 * values without an element. */
SKELVANE_API bool skelvane_element_get_double(skelvane_document* doc, const char* path, const char* name,
                                              double* out, double time);
SKELVANE_API bool skelvane_element_get_float2(skelvane_document* doc, const char* path, const char* name,
                                              float out[2], double time);
SKELVANE_API bool skelvane_element_get_float3(skelvane_document* doc, const char* path, const char* name,
                                              float out[3], double time);
/* float32 {2, 3}: a, b, c, d, tx, ty. */
SKELVANE_API bool skelvane_element_get_matrix(skelvane_document* doc, const char* path, const char* name,
                                              float out[6], double time);
SKELVANE_API bool skelvane_element_get_spectrum(skelvane_document* doc, const char* path, const char* name,
                                                float out[32], double time);
/* int64 of one dimension: returns the item count, copies min(capacity, n). */
SKELVANE_API size_t skelvane_element_get_int_array(skelvane_document* doc, const char* path, const char* name,
                                                   int64_t* out, size_t capacity, double time);
/* float32 of one dimension: returns the item count, copies min(capacity, n). */
SKELVANE_API size_t skelvane_element_get_float_array(skelvane_document* doc, const char* path, const char* name,
                                                     float* out, size_t capacity, double time);
/* float32 {n, 2}: returns n pairs, copies min(capacity, n) pairs. */
SKELVANE_API size_t skelvane_element_get_float2_array(skelvane_document* doc, const char* path, const char* name,
                                                      float* out, size_t capacity, double time);
/* [text A] The first string of a str value; NULL when it has none. */
SKELVANE_API const char* skelvane_element_get_str(skelvane_document* doc, const char* path, const char* name,
                                                  double time);
/* Number of strings of a str value; 0 for any other value. */
SKELVANE_API size_t skelvane_element_get_str_array_count(skelvane_document* doc, const char* path,
                                                         const char* name, double time);
/* [text A] The string at index of a str value. */
SKELVANE_API const char* skelvane_element_get_str_array_item(skelvane_document* doc, const char* path,
                                                             const char* name, size_t index, double time);
/* Element type, rank and min(capacity, rank) dimensions of any value; each
 * output only when not NULL. */
SKELVANE_API bool skelvane_element_value_type(skelvane_document* doc, const char* path, const char* name,
                                              int* dtype, uint32_t* dims, size_t capacity, size_t* rank,
                                              double time);
/* Raw bytes of any non-str value (little-endian); type outputs as above;
 * returns the full byte count, copies min(data_capacity, count) bytes. */
SKELVANE_API size_t skelvane_element_get_array(skelvane_document* doc, const char* path, const char* name,
                                               int* dtype, uint32_t* dims, size_t dims_capacity, size_t* rank,
                                               void* data, size_t data_capacity, double time);
/* Kind code of the static value (0 to 9; 255 for general or failure). */
SKELVANE_API uint8_t skelvane_element_property_type(skelvane_document* doc, const char* path, const char* name);
/* Declared type alias of the property, a text owned by the handle (valid
 * until the handle is released, even after the property changes or another
 * handle sharing the document is written or released); "" when none or on
 * failure, never NULL. */
SKELVANE_API const char* skelvane_element_get_type_name(skelvane_document* doc, const char* path,
                                                        const char* name);

/* ==== Property writers ==================================================
 * (doc, path, name, ...). Each sets the static value (creating the property
 * when missing; keyframes and type name stay) and returns true, or false
 * with the document unchanged. Array writers refuse NULL items with a
 * non-zero count and counts whose byte size or dimension does not fit. */

SKELVANE_API bool skelvane_element_set_bool(skelvane_document* doc, const char* path, const char* name, bool value);
SKELVANE_API bool skelvane_element_set_int(skelvane_document* doc, const char* path, const char* name,
                                           int64_t value);
SKELVANE_API bool skelvane_element_set_float(skelvane_document* doc, const char* path, const char* name,
                                             float value);
SKELVANE_API bool skelvane_element_set_double(skelvane_document* doc, const char* path, const char* name,
                                              double value);
SKELVANE_API bool skelvane_element_set_float2(skelvane_document* doc, const char* path, const char* name,
                                              const float value[2]);
SKELVANE_API bool skelvane_element_set_float3(skelvane_document* doc, const char* path, const char* name,
                                              const float value[3]);
/* a, b, c, d, tx, ty as float32 {2, 3}. */
SKELVANE_API bool skelvane_element_set_matrix(skelvane_document* doc, const char* path, const char* name,
                                              const float value[6]);
SKELVANE_API bool skelvane_element_set_spectrum(skelvane_document* doc, const char* path, const char* name,
                                                const float value[32]);
/* 2 x count floats as float32 {count, 2}. */
SKELVANE_API bool skelvane_element_set_float2_array(skelvane_document* doc, const char* path, const char* name,
                                                    const float* pairs, size_t count);
SKELVANE_API bool skelvane_element_set_int_array(skelvane_document* doc, const char* path, const char* name,
                                                 const int64_t* items, size_t count);
SKELVANE_API bool skelvane_element_set_float_array(skelvane_document* doc, const char* path, const char* name,
                                                   const float* items, size_t count);
SKELVANE_API bool skelvane_element_set_str(skelvane_document* doc, const char* path, const char* name,
                                           const char* value);
/* str {count}; a NULL item is stored as "". */
SKELVANE_API bool skelvane_element_set_str_array(skelvane_document* doc, const char* path, const char* name,
                                                 const char* const* items, size_t count);
/* Any element type but str (0 to 11, 13) and shape of at most 16
 * dimensions (what the native formats hold); nbytes must equal the element
 * count times the element size exactly. */
SKELVANE_API bool skelvane_element_set_array(skelvane_document* doc, const char* path, const char* name, int dtype,
                                             const uint32_t* shape, size_t rank, const void* data, size_t nbytes);
/* A value of a type alias ("vec3f", ...) from its exact bytes; records the
 * alias as the property's type name. */
SKELVANE_API bool skelvane_element_set_typed(skelvane_document* doc, const char* path, const char* name,
                                             const char* type_name, const void* data, size_t nbytes);
/* Adds or replaces the keyframe at time (a non-finite time adds none);
 * creates the property with the value as static value when missing. A
 * keyframe whose element type or shape differs from the property's value
 * is refused, keyframed or not (the value of its keyframes when it has
 * any, else its static value). */
SKELVANE_API bool skelvane_element_set_float_sample(skelvane_document* doc, const char* path, const char* name,
                                                    double time, float value, int interp);
SKELVANE_API bool skelvane_element_set_float3_sample(skelvane_document* doc, const char* path, const char* name,
                                                     double time, const float value[3], int interp);

/* ########################################################################
 * Result lists, evaluation, asset stores, packages, merge, history and
 * schemas.
 * ######################################################################## */

/* ==== Result lists ======================================================
 * Functions that yield several values return a result list: an opaque handle
 * that owns a copy of every value, texts included. A list does not refer to
 * the document, query or index it came from, so it stays valid after those
 * change or are released, and it never changes. Read it through its count
 * and item functions; release it once with its _free function (NULL does
 * nothing), after which its texts are invalid. Texts handed out point into
 * the list: never release them.
 *
 * Every item function accepts NULL and bounds its index by the count; a NULL
 * list or an index out of range gives 0, NULL or 0.0 - values a real item may
 * also hold, so bound loops by the count. Producing functions return an
 * empty list, not NULL, for an empty result; NULL means failure. */

/* Element paths ("/world/sphere"). */
typedef struct skelvane_paths skelvane_paths;
/* Join pairs (left path, right path); a missing side reads as NULL. */
typedef struct skelvane_pairs skelvane_pairs;
/* Groups: a key and the paths of its members. */
typedef struct skelvane_groups skelvane_groups;
/* Grouped aggregates: a key and a number per row. */
typedef struct skelvane_agg skelvane_agg;
/* Row indices of a column table. */
typedef struct skelvane_indices skelvane_indices;
/* Conflicts and schema violations: a path and a detail text each. */
typedef struct skelvane_findings skelvane_findings;
/* Element moves: id, old path, new path. */
typedef struct skelvane_moves skelvane_moves;
/* Documents. */
typedef struct skelvane_doclist skelvane_doclist;

SKELVANE_API size_t skelvane_paths_count(const skelvane_paths* list);
SKELVANE_API const char* skelvane_paths_at(const skelvane_paths* list, size_t i);
SKELVANE_API void skelvane_paths_free(skelvane_paths* list);

SKELVANE_API size_t skelvane_pairs_count(const skelvane_pairs* list);
/* The left path of pair i; NULL when the pair has no left side. */
SKELVANE_API const char* skelvane_pairs_left(const skelvane_pairs* list, size_t i);
/* The right path of pair i; NULL when the pair has no right side. */
SKELVANE_API const char* skelvane_pairs_right(const skelvane_pairs* list, size_t i);
SKELVANE_API void skelvane_pairs_free(skelvane_pairs* list);

SKELVANE_API size_t skelvane_groups_count(const skelvane_groups* list);
SKELVANE_API const char* skelvane_groups_key(const skelvane_groups* list, size_t i);
/* Number of members of group i. */
SKELVANE_API size_t skelvane_groups_size(const skelvane_groups* list, size_t i);
/* Path of member j of group i; NULL when i or j is out of range. */
SKELVANE_API const char* skelvane_groups_member(const skelvane_groups* list, size_t i, size_t j);
SKELVANE_API void skelvane_groups_free(skelvane_groups* list);

SKELVANE_API size_t skelvane_agg_count(const skelvane_agg* list);
SKELVANE_API const char* skelvane_agg_key(const skelvane_agg* list, size_t i);
SKELVANE_API double skelvane_agg_value(const skelvane_agg* list, size_t i);
SKELVANE_API void skelvane_agg_free(skelvane_agg* list);

/* A list of a copy of the count values, in order; NULL values give an empty
 * list whatever the count. NULL when memory runs out. */
SKELVANE_API skelvane_indices* skelvane_indices_new(const uint64_t* values, size_t count);
SKELVANE_API size_t skelvane_indices_count(const skelvane_indices* list);
SKELVANE_API uint64_t skelvane_indices_at(const skelvane_indices* list, size_t i);
SKELVANE_API void skelvane_indices_free(skelvane_indices* list);

SKELVANE_API size_t skelvane_findings_count(const skelvane_findings* list);
/* The element path; for a connection conflict the input slot, for a
 * "reorder" conflict the parent, for a "glob links" conflict the root "/". */
SKELVANE_API const char* skelvane_findings_path(const skelvane_findings* list, size_t i);
SKELVANE_API const char* skelvane_findings_detail(const skelvane_findings* list, size_t i);
SKELVANE_API void skelvane_findings_free(skelvane_findings* list);

SKELVANE_API size_t skelvane_moves_count(const skelvane_moves* list);
SKELVANE_API uint64_t skelvane_moves_id(const skelvane_moves* list, size_t i);
SKELVANE_API const char* skelvane_moves_from(const skelvane_moves* list, size_t i);
SKELVANE_API const char* skelvane_moves_to(const skelvane_moves* list, size_t i);
SKELVANE_API void skelvane_moves_free(skelvane_moves* list);

SKELVANE_API size_t skelvane_doclist_count(const skelvane_doclist* list);
/* A new document handle sharing document i of the list in constant time;
 * an edit through it never shows in the list. The list keeps its item. */
SKELVANE_API skelvane_document* skelvane_doclist_take(const skelvane_doclist* list, size_t i);
/* Releases the list and its references to its documents. */
SKELVANE_API void skelvane_doclist_free(skelvane_doclist* list);

/* ==== Evaluation ========================================================
 * A node registry binds element types to node kinds; one made here stays
 * empty, so an evaluator built on it bakes no outputs: a slot yields the
 * element's property at the evaluator's time, or what a connection feeding
 * it brings. An evaluator refers to the document inside the handle it was
 * made from and to the registry: both must outlive it, and the document must
 * not change while it is used (it caches what it computes). */

typedef struct skelvane_node_registry skelvane_node_registry;
typedef struct skelvane_evaluator skelvane_evaluator;

/* A new empty registry; NULL when memory runs out. */
SKELVANE_API skelvane_node_registry* skelvane_node_registry_new(void);
SKELVANE_API void skelvane_node_registry_free(skelvane_node_registry* registry);
/* A new evaluator of doc at time; NULL when doc or registry is NULL. */
SKELVANE_API skelvane_evaluator* skelvane_evaluator_new(const skelvane_document* doc,
                                                        const skelvane_node_registry* registry, double time);
/* Releases the evaluator and its cache; the document and registry stay. */
SKELVANE_API void skelvane_evaluator_free(skelvane_evaluator* evaluator);
/* The first number of what the output slot ("/a.x") yields, as a float, in
 * *out. True whenever the slot parses: a missing element or property yields
 * 0. False (out untouched) for NULL arguments or a malformed slot. */
SKELVANE_API bool skelvane_evaluator_output_float(skelvane_evaluator* evaluator, const char* slot, float* out);
/* The value of the property slot at time, one connection hop deep (float 0
 * when nothing is there). Returns its kind code (0 float, 1 int, 2 bool,
 * 3 float2, 4 float3, 5 matrix, 6 spectrum), writes its n numbers (1, 1, 1,
 * 2, 3, 6, 32) as doubles - at most capacity of them, none when out is NULL -
 * and sets *count to n. 255 for every other kind and on failure; *count
 * (when not NULL) is 0 then. */
SKELVANE_API uint8_t skelvane_evaluate(const skelvane_document* doc, const char* path, double* out,
                                       size_t capacity, size_t* count, double time);

/* ==== Asset stores ======================================================
 * Assets (bytes with a media type) keyed by element path, in path order. A
 * property part of a path is ignored: "/a.x" and "/a" name one asset. */

typedef struct skelvane_asset_store skelvane_asset_store;

/* A new empty store; NULL when memory runs out. */
SKELVANE_API skelvane_asset_store* skelvane_asset_store_new(void);
SKELVANE_API void skelvane_asset_store_free(skelvane_asset_store* store);
/* Inserts or replaces the asset at path with a copy of the length bytes and
 * the media type (NULL: ""). NULL data with length 0 stores an empty asset. */
SKELVANE_API bool skelvane_asset_store_set(skelvane_asset_store* store, const char* path, const void* data,
                                           size_t length, const char* mimeType);
/* The bytes of the asset at path, copied into a buffer of the handle (never
 * NULL for an asset, a NUL follows the bytes); their length goes to
 * *outLength and the media type to *outMimeType, each when not NULL. The
 * bytes and the media type stay valid, unchanged, until the next
 * skelvane_asset_store_get on the same handle or its release - whatever else
 * happens to the store - and are invalid from then on: copy them before
 * calling again. NULL, outputs untouched, when no asset is there. */
SKELVANE_API const void* skelvane_asset_store_get(skelvane_asset_store* store, const char* path,
                                                  size_t* outLength, const char** outMimeType);
/* Removes the asset at path; false when there was none. */
SKELVANE_API bool skelvane_asset_store_erase(skelvane_asset_store* store, const char* path);
SKELVANE_API size_t skelvane_asset_store_count(const skelvane_asset_store* store);
/* The path of the i-th asset in path order, in a buffer of the handle valid
 * until the next skelvane_asset_store_key on it; NULL when i >= count. */
SKELVANE_API const char* skelvane_asset_store_key(skelvane_asset_store* store, size_t i);
/* Moves every asset at or under `from` to the matching path under `to`
 * (replacing what is there); nothing for NULL or malformed paths. */
SKELVANE_API void skelvane_asset_store_reparent(skelvane_asset_store* store, const char* from, const char* to);
/* Removes every asset at or under path ("/" empties the store). */
SKELVANE_API void skelvane_asset_store_remove_subtree(skelvane_asset_store* store, const char* path);

/* ==== Packages ========================================================== */

/* Byte buffer of a package holding the document (native text when asText,
 * else an uncompressed binary crate) and the store's assets (NULL: none);
 * NULL (and *outLength 0) when asText and elements nest more than 256 deep. */
SKELVANE_API void* skelvane_document_save_package(const skelvane_document* doc, const skelvane_asset_store* assets,
                                                  bool asText, size_t* outLength);
/* The document of a package; its assets go to a new store in *outAssets
 * when outAssets is not NULL (*outAssets is NULL on failure, and also when
 * only the store could not be allocated). NULL when the bytes are no
 * package. */
SKELVANE_API skelvane_document* skelvane_document_load_package(const void* data, size_t length,
                                                               skelvane_asset_store** outAssets);

/* ==== Merge ============================================================= */

/* Three-way merge of the layers ours and theirs over base. Clean: a new
 * document, *clean true. Conflicting: NULL, *clean false, and (when
 * conflicts is not NULL) a findings list of the conflicts in *conflicts.
 * Failure: NULL, *clean false, *conflicts NULL. */
SKELVANE_API skelvane_document* skelvane_merge(const skelvane_document* base, const skelvane_document* ours,
                                               const skelvane_document* theirs, bool* clean,
                                               skelvane_findings** conflicts);
/* The points where layers a and b disagree: path and description each (for
 * example "property 'x'"); an empty list when they agree. */
SKELVANE_API skelvane_findings* skelvane_conflicts(const skelvane_document* a, const skelvane_document* b);
/* The elements of b whose id names an element of a at another path. */
SKELVANE_API skelvane_moves* skelvane_renames(const skelvane_document* a, const skelvane_document* b);
/* Folds all but the last keep layers (count entries; NULL entries are
 * skipped) into the base: returns the layers kept and puts the new base in
 * *newBase (when not NULL; NULL on failure). */
SKELVANE_API skelvane_doclist* skelvane_compact(const skelvane_document* base,
                                                const skelvane_document* const* layers, size_t count, size_t keep,
                                                skelvane_document** newBase);

/* ==== History ===========================================================
 * An event log of a document's revisions. Offset k is the state after k
 * commits; the head is at earliest + layer count. Compaction folds old
 * commits into the base, after which offsets below the earliest one give
 * NULL from skelvane_eventlog_at and skelvane_eventlog_since; offsets above
 * the head are read as the head. The log shares documents copy-on-write:
 * editing a committed handle never changes the log. */

typedef struct skelvane_eventlog skelvane_eventlog;

/* A new log whose base and head are doc, at offset 0. */
SKELVANE_API skelvane_eventlog* skelvane_eventlog_new(const skelvane_document* doc);
SKELVANE_API void skelvane_eventlog_free(skelvane_eventlog* log);
/* Commits doc as the next revision; returns the new head offset (at least
 * 1), 0 on failure. */
SKELVANE_API size_t skelvane_eventlog_commit(skelvane_eventlog* log, const skelvane_document* doc);
/* A new handle sharing the head document. */
SKELVANE_API skelvane_document* skelvane_eventlog_head(const skelvane_eventlog* log);
/* A new handle holding the document at the offset. */
SKELVANE_API skelvane_document* skelvane_eventlog_at(const skelvane_eventlog* log, size_t offset);
/* The layers of the commits after the offset, oldest first. */
SKELVANE_API skelvane_doclist* skelvane_eventlog_since(const skelvane_eventlog* log, size_t offset);
SKELVANE_API size_t skelvane_eventlog_head_offset(const skelvane_eventlog* log);
SKELVANE_API size_t skelvane_eventlog_earliest_offset(const skelvane_eventlog* log);
/* Number of commits kept as layers after the base. */
SKELVANE_API size_t skelvane_eventlog_layer_count(const skelvane_eventlog* log);
/* Keeps the last keep layers and folds the older ones into the base. */
SKELVANE_API void skelvane_eventlog_compact(skelvane_eventlog* log, size_t keep);

/* ==== Schemas ===========================================================
 * Per element type, the properties its elements must have (required), the
 * element type (dtype code) of their values and which must differ between
 * all elements of the type (unique). */

typedef struct skelvane_schema skelvane_schema;

/* A new empty schema; NULL when memory runs out. */
SKELVANE_API skelvane_schema* skelvane_schema_new(void);
/* Adds a field rule for elementType (the low 8 bits of dtype are kept as
 * they are); adding one twice checks it twice. */
SKELVANE_API void skelvane_schema_add_field(skelvane_schema* schema, const char* elementType,
                                            const char* property, int dtype, bool required, bool unique);
/* The violations of the schema in doc: element path and message each; an
 * empty list when the document conforms. */
SKELVANE_API skelvane_findings* skelvane_schema_validate(const skelvane_schema* schema,
                                                         const skelvane_document* doc);
SKELVANE_API void skelvane_schema_free(skelvane_schema* schema);
/* ==== Predicates and queries ===========================================
 * Predicates (skelvane_pred) are immutable; every function that takes one
 * copies it, so the caller may release it right after the call. A query
 * (skelvane_query) refers to the document inside its document handle, which
 * must outlive it; it reads the document afresh on every evaluation.
 *
 * Comparison codes (op): 0 eq, 1 ne, 2 lt, 3 le, 4 gt, 5 ge; for
 * skelvane_pred_field_str also 6 contains and 7 starts-with. Any other code
 * gives NULL. Values compare by scalar key: the int 1, the float 1.0 and the
 * bool true are equal; the text "1" equals none of them. */

typedef struct skelvane_pred skelvane_pred;
typedef struct skelvane_query skelvane_query;

/* The property `field` compared with the text (op 0 to 7). */
SKELVANE_API skelvane_pred* skelvane_pred_field_str(const char* field, int op, const char* text);
/* The property compared with a float64 number (op 0 to 5). */
SKELVANE_API skelvane_pred* skelvane_pred_field_num(const char* field, int op, double value);
/* The property compared with an int64 number (op 0 to 5). */
SKELVANE_API skelvane_pred* skelvane_pred_field_int(const char* field, int op, int64_t value);
/* Presence of the property: mode 0 exists, 1 missing, 2 present; other
 * modes give NULL. */
SKELVANE_API skelvane_pred* skelvane_pred_field_presence(const char* field, int mode);
/* The element's type name is `type`. */
SKELVANE_API skelvane_pred* skelvane_pred_by_type(const char* type);
/* The element lies strictly below path (a text that is not a path matches
 * nothing). */
SKELVANE_API skelvane_pred* skelvane_pred_under(const char* path);
/* The last segment of the element's path is `name`. */
SKELVANE_API skelvane_pred* skelvane_pred_name_is(const char* name);
/* The element's metadata holds `key`. */
SKELVANE_API skelvane_pred* skelvane_pred_has_meta(const char* key);
/* The element's metadata holds `key` with exactly the text `value`. */
SKELVANE_API skelvane_pred* skelvane_pred_meta_eq(const char* key, const char* value);
/* a and b (a tested first), a or b, not a: new predicates from copies. */
SKELVANE_API skelvane_pred* skelvane_pred_and(const skelvane_pred* a, const skelvane_pred* b);
SKELVANE_API skelvane_pred* skelvane_pred_or(const skelvane_pred* a, const skelvane_pred* b);
SKELVANE_API skelvane_pred* skelvane_pred_not(const skelvane_pred* a);
/* Releases a predicate; NULL does nothing. */
SKELVANE_API void skelvane_pred_free(skelvane_pred* pred);

/* A query over every element of doc (pattern NULL or "") or those whose
 * path matches the pattern; a pattern that does not parse selects nothing. */
SKELVANE_API skelvane_query* skelvane_query_new(const skelvane_document* doc, const char* pattern);
/* An independent copy of the query over the same document. */
SKELVANE_API skelvane_query* skelvane_query_clone(const skelvane_query* q);
/* Releases the query (never the document); NULL does nothing. */
SKELVANE_API void skelvane_query_free(skelvane_query* q);
/* Builders: change q in place; with a NULL argument or on failure q stays
 * as it was. where adds a copy of pred; order_by sorts by the property
 * ("type": the type name); reverse toggles the order; limit cuts to n. */
SKELVANE_API void skelvane_query_where(skelvane_query* q, const skelvane_pred* pred);
SKELVANE_API void skelvane_query_order_by(skelvane_query* q, const char* field);
SKELVANE_API void skelvane_query_reverse(skelvane_query* q);
SKELVANE_API void skelvane_query_limit(skelvane_query* q, size_t n);
/* Number of results; 0 on failure. */
SKELVANE_API size_t skelvane_query_count(const skelvane_query* q);
/* Whether there is a result. */
SKELVANE_API bool skelvane_query_any(const skelvane_query* q);
/* An aggregate of the numbers of the property over the results into *out:
 * op 0 sum, 1 mean, 2 min, 3 max, 4 median, 5 population variance,
 * 6 standard deviation. False (*out untouched) for any other op or when no
 * result holds a number there. */
SKELVANE_API bool skelvane_query_aggregate(const skelvane_query* q, int op, const char* field, double* out);
/* Number of distinct scalar keys of the property over the results. */
SKELVANE_API size_t skelvane_query_nunique(const skelvane_query* q, const char* field);
/* The paths of the results, in result order. */
SKELVANE_API skelvane_paths* skelvane_query_paths(const skelvane_query* q);
/* The results grouped by the text of the property ("type": the type name;
 * missing: ""), keys in byte order, members in result order; NULL when a
 * result holds a value there that is not a text. */
SKELVANE_API skelvane_groups* skelvane_query_group_by(const skelvane_query* q, const char* field);
/* Per key text of keyField (keys in byte order), the aggregate of the
 * numbers of valueField: agg 0 sum, 1 mean, 2 min, 3 max; every other code
 * counts the results of the group. (These codes differ from those of
 * skelvane_query_aggregate.) */
SKELVANE_API skelvane_agg* skelvane_query_aggregate_by(const skelvane_query* q, const char* keyField,
                                                       const char* valueField, int agg);
/* The same per composite key: the key texts of the keyCount properties
 * joined by the byte 0x1F (a NULL entry is read as ""). */
SKELVANE_API skelvane_agg* skelvane_query_aggregate_by_multi(const skelvane_query* q, const char* const* keyFields,
                                                             size_t keyCount, const char* valueField, int agg);
/* Pairs of left and right results whose properties have equal scalar keys.
 * kind 1 left, 2 right, 3 full (unmatched sides too, the missing side read
 * as NULL), 4 anti (only the unmatched left results); every other code is an
 * inner join. */
SKELVANE_API skelvane_pairs* skelvane_join_on(const skelvane_query* left, const char* leftField,
                                              const skelvane_query* right, const char* rightField, int kind);
/* (result, source) for each result of q whose input slot `slot` is fed in
 * doc by a connection or glob link from an existing element. */
SKELVANE_API skelvane_pairs* skelvane_join_by_connection(const skelvane_document* doc, const skelvane_query* q,
                                                         const char* slot);

/* ==== Indexes and columns ==============================================
 * An index is built from the document as it is when the index is made
 * (properties read at time 0.0) and refers to its elements: keep the
 * document handle alive and unchanged while the index is used. A property
 * that no element has gives an empty index, not NULL. Searches return new
 * path lists (empty when nothing is found; NULL only on failure). */

typedef struct skelvane_field_index skelvane_field_index;
typedef struct skelvane_spatial_index skelvane_spatial_index;
typedef struct skelvane_text_index skelvane_text_index;
typedef struct skelvane_vector_index skelvane_vector_index;

/* Exact lookups by the scalar key of the property `field`. */
SKELVANE_API skelvane_field_index* skelvane_field_index_new(const skelvane_document* doc, const char* field);
SKELVANE_API void skelvane_field_index_free(skelvane_field_index* index);
/* Number of distinct keys. */
SKELVANE_API size_t skelvane_field_index_key_count(const skelvane_field_index* index);
/* The elements whose value has the scalar key of the text, of the float64
 * number or of the int64 number: 1.0 and 1 find the same elements (true
 * included), neither finds the text "1". */
SKELVANE_API skelvane_paths* skelvane_field_index_equals_str(const skelvane_field_index* index, const char* text);
SKELVANE_API skelvane_paths* skelvane_field_index_equals_num(const skelvane_field_index* index, double value);
SKELVANE_API skelvane_paths* skelvane_field_index_equals_int(const skelvane_field_index* index, int64_t value);

/* The float3 points of the property `field` on a grid of cubic cells of
 * size cell (0, negative or NaN: 1.0). Points are three floats x, y, z. */
SKELVANE_API skelvane_spatial_index* skelvane_spatial_index_new(const skelvane_document* doc, const char* field,
                                                                double cell);
SKELVANE_API void skelvane_spatial_index_free(skelvane_spatial_index* index);
/* Number of indexed points. */
SKELVANE_API size_t skelvane_spatial_size(const skelvane_spatial_index* index);
/* Number of points within radius of center. */
SKELVANE_API size_t skelvane_spatial_count_within(const skelvane_spatial_index* index, const float center[3],
                                                  double radius);
/* The points within radius of center, nearest first. */
SKELVANE_API skelvane_paths* skelvane_spatial_within(const skelvane_spatial_index* index, const float center[3],
                                                     double radius);
/* The k points nearest to center, nearest first. */
SKELVANE_API skelvane_paths* skelvane_spatial_nearest(const skelvane_spatial_index* index, const float center[3],
                                                      size_t k);
/* The points in the box from lo to hi, faces included. */
SKELVANE_API skelvane_paths* skelvane_spatial_in_box(const skelvane_spatial_index* index, const float lo[3],
                                                     const float hi[3]);

/* Terms (runs of ASCII letters and digits, lower-cased) of the string
 * property `field`, ranked by tf-idf. */
SKELVANE_API skelvane_text_index* skelvane_text_index_new(const skelvane_document* doc, const char* field);
SKELVANE_API void skelvane_text_index_free(skelvane_text_index* index);
/* Number of distinct terms. */
SKELVANE_API size_t skelvane_text_index_terms(const skelvane_text_index* index);
/* Number of indexed elements. */
SKELVANE_API size_t skelvane_text_index_documents(const skelvane_text_index* index);
/* The elements holding the first term of query, best first. */
SKELVANE_API skelvane_paths* skelvane_text_search(const skelvane_text_index* index, const char* query);
/* The elements holding every term of query, best first. */
SKELVANE_API skelvane_paths* skelvane_text_search_all(const skelvane_text_index* index, const char* query);

/* The float32 vectors of the property `field`, scored by metric 1 dot
 * product, 2 negated squared distance, any other code cosine. */
SKELVANE_API skelvane_vector_index* skelvane_vector_index_new(const skelvane_document* doc, const char* field,
                                                              int metric);
SKELVANE_API void skelvane_vector_index_free(skelvane_vector_index* index);
/* Number of indexed vectors. */
SKELVANE_API size_t skelvane_vector_index_size(const skelvane_vector_index* index);
/* Vector length, fixed by the first indexed vector (0 when empty). */
SKELVANE_API size_t skelvane_vector_index_dim(const skelvane_vector_index* index);
/* The k best vectors for the count floats of query, best first; empty when
 * count is not the index's dimension; NULL for a NULL query (even with
 * count 0). */
SKELVANE_API skelvane_paths* skelvane_vector_nearest(const skelvane_vector_index* index, const float* query,
                                                     size_t count, size_t k);

/* Columns: the numeric properties of the table element at the path text
 * `table`; an array property is a column of its items, a scalar one of one
 * row. Number of rows of the column; 0 when there is none. */
SKELVANE_API size_t skelvane_column_rows(const skelvane_document* doc, const char* table, const char* column);
/* Sum, minimum, maximum and mean of the column over every row (rows NULL)
 * or over the rows listed (even an empty list; indices past the end are
 * skipped). Without a value (no table or column, no row; min, max and mean
 * of no listed row) the result is the quiet NaN with the bits
 * 0x7FF8000000000000, and every NaN result has these bits. The sum of an
 * empty row list is 0. */
SKELVANE_API double skelvane_column_sum(const skelvane_document* doc, const char* table, const char* column,
                                        const skelvane_indices* rows);
SKELVANE_API double skelvane_column_min(const skelvane_document* doc, const char* table, const char* column,
                                        const skelvane_indices* rows);
SKELVANE_API double skelvane_column_max(const skelvane_document* doc, const char* table, const char* column,
                                        const skelvane_indices* rows);
SKELVANE_API double skelvane_column_avg(const skelvane_document* doc, const char* table, const char* column,
                                        const skelvane_indices* rows);
/* The rows, ascending, whose value v passes v <cmp> value: cmp 1 ne, 2 lt,
 * 3 le, 4 gt, 5 ge, every other code eq. An empty list for a table without
 * the column; NULL for a missing table. */
SKELVANE_API skelvane_indices* skelvane_column_where(const skelvane_document* doc, const char* table,
                                                     const char* column, int cmp, double value);

#ifdef __cplusplus
}
#endif

#endif /* SKELVANE_SKELVANE_H */
