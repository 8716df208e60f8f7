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

// What a paste left: its lines after the first, each with its line feed, handed out one by one
// as if typed, and the text after its last line end, for the next line edited.
static char *pasted;
static size_t pasted_size, pasted_at;
static char *pasted_rest;

// Room for text: the editor's characters in bytes, or bytes in characters.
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

// The bytes typed of count of the editor's characters, in text_room; NULL without memory.
static const char *typed_text(const wchar_t *characters, size_t count, size_t *size)
{
    char *text = room_for_text(count * MB_CUR_MAX + 1);
    if (text == NULL)
        return NULL;
    *size = characters_typed_text(characters, count, text);
    text[*size] = '\0';
    return text;
}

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
    free(pasted);
    free(pasted_rest);
    free(text_room);
    free(wide_room);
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

// Puts text (bytes as typed) into the line being edited, at the cursor.
static void insert_text(EditLine *el, const char *text)
{
    size_t size = strlen(text);
    wchar_t *characters = room_for_characters(size + 1);
    if (size == 0 || characters == NULL)
        return;
    characters[typed_text_characters(text, size, characters)] = L'\0';
    lib.wide_insert(el, characters);
}

// Puts the line being edited in place of what stands there now.
static void replace_line(EditLine *el, const char *text)
{
    const LineInfoW *line = lib.wide_line(el);
    int length = (int)(line->lastchar - line->buffer);
    lib.cursor(el, (int)(line->lastchar - line->cursor)); // to the end, then erase backwards
    lib.erase(el, length);
    insert_text(el, text);
}

// Up and Down: the kept line step lines older or newer, and below the newest the line that was
// being typed.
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

// The editor's read of the next typed character: it waits for a key with the editor's signals
// let through, answers them between keys, and decodes the bytes in the locale's character set.
// A byte that is no character there is kept (KEPT_BYTE), not dropped as the library's own read
// would drop it. The text a paste left after its last line end comes first, into the line.
static int read_typed_character(EditLine *el, wchar_t *character)
{
    static typed_decoder decoder;
    if (pasted_rest != NULL) {
        insert_text(el, pasted_rest);
        free(pasted_rest);
        pasted_rest = NULL;
        // The editor has drawn the prompt on the line: it draws it again, with the text, from
        // the line's start.
        write_output("\r", 1);
        lib.set(el, EL_REFRESH);
    }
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

// Adds size bytes of text to the lines a paste left, each with its line feed.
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

// A paste, which the terminal marks (bracketed paste) with ESC [ 200 ~ before and ESC [ 201 ~
// after: text, whatever keys its bytes are. Each of its lines is sent, its empty lines passed
// over: the first, with what stood before the cursor, as the line being edited, the others as if
// typed after it. What follows its last line end, and what stood after the cursor, is the next
// line's start.
static unsigned char paste(EditLine *el, int)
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
    // The lines, the empty ones passed over; the first one shown goes as the line edited.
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
    lib.wide_set(editor, EL_ADDFN, L"paste", L"Take pasted text", paste);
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
    lib.set(editor, EL_PROMPT, prompt_text);
    atexit(line_editing_stop);
}

bool line_editor_running(void)
{
    return editor != NULL;
}

// Lets the editor read a line, and returns it as typed; size is its length with its line feed.
// NULL comes at the end of input, and on an error (*failed).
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

// The next line a paste left, shown after the prompt as it would have been typed (the bytes that
// drive a terminal as ^X), with its line feed; NULL when none is left.
static const char *next_pasted_line(size_t *size)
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

long read_edited_line(char *buf, size_t size)
{
    if (rest_size == 0) {
        size_t count = 0;
        const char *line = next_pasted_line(&count);
        if (line == NULL) {
            // The program has printed its prompt already. The editor draws the prompt's last
            // line itself, to draw it again whenever the line must be redrawn: it starts at the
            // start of the line, over the same text, so the screen shows it once.
            write_output("\r", 1);
            bool failed = false;
            line = edit_line(&count, &failed);
            // Ctrl-D on an empty line is the end of input, as at the terminal without the
            // editor.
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
