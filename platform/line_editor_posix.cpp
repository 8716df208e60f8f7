// Line editing at a terminal on POSIX systems, whose own line mode only erases backwards: the
// arrow keys, Home, End, Delete and the lines typed before, through the editline library (libedit).
// Here the editor is set up and reads lines; the line_editor_*_posix.cpp files beside it load the
// library, hold the terminal's mode and signals, decode what is typed and take a paste.
#include "line_editor_posix.h"
#include "line_editor_library_posix.h"
#include "line_editor_paste_posix.h"
#include "line_editor_terminal_posix.h"
#include "line_editor_typed_posix.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include "console.h"
#include "input.h"

static EditLine *editor;
static FILE *editor_messages; // where the library's own complaints go: nowhere
static const char *editor_prompt; // the prompt's last line: what the editor draws before the line
static wchar_t *prompt_characters; // ... in characters, to tell where the editor drew
static size_t prompt_count;
static const char *rest;          // what a read could not take of the line typed last
static size_t rest_size;

static kept_lines typed_lines; // the lines typed, for Up and Down

// Room for text, kept between lines: the editor's characters in bytes, or bytes in characters.
static char *text_room;
static size_t text_room_size;
static wchar_t *wide_room;
static size_t wide_room_size;

static char *room_for_text(size_t size)
{
    if (size > text_room_size) {
        char *more = (char *)realloc(text_room, size);
        if (more == NULL)
            return NULL;
        text_room = more;
        text_room_size = size;
    }
    return text_room;
}

static wchar_t *room_for_characters(size_t count)
{
    if (count > wide_room_size) {
        wchar_t *more = (wchar_t *)realloc(wide_room, count * sizeof *more);
        if (more == NULL)
            return NULL;
        wide_room = more;
        wide_room_size = count;
    }
    return wide_room;
}

// The text is in text_room, good until the next call.
const char *typed_text(const wchar_t *characters, size_t count, size_t *size)
{
    char *text = room_for_text(count * MB_CUR_MAX + 1);
    if (text == NULL)
        return NULL;
    *size = characters_typed_text(characters, count, text);
    text[*size] = '\0';
    return text;
}

// The editor moves by character of the locale's set. Where that set has one byte per character
// (the C locale of a shell without LANG), the console is taken to speak UTF-8, as the prompt does.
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
    // The terminal is put back after every line: only memory is left, freed for the leak checks.
    if (editor != NULL)
        lib.end(editor);
    if (editor_messages != NULL)
        fclose(editor_messages);
    kept_lines_clear(&typed_lines);
    free_paste();
    free(text_room);
    free(wide_room);
    free(prompt_characters);
    prompt_characters = NULL;
    prompt_count = 0;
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

void insert_text(EditLine *el, const char *text)
{
    size_t size = strlen(text);
    wchar_t *characters = room_for_characters(size + 1);
    if (size == 0 || characters == NULL)
        return;
    characters[typed_text_characters(text, size, characters)] = L'\0';
    lib.wide_insert(el, characters);
}

void replace_line(EditLine *el, const char *text)
{
    const LineInfoW *line = lib.wide_line(el);
    int length = (int)(line->lastchar - line->buffer);
    lib.cursor(el, (int)(line->lastchar - line->cursor)); // to the end, then erase backwards
    lib.erase(el, length);
    insert_text(el, text);
}

