/* Never has a command. Each flush_io reports on standard output how many flushes there were. */
#include <vorn/vorn.h>

static int flushes = 0;

VORN_TEXT_EXPORT(send_command, argument) {
    (void)argument;
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(flush_io, argument) {
    (void)argument;
    ++flushes;
    /* "flush N\n" as bytes: f l u s h space digit line feed */
    return vorn_text_format("{\"out\":[102,108,117,115,104,32,%d,10],\"err\":[]}", '0' + flushes % 10);
}

VORN_TEXT_EXPORT(update, argument) {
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
