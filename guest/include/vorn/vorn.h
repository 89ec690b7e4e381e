#ifndef VORN_VORN_H
#define VORN_VORN_H

/*
 * What a Vorn module written in C or C++ needs. Linking the toolkit gives the module every export
 * the host calls: "initialize" (which runs the C library's start-up, then vorn_initialize), the
 * allocator "vorn_alloc" through which the host passes texts in, and the five text exports
 * (update, send_command, receive_command_response, flush_io, receive_event). A text export that
 * the module does not define with VORN_TEXT_EXPORT answers as one with nothing to do: `null`, or
 * from flush_io an output record without bytes (what the module writes through the C library's
 * streams reaches the host's streams directly).
 *
 *     #include <vorn/vorn.h>
 *
 *     VORN_TEXT_EXPORT(update, argument) {
 *         return vorn_text_of("null");
 *     }
 *
 * The module's own code is compiled without the multi-value ABI, so a vorn_text is an ordinary C
 * struct there; only the toolkit's exports, which pass texts to the host as two i32 in and two
 * i32 out, are built with it.
 */

#include <stddef.h>

#ifdef __cplusplus
#define VORN_C_LINKAGE extern "C"
extern "C" {
#else
#define VORN_C_LINKAGE
#endif

/* UTF-8 bytes in the module's memory. */
typedef struct vorn_text {
    const char* data;
    size_t length;
} vorn_text;

/*
 * Defines the text export `name`, one of update, send_command, receive_command_response,
 * flush_io and receive_event, as the function `vorn_text name(vorn_text argument)`. `argument` is
 * the host's text; a NUL byte follows it, and it stays valid until the export returns. The
 * returned text must stay valid until the next export call.
 */
#define VORN_TEXT_EXPORT(name, argument)                                          \
    vorn_text name(vorn_text argument);                                           \
    VORN_C_LINKAGE void vorn_handle_##name(const vorn_text* in, vorn_text* out) { \
        (void)vorn_text_export_##name; /* an unknown name stops the build */     \
        *out = name(*in);                                                         \
    }                                                                             \
    vorn_text name(__attribute__((unused)) vorn_text argument)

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

/*
 * The toolkit's side of VORN_TEXT_EXPORT. Each text export of the toolkit calls the handler of
 * its name with the host's text and returns the text the handler leaves in `out`; the toolkit's
 * own handlers give the answers of a module with nothing to do, and VORN_TEXT_EXPORT replaces
 * them. Only pointers cross here: they pass alike with and without the multi-value ABI, which a
 * vorn_text passed by value does not.
 */
enum vorn_text_export {
    vorn_text_export_update,
    vorn_text_export_send_command,
    vorn_text_export_receive_command_response,
    vorn_text_export_flush_io,
    vorn_text_export_receive_event
};
void vorn_handle_update(const vorn_text* in, vorn_text* out);
void vorn_handle_send_command(const vorn_text* in, vorn_text* out);
void vorn_handle_receive_command_response(const vorn_text* in, vorn_text* out);
void vorn_handle_flush_io(const vorn_text* in, vorn_text* out);
void vorn_handle_receive_event(const vorn_text* in, vorn_text* out);

#ifdef __cplusplus
}
#endif

#endif
