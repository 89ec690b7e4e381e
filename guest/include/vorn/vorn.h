#ifndef VORN_VORN_H
#define VORN_VORN_H

/*
 * What a Vorn module written in C or C++ needs. Linking the toolkit gives the module its
 * "initialize" export (which runs the C library's start-up, then vorn_initialize) and the
 * allocator "vorn_alloc" through which the host passes texts in. A text export is declared with
 * VORN_TEXT_EXPORT and returns its text as a vorn_text:
 *
 *     #include <vorn/vorn.h>
 *
 *     VORN_TEXT_EXPORT(update, argument) {
 *         return vorn_text_of("null");
 *     }
 *
 * The add_vorn() build step compiles with the multi-value ABI, so a vorn_text parameter arrives as
 * two i32 (offset and length) and a vorn_text result leaves as two i32 results, and then writes the
 * "webidl-bindings" section that tells the host how its texts pass.
 */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* UTF-8 bytes in the module's memory. */
typedef struct vorn_text {
    const char* data;
    size_t length;
} vorn_text;

/*
 * Defines the text export `name`, one of update, send_command, receive_command_response,
 * flush_io and receive_event. `argument` is the host's text; a NUL byte follows it, and it stays
 * valid until the export returns. The returned text must stay valid until the next export call.
 */
#define VORN_TEXT_EXPORT(name, argument) \
    __attribute__((export_name(#name))) vorn_text name(vorn_text argument)

/* Optional: defined by the module to run once from "initialize", after the C library started. */
void vorn_initialize(void);

/* A text over a NUL-terminated string that outlives the call, such as a literal. */
vorn_text vorn_text_of(const char* string);

/* Copies into the toolkit's result buffer, which the next result call reuses (so `data` must
 * not lie in it). */
vorn_text vorn_text_copy(const char* data, size_t length);

/* printf into the toolkit's result buffer, which the next result call reuses. */
vorn_text vorn_text_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* Whether `text` holds exactly the bytes of the NUL-terminated `string`. */
int vorn_text_equals(vorn_text text, const char* string);

#ifdef __cplusplus
}
#endif

#endif
