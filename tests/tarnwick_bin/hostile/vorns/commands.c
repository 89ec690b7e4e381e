/*
 * Sends the commands of one script, chosen at build time by SCRIPT, one per send_command, and
 * checks each answer for the text that the script expects of it. Scripts that the host must
 * survive then let three frames pass and end with status 0; a wrong answer ends the run with
 * status 99. Scripts that the host must refuse end in the host's stop at their last command.
 *
 * Entity indices are known in advance: the Vorn's root entity is 1 and the entities it creates
 * follow from 2.
 */
#include <stdlib.h>
#include <string.h>
#include <wasi/api.h>

#include <vorn/vorn.h>

#define BAD_BASE64 0
#define DEEP_NESTING 1
#define MEGABYTE_TEXTS 2
#define NUMBERS_AT_LIMITS 3
#define NUMBER_TOO_LARGE 4
#define HEX_WIDER_THAN_32_BITS 5
#define UNTYPED_INTEGER_BEYOND_64_BITS 6
#define LONE_SURROGATE 7
#define SURROGATE_PAIR_ESCAPES 8
#define UNKNOWN_VARIANT 9
#define TRAILING_TEXT 10
#define ENTITY_NOT_CREATED 11
#define IDS_AND_HANDLES_OUT_OF_RANGE 12
#define PARENT_CYCLES 13
#define NON_FINITE_TRANSFORMS 14

typedef struct step {
    const char* command; /* NULL: the generated text */
    const char* answer;  /* a part of the expected answer, or NULL for none expected */
} step;

#define IDENTITY "[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]"

static const step script[] = {
#if SCRIPT == BAD_BASE64
    {"{id:1,kind:{ModelCreate:{data:'Z2x0Zg=*'}}}", NULL},
#elif SCRIPT == DEEP_NESTING
    {NULL, NULL},
#elif SCRIPT == MEGABYTE_TEXTS
    {NULL, "\"EntityCreate\":{\"entity\":2}"},
    {NULL, "\"EntityCreate\":{\"entity\":3}"},
#elif SCRIPT == NUMBERS_AT_LIMITS
    {"{id:18446744073709551615,kind:'EntityRootGet'}", "\"command_id\":18446744073709551615,"},
    {"{id:1e300,kind:'EntityRootGet'}", "\"command_id\":18446744073709551615,"},
    {"{id:-5,kind:'EntityRootGet'}", "\"command_id\":0,"},
    {"{id:-Infinity,kind:'EntityRootGet'}", "\"command_id\":0,"},
    {"{id:NaN,kind:'EntityRootGet'}", "\"command_id\":0,"},
    {"{id:0xFFFFFFFF,kind:'EntityRootGet'}", "\"command_id\":4294967295,"},
    {"{id:1.9e-320,kind:'EntityRootGet'}", "\"command_id\":0,"},
    {"{\\u0069d:2,kind:'Entity\\u0052ootGet',"
     "note:'\\uFFFF\\u0000\\x7F\\uD7FF\\uE000 \xf4\x8f\xbf\xbf',"
     "wide:-9223372036854775808,tiny:4.9e-324}",
     "\"command_id\":2,\"kind\":{\"EntityRootGet\":{\"root_entity\":1}}"},
#elif SCRIPT == NUMBER_TOO_LARGE
    {"{id:1e309,kind:'EntityRootGet'}", NULL},
#elif SCRIPT == HEX_WIDER_THAN_32_BITS
    {"{id:0x100000000,kind:'EntityRootGet'}", NULL},
#elif SCRIPT == UNTYPED_INTEGER_BEYOND_64_BITS
    {"{id:1,kind:'EntityRootGet',extra:9223372036854775808}", NULL},
#elif SCRIPT == LONE_SURROGATE
    {"{id:1,kind:'EntityRootGet',note:'\\uDFFF'}", NULL},
#elif SCRIPT == SURROGATE_PAIR_ESCAPES
    {"{id:1,kind:'EntityRootGet',note:'\\uD83D\\uDE00'}", NULL},
#elif SCRIPT == UNKNOWN_VARIANT
    {"{id:1,kind:'EntityDelete'}", NULL},
#elif SCRIPT == TRAILING_TEXT
    {"{id:1,kind:'EntityRootGet'} {id:2,kind:'EntityRootGet'}", NULL},
#elif SCRIPT == ENTITY_NOT_CREATED
    {"{id:1,kind:{EntityTransformSet:{entity:4000000000}}}", "\"previous_transform\":null"},
    {"{id:2,kind:{EntityTransformSet:{entity:4000000000,transform:" IDENTITY "}}}", NULL},
#elif SCRIPT == IDS_AND_HANDLES_OUT_OF_RANGE
    /* Only the low 32 bits of an id count: this is the Vorn's root entity. */
    {"{id:1,kind:{EntityModelSet:{entity:4294967297,model:5}}}", "\"previous_model\":null"},
    {"{id:2,kind:{EntityModelSet:{entity:1,model:18446744073709551615}}}",
     "\"previous_model\":null"},
    {"{id:3,kind:'EntityCreate'}", "\"entity\":2"},
    {"{id:4,kind:{EntityParentSet:{entity:2,parent_entity:4000000000}}}",
     "\"previous_parent_entity\":null"},
    {"{id:5,kind:{EntityParentSet:{entity:4000000000}}}", "\"previous_parent_entity\":null"},
    {"{id:6,kind:{EntityModelSet:{entity:4000000000}}}", "\"previous_model\":null"},
#elif SCRIPT == PARENT_CYCLES
    {"{id:1,kind:'EntityCreate'}", "\"entity\":2"},
    {"{id:2,kind:'EntityCreate'}", "\"entity\":3"},
    {"{id:3,kind:'EntityCreate'}", "\"entity\":4"},
    {"{id:4,kind:'EntityCreate'}", "\"entity\":5"},
    {"{id:5,kind:{EntityParentSet:{entity:2,parent_entity:3}}}", "\"previous_parent_entity\":null"},
    {"{id:6,kind:{EntityParentSet:{entity:3,parent_entity:2}}}", "\"previous_parent_entity\":null"},
    {"{id:7,kind:{EntityParentSet:{entity:4,parent_entity:4}}}", "\"previous_parent_entity\":null"},
    {"{id:8,kind:{EntityParentSet:{entity:5,parent_entity:2}}}", "\"previous_parent_entity\":null"},
    /* The Vorn's own root joins a cycle through the world's root entity. */
    {"{id:9,kind:{EntityParentSet:{entity:0,parent_entity:1}}}", "\"previous_parent_entity\":null"},
    {"{id:10,kind:{EntityTransformSet:{entity:2,transform:" IDENTITY "}}}",
     "\"previous_transform\":null"},
    {"{id:11,kind:{EntityTransformSet:{entity:4,transform:" IDENTITY "}}}",
     "\"previous_transform\":null"},
    {"{id:12,kind:{EntityTransformSet:{entity:5,transform:" IDENTITY "}}}",
     "\"previous_transform\":null"},
#elif SCRIPT == NON_FINITE_TRANSFORMS
    {"{id:1,kind:'EntityCreate'}", "\"entity\":2"},
    {"{id:2,kind:'EntityCreate'}", "\"entity\":3"},
    {"{id:3,kind:{EntityParentSet:{entity:2,parent_entity:1}}}", "\"previous_parent_entity\":null"},
    {"{id:4,kind:{EntityParentSet:{entity:3,parent_entity:2}}}", "\"previous_parent_entity\":null"},
    {"{id:5,kind:{EntityTransformSet:{entity:2,transform:"
     "[[NaN,0,0,0],[0,Infinity,0,0],[0,0,-Infinity,0],[NaN,1e39,-1e39,1]]}}}",
     "\"previous_transform\":null"},
    {"{id:6,kind:{EntityTransformSet:{entity:3,transform:"
     "[[3e38,0,0,0],[0,3e38,0,0],[0,0,3e38,0],[-NaN,+Infinity,0,0]]}}}",
     "\"previous_transform\":null"},
    {"{id:7,kind:{EntityTransformSet:{entity:1,transform:"
     "[[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]]}}}",
     "\"previous_transform\":[["},
#else
#error "SCRIPT names no script"
#endif
};

