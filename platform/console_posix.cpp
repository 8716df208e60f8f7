// The console on POSIX systems: the character set of its texts and the converters between the
// two sets (UTF-16 input's too, into the locale's set), the reports of failures and standard
// error, the user's language and what is written to standard output. What is read from standard
// input is in input_posix.cpp.
#include "clock.h"
#include "console.h"
#include "ending.h"
#include "input.h"
#include "ending_posix.h"

#include <ctype.h>
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

// Whether two names of a character set are the same but for case, '-' and '_': the systems write
// one set differently (glibc EUC-KR, the BSDs and macOS eucKR).
static bool same_charset_name(const char *name, const char *plain)
{
    for (;; name++) {
        if (*name == '-' || *name == '_')
            continue;
        if (tolower((unsigned char)*name) != tolower((unsigned char)*plain))
            return false;
        if (*name == '\0')
            return true;
        plain++;
    }
}

void write_error(const char *text, size_t size)
{
    while (size > 0) {
        ssize_t done = write(STDERR_FILENO, text, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        text += done;
        size -= (size_t)done;
    }
}

// Whether a locale's name is that of the C locale, which has no language: "C", "POSIX", "C.UTF-8".
static bool c_locale(const char *name)
{
    // Only C and POSIX themselves: C.UTF-8 has a character set of its own, and the system's
    // programs answer in the language LANGUAGE asks for there.
    return strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0;
}

const char *user_languages(void)
{
    const char *locale = NULL;
    const char *const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char *name : names) {
        const char *value = getenv(name);
        if (value != NULL && value[0] != '\0') {
            locale = value;
            break;
        }
    }
    if (locale == NULL || c_locale(locale))
        return "";
    // The list of languages in order of choice, where one is set, comes before the locale's own.
    const char *languages = getenv("LANGUAGE");
    return languages != NULL && languages[0] != '\0' ? languages : locale;
}

static console_charset text_charset; // of the console's texts, and of typed lines

console_charset console_start(void)
{
    setlocale(LC_CTYPE, "");
    // Code page 949 by every name the systems give it, and EUC-KR, its part without the
    // extension; the texts are in EUC-KR's part.
    static const char *const cp949[] = {"cp949", "uhc"};
    const char *codeset = nl_langinfo(CODESET);
    text_charset = CHARSET_UTF8;
    for (const char *name : cp949)
        if (same_charset_name(codeset, name))
            text_charset = CHARSET_CP949;
    if (same_charset_name(codeset, "euckr"))
        text_charset = CHARSET_EUC_KR;
    return text_charset;
}

bool stdout_is_terminal(void)
{
    return isatty(STDOUT_FILENO) == 1;
}

static volatile sig_atomic_t resized = 1; // the width is to be asked for (again)

static void on_resize_signal(int)
{
    resized = 1;
}

unsigned terminal_columns(void)
{
    static bool followed;
    static unsigned columns;
    if (!followed) {
        catch_signal(SIGWINCH, on_resize_signal, SA_RESTART, NULL);
        followed = true;
    }
    if (resized) {
        resized = 0;
        struct winsize size;
        columns = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    }
    return columns;
}

// The C library's converters, one for each direction, opened when first asked for.
static const iconv_t NOT_OPEN = (iconv_t)-1;
static iconv_t cp949_to_utf8 = NOT_OPEN, utf8_to_cp949 = NOT_OPEN, utf8_to_euc_kr = NOT_OPEN;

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

static size_t convert_to_euc_kr(const char *text, size_t size, char *out, size_t room)
{
    return convert(utf8_to_euc_kr, text, size, out, room);
}

charset_converter console_converter_start(console_charset charset)
{
    // glibc's name for code page 949 is CP949 (UHC): EUC-KR with the extension's letters; its
    // EUC-KR is KS X 1001 alone.
    if (charset == CHARSET_UTF8) {
        if (cp949_to_utf8 == NOT_OPEN)
            cp949_to_utf8 = iconv_open("UTF-8", "CP949");
        return convert_to_utf8;
    }
    if (charset == CHARSET_EUC_KR) {
        if (utf8_to_euc_kr == NOT_OPEN)
            utf8_to_euc_kr = iconv_open("EUC-KR", "UTF-8");
        return convert_to_euc_kr;
    }
    if (utf8_to_cp949 == NOT_OPEN)
        utf8_to_cp949 = iconv_open("CP949", "UTF-8");
    return convert_to_cp949;
}

