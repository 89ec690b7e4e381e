/*
 * Sends the models of one set of make_hostile_models.py, chosen at build time by SET, each in a
 * ModelCreate of its own. A model the host imports is answered and the next one follows; the
 * first that the host refuses ends the run in its stop. Once every model is answered, three frames
 * pass and the run ends with status 0; a wrong answer ends it with status 99.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wasi/api.h>

#include <vorn/vorn.h>

#include "hostile_models.h"

#define MODELS_OF(set) models_##set
#define MODELS(set) MODELS_OF(set)

static const char* const* const models = MODELS(SET);
static size_t next = 0;
static char* command = NULL;

VORN_TEXT_EXPORT(send_command, argument) {
    (void)argument;
    if (models[next] == NULL) {
        return vorn_text_of("null");
    }
    static const char format[] = "{id:%zu,kind:{ModelCreate:{data:'%s'}}}";
    const size_t size = sizeof format + 20 + strlen(models[next]);
    free(command);
    command = malloc(size);
    if (command == NULL) {
        __wasi_proc_exit(98);
    }
    const int length = snprintf(command, size, format, next + 1, models[next]);
    vorn_text text = {command, (size_t)length};
    return text;
}

VORN_TEXT_EXPORT(receive_command_response, argument) {
    if (strstr(argument.data, "\"ModelCreate\"") == NULL) {
        __wasi_proc_exit(99);
    }
    ++next;
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(update, argument) {
    (void)argument;
    static int updates = 0;
    if (++updates == 3) {
        __wasi_proc_exit(models[next] == NULL ? 0 : 99);
    }
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(flush_io, argument) {
    (void)argument;
    return vorn_text_of("{out:[],err:[]}");
}

VORN_TEXT_EXPORT(receive_event, argument) {
    (void)argument;
    return vorn_text_of("null");
}