static unsigned char show_kept_line(EditLine *el, int step)
{
    if (!kept_line_there(&typed_lines, step))
        return CC_ERROR;
    if (typed_line_shown(&typed_lines)) {
        const LineInfoW *line = lib.wide_line(el);
        size_t size = 0;
        const char *text = typed_text(line->buffer, (size_t)(line->lastchar - line->buffer), &size);
        if (text == NULL || !hold_typed_line(&typed_lines, text, size))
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

// Ctrl-D: on an empty line the end of input, as without the editor; within a line it erases the
// character under the cursor. The library's own binding would write "^D" before it ends the
// input, and leave the cursor after it.
static unsigned char end_or_erase(EditLine *el, int)
{
    const LineInfoW *line = lib.wide_line(el);
    if (line->buffer == line->lastchar)
        return CC_EOF;
    if (line->cursor == line->lastchar)
        return CC_ERROR;
    lib.cursor(el, 1);
    lib.erase(el, 1);
    return CC_REFRESH;
}

// In place of the library's own read, which drops a byte that is no character of the locale's
// set: such a byte is kept (KEPT_BYTE).
static int read_typed_character(EditLine *el, wchar_t *character)
{
    static typed_decoder decoder;
    put_pasted_rest(el);
    for (;;) {
        if (typed_character(&decoder, false, character))
            return 1;
        char byte;
        int got = read_typed_byte(el, &byte);
        if (got <= 0)
            return typed_character(&decoder, true, character) ? 1 : got;
        take_typed_byte(&decoder, byte);
    }
}

void line_editing_start(const char *prompt)
{
    if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1 || !terminal_can_edit() ||
        !load_line_editor_library() || !editor_locale())
        return; // plain reads (without UTF-8 decoding, the library stays loaded but unused)
    // The library complains on standard error of a terminal kind it does not know, then edits as
    // on a dumb one: the sender reports only its own failures.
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
    lib.wide_set(editor, EL_ADDFN, L"paste", L"Take pasted text", paste);
    lib.wide_set(editor, EL_ADDFN, L"end-or-erase", L"End the input, or erase a character",
                 end_or_erase);
    lib.set(editor, EL_BIND, "^D", "end-or-erase", (const char *)NULL);
    lib.set(editor, EL_BIND, "^[[200~", "paste", (const char *)NULL);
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
    // The characters U+0080 to U+009F are text too: the library's map would take them for keys
    // pressed with Alt (U+008C, which EUC-KR reads CP949's lead byte 0x8C as, clears the screen).
    for (wchar_t c = 0x80; c < 0xa0; c++) {
        const wchar_t key[] = {c, L'\0'};
        lib.wide_set(editor, EL_BIND, key, L"ed-insert", (const wchar_t *)NULL);
    }
    // The library's own signal handling would pass each signal on to the whole process group
    // (the shell or the script that started the sender too): the signals are handled here.
    lib.set(editor, EL_SIGNAL, 0);
    catch_editor_signals();
    const char *last_line = strrchr(prompt, '\n');
    editor_prompt = last_line != NULL ? last_line + 1 : prompt;
    size_t prompt_size = strlen(editor_prompt);
    prompt_characters = (wchar_t *)malloc((prompt_size + 1) * sizeof *prompt_characters);
    if (prompt_characters != NULL)
        prompt_count = typed_text_characters(editor_prompt, prompt_size, prompt_characters);
    lib.set(editor, EL_PROMPT, prompt_text);
    atexit(line_editing_stop);
}

void redraw_resized(EditLine *el)
{
    // The library draws the whole line anew from where the cursor stands, taking it for the
    // prompt's start. Back there first, on the row where the library drew the prompt at the width
    // it drew at, with what is below cleared; otherwise each resize would show the prompt and the
    // line once more.
    int columns = 0;
    if (lib.get(el, EL_GETTC, "co", &columns) == 0 && columns > 0) {
        const LineInfoW *line = lib.wide_line(el);
        size_t rows = cursor_row(prompt_characters, prompt_count, line->buffer,
                                 (size_t)(line->cursor - line->buffer), (size_t)columns);
        char back[64] = "\r";
        if (rows > 0)
            snprintf(back, sizeof back, "\r\x1b[%zuA", rows);
        strcat(back, "\x1b[J");
        write_output(back, strlen(back));
    }
    lib.resize(el);
    lib.set(el, EL_REFRESH);
}

bool line_editor_running(void)
{
    return editor != NULL;
}

// The line as typed, *size with its line feed; NULL at the end of input and on an error (*failed).
static const char *edit_line(size_t *size, bool *failed)
{
    kept_lines_new_line(&typed_lines);
    terminal_editing_begin();
    int count = 0;
    const wchar_t *line = lib.wide_gets(editor, &count);
    terminal_editing_end();
    *size = 0;
    *failed = count < 0;
    if (line == NULL || count <= 0)
        return NULL;
    const char *text = typed_text(line, (size_t)count, size);
    *failed = text == NULL;
    return text;
}

long read_edited_line(char *buf, size_t size)
{
    if (rest_size == 0) {
        size_t count = 0;
        const char *line = next_pasted_line(&count);
        if (line == NULL) {
            // The prompt is printed already, but the editor draws its last line itself, to
            // redraw it at will: from the line's start, over the same text.
            write_output("\r", 1);
            bool failed = false;
            line = edit_line(&count, &failed);
            // Ctrl-D on an empty line ends the input, as without the editor.
            if (line == NULL)
                return failed ? -1 : 0;
        }
        keep_line(&typed_lines, line, count);
        rest = line;
        rest_size = count;
    }
    size_t take = rest_size < size ? rest_size : size;
    memcpy(buf, rest, take);
    rest += take;
    rest_size -= take;
    return (long)take;
}
