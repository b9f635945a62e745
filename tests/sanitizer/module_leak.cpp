// Opens a module, lets it leak a block, and closes it: LeakSanitizer's report at exit must
// name the module's frame, which it can only do while the module stays mapped.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], dlerror());
        return 2;
    }
    auto keep = reinterpret_cast<void (*)()>(dlsym(module, "keepGrownBlock"));
    if (!keep) return 2;
    keep();
    dlclose(module);
    return 0;
}
