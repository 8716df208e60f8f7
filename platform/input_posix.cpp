// Standard input on POSIX systems: what is read from it (through the line editor,
// line_editor_posix.cpp, where one runs), whether a person types it, how the terminal echoes it,
// and what was typed ahead, thrown away at the end.
#include "input.h"
#include "line_editor_posix.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Whether a person types the input on the terminal that shows the output. Asked once.
static bool input_is_typed(void)
{
    static int typed = -1;
    if (typed < 0)
        typed = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
    return typed == 1;
}

bool input_is_terminal(void)
{
    return isatty(STDIN_FILENO) == 1;
}

input_echo typed_input_echo(void)
{
    // The terminal echoes the line break of Enter, but nothing for Ctrl-D, which ends the input
    // or, within a line, hands over what was typed so far. The line editor, where it runs, does
    // the same: it shows Enter as a line break and ends its line with Ctrl-D on an empty line.
    return input_is_typed() ? ECHO_AS_READ : ECHO_NONE;
}

unsigned long discard_typed_ahead(void)
{
    // Only the program in the terminal's foreground may change its mode; one in the background
    // that read from it would have been stopped.
    if (isatty(STDIN_FILENO) != 1 || tcgetpgrp(STDIN_FILENO) != getpgrp())
        return 0;
    struct termios mode;
    if (tcgetattr(STDIN_FILENO, &mode) != 0)
        return 0;
    // In its line mode the terminal counts only lines ended: out of it for the moment of the
    // count, it counts a line not ended too.
    struct termios counting = mode;
    counting.c_lflag &= ~(tcflag_t)ICANON;
    counting.c_cc[VMIN] = 1;
    counting.c_cc[VTIME] = 0;
    int pending = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &counting);
    if (ioctl(STDIN_FILENO, FIONREAD, &pending) != 0)
        pending = 0;
    tcflush(STDIN_FILENO, TCIFLUSH);
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    return pending > 0 ? (unsigned long)pending : 0;
}

// Reads standard input, waiting for it where another program has made it non-blocking.
static ssize_t read_waiting(char *buf, size_t size)
{
    for (;;) {
        ssize_t got = read(STDIN_FILENO, buf, size);
        if (got >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return got;
        if (errno != EINTR) {
            // Nothing there yet, not the end: wait for it, as a blocking read would.
            struct pollfd readable = {STDIN_FILENO, POLLIN, 0};
            poll(&readable, 1, -1);
        }
    }
}

long read_input(char *buf, size_t size)
{
    return line_editor_running() ? read_edited_line(buf, size) : (long)read_waiting(buf, size);
}
