/*
 * Passes texts across the boundary badly, in the way CASE picks at build time: an allocator whose
 * offsets lie outside the memory or across its end, or that puts every argument where the results
 * lie; text results outside the memory, across its end, of a length near 4 GiB, or not UTF-8.
 * The allocator's faults meet the first call that carries a text (flush_io at start-up); the
 * results' faults come with the first command the host asks for.
 *
 * With ARGUMENTS_OVER_RESULTS the host must cope: the Vorn checks each argument, answers over it,
 * and after three frames ends with status 0 (99 if an argument arrived wrong).
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wasi/api.h>

#include <vorn/vorn.h>

#define ALLOCATOR_OUTSIDE 0
#define ALLOCATOR_ACROSS_END 1
#define ARGUMENTS_OVER_RESULTS 2
#define RESULT_OUTSIDE 3
#define RESULT_ACROSS_END 4
#define RESULT_OF_4_GIB 5
#define RESULT_INVALID_BYTE 6
#define RESULT_ENCODED_SURROGATE 7
#define RESULT_OVERLONG_NUL 8

__attribute__((unused)) static uint32_t memory_end(void) {
    return (uint32_t)__builtin_wasm_memory_size(0) * 65536u;
}

static char shared[4096];

__attribute__((export_name("hostile_alloc"))) uintptr_t hostile_alloc(size_t size) {
#if CASE == ALLOCATOR_OUTSIDE
    (void)size;
    return 0xFFFFFFF0u;
#elif CASE == ALLOCATOR_ACROSS_END
    (void)size;
    return memory_end() - 2;
#elif CASE == ARGUMENTS_OVER_RESULTS
    if (size > sizeof shared) {
        __wasi_proc_exit(98);
    }
    return (uintptr_t)shared;
#else
    return (uintptr_t)malloc(size == 0 ? 1 : size);
#endif
}

/* Answers `text`; with ARGUMENTS_OVER_RESULTS in the shared buffer, over the argument that the
 * host wrote there. */
static vorn_text answer(vorn_text argument, const char* expected, const char* text) {
#if CASE != ARGUMENTS_OVER_RESULTS
    (void)argument;
    (void)expected;
    return vorn_text_of(text);
#endif
    if ((uintptr_t)argument.data != (uintptr_t)shared ||
        (expected != NULL && strncmp(argument.data, expected, strlen(expected)) != 0)) {
        __wasi_proc_exit(99);
    }
    const size_t length = strlen(text);
    memcpy(shared, text, length);
    vorn_text result = {shared, length};
    return result;
}

VORN_TEXT_EXPORT(send_command, argument) {
#if CASE == ARGUMENTS_OVER_RESULTS
    return answer(argument, "null", "null");
#else
    (void)argument;
    vorn_text result = {0, 0};
#if CASE == RESULT_OUTSIDE
    result.data = (const char*)0xFFFFFFF0u;
    result.length = 32;
#elif CASE == RESULT_ACROSS_END
    result.data = (const char*)(memory_end() - 4);
    result.length = 8;
#elif CASE == RESULT_OF_4_GIB
    result.data = (const char*)16;
    result.length = 0xFFFFFFFFu;
#elif CASE == RESULT_INVALID_BYTE
    result = vorn_text_of("{id:1,kind:'Entity\xffRootGet'}");
#elif CASE == RESULT_ENCODED_SURROGATE
    result = vorn_text_of("\"\xed\xa0\x80\"");
#elif CASE == RESULT_OVERLONG_NUL
    result = vorn_text_of("null\xc0\x80");
#else
    result = vorn_text_of("null");
#endif
    return result;
#endif
}

VORN_TEXT_EXPORT(update, argument) {
    static int updates = 0;
    vorn_text result = answer(argument, "[{\"secs\":", "null");
    if (++updates == 3) {
        __wasi_proc_exit(0);
    }
    return result;
}

VORN_TEXT_EXPORT(receive_command_response, argument) {
    return answer(argument, NULL, "null");
}

VORN_TEXT_EXPORT(flush_io, argument) {
    return answer(argument, "null", "{out:[],err:[]}");
}

VORN_TEXT_EXPORT(receive_event, argument) {
    return answer(argument, "[{", "null");
}
