// Standard input on Windows: what is typed on the console, or read from a pipe or a file, and
// where it ends; the console's input code page, in which typed lines are sent, with the
// converter of UTF-16 input into it; and what was typed ahead, thrown away at the end.
#include "console.h"
#include "input.h"
#include "ending_windows.h"

#include <string.h>
#include <wchar.h>
#include <windows.h>

static const UINT KOREAN_CODE_PAGE = 949;

// Standard input is a text stream on this system, as the C runtime reads one in text mode: a
// Ctrl+Z byte (0x1A) ends it, typed on a console or found in a pipe or a file alike, since files
// written here may still end with one. What came before it is the last input; nothing after it
// is read.
static bool input_ended;

// The console's input code page as typed lines are sent in: UTF-8 at 65001, 949 otherwise.
static UINT input_code_page(void)
{
    return GetConsoleCP() == CP_UTF8 ? CP_UTF8 : KOREAN_CODE_PAGE;
}

// Converts count UTF-16 units into the input code page, typed or from a file alike; returns the
// bytes written to out (room bytes). A character that code page 949 lacks becomes one '?', never
// a look-alike (the system's "best fit" would send café as cafe), and a character beyond U+FFFF,
// two units, is one character too: one '?' for the pair, where the system gives one for each.
static size_t wide_to_input_text(const wchar_t *wide, size_t count, char *out, size_t room)
{
    UINT page = input_code_page();
    DWORD flags = page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    size_t n = 0;
    if (room > 0x7fffffff)
        return 0;
    for (size_t i = 0; i < count;) {
        size_t end = i;
        while (end < count && !(page != CP_UTF8 && end + 1 < count &&
                                IS_HIGH_SURROGATE(wide[end]) && IS_LOW_SURROGATE(wide[end + 1])))
            end++;
        if (end > i) {
            int length = WideCharToMultiByte(page, flags, wide + i, (int)(end - i), out + n,
                                             (int)(room - n), NULL, NULL);
            n += length > 0 ? (size_t)length : 0;
        }
        if (end < count) {
            if (n < room)
                out[n++] = '?';
            end += 2;
        }
        i = end;
    }
    return n;
}

// Reads what is typed on the console, as characters, in the console's input code page: UTF-8
// at code page 65001, code page 949 otherwise. (A byte read of a console at code page 65001
// gives each character beyond ASCII as a NUL.)
static long read_console(HANDLE in, char *buf, size_t size)
{
    static wchar_t held; // the first half of a surrogate pair that a read cut in two
    wchar_t wide[4096];
    size_t most = size / 3; // a character of UTF-16 takes at most 3 bytes in either code page
    if (most > sizeof wide / sizeof wide[0])
        most = sizeof wide / sizeof wide[0];
    if (most < 2)
        return -1;
    watch_console_requests();
    DWORD got = 0;
    do {
        DWORD start = held != 0 ? 1 : 0;
        wide[0] = held;
        held = 0;
        DWORD read = 0;
        if (!ReadConsoleW(in, wide + start, (DWORD)most - start, &read, NULL)) {
            if (GetLastError() == ERROR_OPERATION_ABORTED)
                end_interrupted();
            return -1;
        }
        if (read == 0)
            end_interrupted();
        got = start + read;
        const wchar_t *z = wmemchr(wide, 0x1a, got);
        if (z != NULL) {
            input_ended = true;
            got = (DWORD)(z - wide);
        } else if (IS_HIGH_SURROGATE(wide[got - 1])) {
            held = wide[--got];
        }
    } while (got == 0 && held != 0);
    if (got == 0)
        return 0;
    size_t length = wide_to_input_text(wide, got, buf, size);
    return length > 0 ? (long)length : -1;
}

// UTF-16 input, recognised by its byte-order mark (FF FE or FE FF) in its first two bytes, is no
// text stream of code page bytes: a byte 0x1A in it is half of a character, not Ctrl+Z.
static enum { UNKNOWN, BYTES, UTF16 } input_form = UNKNOWN;
static unsigned char first_bytes[2]; // of the input, gathered over reads until its form is known
static size_t first_count;

static void learn_input_form(const char *buf, DWORD got)
{
    for (DWORD i = 0; i < got && first_count < 2; i++)
        first_bytes[first_count++] = (unsigned char)buf[i];
    if (input_form != UNKNOWN || first_count == 0)
        return;
    unsigned char first = first_bytes[0], second = first_bytes[1];
    if (first != 0xff && first != 0xfe)
        input_form = BYTES;
    else if (first_count == 2)
        input_form = (first == 0xff && second == 0xfe) || (first == 0xfe && second == 0xff)
                         ? UTF16
                         : BYTES;
}

long read_input(char *buf, size_t size)
{
    if (input_ended)
        return 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (GetConsoleMode(in, &mode) != 0)
        return read_console(in, buf, size);
    DWORD got = 0;
    if (!ReadFile(in, buf, (DWORD)(size < 0x10000000 ? size : 0x10000000), &got, NULL))
        // The writer closing a pipe is its end of input, as on POSIX.
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    learn_input_form(buf, got);
    const char *z = input_form == UTF16 ? NULL : (const char *)memchr(buf, 0x1a, got);
    if (z != NULL) {
        input_ended = true;
        got = (DWORD)(z - buf);
    }
    return (long)got;
}

bool input_is_terminal(void)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

input_echo typed_input_echo(void)
{
    // The console hands over a line only with Enter, which it echoes as a line break, and Ctrl+Z
    // too is confirmed with Enter.
    return input_is_terminal() && stdout_is_terminal() ? ECHO_WHOLE_LINES : ECHO_NONE;
}

unsigned long discard_typed_ahead(void)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode, count = 0;
    if (GetConsoleMode(in, &mode) == 0)
        return 0;
    // What is left in the console's input is events: the keys pressed carry the characters
    // typed or pasted, each counted in the bytes it would have been sent as. Read, they are gone.
    UINT page = input_code_page();
    unsigned long bytes = 0;
    INPUT_RECORD events[128];
    while (GetNumberOfConsoleInputEvents(in, &count) && count > 0) {
        DWORD got = 0;
        if (!ReadConsoleInputW(in, events, sizeof events / sizeof events[0], &got) || got == 0)
            break;
        for (DWORD i = 0; i < got; i++) {
            const KEY_EVENT_RECORD &key = events[i].Event.KeyEvent;
            if (events[i].EventType != KEY_EVENT || !key.bKeyDown || key.uChar.UnicodeChar == 0)
                continue;
            // A character beyond U+FFFF comes as two keys, one for each half: counted as it
            // would be sent, four bytes of UTF-8 or one '?', on its first half.
            wchar_t unit = key.uChar.UnicodeChar;
            int length = 0;
            if (IS_HIGH_SURROGATE(unit)) {
                length = page == CP_UTF8 ? 4 : 1;
            } else if (!IS_LOW_SURROGATE(unit)) {
                char text[8];
                length = WideCharToMultiByte(page, 0, &unit, 1, text, (int)sizeof text, NULL, NULL);
                if (length <= 0)
                    length = 1;
            }
            unsigned long repeated = key.wRepeatCount > 0 ? key.wRepeatCount : 1;
            bytes += (unsigned long)length * repeated;
        }
    }
    FlushConsoleInputBuffer(in);
    return bytes;
}

size_t utf16_to_input_text(const char *units, size_t size, char *out, size_t room)
{
    // The reader hands the units over aligned, as the system's own wide characters.
    return wide_to_input_text((const wchar_t *)(const void *)units, size / 2, out, room);
}

void line_editing_start(const char *)
{
    // The console edits the line being typed itself, keys and history alike.
}
