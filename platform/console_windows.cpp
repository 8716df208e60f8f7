// The console on Windows: the character set of its texts and the converters between the two
// sets, what is written to standard output, console or not, the reports of failures, in a
// message box or on the console, standard error, and the user's language. What is read from
// standard input is in input_windows.cpp.
#include "console.h"
#include "console_windows.h"
#include "channel.h" // MESSAGE_MAX, the most that one conversion takes
#include "sockets.h" // ERROR_TEXT_MAX

#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

console_charset console_start(void)
{
    return GetConsoleOutputCP() == CP_UTF8 ? CHARSET_UTF8 : CHARSET_CP949;
}

unsigned terminal_columns(void)
{
    CONSOLE_SCREEN_BUFFER_INFO buffer;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &buffer) ||
        buffer.dwSize.X < 2)
        return 0;
    return (unsigned)buffer.dwSize.X - 1;
}

bool stdout_is_terminal(void)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

static const UINT KOREAN_CODE_PAGE = 949;

// Through UTF-16, the system's own form of text: from code page from_page into to_page.
static size_t convert(UINT from_page, UINT to_page, const char *text, size_t size, char *out,
                      size_t room)
{
    // A character of either set is at least one byte and at most two UTF-16 units for four.
    wchar_t wide[MESSAGE_MAX];
    if (size == 0 || size > sizeof wide / sizeof wide[0] || room > 0x7fffffff)
        return 0;
    int units = MultiByteToWideChar(from_page, MB_ERR_INVALID_CHARS, text, (int)size, wide,
                                    (int)(sizeof wide / sizeof wide[0]));
    if (units <= 0)
        return 0;
    // Into 949, a character it lacks must not become a look-alike (a best fit) or the default
    // character: either is reported as a failure. UTF-8 lacks none, and takes neither option.
    BOOL defaulted = FALSE;
    bool to_utf8 = to_page == CP_UTF8;
    int length = WideCharToMultiByte(to_page, to_utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, units, out,
                                     (int)room, NULL, to_utf8 ? NULL : &defaulted);
    return length > 0 && !defaulted ? (size_t)length : 0;
}

static size_t convert_to_utf8(const char *text, size_t size, char *out, size_t room)
{
    return convert(KOREAN_CODE_PAGE, CP_UTF8, text, size, out, room);
}

static size_t convert_to_cp949(const char *text, size_t size, char *out, size_t room)
{
    return convert(CP_UTF8, KOREAN_CODE_PAGE, text, size, out, room);
}

// EUC-KR is code page 949 without the extension, whose pairs hold a byte of 81 to A0.
static size_t convert_to_euc_kr(const char *text, size_t size, char *out, size_t room)
{
    size_t done = convert_to_cp949(text, size, out, room);
    for (size_t i = 0; i < done; i++)
        if ((unsigned char)out[i] >= 0x80 && (unsigned char)out[i] <= 0xa0)
            return 0;
    return done;
}

charset_converter console_converter_start(console_charset charset)
{
    // The system's code pages need no opening: a system without 949 fails each conversion.
    return charset == CHARSET_UTF8    ? convert_to_utf8
           : charset == CHARSET_EUC_KR ? convert_to_euc_kr
                                       : convert_to_cp949;
}

static bool output_failed; // a write has failed: nothing more is written
static int output_failure;

static bool write_all(HANDLE out, const char *buf, size_t size)
{
    while (size > 0) {
        DWORD want = size > 0x10000000 ? 0x10000000 : (DWORD)size;
        DWORD done = 0;
        if (!WriteFile(out, buf, want, &done, NULL) || done == 0) {
            // A pipe whose reader has gone fails with ERROR_NO_DATA ("being closed"), or with
            // ERROR_BROKEN_PIPE; Wine's pipe to a program of its host, with
            // ERROR_PIPE_NOT_CONNECTED.
            DWORD error = done == 0 && GetLastError() == 0 ? ERROR_WRITE_FAULT : GetLastError();
            output_failed = true;
            output_failure = error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
                                     error == ERROR_PIPE_NOT_CONNECTED
                                 ? 0
                                 : (int)error;
            return false;
        }
        buf += done;
        size -= done;
    }
    return true;
}

// How many of the first most bytes of text (at least one) make whole characters of the console's
// output code page, for a line too long for one write: a UTF-8 character takes the length its lead
// byte gives, a lead byte of another code page two bytes.
static size_t whole_console_characters(const char *text, size_t most)
{
    UINT page = GetConsoleOutputCP();
    size_t at = 0;
    for (;;) {
        unsigned char lead = (unsigned char)text[at];
        size_t length = 1;
        if (page == CP_UTF8)
            length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
        else if (IsDBCSLeadByteEx(page, lead))
            length = 2;
        if (at + length > most)
            return at > 0 ? at : most;
        at += length;
    }
}

size_t console_line_ends(const char *text, size_t size, char *last, char *out)
{
    size_t used = 0;
    for (size_t i = 0; i < size; i++) {
        if (text[i] == '\n' && *last != '\r')
            out[used++] = '\r';
        out[used++] = text[i];
        *last = text[i];
    }
    return used;
}

