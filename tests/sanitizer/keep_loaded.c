// Preloaded into the sanitizer build's test processes: opens libraries that their own loader
// closes before the process ends once more, and for good, so that they stay mapped to the end.
// LeakSanitizer checks at exit. By then an unmapped library has lost its name from every frame, so
// a suppression by library name no longer matches (the validation layer), and the process-lifetime
// records that its globals pointed at look leaked (lavapipe). RTLD_LOCAL keeps their symbols out of
// the global scope, so no call is diverted into them.
#include <dlfcn.h>

__attribute__((constructor)) static void keep_loaded(void) {
    static const char* const libraries[] = {"libVkLayer_khronos_validation.so",
                                            "libvulkan_lvp.so"};
    for (unsigned i = 0; i < sizeof libraries / sizeof libraries[0]; ++i) {
        dlopen(libraries[i], RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    }
}
