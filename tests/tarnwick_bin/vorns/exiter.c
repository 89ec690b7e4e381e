/*
 * Built with EXIT_AT=n and STATUS=s, ends the process with status s through WASI in its n-th update,
 * after writing "exiting". Built without, it runs for ever and writes nothing.
 */
#include <stdio.h>
#include <stdlib.h>

#include <vorn/vorn.h>

VORN_TEXT_EXPORT(update, argument) {
    (void)argument;
#ifdef EXIT_AT
    static int updates = 0;
    if (++updates == EXIT_AT) {
        puts("exiting");
        exit(STATUS);
    }
#endif
    return vorn_text_of("null");
}
