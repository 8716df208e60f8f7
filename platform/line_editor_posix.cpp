// Line editing at a terminal on POSIX systems, where the terminal itself only lets the user erase
// backwards: the arrow keys, Home, End, Delete and the lines typed before, through the editline
// library (libedit). The library is loaded only once a terminal is there, so that input from a
// pipe or a file costs what it always did, and a system without it reads the terminal plainly.
// Here the editor is set up and reads lines; beside it are the library's loading
// (line_editor_library_posix.cpp), the terminal's mode and signals (line_editor_terminal_posix.cpp)
// and what is made of the typed bytes and lines (line_editor_typed_posix.cpp).
#include "line_editor_posix.h"
#include "line_editor_library_posix.h"
#include "line_editor_terminal_posix.h"
#include "line_editor_typed_posix.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include "platform.h"

static EditLine *editor;
static FILE *editor_messages; // where the library's own complaints go: nowhere
static const char *editor_prompt; // the prompt's last line: what the editor draws before the line
static const char *rest;          // what a read could not take of the line typed last
static size_t rest_size;

static kept_lines typed_lines; // the lines typed, for Up and Down

// The editor decodes what is typed, and the prompt, in the locale's character set, to move by
// character. A locale of one byte per character (the C locale of a shell without LANG) leaves the
// console taken to speak UTF-8, as the prompt does: the editor then decodes UTF-8 too.
static bool editor_locale(void)
{
    return MB_CUR_MAX > 1 || setlocale(LC_CTYPE, "C.UTF-8") != NULL;
}

static char *prompt_text(EditLine *)
{
    return const_cast<char *>(editor_prompt);
}

static void line_editing_stop(void)
{
    // The terminal is put back whenever a line has been read, so all that is left is memory,
    // freed so that a leak check of the sender finds it clean.
    if (editor != NULL)
        lib.end(editor);
    if (editor_messages != NULL)
        fclose(editor_messages);
    kept_lines_clear(&typed_lines);
    editor = NULL;
    editor_messages = NULL;
}

// A terminal that cannot move its cursor (TERM=dumb), or one of no known kind, keeps its own line
// mode: the editor could not redraw the line there, and a program that shows itself as a dumb
// terminal (an editor's shell window) edits the line itself before it hands it over.
static bool terminal_can_edit(void)
{
    const char *kind = getenv("TERM");
    return kind != NULL && kind[0] != '\0' && strcmp(kind, "dumb") != 0;
}

// Puts the line being edited in place of what stands there now.
static void replace_line(EditLine *el, const char *text)
{
    const LineInfoW *line = lib.wide_line(el);
    int length = (int)(line->lastchar - line->buffer);
    lib.cursor(el, (int)(line->lastchar - line->cursor)); // to the end, then erase backwards
    lib.erase(el, length);
    if (text[0] != '\0')
        lib.insert(el, text);
}

// Up and Down: the kept line step lines older or newer, and below the newest the line that was
// being typed.
static unsigned char show_kept_line(EditLine *el, int step)
{
    if (!kept_line_there(&typed_lines, step))
        return CC_ERROR;
    if (typed_line_shown(&typed_lines)) {
        const LineInfo *line = lib.line(el);
        if (!hold_typed_line(&typed_lines, line->buffer, (size_t)(line->lastchar - line->buffer)))
            return CC_ERROR;
    }
    replace_line(el, step_kept_lines(&typed_lines, step));
    return CC_REFRESH;
}

static unsigned char older_line(EditLine *el, int)
{
    return show_kept_line(el, -1);
}

static unsigned char newer_line(EditLine *el, int)
{
    return show_kept_line(el, +1);
}

// The editor's read of the next typed character: it waits for a key with the editor's signals
// let through, answers them between keys, and decodes the bytes in the locale's character set.
// A byte that starts no character is dropped, as the library's own read does.
static int read_typed_character(EditLine *el, wchar_t *character)
{
    static typed_decoder decoder;
    for (;;) {
        char byte;
        int got = read_typed_byte(el, &byte);
        if (got <= 0)
            return got;
        if (decode_typed_byte(&decoder, byte, character))
            return 1;
    }
}

