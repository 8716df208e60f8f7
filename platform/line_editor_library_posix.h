// The editline library (libedit), which the line editor (line_editor_posix.cpp) loads by its file
// name once a terminal is there, and the library's functions that it calls, found by name.
#pragma once

#include <histedit.h>

struct line_editor_library {
    void *library;
    decltype(&el_init) init;
    decltype(&el_set) set;
    decltype(&el_wset) wide_set;
    decltype(&el_gets) gets;
    decltype(&el_end) end;
    decltype(&el_resize) resize;
    decltype(&el_line) line;
    decltype(&el_wline) wide_line;
    decltype(&el_cursor) cursor;
    decltype(&el_deletestr) erase;
    decltype(&el_insertstr) insert;
};

// The library's functions, each set once load_line_editor_library has found them all.
extern line_editor_library lib;

// Loads the library the build found (LINE_EDITOR_LIBRARY) and finds its functions. False where
// the build found none, or the library cannot be loaded or lacks one of them: nothing stays
// loaded then.
bool load_line_editor_library(void);
