/*
 * Notes every call it gets, export name and argument text, one line each, and hands the notes
 * back as the standard output bytes of its flush_io answer. send_command answers one command,
 * then none.
 */
#include <stdio.h>
#include <string.h>

#include <vorn/vorn.h>

/* Keeps a line per export call, name then argument text, in a fixed buffer; flush_io returns those
   bytes as decimal numbers in its "out" array and empties the buffer. */
static char notes[4096];
static size_t notes_length;

static void note(const char* name, vorn_text argument) {
    const int written = snprintf(notes + notes_length, sizeof notes - notes_length, "%s %.*s\n",
                                 name, (int)argument.length, argument.data);
    /* A note that does not fit whole is dropped: notes_length stays put, so the next note
       overwrites its truncated bytes. */
    if (written > 0 && (size_t)written < sizeof notes - notes_length) {
        notes_length += (size_t)written;
    }
}

void vorn_initialize(void) {
    note("initialize", vorn_text_of(""));
}

VORN_TEXT_EXPORT(update, argument) {
    note("update", argument);
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(send_command, argument) {
    static int sent = 0;
    note("send_command", argument);
    /* Only the first call returns a command; later calls return null with spaces around it. */
    return sent++ == 0 ? vorn_text_of("{\"id\":7,\"kind\":\"EntityRootGet\"}")
                       : vorn_text_of(" null ");
}

VORN_TEXT_EXPORT(receive_command_response, argument) {
    note("receive_command_response", argument);
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(receive_event, argument) {
    note("receive_event", argument);
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(flush_io, argument) {
    /* Noted first, so this call's own line is in the answer. */
    note("flush_io", argument);
    /* Each byte takes at most four characters, a comma and three digits, and 32 covers the
       surrounding text. */
    static char answer[sizeof notes * 4 + 32];
    size_t length = (size_t)snprintf(answer, sizeof answer, "{\"out\":[");
    for (size_t i = 0; i < notes_length; ++i) {
        length += (size_t)snprintf(answer + length, sizeof answer - length, i == 0 ? "%u" : ",%u",
                                   (unsigned char)notes[i]);
    }
    length += (size_t)snprintf(answer + length, sizeof answer - length, "],\"err\":[]}");
    notes_length = 0;
    return vorn_text_copy(answer, length);
}
