#include "vorn/vorn.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Defined by the C library's reactor start-up: runs the constructors. The host never calls it
 * itself; "initialize" does. */
extern void _initialize(void);

__attribute__((weak)) void vorn_initialize(void);

__attribute__((export_name("initialize"))) void vorn_export_initialize(void) {
    _initialize();
    if (vorn_initialize) {
        vorn_initialize();
    }
}

/* Both buffers are owned by the module and reused from call to call: the host never frees them. */
typedef struct buffer {
    char* data;
    size_t capacity;
} buffer;

static buffer argument_buffer;
static buffer result_buffer;

static char* reserve(buffer* b, size_t size) {
    if (size > b->capacity) {
        char* grown = realloc(b->data, size);
        if (grown == NULL) {
            __builtin_trap(); /* the host reports the trap; nothing half-done goes on */
        }
        b->data = grown;
        b->capacity = size;
    }
    return b->data;
}

/* The host asks for `size` bytes for an argument text and copies it there. One byte more holds a
 * NUL, which the host's copy leaves in place. */
__attribute__((export_name("vorn_alloc"))) char* vorn_alloc(size_t size) {
    if (size == SIZE_MAX) {
        __builtin_trap();
    }
    char* data = reserve(&argument_buffer, size + 1);
    data[size] = '\0';
    return data;
}

vorn_text vorn_text_of(const char* string) {
    vorn_text text = {string, strlen(string)};
    return text;
}

vorn_text vorn_text_copy(const char* data, size_t length) {
    char* copy = reserve(&result_buffer, length + 1);
    memmove(copy, data, length);
    copy[length] = '\0';
    vorn_text text = {copy, length};
    return text;
}

vorn_text vorn_text_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(NULL, 0, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        __builtin_trap();
    }
    char* data = reserve(&result_buffer, (size_t)length + 1);
    vsnprintf(data, (size_t)length + 1, format, again);
    va_end(again);
    vorn_text text = {data, (size_t)length};
    return text;
}

int vorn_text_equals(vorn_text text, const char* string) {
    return strlen(string) == text.length && memcmp(text.data, string, text.length) == 0;
}
