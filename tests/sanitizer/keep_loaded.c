// Preloaded into the sanitizer build's test processes: opens the libraries whose leaks the
// suppression list names, once more and for good, so that they stay mapped after their own
// loader closes them. LeakSanitizer reports at exit; a library unmapped by then has lost its
// name from every frame, and a suppression by library name no longer matches. RTLD_LOCAL keeps
// their symbols out of the global scope, so no call is diverted into them.
#include <dlfcn.h>

__attribute__((constructor)) static void keep_loaded(void) {
    static const char* const libraries[] = {"libVkLayer_khronos_validation.so",
                                            "libvulkan_lvp.so"};
    for (unsigned i = 0; i < sizeof libraries / sizeof libraries[0]; ++i) {
        dlopen(libraries[i], RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    }
}
