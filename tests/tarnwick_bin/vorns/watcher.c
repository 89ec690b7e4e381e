/*
 * Writes one line on standard output for every call it gets, so that the program's output shows the
 * order of the calls: "update", "command" (a command fetched), "none" (no command left),
 * "response", and "event " with the event's text. Asks for the root entity once per update.
 *
 * Built with ASKS_FOR_VIEWS, it asks for the views instead and writes each answer as "views " with
 * its text; built with EXIT_AFTER=n, it ends the process with status 0 in its n-th update.
 */
#include <stdio.h>
#include <stdlib.h>

#include <vorn/vorn.h>

#ifdef ASKS_FOR_VIEWS
static const char command[] = "{\"id\":1,\"kind\":{\"GetViewOrientation\":{}}}";
#else
static const char command[] = "{\"id\":1,\"kind\":\"EntityRootGet\"}";
#endif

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
#ifdef EXIT_AFTER
    static int updates = 0;
    if (++updates == EXIT_AFTER) {
        exit(0);
    }
#endif
    owes_command = 1;
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(send_command, argument) {
    (void)argument;
    if (owes_command) {
        owes_command = 0;
        say("command");
        return vorn_text_of(command);
    }
    say("none");
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(receive_command_response, argument) {
#ifdef ASKS_FOR_VIEWS
    printf("views %.*s\n", (int)argument.length, argument.data);
    fflush(stdout);
#else
    (void)argument;
    say("response");
#endif
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(receive_event, argument) {
    printf("event %.*s\n", (int)argument.length, argument.data);
    fflush(stdout);
    return vorn_text_of("null");
}