bool write_output(const char *buf, size_t size)
{
    if (output_failed)
        return false;
    // A file or a pipe gets the bytes as they are: the programs end their own lines with CR LF
    // (LINE_END), and a datagram's text keeps its own line feeds.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (!GetConsoleMode(out, &mode))
        return write_all(out, buf, size);
    // A console gets a CR before each line feed that has none, so that every line starts at the
    // left edge, a block at a time, so a burst of lines is still one write or a few. A console
    // decodes each write by itself, and shows a character split over two writes as garbage: a
    // block ends where a line does, and a line longer than a block (never one of the programs'
    // own) at the end of a character.
    static char last; // the last byte that went to the console
    char block[8192];
    size_t used = 0;
    while (size > 0) {
        const char *feed = (const char *)memchr(buf, '\n', size);
        size_t line = feed != NULL ? (size_t)(feed - buf) + 1 : size; // with its line feed
        size_t most = sizeof block - 1; // of a line in an empty block, beside its CR
        size_t take = line <= most ? line : whole_console_characters(buf, most);
        if (used + take + 1 > sizeof block) {
            if (!write_all(out, block, used))
                return false;
            used = 0;
        }
        used += console_line_ends(buf, take, &last, block + used);
        buf += take;
        size -= take;
    }
    return write_all(out, block, used);
}

int output_error(void)
{
    return output_failure;
}

// Whether this process's window station is one a user sees; a service's is not.
static bool desktop_is_interactive(void)
{
    USEROBJECTFLAGS flags;
    HWINSTA station = GetProcessWindowStation();
    if (station == NULL ||
        !GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, NULL))
        return false;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// The system's message texts are in the ANSI code page (949 on a Korean system), and a console
// whose output code page is UTF-8 would show those bytes as garbage: for such a console the text
// is converted, and cut at the end of a character should it no longer fit. A text for anything
// else (a pipe, a file, a console on another code page, a message box) keeps the system's bytes.
static void error_text_for_console(HANDLE out, char *text, size_t size)
{
    DWORD mode;
    if (size == 0 || GetConsoleMode(out, &mode) == 0 || GetConsoleOutputCP() != CP_UTF8 ||
        GetACP() == CP_UTF8)
        return;
    // Room for the texts of system_error_text; a longer one fails to convert and stays as it is.
    wchar_t wide[ERROR_TEXT_MAX];
    char utf8[3 * sizeof wide / sizeof wide[0]];
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, (int)(sizeof wide / sizeof wide[0])) <= 0)
        return;
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, (int)sizeof utf8, NULL, NULL);
    if (length <= 0)
        return;
    size_t kept = (size_t)length - 1; // without the NUL
    if (kept >= size) {
        kept = size - 1;
        while (kept > 0 && ((unsigned char)utf8[kept] & 0xc0) == 0x80) // inside a character
            kept--;
    }
    memcpy(text, utf8, kept);
    text[kept] = '\0';
}

void error_text_for_output(char *text, size_t size)
{
    error_text_for_console(GetStdHandle(STD_OUTPUT_HANDLE), text, size);
}

void show_fatal_report(const char *caption, const char *text)
{
    // The box's answer is a button's number, from 1 up. When it could not be shown (no desktop,
    // no display) the answer is 0, or -1 under Wine: the report must not be lost then, so it goes
    // to standard error in the form the POSIX build uses.
    if (desktop_is_interactive() && MessageBoxA(NULL, text, caption, MB_ICONERROR) > 0)
        return;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    char shown[2 * ERROR_TEXT_MAX]; // a character of code page 949 takes up to 3 bytes in UTF-8
    snprintf(shown, sizeof shown, "%s", text);
    error_text_for_console(err, shown, sizeof shown);
    char line[sizeof shown + 256]; // and the program's name and the call's label
    int length = snprintf(line, sizeof line, "%s: %s: %s\n", PROGRAM_NAME, caption, shown);
    if (length > (int)sizeof line - 1)
        length = (int)sizeof line - 1;
    if (length > 0)
        write_error(line, (size_t)length);
}

void write_error(const char *text, size_t size)
{
    // One write for the whole text, with a CR before each line feed that has none: a console
    // decodes each write by itself, so a character of UTF-8 or of code page 949 split over two
    // writes (as the C runtime's unbuffered standard error would write it, byte by byte) shows
    // as garbage.
    static char last; // the last byte that went to the console
    char block[4096];
    size_t used = 0;
    for (size_t i = 0; i < size && used + 2 <= sizeof block; i++)
        used += console_line_ends(text + i, 1, &last, block + used);
    DWORD done;
    if (used > 0)
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), block, (DWORD)used, &done, NULL);
}

const char *user_languages(void)
{
    // The language the system shows its own texts in, named as a locale ("ko-KR").
    static char name[LOCALE_NAME_MAX_LENGTH];
    wchar_t wide[LOCALE_NAME_MAX_LENGTH];
    LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    int length = LCIDToLocaleName(locale, wide, LOCALE_NAME_MAX_LENGTH, 0);
    if (length <= 0)
        return "";
    for (int i = 0; i < length; i++) // the names are ASCII; the count holds the NUL
        name[i] = wide[i] < 0x80 ? (char)wide[i] : '?';
    return name;
}
