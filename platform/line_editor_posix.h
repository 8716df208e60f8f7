// Between the POSIX platform layer and its line editor (line_editor_posix.cpp): read_input hands
// its reads to the editor while one runs.
#pragma once

#include <stddef.h>

bool line_editor_running(void);

// The next bytes of the line being typed, as read_input returns them: when none are left, shows
// the prompt, lets the user edit a line and takes it with its line feed.
long read_edited_line(char *buf, size_t size);
