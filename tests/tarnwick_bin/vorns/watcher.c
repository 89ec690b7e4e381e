/*
 * Writes one line on standard output for every call it gets, so that the program's output shows the
 * order of the calls: "update", "command" (a command fetched), "none" (no command left),
 * "response", and "event " with the event's text. Asks for the root entity once per update.
 */
#include <stdio.h>

#include <vorn/vorn.h>

static int owes_command = 1;

/* Each line goes out at once, so that it lands between the host's own lines where it happened. */
static void say(const char* line) {
    puts(line);
    fflush(stdout);
}

void vorn_initialize(void) {
    say("initialize");
}

VORN_TEXT_EXPORT(update, argument) {
    (void)argument;
    say("update");
    owes_command = 1;
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(send_command, argument) {
    (void)argument;
    if (owes_command) {
        owes_command = 0;
        say("command");
        return vorn_text_of("{\"id\":1,\"kind\":\"EntityRootGet\"}");
    }
    say("none");
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(receive_command_response, argument) {
    (void)argument;
    say("response");
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(receive_event, argument) {
    printf("event %.*s\n", (int)argument.length, argument.data);
    fflush(stdout);
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(flush_io, argument) {
    (void)argument;
    return vorn_text_of("{\"out\":[],\"err\":[]}");
}
