// The console on POSIX systems: the character set of its texts and the converters between the
// two sets, the reports of failures, what is read from standard input (through the line editor,
// line_editor_posix.cpp, where one runs) and what is written to standard output.
#include "platform.h"
#include "ending_posix.h"
#include "line_editor_posix.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

void error_text_for_output(char *text, size_t size)
{
    // The C library's texts are its English ones (only LC_CTYPE follows the locale): plain ASCII,
    // which reads the same in every character set.
    (void)text;
    (void)size;
}

void show_fatal_report(const char *caption, const char *text)
{
    // No window system can be counted on: the report goes to standard error, and nothing waits.
    fprintf(stderr, "%s: %s: %s\n", PROGRAM_NAME, caption, text);
}

console_charset console_start(void)
{
    setlocale(LC_CTYPE, "");
    const char *codeset = nl_langinfo(CODESET);
    if (strcasecmp(codeset, "CP949") == 0 || strcasecmp(codeset, "EUC-KR") == 0 ||
        strcasecmp(codeset, "UHC") == 0)
        return CHARSET_CP949;
    return CHARSET_UTF8;
}

bool stdout_is_terminal(void)
{
    return isatty(STDOUT_FILENO) == 1;
}

// The C library's converters, one for each direction, opened when first asked for.
static const iconv_t NOT_OPEN = (iconv_t)-1;
static iconv_t cp949_to_utf8 = NOT_OPEN, utf8_to_cp949 = NOT_OPEN;

static size_t convert(iconv_t converter, const char *text, size_t size, char *out, size_t room)
{
    if (converter == NOT_OPEN)
        return 0;
    char *in = const_cast<char *>(text); // iconv's own type; it only reads the input
    size_t in_left = size, out_left = room;
    // A count of irreversible conversions above 0 means a character was replaced by another:
    // not the character that was sent, so not converted.
    if (iconv(converter, &in, &in_left, &out, &out_left) != 0 || in_left != 0) {
        iconv(converter, NULL, NULL, NULL, NULL); // back to the initial state
        return 0;
    }
    return room - out_left;
}

static size_t convert_to_utf8(const char *text, size_t size, char *out, size_t room)
{
    return convert(cp949_to_utf8, text, size, out, room);
}

static size_t convert_to_cp949(const char *text, size_t size, char *out, size_t room)
{
    return convert(utf8_to_cp949, text, size, out, room);
}

charset_converter console_converter_start(console_charset charset)
{
    // glibc's name for code page 949 is CP949 (UHC): EUC-KR with the extension's letters.
    if (charset == CHARSET_UTF8) {
        if (cp949_to_utf8 == NOT_OPEN)
            cp949_to_utf8 = iconv_open("UTF-8", "CP949");
        return convert_to_utf8;
    }
    if (utf8_to_cp949 == NOT_OPEN)
        utf8_to_cp949 = iconv_open("CP949", "UTF-8");
    return convert_to_cp949;
}

// Whether a person types the input on the terminal that shows the output. Asked once.
static bool input_is_typed(void)
{
    static int typed = -1;
    if (typed < 0)
        typed = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
    return typed == 1;
}

static bool typed_line_open; // the last read from the terminal stopped within a line
static bool typed_input_ended;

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
    ssize_t got = line_editor_running() ? read_edited_line(buf, size) : read_waiting(buf, size);
    // A terminal echoes the line break of Enter, but nothing for Ctrl-D, which ends the input (or,
    // within a line, hands over what was typed so far, and the line goes on). When it ends the
    // input in the middle of a line, the cursor goes to a new line here, so that the line's
    // confirmation starts there; after the prompt, the sender's last line break sees to it. The
    // line editor, where it runs, does the same: it shows Enter as a line break and Ctrl-D as ^D.
    if (got >= 0 && input_is_typed()) {
        if (got == 0 && typed_line_open)
            write_output("\n", 1);
        typed_input_ended = got == 0;
        typed_line_open = got > 0 && buf[got - 1] != '\n';
    }
    return (long)got;
}

bool input_ended_at_terminal(void)
{
    return typed_input_ended;
}

static bool output_failed; // a write has failed: nothing more is written
static int output_failure;

bool write_output(const char *buf, size_t size)
{
    if (output_failed)
        return false;
    for (bool first = true; size > 0; first = false) {
        // An ending signal that comes while a write waits for its reader ends the program at
        // once: what the reader does not take cannot be written before it ends.
        if (!first && ending_signal_caught() != 0)
            end_by_caught_signal();
        ssize_t done = write(STDOUT_FILENO, buf, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard output may be shared with a program that made it non-blocking: a full
            // pipe or terminal then means wait, not gone.
            struct pollfd writable = {STDOUT_FILENO, POLLOUT, 0};
            poll(&writable, 1, -1);
            continue;
        }
        if (done <= 0) {
            output_failed = true;
            output_failure = done == 0 ? EIO : errno == EPIPE ? 0 : errno;
            return false;
        }
        buf += done;
        size -= (size_t)done;
    }
    return true;
}

int output_error(void)
{
    return output_failure;
}
