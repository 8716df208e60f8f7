// A paste into the line editor (line_editor_posix.cpp), which the terminal marks while the editor
// reads a line: its text taken whole, whatever keys its bytes are, its first line sent as the line
// edited and the others handed out one by one as if typed.
#include "line_editor_paste_posix.h"
#include "line_editor_library_posix.h"
#include "line_editor_terminal_posix.h"
#include "line_editor_typed_posix.h"

#include <stdlib.h>
#include <string.h>

#include "console.h"

// What a paste left: its lines after the first, each with its line feed, handed out one by one
// as if typed, and the text after its last line end, for the next line edited.
static char *pasted;
static size_t pasted_size, pasted_at;
static char *pasted_rest;

static bool add_pasted(const char *text, size_t size)
{
    char *more = (char *)realloc(pasted, pasted_size + size + 1);
    if (more == NULL)
        return false;
    pasted = more;
    memcpy(pasted + pasted_size, text, size);
    pasted_size += size;
    pasted[pasted_size++] = '\n';
    return true;
}

// Empty lines are passed over. What stood before the cursor starts the first line; what follows
// the last line end, then what stood after the cursor, starts the next line edited.
unsigned char paste(EditLine *el, int)
{
    static const char END[] = "\x1b[201~";
    const size_t end_size = sizeof END - 1;
    const LineInfoW *line = lib.wide_line(el);
    size_t before_size = 0, after_size = 0;
    const char *before = typed_text(line->buffer, (size_t)(line->cursor - line->buffer),
                                    &before_size);
    char *text = before != NULL ? strdup(before) : NULL;
    const char *after = text != NULL ? typed_text(line->cursor,
                                                  (size_t)(line->lastchar - line->cursor),
                                                  &after_size)
                                     : NULL;
    char *after_copy = after != NULL ? strdup(after) : NULL;
    size_t size = before_size, room = before_size + 1;
    // The paste ends at its mark, or where the input does.
    char byte;
    while (text != NULL && after_copy != NULL && read_typed_byte(el, &byte) > 0) {
        if (size + 1 >= room) {
            char *more = (char *)realloc(text, room * 2);
            if (more == NULL)
                break;
            text = more;
            room *= 2;
        }
        text[size++] = byte;
        if (size >= before_size + end_size && memcmp(text + size - end_size, END, end_size) == 0) {
            size -= end_size;
            break;
        }
    }
    if (text == NULL || after_copy == NULL) {
        free(text);
        free(after_copy);
        return CC_ERROR;
    }
    size = before_size + pasted_line_feeds(text + before_size, size - before_size);
    const char *first = NULL;
    size_t first_size = 0, start = 0;
    for (size_t i = 0; i < size; i++) {
        if (text[i] != '\n')
            continue;
        if (i > start && first == NULL) {
            first = text + start;
            first_size = i - start;
        } else if (i > start) {
            add_pasted(text + start, i - start);
        }
        start = i + 1;
    }
    // The rest of the last line, and what stood after the cursor, start the next.
    size_t rest_of_line = size - start;
    char *next = (char *)malloc(rest_of_line + after_size + 1);
    if (next != NULL) {
        memcpy(next, text + start, rest_of_line);
        memcpy(next + rest_of_line, after_copy, after_size + 1);
    }
    free(after_copy);
    unsigned char done = CC_REFRESH;
    if (first != NULL) {
        text[first - text + first_size] = '\0';
        replace_line(el, first);
        free(pasted_rest);
        pasted_rest = next;
        lib.wide_push(el, L"\n"); // Enter, which sends the line
    } else if (start > 0) {
        // Only empty lines ended: the rest is the line being edited.
        replace_line(el, next != NULL ? next : "");
        free(next);
    } else {
        // No line ended: the paste goes in at the cursor, as if typed.
        text[size] = '\0';
        insert_text(el, text + before_size);
        free(next);
    }
    free(text);
    return done;
}

void put_pasted_rest(EditLine *el)
{
    if (pasted_rest != NULL) {
        insert_text(el, pasted_rest);
        free(pasted_rest);
        pasted_rest = NULL;
        // The prompt is drawn already: the editor draws it again, with the text, from the start.
        write_output("\r", 1);
        lib.set(el, EL_REFRESH);
    }
}

// Shown as the terminal would have echoed it typed: a byte that drives the terminal as ^X.
const char *next_pasted_line(size_t *size)
{
    if (pasted_at == pasted_size) {
        pasted_at = pasted_size = 0;
        return NULL;
    }
    const char *line = pasted + pasted_at;
    *size = (size_t)((const char *)memchr(line, '\n', pasted_size - pasted_at) - line) + 1;
    pasted_at += *size;
    for (size_t i = 0; i + 1 < *size; i++) {
        unsigned char c = (unsigned char)line[i];
        char shown[2] = {'^', (char)(c ^ 0x40)};
        if (c < 0x20 || c == 0x7f)
            write_output(shown, 2);
        else
            write_output(line + i, 1);
    }
    write_output("\n", 1);
    return line;
}

void free_paste(void)
{
    free(pasted);
    free(pasted_rest);
}
