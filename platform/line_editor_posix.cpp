// Line editing at a terminal on POSIX systems, where the terminal itself only lets the user erase
// backwards: the arrow keys, Home, End, Delete and the lines typed before, through the editline
// library (libedit). The library is loaded only once a terminal is there, so that input from a
// pipe or a file costs what it always did, and a system without it reads the terminal plainly.
#include "line_editor_posix.h"
#include "ending_posix.h"

#include <dlfcn.h>
#include <errno.h>
#include <histedit.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include "platform.h"

// The lines kept for Up and Down, as many as the Windows console keeps by default; in memory,
// for this run only. A line typed twice in a row is kept once.
enum { HISTORY_LINES = 50 };

// The library's functions, found by name once it is loaded.
static struct {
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
} lib;

static EditLine *editor;
static FILE *editor_messages; // where the library's own complaints go: nowhere
static const char *editor_prompt; // the prompt's last line: what the editor draws before the line
static const char *rest;          // what a read could not take of the line typed last
static size_t rest_size;

// The lines typed, oldest first, each as typed, without its line feed. The library's own history
// drops a space at the end of a line it brings back (and so empties a line of one space): the
// editor keeps the lines itself and puts them back byte for byte.
static char *kept[HISTORY_LINES];
static int kept_count;
static int shown;   // the kept line on show; kept_count while it is the line being typed
static char *typed; // the line being typed, kept while an older one is on show

// While the editor holds the terminal (in a mode of its own, for single keys), a signal that ends
// the sender or stops it first puts the terminal back as it found it. The signals that the editor
// answers (stop, continue, resize) wait, blocked, until it waits for a key, where it deals with
// them outside the handler.
static volatile sig_atomic_t editing;
static volatile sig_atomic_t continued, resized;
static struct termios terminal_before;  // the terminal before the editor took it
static struct termios terminal_editing; // the editor's mode, set again after a stop
static bool editing_mode_known;
static sigset_t waiting_mask; // the signal mask while the editor waits for a key
static struct sigaction stop_action;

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
    if (find(&lib.init, "el_init") && find(&lib.set, "el_set") &&
        find(&lib.wide_set, "el_wset") && find(&lib.gets, "el_gets") &&
        find(&lib.end, "el_end") && find(&lib.resize, "el_resize") &&
        find(&lib.line, "el_line") && find(&lib.wide_line, "el_wline") &&
        find(&lib.cursor, "el_cursor") && find(&lib.erase, "el_deletestr") &&
        find(&lib.insert, "el_insertstr"))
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
    // The terminal is put back whenever a line has been read, so all that is left is memory,
    // freed so that a leak check of the sender finds it clean.
    if (editor != NULL)
        lib.end(editor);
    if (editor_messages != NULL)
        fclose(editor_messages);
    for (int i = 0; i < kept_count; i++)
        free(kept[i]);
    free(typed);
    editor = NULL;
    editor_messages = NULL;
    kept_count = shown = 0;
    typed = NULL;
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
    int to = shown + step;
    if (to < 0 || to > kept_count)
        return CC_ERROR;
    if (shown == kept_count) {
        const LineInfo *line = lib.line(el);
        free(typed);
        typed = strndup(line->buffer, (size_t)(line->lastchar - line->buffer));
        if (typed == NULL)
            return CC_ERROR;
    }
    replace_line(el, to < kept_count ? kept[to] : typed);
    shown = to;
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

// Keeps a line sent (count bytes with its line feed) for Up and Down.
static void keep_line(const char *line, size_t count)
{
    if (count > 0 && line[count - 1] == '\n')
        count--;
    if (count == 0) // an empty line is not sent, so not kept either
        return;
    if (kept_count > 0 && strlen(kept[kept_count - 1]) == count &&
        memcmp(kept[kept_count - 1], line, count) == 0)
        return;
    char *copy = strndup(line, count);
    if (copy == NULL)
        return;
    if (kept_count == HISTORY_LINES) {
        free(kept[0]);
        memmove(kept, kept + 1, (HISTORY_LINES - 1) * sizeof kept[0]);
        kept_count--;
    }
    kept[kept_count++] = copy;
}

