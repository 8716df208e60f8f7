// The editline library (libedit), which the line editor (line_editor_posix.cpp) loads by its file
// name once a terminal is there, and the library's functions that it calls, found by name.
#pragma once

#include <histedit.h>

struct line_editor_library {
    void *library;
    decltype(&el_init) init;
    decltype(&el_set) set;
    decltype(&el_get) get;
    decltype(&el_wset) wide_set;
    decltype(&el_wgets) wide_gets;
    decltype(&el_end) end;
    decltype(&el_resize) resize;
    decltype(&el_wline) wide_line;
    decltype(&el_cursor) cursor;
    decltype(&el_deletestr) erase;
    decltype(&el_winsertstr) wide_insert;
    decltype(&el_wpush) wide_push;
};

extern line_editor_library lib;

// False where the build found no library (LINE_EDITOR_LIBRARY), or it cannot be loaded or lacks
// one of the functions: nothing stays loaded then.
bool load_line_editor_library(void);
