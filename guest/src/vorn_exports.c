/*
 * The five text exports. This file alone is compiled with the multi-value ABI, under which a
 * vorn_text parameter arrives as two i32 (offset and length) and a vorn_text result leaves as two
 * i32: the form the host's string bindings call. The module's own code is compiled without it
 * (clang 14 fails on some ordinary code under that ABI, such as a non-inlined call that returns a
 * 64-byte struct), and a function taking or returning a vorn_text by value has another signature
 * there. So these exports reach the module's code only through the handlers, whose parameters are
 * pointers, and call nothing else.
 */
#include "vorn/vorn.h"

/* Each handler here is weak: VORN_TEXT_EXPORT in the module replaces it. */
#define TEXT_EXPORT(name, default_answer)                                                  \
    __attribute__((weak)) void vorn_handle_##name(const vorn_text* in, vorn_text* out) {   \
        (void)in;                                                                          \
        out->data = default_answer;                                                        \
        out->length = sizeof default_answer - 1;                                           \
    }                                                                                      \
    __attribute__((export_name(#name))) vorn_text vorn_export_##name(vorn_text argument) { \
        vorn_text answer;                                                                  \
        vorn_handle_##name(&argument, &answer);                                            \
        return answer;                                                                     \
    }

TEXT_EXPORT(update, "null")
TEXT_EXPORT(send_command, "null")
TEXT_EXPORT(receive_command_response, "null")
TEXT_EXPORT(flush_io, "{\"out\":[],\"err\":[]}")
TEXT_EXPORT(receive_event, "null")