// The editor's read of the next typed character: it waits for a key with the editor's signals
// let through, answers them between keys, and decodes the bytes in the locale's character set.
// A byte that starts no character is dropped, as the library's own read does.
static int read_typed_character(EditLine *el, wchar_t *character)
{
    static mbstate_t state;
    static bool within; // bytes of a character have come, not all of them yet
    if (!editing_mode_known) {
        tcgetattr(STDIN_FILENO, &terminal_editing);
        editing_mode_known = true;
    }
    for (;;) {
        if (continued) {
            // Back from a stop, where the terminal was put back for the shell.
            continued = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &terminal_editing);
            lib.set(el, EL_REFRESH);
        }
        if (resized) {
            resized = 0;
            lib.resize(el);
            lib.set(el, EL_REFRESH);
        }
        struct pollfd in = {STDIN_FILENO, POLLIN, 0};
        if (ppoll(&in, 1, NULL, &waiting_mask) < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        char byte;
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        // Another program may have made the terminal non-blocking: then nothing is there yet.
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0)
            return (int)got;
        for (;;) {
            wchar_t wide;
            size_t used = mbrtowc(&wide, &byte, 1, &state);
            if (used == (size_t)-2) {
                within = true;
                break;
            }
            memset(&state, 0, sizeof state);
            if (used == (size_t)-1) {
                bool cut = within; // a character cut short: the byte may start the next one
                within = false;
                if (cut)
                    continue;
                break;
            }
            within = false;
            *character = used == 0 ? L'\0' : wide;
            return 1;
        }
    }
}

static void on_ending_signal(int signo)
{
    if (editing)
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal_before);
    // Then the signal ends this process, as it would have without the editor: only this one,
    // not the programs around it.
    raise_by_default(signo);
}

static void on_stop_signal(int)
{
    int saved = errno;
    if (editing)
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal_before);
    raise_by_default(SIGTSTP); // the process stops here, and goes on here when it is continued
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    sigprocmask(SIG_BLOCK, &only, NULL);
    sigaction(SIGTSTP, &stop_action, NULL);
    // SIGCONT, which continued the process, tells the editor to take the terminal again.
    errno = saved;
}

static void on_continue_signal(int)
{
    continued = 1;
}

static void on_resize_signal(int)
{
    resized = 1;
}

static void handle_signals(void)
{
    static const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (int signo : ending_signals)
        catch_signal(signo, on_ending_signal, SA_RESTART, NULL);
    catch_signal(SIGTSTP, on_stop_signal, SA_RESTART, &stop_action); // set again after each stop
    catch_signal(SIGCONT, on_continue_signal, SA_RESTART, NULL);
    catch_signal(SIGWINCH, on_resize_signal, SA_RESTART, NULL);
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
    handle_signals();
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
    static const int answered_signals[] = {SIGTSTP, SIGCONT, SIGWINCH};
    sigset_t answered, before;
    sigemptyset(&answered);
    for (int signo : answered_signals)
        sigaddset(&answered, signo);
    sigprocmask(SIG_BLOCK, &answered, &before);
    waiting_mask = before;
    for (int signo : answered_signals)
        sigdelset(&waiting_mask, signo);
    tcgetattr(STDIN_FILENO, &terminal_before);
    editing_mode_known = false;
    continued = 0; // a stop between lines: the editor draws the new line afresh anyway
    shown = kept_count;
    editing = 1;
    const char *line = lib.gets(editor, count);
    editing = 0;
    sigprocmask(SIG_SETMASK, &before, NULL);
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
        keep_line(line, (size_t)count);
        rest = line;
        rest_size = (size_t)count;
    }
    size_t take = rest_size < size ? rest_size : size;
    memcpy(buf, rest, take);
    rest += take;
    rest_size -= take;
    return (long)take;
}
