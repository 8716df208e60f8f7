// The line editor where the build found no editline header (histedit.h): a terminal is read as a
// pipe is, in the terminal's own line mode, which lets the user erase backwards only. The build
// chooses this file in place of the editor's (line_editor_posix.cpp and the files beside it).
#include "line_editor_posix.h"

#include "input.h"

void line_editing_start(const char *)
{
}

bool line_editor_running(void)
{
    return false;
}

long read_edited_line(char *, size_t)
{
    return -1; // never asked: no editor runs
}
