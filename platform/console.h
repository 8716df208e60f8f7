// The console (console_posix.cpp, console_windows.cpp): the character set of its texts and the
// converters into it, standard output and its failures, reports on standard error under the
// program's name, and the user's language.
#pragma once

#include <stddef.h>

// Each program defines it.
extern const char PROGRAM_NAME[];

// Chosen once at start. EUC-KR is code page 949 without its extension's letters, whose lead
// bytes 81 to A0 are C1 controls there; only POSIX systems have such consoles.
enum console_charset { CHARSET_UTF8, CHARSET_CP949, CHARSET_EUC_KR };
console_charset console_start(void);
bool stdout_is_terminal(void);

// The width in columns of the terminal that shows standard output (on Windows, of the console's
// buffer, less the last column, which moves the cursor on by itself); 0 where it is unknown or
// standard output is no terminal. POSIX systems are asked at the first call and again only after
// the terminal has been resized (SIGWINCH); Windows at each call.
unsigned terminal_columns(void);

// Converts size bytes of whole characters of the other set (ASCII among them) into the
// console's (UTF-8 into EUC-KR for an EUC-KR console): at most room bytes, returning their number,
// or 0 when not all of them convert. At most one message (the channel's MESSAGE_MAX) is taken at
// once: a datagram's text, or a line of the programs' own texts. Nothing is allocated per call.
typedef size_t (*charset_converter)(const char *text, size_t size, char *out, size_t room);

// Opened once per charset. Where the system has no converter, it converts nothing.
charset_converter console_converter_start(console_charset charset);

// A Windows console whose output code page is UTF-8 shows system_error_text's ANSI code page
// text wrongly: turns it into UTF-8 in place there. Elsewhere nothing changes.
void error_text_for_output(char *text, size_t size);

// The report of a failure that ends the program; on a console, in the console's character set.
void show_fatal_report(const char *caption, const char *text);

// All of text at once, with the system's line ends. A failure has nowhere to be reported.
void write_error(const char *text, size_t size);

// False from the first failure on, and nothing more is written then.
bool write_output(const char *buf, size_t size);

// Why write_output failed: 0 when its reader has gone (a pipe closed at the other end), else the
// system's error code, for system_error_text.
int output_error(void);

// The languages asked for, first choice first, separated by colons ("ko_KR.UTF-8", "de:ko"), ""
// when none. POSIX: as GNU gettext reads the environment (LANGUAGE, but not in the C locale; else
// the first of LC_ALL, LC_MESSAGES and LANG set and not empty). Windows: the user interface's.
const char *user_languages(void);
