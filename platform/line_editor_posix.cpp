// Line editing at a terminal on POSIX systems, where the terminal itself only lets the user erase
// backwards: the arrow keys, Home, End, Delete and the lines typed before, through the editline
// library (libedit). The library is loaded only once a terminal is there, so that input from a
// pipe or a file costs what it always did, and a system without it reads the terminal plainly.
#include "line_editor_posix.h"

#include <dlfcn.h>
#include <histedit.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform.h"

// The lines kept for Up and Down, as many as the Windows console keeps by default; in memory,
// for this run only. A line typed twice in a row is kept once.
enum { HISTORY_LINES = 50 };

// The library's functions, found by name once it is loaded.
static struct {
    void *library;
    decltype(&el_init) init;
    decltype(&el_set) set;
    decltype(&el_gets) gets;
    decltype(&el_end) end;
    decltype(&history_init) history_start;
    decltype(&history) history_do;
    decltype(&history_end) history_stop;
} lib;

static EditLine *editor;
static History *lines_typed;
static FILE *editor_messages; // where the library's own complaints go: nowhere
static const char *editor_prompt; // the prompt's last line: what the editor draws before the line
static const char *rest;          // what a read could not take of the line typed last
static size_t rest_size;

template <typename F> static bool find(F *function, const char *name)
{
    *function = reinterpret_cast<F>(dlsym(lib.library, name));
    return *function != NULL;
}

static bool load_library(void)
{
    if (LINE_EDITOR_LIBRARY[0] == '\0') // built without it (linked statically)
        return false;
    lib.library = dlopen(LINE_EDITOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (lib.library == NULL)
        return false;
    if (find(&lib.init, "el_init") && find(&lib.set, "el_set") && find(&lib.gets, "el_gets") &&
        find(&lib.end, "el_end") && find(&lib.history_start, "history_init") &&
        find(&lib.history_do, "history") && find(&lib.history_stop, "history_end"))
        return true;
    dlclose(lib.library);
    lib.library = NULL;
    return false;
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
    // The library puts the terminal back as it found it whenever a line is read, so all that is
    // left is its memory, freed so that a leak check of the sender finds it clean.
    if (editor != NULL)
        lib.end(editor);
    if (lines_typed != NULL)
        lib.history_stop(lines_typed);
    if (editor_messages != NULL)
        fclose(editor_messages);
    editor = NULL;
    lines_typed = NULL;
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

void line_editing_start(const char *prompt)
{
    if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1 || !terminal_can_edit() ||
        !load_library() || !editor_locale())
        return; // plain reads (without UTF-8 decoding, the library stays loaded but unused)
    // The library would tell on standard error that it does not know the terminal's kind, and
    // goes on with the settings of a dumb one, which still edit: the sender reports only its
    // own failures, so the library's messages are dropped.
    editor_messages = fopen("/dev/null", "w");
    // No ~/.editrc is read: the programs take no configuration.
    editor = lib.init(PROGRAM_NAME, stdin, stdout, editor_messages ? editor_messages : stderr);
    lines_typed = lib.history_start();
    if (editor == NULL || lines_typed == NULL) {
        line_editing_stop();
        return;
    }
    HistEvent event;
    lib.history_do(lines_typed, &event, H_SETSIZE, (int)HISTORY_LINES);
    lib.history_do(lines_typed, &event, H_SETUNIQUE, 1);
    lib.set(editor, EL_HIST, lib.history_do, lines_typed);
    lib.set(editor, EL_EDITOR, "emacs");
    // A tab is text, as at a terminal without the editor; the library would take it for
    // completing a word.
    lib.set(editor, EL_BIND, "^I", "ed-insert", (const char *)NULL);
    // Delete as nearly every terminal sends it, also where the terminal's description is missing
    // and the library knows only the arrow keys, Home and End.
    lib.set(editor, EL_BIND, "^[[3~", "ed-delete-next-char", (const char *)NULL);
    // On a signal that ends the sender (the interrupt key), the library puts the terminal back
    // first, then lets the signal end the process as before.
    lib.set(editor, EL_SIGNAL, 1);
    const char *last_line = strrchr(prompt, '\n');
    editor_prompt = last_line != NULL ? last_line + 1 : prompt;
    lib.set(editor, EL_PROMPT, prompt_text);
    atexit(line_editing_stop);
}

bool line_editor_running(void)
{
    return editor != NULL;
}

long read_edited_line(char *buf, size_t size)
{
    if (rest_size == 0) {
        // The program has printed its prompt already. The editor draws the prompt's last line
        // itself, to draw it again whenever the line must be redrawn: it starts at the start of
        // the line, over the same text, so the screen shows it once.
        write_output("\r", 1);
        int count = 0;
        const char *line = lib.gets(editor, &count);
        // Ctrl-D on an empty line is the end of input, as at the terminal without the editor
        // (read_input then sees to the line break that Ctrl-D leaves out).
        if (line == NULL || count <= 0)
            return count < 0 ? -1 : 0;
        HistEvent event;
        if (line[0] != '\n' && line[0] != '\0') // an empty line is not sent, so not kept either
            lib.history_do(lines_typed, &event, H_ENTER, line);
        rest = line;
        rest_size = (size_t)count;
    }
    size_t take = rest_size < size ? rest_size : size;
    memcpy(buf, rest, take);
    rest += take;
    rest_size -= take;
    return (long)take;
}
