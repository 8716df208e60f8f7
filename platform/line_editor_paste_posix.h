// A paste into the line editor (line_editor_posix.cpp), which the terminal marks (bracketed paste)
// while the editor reads a line, and what the paste takes from the editor.
#pragma once

#include <histedit.h>
#include <stddef.h>
#include <wchar.h>

// Bound to the paste's opening mark, ESC [ 200 ~: reads up to the closing mark, sends the first
// line as the line edited and keeps the other lines and the text after the last line end.
unsigned char paste(EditLine *el, int);

// Puts the text a paste left after its last line end into the line being edited, once.
void put_pasted_rest(EditLine *el);

// The next line a paste left, shown after the prompt, with its line feed; NULL when none is left.
const char *next_pasted_line(size_t *size);

void free_paste(void);

// From the editor (line_editor_posix.cpp): the bytes typed of count of its characters (NULL
// without memory), and text put in at the cursor or in place of the line being edited.
const char *typed_text(const wchar_t *characters, size_t count, size_t *size);
void insert_text(EditLine *el, const char *text);
void replace_line(EditLine *el, const char *text);