enum { steps = sizeof script / sizeof script[0] };

static size_t next = 0;
static size_t answered = 0;

/* The texts too big to write out: built once, on first use. */
static vorn_text generated(size_t index) {
    enum { megabytes = 16 << 20 };
    const char* head = "";
    const char* tail = "";
    char fill = ' ';
    size_t count = megabytes;
#if SCRIPT == DEEP_NESTING
    /* Far deeper than any reader that recurses per level survives. */
    head = "{id:1,kind:'EntityRootGet',ignored:";
    fill = '[';
    count = 4 << 20;
#elif SCRIPT == MEGABYTE_TEXTS
    if (index == 0) {
        head = "/*";
        tail = "*/{id:1,kind:'EntityCreate'}";
        fill = '*';
    } else {
        head = "{id:2,kind:'EntityCreate',ignored:'";
        tail = "'}";
        fill = 'x';
    }
#endif
    (void)index;
    const size_t head_length = strlen(head);
    const size_t tail_length = strlen(tail);
    char* text = malloc(head_length + count + tail_length);
    if (text == NULL) {
        __wasi_proc_exit(98);
    }
    memcpy(text, head, head_length);
    memset(text + head_length, fill, count);
    memcpy(text + head_length + count, tail, tail_length);
    vorn_text result = {text, head_length + count + tail_length};
    return result;
}

VORN_TEXT_EXPORT(send_command, argument) {
    (void)argument;
    if (next == steps) {
        return vorn_text_of("null");
    }
    const step* s = &script[next];
    return s->command != NULL ? vorn_text_of(s->command) : generated(next);
}

VORN_TEXT_EXPORT(receive_command_response, argument) {
    const step* s = &script[next];
    if (s->answer == NULL || strstr(argument.data, s->answer) == NULL) {
        __wasi_proc_exit(99);
    }
    ++answered;
    ++next;
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(update, argument) {
    (void)argument;
    static int updates = 0;
    if (++updates == 3) {
        __wasi_proc_exit(answered == steps ? 0 : 99);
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
