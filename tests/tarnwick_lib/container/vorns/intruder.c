/* Names entities that do not exist: first it removes a transform from one (answered as absent),
 * then it sets one on the entity whose index is the low 32 bits of the largest id. */
#include <vorn/vorn.h>

static int next_command = 0;

VORN_TEXT_EXPORT(send_command, argument) {
    (void)argument;
    switch (next_command++) {
        case 0: return vorn_text_of("{\"id\":1,\"kind\":{\"EntityTransformSet\":{\"entity\":4294967295}}}");
        case 1:
            return vorn_text_of(
                "{\"id\":2,\"kind\":{\"EntityTransformSet\":{\"entity\":18446744073709551615,"
                "\"transform\":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]}}}");
        default: return vorn_text_of("null");
    }
}

VORN_TEXT_EXPORT(receive_command_response, argument) {
    (void)argument;
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(flush_io, argument) {
    (void)argument;
    return vorn_text_of("{\"out\":[],\"err\":[]}");
}

VORN_TEXT_EXPORT(update, argument) {
    (void)argument;
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(receive_event, argument) {
    (void)argument;
    return vorn_text_of("null");
}
