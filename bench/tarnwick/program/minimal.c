// A Vorn that builds nothing and says nothing: start-up with it is the host's own cost.
#include <vorn/vorn.h>

VORN_TEXT_EXPORT(update, argument) {
    (void)argument;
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