void line_editing_start(const char *prompt)
{
    if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1 || !terminal_can_edit() ||
        !load_line_editor_library() || !editor_locale())
        return; // plain reads (without UTF-8 decoding, the library stays loaded but unused)
    // The library would tell on standard error that it does not know the terminal's kind, and
    // goes on with the settings of a dumb one, which still edit: the sender reports only its
    // own failures, so the library's messages are dropped.
    editor_messages = fopen("/dev/null", "w");
    // No ~/.editrc is read: the programs take no configuration.
    editor = lib.init(PROGRAM_NAME, stdin, stdout, editor_messages ? editor_messages : stderr);
    if (editor == NULL) {
        line_editing_stop();
        return;
    }
    lib.set(editor, EL_EDITOR, "emacs");
    lib.set(editor, EL_GETCFN, read_typed_character);
    // The library keeps the names and help texts of added functions as they are given in its
    // wide form; given narrow, it copies them and never frees the copies.
    lib.wide_set(editor, EL_ADDFN, L"older-line", L"Show the line typed before", older_line);
    lib.wide_set(editor, EL_ADDFN, L"newer-line", L"Show the line typed after", newer_line);
    // Up and Down as terminals send them (in either cursor key mode), and Ctrl-P, Ctrl-N.
    static const char *const older_keys[] = {"^[[A", "^[OA", "^P"};
    static const char *const newer_keys[] = {"^[[B", "^[OB", "^N"};
    for (const char *key : older_keys)
        lib.set(editor, EL_BIND, key, "older-line", (const char *)NULL);
    for (const char *key : newer_keys)
        lib.set(editor, EL_BIND, key, "newer-line", (const char *)NULL);
    // A tab is text, as at a terminal without the editor; the library would take it for
    // completing a word.
    lib.set(editor, EL_BIND, "^I", "ed-insert", (const char *)NULL);
    // Delete as nearly every terminal sends it, also where the terminal's description is missing
    // and the library knows only the arrow keys, Home and End.
    lib.set(editor, EL_BIND, "^[[3~", "ed-delete-next-char", (const char *)NULL);
    // The library's own signal handling would pass each signal on to the whole process group
    // (the shell or the script that started the sender too): the signals are handled here.
    lib.set(editor, EL_SIGNAL, 0);
    catch_editor_signals();
    const char *last_line = strrchr(prompt, '\n');
    editor_prompt = last_line != NULL ? last_line + 1 : prompt;
    lib.set(editor, EL_PROMPT, prompt_text);
    atexit(line_editing_stop);
}

bool line_editor_running(void)
{
    return editor != NULL;
}

// Lets the editor read a line; count is its length with its line feed, 0 at the end of input.
static const char *edit_line(int *count)
{
    kept_lines_new_line(&typed_lines);
    terminal_editing_begin();
    const char *line = lib.gets(editor, count);
    terminal_editing_end();
    return line;
}

long read_edited_line(char *buf, size_t size)
{
    if (rest_size == 0) {
        // The program has printed its prompt already. The editor draws the prompt's last line
        // itself, to draw it again whenever the line must be redrawn: it starts at the start of
        // the line, over the same text, so the screen shows it once.
        write_output("\r", 1);
        int count = 0;
        const char *line = edit_line(&count);
        // Ctrl-D on an empty line is the end of input, as at the terminal without the editor
        // (read_input then sees to the line break that Ctrl-D leaves out).
        if (line == NULL || count <= 0)
            return count < 0 ? -1 : 0;
        keep_line(&typed_lines, line, (size_t)count);
        rest = line;
        rest_size = (size_t)count;
    }
    size_t take = rest_size < size ? rest_size : size;
    memcpy(buf, rest, take);
    rest += take;
    rest_size -= take;
    return (long)take;
}