size_t utf16_to_input_text(const char *units, size_t size, char *out, size_t room)
{
    static iconv_t from_utf16 = NOT_OPEN;
    bool cp949 = text_charset != CHARSET_UTF8; // an EUC-KR locale's sender writes CP949 too
    if (from_utf16 == NOT_OPEN)
        from_utf16 = iconv_open(cp949 ? "CP949" : "UTF-8", "UTF-16LE");
    const char *replacement = cp949 ? "?" : "\xef\xbf\xbd";
    size_t replacement_size = strlen(replacement);
    char *in = const_cast<char *>(units); // iconv's own type; it only reads the input
    char *to = out;
    size_t in_left = size, out_left = room;
    while (in_left >= 2) {
        if (from_utf16 != NOT_OPEN) {
            if (iconv(from_utf16, &in, &in_left, &to, &out_left) != (size_t)-1)
                break;
            if (errno == E2BIG)
                break; // never, with the room asked for
            iconv(from_utf16, NULL, NULL, NULL, NULL); // back to the initial state
        }
        // A character the set lacks, one surrogate without the other, or no converter at all
        // (where ASCII still goes as it is): one replacement for each.
        unsigned unit = (unsigned char)in[0] | (unsigned char)in[1] << 8;
        size_t skip = 2;
        bool pair = unit >= 0xd800 && unit < 0xdc00 && in_left >= 4 &&
                    ((unsigned char)in[3] & 0xfc) == 0xdc;
        if (pair)
            skip = 4;
        const char *put = replacement;
        size_t put_size = replacement_size;
        char ascii = (char)unit;
        if (from_utf16 == NOT_OPEN && unit < 0x80) {
            put = &ascii;
            put_size = 1;
        }
        if (out_left < put_size)
            break;
        memcpy(to, put, put_size);
        to += put_size;
        out_left -= put_size;
        in += skip;
        in_left -= skip;
    }
    return room - out_left;
}

static bool output_failed; // a write has failed: nothing more is written
static int output_failure;

// Once an ending signal has come, how long the reader of standard output may take nothing before
// the program ends without writing the rest. A reader that still reads, however slowly, gets every
// line the program took; one that has stopped (a pipe's reader stopped or busy elsewhere, a
// terminal held with Ctrl-S) does not keep the program from ending.
enum { READER_PATIENCE_MICROSECONDS = 500000 };

// How many bytes the reader of standard output has still to take, where the system tells: for a
// pipe; -1 elsewhere.
static long output_queued(void)
{
    static int pipe_output = -1; // whether standard output is a pipe, once looked at
    if (pipe_output < 0) {
        struct stat status;
        pipe_output = fstat(STDOUT_FILENO, &status) == 0 && S_ISFIFO(status.st_mode);
    }
    int queued;
    return pipe_output && ioctl(STDOUT_FILENO, FIONREAD, &queued) == 0 ? queued : -1;
}

// Waits until standard output can take more: true then. Waits on the output and on the ending
// signals' wake-up together, so that a signal that comes before the wait, or during it, is seen;
// from then on it waits on the output alone, and gives up (false) once its reader has taken
// nothing for READER_PATIENCE_MICROSECONDS.
static bool wait_for_output(void)
{
    bool looked = false;               // at the reader, since the signal came
    long queued = -1;                  // what it had yet to take then
    unsigned long long last_taken = 0; // when it was last seen taking
    for (;;) {
        bool ending = ending_signal_caught() != 0;
        struct pollfd ready[2] = {{STDOUT_FILENO, POLLOUT, 0}, {ending_signal_wakeup(), POLLIN, 0}};
        int timeout = -1;
        if (ending) {
            // A pipe tells how much its reader has yet to take, and so whether it took some;
            // elsewhere room for more, which the wait below sees, is the only sign.
            unsigned long long now = clock_microseconds();
            long now_queued = output_queued();
            if (!looked || now_queued < queued)
                last_taken = now;
            looked = true;
            queued = now_queued;
            if (now - last_taken >= READER_PATIENCE_MICROSECONDS)
                return false;
            timeout = (int)((last_taken + READER_PATIENCE_MICROSECONDS - now) / 1000) + 1;
        }
        if (poll(ready, ending ? 1 : 2, timeout) > 0 && ready[0].revents != 0)
            return true;
    }
}

bool write_output(const char *buf, size_t size)
{
    if (output_failed)
        return false;
    bool caught = ending_signal_wakeup() >= 0; // the program catches the ending signals
    while (size > 0) {
        // Where the program catches the ending signals, no write starts before standard output
        // can take some of it: a write that waited on a reader that takes nothing would keep
        // the program from ending. Once a signal has come, nothing cuts a write short any more,
        // so each write is no longer than a pipe with room takes at once.
        if (caught && !wait_for_output())
            end_by_caught_signal();
        size_t most = caught && ending_signal_caught() != 0 && size > PIPE_BUF ? PIPE_BUF : size;
        ssize_t done = write(STDOUT_FILENO, buf, most);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard output may be shared with a program that made it non-blocking: a full
            // pipe or terminal then means wait, not gone.
            if (!caught) {
                struct pollfd writable = {STDOUT_FILENO, POLLOUT, 0};
                poll(&writable, 1, -1);
            }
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
