/* Ends the process with status 3 through WASI in its third update. */
#include <stdio.h>
#include <stdlib.h>

#include <vorn/vorn.h>

static int updates = 0;

VORN_TEXT_EXPORT(update, argument) {
    (void)argument;
    if (++updates == 3) {
        puts("exiting");
        exit(3);
    }
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(send_command, argument) {
    (void)argument;
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(receive_command_response, argument) {
    (void)argument;
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(receive_event, argument) {
    (void)argument;
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(flush_io, argument) {
    (void)argument;
    return vorn_text_of("{\"out\":[],\"err\":[]}");
}
