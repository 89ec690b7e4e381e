/*
 * Looks at the scene as a new author would: places a cube 4 ahead of where the views start
 * (entity 2, below the Vorn's root) and another 2 ahead with no parent (entity 3), then asks for
 * the views and casts a ray at start-up and in every update. The ray goes along the window's view
 * as the last answer gave it: from the pose's fourth column along its third column negated; before
 * there is a window view, from the origin along +z.
 *
 * Writes "update" for each update and "answer " with the text of each answer.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vorn/vorn.h>

#include "example_models.h"

static const char* const scene[] = {
    "{\"id\":2,\"kind\":\"EntityCreate\"}",
    "{\"id\":3,\"kind\":{\"EntityParentSet\":{\"entity\":2,\"parent_entity\":1}}}",
    "{\"id\":4,\"kind\":{\"EntityModelSet\":{\"entity\":2,\"model\":0}}}",
    "{\"id\":5,\"kind\":{\"EntityTransformSet\":{\"entity\":2,"
    "\"transform\":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,4,1]]}}}",
    "{\"id\":6,\"kind\":\"EntityCreate\"}",
    "{\"id\":7,\"kind\":{\"EntityModelSet\":{\"entity\":3,\"model\":0}}}",
    "{\"id\":8,\"kind\":{\"EntityTransformSet\":{\"entity\":3,"
    "\"transform\":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,2,1]]}}}",
};
enum { scene_steps = sizeof scene / sizeof scene[0] };

/* Where the next command comes from: the model, the scene, then a look (views, then ray). */
static int step = 0;
static int looks_owed = 1;
static int asked_views = 0;
static float origin[3] = {0, 0, 0};
static float direction[3] = {0, 0, 1};
static char* model_command = NULL;

void vorn_initialize(void) {
    const char* format = "{\"id\":1,\"kind\":{\"ModelCreate\":{\"data\":\"%s\"}}}";
    const size_t length = strlen(format) + strlen(model_cube);
    model_command = malloc(length);
    if (model_command == NULL) {
        exit(98);
    }
    snprintf(model_command, length, format, model_cube);
}

VORN_TEXT_EXPORT(update, argument) {
    (void)argument;
    puts("update");
    fflush(stdout);
    looks_owed = 1;
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(send_command, argument) {
    (void)argument;
    if (step == 0) {
        ++step;
        return vorn_text_of(model_command);
    }
    if (step <= scene_steps) {
        return vorn_text_of(scene[step++ - 1]);
    }
    if (!looks_owed) {
        return vorn_text_of("null");
    }
    if (!asked_views) {
        asked_views = 1;
        return vorn_text_of("{\"id\":20,\"kind\":{\"GetViewOrientation\":{}}}");
    }
    asked_views = 0;
    looks_owed = 0;
    return vorn_text_format(
        "{\"id\":21,\"kind\":{\"RayTrace\":{\"origin\":[%.9g,%.9g,%.9g],"
        "\"direction\":[%.9g,%.9g,%.9g]}}}",
        origin[0], origin[1], origin[2], direction[0], direction[1], direction[2]);
}

/* Takes the ray from the last pose in a views answer, which is the window's when it has one. */
static void aim_along_window_view(const char* answer) {
    const char* pose = NULL;
    for (const char* at = strstr(answer, "\"pose\":"); at != NULL;
         at = strstr(at + 1, "\"pose\":")) {
        pose = at;
    }
    if (pose == NULL || strstr(answer, "null]}}}") != NULL) {
        return; /* the window has no view yet */
    }
    /* Four columns of four numbers. */
    float m[16];
    const char* p = pose + strlen("\"pose\":");
    for (int i = 0; i < 16; ++i) {
        while (*p == '[' || *p == ']' || *p == ',') {
            ++p;
        }
        char* end;
        m[i] = strtof(p, &end);
        p = end;
    }
    for (int r = 0; r < 3; ++r) {
        origin[r] = m[12 + r];
        direction[r] = -m[8 + r];
    }
}

VORN_TEXT_EXPORT(receive_command_response, argument) {
    printf("answer %.*s\n", (int)argument.length, argument.data);
    fflush(stdout);
    if (strstr(argument.data, "\"GetViewOrientation\"") != NULL) {
        aim_along_window_view(argument.data);
    }
    return vorn_text_of("null");
}
