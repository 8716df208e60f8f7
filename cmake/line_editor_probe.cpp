// Run by the build: prints the name by which the loader finds the line editor library this program
// is linked with, for line_editor_library_posix.cpp to load: the bare file name where that alone
// finds it (the usual directories), else the whole path. Fails where it cannot tell.
#include <dlfcn.h>
#include <histedit.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **)
{
    if (argc > 99) // never: only so that the program needs the library
        el_init("probe", stdin, stdout, stderr);
    // The library's own el_init, not a stub of this program's that may stand for it.
    void *function = dlsym(RTLD_NEXT, "el_init");
    Dl_info info;
    if (function == NULL || dladdr(function, &info) == 0 || info.dli_fname == NULL)
        return 1;
    const char *path = info.dli_fname;
    const char *slash = strrchr(path, '/');
    const char *name = slash != NULL ? slash + 1 : path;
    void *by_path = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    void *by_name = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (by_path == NULL)
        return 1;
    printf("%s\n", by_name == by_path ? name : path);
    return 0;
}
