// What the programs need of the platform, by job, each implemented once for POSIX systems and once
// for Windows in files of the same name (the build picks one of each pair):
//   - sockets_*.cpp: the socket library, the system's error texts, the receive queue and
//     receiving datagrams. The programs themselves call the socket functions (socket, setsockopt,
//     bind, sendto, inet_addr, htons, ...) directly, with the Windows Sockets names for what
//     differs.
//   - clock_*.cpp: a clock and a sleep, for spacing work out.
//   - console_*.cpp: the character set of the console's texts and the converters between the two
//     sets, standard output, the reports of failures and standard error, and the user's language.
//   - input_*.cpp: standard input (through the line editor on POSIX systems,
//     line_editor*_posix.cpp), whether a person types it, its echo and what was typed ahead.
//   - ending_*.cpp: the signals and the console's requests that ask a program to end, and a
//     program that lives on without its output.
// Also here: which system this is and the keys that the usage texts name (their words, in each
// language, are the programs' own, in common/texts.cpp), and the program's name. Everything
// that differs between systems is here and only here; this layer knows nothing of the programs
// above it but their name.
#pragma once

#include <stddef.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef _WINSOCK_DEPRECATED_NO_WARNINGS
#define _WINSOCK_DEPRECATED_NO_WARNINGS // inet_addr is what the channel is defined with
#endif
// winsock2.h must come before windows.h: windows.h alone brings the old Winsock 1 option numbers.
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
typedef int SOCKET;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)
#endif

// The line end of the system's text files, which the programs end their own lines with: CR LF on
// Windows. The bytes of a datagram keep their own line feeds.
#ifdef _WIN32
#define LINE_END "\r\n"
#else
#define LINE_END "\n"
#endif

// For the usage texts: which system's words they use (its end-of-input key, and where a user
// finds a program's whole documentation: the zip of the Windows programs holds README.txt beside
// them, elsewhere the manual page is installed; Windows also takes /? for --help), the key that
// interrupts a program, and the status -1 as the system's shells show it.
enum system_kind { SYSTEM_POSIX, SYSTEM_WINDOWS };
#ifdef _WIN32
#define THIS_SYSTEM SYSTEM_WINDOWS
#define INTERRUPT_KEY "Ctrl+C"
#define STATUS_MINUS_1 "-1"
#else
#define THIS_SYSTEM SYSTEM_POSIX
#define INTERRUPT_KEY "Ctrl-C"
#define STATUS_MINUS_1 "255"
#endif

// The program's own name, for reports on standard error; each program defines it.
extern const char PROGRAM_NAME[];

// The longest datagram that receive_datagram takes: the longest that the programs' channel
// carries (its MESSAGE_MAX is this), defined here, in the layer below it, for the receive's
// buffers.
enum { RECEIVE_MAX = 512 };

// Readies the system for the program's sockets; called first. On Windows it starts the socket
// library; on POSIX systems, which need no start, it sees to it that standard input, output and
// error are open, so that no socket takes their place. False when sockets cannot be used; nothing
// is printed then. sockets_stop undoes what a start needs undone.
bool sockets_start(void);
void sockets_stop(void);
void close_socket(SOCKET s);

// The error code of the calling thread's last failed socket call.
int last_socket_error(void);

// Copies the system's message text for an error code (of a socket call, or of output_error) into
// text, without the line break that some systems end it with. A code the system has no text for
// gets a text that names the code; on Windows every text names it, after the message, as
// "text (10022)". The text is in the system's own character set for its messages.
void system_error_text(int code, char *text, size_t size);

// Asks the socket to deliver only the groups it joined itself, where the system needs telling.
void receive_only_joined_groups(SOCKET s);

// Asks the system for a receive queue of the given number of bytes, before bind, and, where the
// system counts the datagrams it drops for the socket, for that count with every datagram. The
// system grants what its limit allows: a refusal or a smaller grant is no failure, and is not reported.
void ask_for_receive_queue(SOCKET s, int bytes);

// Receives one datagram of at most size bytes (at most RECEIVE_MAX) into buf and stores its source
// in from. With wait false, returns RECEIVE_NOTHING at once when none is queued. A datagram longer
// than size is a failed receive with the system's message-too-long error. Returns the length or
// SOCKET_ERROR. Where the system counts the datagrams it dropped for the socket (its queue was
// full), a grown count is returned first as RECEIVE_LOSS, with the number dropped since the last
// report in lost: before the datagram that followed the loss, which the next call returns, or
// instead of RECEIVE_NOTHING. Where it can, the system hands over queued datagrams in batches;
// they come out of this call one at a time, in the order they arrived. Once an ending signal has
// been caught (catch_ending_signals), the datagrams already taken from the system come out first,
// then RECEIVE_ENDING, also in place of a wait.
enum { RECEIVE_NOTHING = -2, RECEIVE_LOSS = -3, RECEIVE_ENDING = -4 };
int receive_datagram(SOCKET s, char *buf, int size, struct sockaddr_in *from, unsigned long *lost,
                     bool wait);

// A clock for spacing work out: microseconds since some fixed moment, never going back.
unsigned long long clock_microseconds(void);

