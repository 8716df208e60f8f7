// The terminal's mode and the signals while the line editor holds the terminal: the editor turns
// the library's own signal handling off and leaves them to this file.
#include "line_editor_terminal_posix.h"
#include "ending_posix.h"
#include "line_editor_library_posix.h"
#include "platform_config.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

// The signals the editor answers (stop, continue, resize) stay blocked but while it waits for a
// key, so that it deals with them there, outside the handler.
static volatile sig_atomic_t editing;
static volatile sig_atomic_t continued, resized;
static struct termios terminal_before;  // the terminal before the editor took it
static struct termios terminal_editing; // the editor's mode, set again after a stop
static bool editing_mode_known;
static sigset_t waiting_mask; // the signal mask while the editor waits for a key
static sigset_t mask_before;  // the signal mask before the editor took the terminal
static struct sigaction stop_action;

// Pastes are marked (bracketed paste, mode 2004) only while the editor reads a line: the shell,
// and the sender without the editor, expect a paste as keys.
static const char PASTE_MARKED[] = "\x1b[?2004h", PASTE_UNMARKED[] = "\x1b[?2004l";

static void mark_pastes(bool on)
{
    const char *mode = on ? PASTE_MARKED : PASTE_UNMARKED;
    ssize_t written = write(STDOUT_FILENO, mode, sizeof PASTE_MARKED - 1);
    (void)written; // a terminal that cannot be written to has no paste to mark either
}

static void on_ending_signal(int signo)
{
    if (editing) {
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal_before);
        mark_pastes(false);
    }
    // Then the signal ends this process, as it would have without the editor: only this one,
    // not the programs around it.
    raise_by_default(signo);
}

static void on_stop_signal(int)
{
    int saved = errno;
    if (editing) {
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal_before);
        mark_pastes(false);
    }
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

void catch_editor_signals(void)
{
    for (int signo : ENDING_SIGNALS)
        catch_signal(signo, on_ending_signal, SA_RESTART, NULL);
    // And SIGQUIT, which the receiver lets end it at once: before it ends the sender too, the
    // terminal is put back.
    catch_signal(SIGQUIT, on_ending_signal, SA_RESTART, NULL);
    catch_signal(SIGTSTP, on_stop_signal, SA_RESTART, &stop_action); // set again after each stop
    catch_signal(SIGCONT, on_continue_signal, SA_RESTART, NULL);
    catch_signal(SIGWINCH, on_resize_signal, SA_RESTART, NULL);
}

void terminal_editing_begin(void)
{
    static const int answered_signals[] = {SIGTSTP, SIGCONT, SIGWINCH};
    sigset_t answered;
    sigemptyset(&answered);
    for (int signo : answered_signals)
        sigaddset(&answered, signo);
    sigprocmask(SIG_BLOCK, &answered, &mask_before);
    waiting_mask = mask_before;
    for (int signo : answered_signals)
        sigdelset(&waiting_mask, signo);
    tcgetattr(STDIN_FILENO, &terminal_before);
    editing_mode_known = false;
    continued = 0; // a stop between lines: the editor draws the new line afresh anyway
    mark_pastes(true);
    editing = 1;
}

void terminal_editing_end(void)
{
    editing = 0;
    mark_pastes(false);
    sigprocmask(SIG_SETMASK, &mask_before, NULL);
}

// The editor's signals are let through for the wait alone, by the call itself: one that comes
// just before the wait still ends it.
static int wait_for_key(void)
{
#if HAVE_PPOLL
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    return ppoll(&in, 1, NULL, &waiting_mask);
#else
    fd_set in;
    FD_ZERO(&in);
    FD_SET(STDIN_FILENO, &in);
    return pselect(STDIN_FILENO + 1, &in, NULL, NULL, NULL, &waiting_mask);
#endif
}

int read_typed_byte(EditLine *el, char *byte)
{
    if (!editing_mode_known) {
        tcgetattr(STDIN_FILENO, &terminal_editing);
        editing_mode_known = true;
    }
    for (;;) {
        if (continued) {
            // Back from a stop, where the terminal was put back for the shell.
            continued = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &terminal_editing);
            mark_pastes(true);
            lib.set(el, EL_REFRESH);
        }
        if (resized) {
            resized = 0;
            redraw_resized(el);
        }
        if (wait_for_key() < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        ssize_t got = read(STDIN_FILENO, byte, 1);
        // Another program may have made the terminal non-blocking: then nothing is there yet.
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return (int)got;
    }
}
