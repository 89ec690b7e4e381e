/*
 * Misbehaves in one place, chosen at build time: WHERE names the export (or the allocator) and HOW
 * what goes wrong there (a trap, a loop without end, or proc_exit with status 7). Everywhere else
 * it behaves: it asks for its root entity once, so that the host answers a command, and otherwise
 * returns what the host expects.
 */
#include <stdint.h>
#include <stdlib.h>
#include <wasi/api.h>

#include <vorn/vorn.h>

#define IN_ALLOCATOR 0
#define IN_INITIALIZE 1
#define IN_UPDATE 2
#define IN_SEND_COMMAND 3
#define IN_RECEIVE_COMMAND_RESPONSE 4
#define IN_FLUSH_IO 5
#define IN_RECEIVE_EVENT 6

#define BY_TRAP 0
#define BY_LOOP 1
#define BY_EXIT 2

static void misbehave(void) {
#if HOW == BY_TRAP
    __builtin_trap();
#elif HOW == BY_LOOP
    static volatile uint32_t spins;
    for (;;) {
        ++spins;
    }
#else
    __wasi_proc_exit(7);
#endif
}

#define MISBEHAVE_IN(place) \
    if (WHERE == (place)) { \
        misbehave();        \
    }

__attribute__((export_name("hostile_alloc"))) void* hostile_alloc(size_t size) {
    MISBEHAVE_IN(IN_ALLOCATOR);
    return malloc(size == 0 ? 1 : size);
}

void vorn_initialize(void) {
    MISBEHAVE_IN(IN_INITIALIZE);
}

VORN_TEXT_EXPORT(update, argument) {
    (void)argument;
    MISBEHAVE_IN(IN_UPDATE);
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(send_command, argument) {
    (void)argument;
    MISBEHAVE_IN(IN_SEND_COMMAND);
    static int sent = 0;
    return vorn_text_of(sent++ == 0 ? "{id:1,kind:'EntityRootGet'}" : "null");
}

VORN_TEXT_EXPORT(receive_command_response, argument) {
    (void)argument;
    MISBEHAVE_IN(IN_RECEIVE_COMMAND_RESPONSE);
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(flush_io, argument) {
    (void)argument;
    MISBEHAVE_IN(IN_FLUSH_IO);
    return vorn_text_of("{out:[],err:[]}");
}

VORN_TEXT_EXPORT(receive_event, argument) {
    (void)argument;
    MISBEHAVE_IN(IN_RECEIVE_EVENT);
    return vorn_text_of("null");
}
