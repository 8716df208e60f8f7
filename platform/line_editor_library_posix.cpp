// Loading the editline library for the line editor: by its file name, at run time, never linked,
// so that a run on a pipe or a file loads nothing more, and a system without it reads the
// terminal plainly.
#include "line_editor_library_posix.h"

#include <dlfcn.h>
#include <stddef.h>

line_editor_library lib;

template <typename F> static bool find(F *function, const char *name)
{
    *function = reinterpret_cast<F>(dlsym(lib.library, name));
    return *function != NULL;
}

bool load_line_editor_library(void)
{
    if (LINE_EDITOR_LIBRARY[0] == '\0') // built without it (linked statically)
        return false;
    lib.library = dlopen(LINE_EDITOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (lib.library == NULL)
        return false;
    if (find(&lib.init, "el_init") && find(&lib.set, "el_set") && find(&lib.get, "el_get") &&
        find(&lib.wide_set, "el_wset") && find(&lib.wide_gets, "el_wgets") &&
        find(&lib.end, "el_end") && find(&lib.resize, "el_resize") &&
        find(&lib.wide_line, "el_wline") && find(&lib.cursor, "el_cursor") &&
        find(&lib.erase, "el_deletestr") && find(&lib.wide_insert, "el_winsertstr") &&
        find(&lib.wide_push, "el_wpush"))
        return true;
    dlclose(lib.library);
    lib.library = NULL;
    return false;
}