// Sleeps for about the given number of microseconds. Where the system cannot sleep that briefly,
// it may return at once instead: callers only use it to let work gather, never to wait for it.
void sleep_microseconds(unsigned long microseconds);

// The character set of the console's texts, chosen once at start.
enum console_charset { CHARSET_UTF8, CHARSET_CP949 };
console_charset console_start(void);
bool stdout_is_terminal(void);

// Converts size bytes of whole characters of the set that a console of the given charset does
// not use (ASCII among them) into its own: writes at most room bytes to out and returns their
// number, or 0 when it cannot convert them all (a character that the console's set lacks, one the
// system does not know, too little room). The system's own converter does the work; nothing is
// allocated per call.
typedef size_t (*charset_converter)(const char *text, size_t size, char *out, size_t room);

// Opens the system's converter into the given charset, once: later calls for the same charset
// give the same converter. Where the system has none, the converter converts nothing.
charset_converter console_converter_start(console_charset charset);

// Turns a text of system_error_text, in place, into the character set that standard output shows
// where the two differ: on Windows, a console whose output code page is UTF-8 gets the text of the
// ANSI code page in UTF-8. Elsewhere, and where standard output is not a console, nothing changes.
void error_text_for_output(char *text, size_t size);

// Shows the report of a failure that ends the program: caption, then text as system_error_text
// gives it. A report printed on a console gets the text in the console's character set.
void show_fatal_report(const char *caption, const char *text);

// Writes all of a text on standard error at once, with the system's line ends. A failure is not
// reported: there is nowhere left to report it.
void write_error(const char *text, size_t size);

// The languages the user asked for, first choice first, as a list of locale names or language
// codes separated by colons ("ko_KR.UTF-8", "de:ko"); "" when none is asked for. POSIX: as GNU
// gettext reads the environment (LANGUAGE, but not in the C locale; else the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty). Windows: the language of the user's interface
// ("ko-KR").
const char *user_languages(void);

// Raw standard input: a positive byte count, 0 at the end of input, negative on a read error. On
// Windows a Ctrl+Z byte is the end of input, as in a text stream there (but for UTF-16 input,
// recognised by its byte-order mark); elsewhere it is a byte. It only reads: what the terminal
// shows of the input is what typed_input_echo says.
long read_input(char *buf, size_t size);

// Whether standard input is a terminal (a console on Windows): a person types it.
bool input_is_terminal(void);

// How the terminal that shows standard output echoes what read_input returns.
enum input_echo {
    ECHO_NONE,        // the input is not typed there: nothing of it shows
    ECHO_AS_READ,     // as read: text without a line break at its end leaves the cursor after
                      // it, and the end of input (Ctrl-D) echoes nothing
    ECHO_WHOLE_LINES, // every read ends its line on the screen, the end of input's too (a
                      // Windows console, where Enter hands over every line and Ctrl+Z)
};
input_echo typed_input_echo(void);

// Throws away what was typed (or pasted) ahead at the terminal of standard input and not read
// yet, so that it does not reach the program that reads the terminal next (the shell); returns
// its size in bytes. Elsewhere nothing happens, and it returns 0.
unsigned long discard_typed_ahead(void);

// Converts UTF-16 input into the character set that typed lines use: the locale's on POSIX
// systems (CP949 where the console's texts are CP949, UTF-8 otherwise), the console's input code
// page on Windows. size bytes of little-endian code units (an even number; a high surrogate last
// only where the input ends) into at most room bytes (at least 3 for every 2 of units); what the
// set cannot hold becomes its replacement, '?' (U+FFFD in UTF-8). Returns the bytes written.
size_t utf16_to_input_text(const char *units, size_t size, char *out, size_t room);

// Lets the user edit each line typed at a terminal where the system leaves that to programs: when
// standard input and output are both terminals, read_input then hands out the lines as edited,
// each with its line feed. prompt is what the program prints before each read; the editor draws
// its last line again when it redraws the line. Elsewhere, or without the editor, nothing changes.
void line_editing_start(const char *prompt);

// Writes all of buf to standard output. False when it cannot; from the first failure on, nothing
// more is written, and every call is false.
bool write_output(const char *buf, size_t size);

// Why write_output failed: 0 when the reader of standard output has gone (a pipe closed at its
// other end), otherwise the system's error code, for system_error_text.
int output_error(void);

// Lets the program live on when the reader of its standard output goes away: its writes fail then,
// as for any other failure. (POSIX systems would otherwise end it by SIGPIPE.)
void keep_running_without_output(void);

// From now on the signals that ask a program to end (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+C,
// Ctrl+Break and closing the console) no longer end it at once: receive_datagram tells of one
// (RECEIVE_ENDING), and the program writes out what it holds, then calls end_by_caught_signal.
// Once one has come, write_output goes on writing while the reader of standard output takes
// what it writes, and ends the program by end_by_caught_signal once that reader has taken nothing
// for half a second (on POSIX systems; on Windows a write that waits goes on waiting). Where one
// is ignored when the program starts, it stays ignored.
void catch_ending_signals(void);

// Ends the process as the caught ending signal would have ended it.
[[noreturn]] void end_by_caught_signal(void);
