/*
 * Builds a little scene the way a Vorn would: it learns its root entity and the entity it creates
 * from the host's answers and names them in later commands. Every answer it receives goes to its
 * standard output as the host wrote it, one per line, and "ok <command id>" to its standard error;
 * both reach the host through flush_io.
 *
 * First command loop: EntityRootGet, EntityCreate, a parent, two transforms, removing the parent,
 * removing a model it never had, then Exit. Second loop: a parent that names no entity, then no
 * further command.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vorn/vorn.h>

static unsigned long long root = 0;
static unsigned long long created = 0;
static int next_command = 0;

static char out[16384];
static size_t out_length = 0;
static char err[1024];
static size_t err_length = 0;

static void append(char* buffer, size_t capacity, size_t* length, const char* data, size_t size) {
    if (*length + size <= capacity) {
        memcpy(buffer + *length, data, size);
        *length += size;
    }
}

static unsigned long long number_after(vorn_text text, const char* key) {
    const char* at = strstr(text.data, key);
    return at == NULL ? 0 : strtoull(at + strlen(key), NULL, 10);
}

VORN_TEXT_EXPORT(send_command, argument) {
    (void)argument;
    switch (next_command++) {
        case 0: return vorn_text_of("{\"id\":1,\"kind\":\"EntityRootGet\"}");
        case 1: return vorn_text_of("{id:2,kind:'EntityCreate'}");
        case 2:
            return vorn_text_format(
                "{\"id\":3,\"kind\":{\"EntityParentSet\":{\"entity\":%llu,\"parent_entity\":%llu}}}",
                created, root);
        case 3:
            return vorn_text_format(
                "{\"id\":4,\"kind\":{\"EntityTransformSet\":{\"entity\":%llu,\"transform\":"
                "[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,1.5,-2,1]]}}}",
                created);
        case 4:
            return vorn_text_format(
                "{\"id\":5,\"kind\":{\"EntityTransformSet\":{\"entity\":%llu,\"transform\":"
                "[[2,0,0,0],[0,2,0,0],[0,0,2,0],[0,0,0,1]]}}}",
                created);
        case 5:
            return vorn_text_format("{\"id\":6,\"kind\":{\"EntityParentSet\":{\"entity\":%llu}}}",
                                    created);
        case 6:
            return vorn_text_format(
                "{\"id\":7,\"kind\":{\"EntityModelSet\":{\"entity\":%llu,\"model\":null}}}", created);
        case 7: return vorn_text_of("{\"id\":8,\"kind\":\"Exit\"}");
        case 8:
            return vorn_text_format(
                "{\"id\":9,\"kind\":{\"EntityParentSet\":{\"entity\":%llu,\"parent_entity\":4294967295}}}",
                created);
        default: return vorn_text_of("null");
    }
}

VORN_TEXT_EXPORT(receive_command_response, argument) {
    if (strstr(argument.data, "\"root_entity\":") != NULL) {
        root = number_after(argument, "\"root_entity\":");
    }
    if (strstr(argument.data, "{\"EntityCreate\":") != NULL) {
        created = number_after(argument, "\"entity\":");
    }
    append(out, sizeof out, &out_length, argument.data, argument.length);
    append(out, sizeof out, &out_length, "\n", 1);
    char line[32];
    const int n = snprintf(line, sizeof line, "ok %llu\n", number_after(argument, "\"command_id\":"));
    append(err, sizeof err, &err_length, line, (size_t)n);
    return vorn_text_of("null");
}

/* Writes `bytes` as a JSON array of numbers at `to`. */
static size_t write_numbers(char* to, const char* bytes, size_t length) {
    size_t at = 0;
    to[at++] = '[';
    for (size_t i = 0; i < length; ++i) {
        at += (size_t)sprintf(to + at, i == 0 ? "%u" : ",%u", (unsigned)(unsigned char)bytes[i]);
    }
    to[at++] = ']';
    return at;
}

VORN_TEXT_EXPORT(flush_io, argument) {
    (void)argument;
    static char text[16 * 4 * 1024 + 64];
    size_t at = 0;
    memcpy(text + at, "{\"out\":", 7);
    at += 7;
    at += write_numbers(text + at, out, out_length);
    memcpy(text + at, ",\"err\":", 7);
    at += 7;
    at += write_numbers(text + at, err, err_length);
    text[at++] = '}';
    out_length = 0;
    err_length = 0;
    return (vorn_text){text, at};
}

VORN_TEXT_EXPORT(update, argument) {
    (void)argument;
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(receive_event, argument) {
    (void)argument;
    return vorn_text_of("null");
}
