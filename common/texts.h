// The programs' own texts in the user's language: help and usage, usage errors, and the words of
// the error and loss lines. The prompt "[보낼 데이터]" and the confirmation "N 바이트를 보냈습니다."
// are the system's texts and not among them: they are Korean whatever the user's language. The
// texts of every language stand side by side in texts.cpp, written in UTF-8.
#pragma once

#include <stddef.h>

#include "console.h"
#include "system.h"

enum language { LANGUAGE_ENGLISH, LANGUAGE_KOREAN, LANGUAGE_COUNT };

enum text_id {
    TEXT_SENDER_USAGE,      // quellis --help
    TEXT_RECEIVER_USAGE,    // orvane --help
    TEXT_UNKNOWN_ARGUMENT,  // an argument that neither program takes
    TEXT_MISSING_VALUE,     // an option that takes a value came last, without it
    TEXT_VALUE_GIVEN_TWICE, // an option that takes one value was given again
    TEXT_TOO_MANY_VALUES,   // ... and one that takes several, too often
    // The reference of the options and exit statuses (common/reference.cpp), and the rule of the
    // language, which the manual pages and the Windows guides show.
    TEXT_OPTION_HELP,       // -h, --help
    TEXT_OPTION_VERSION,    // --version
    TEXT_STATUS_SENDER_0,
    TEXT_STATUS_SENDER_1,
    TEXT_STATUS_SENDER_2,
    TEXT_STATUS_SENDER_MINUS_1,
    TEXT_STATUS_RECEIVER_0,
    TEXT_STATUS_RECEIVER_2,
    TEXT_STATUS_RECEIVER_MINUS_1,
    TEXT_LANGUAGE_RULE_POSIX,   // how the language is chosen: {codes} the languages' codes
    TEXT_LANGUAGE_RULE_WINDOWS, // ... {names} their names
    TEXT_LANGUAGE_NAME,         // each language's name in itself
    TEXT_OPTION_ESCAPE,     // --help's line for orvane's -b, --escape
    TEXT_OPTION_INTERFACE_SENDER, // ... and for quellis's -i, --interface
    TEXT_UNKNOWN_INTERFACE, // -i names no interface of the host, and those it has
    TEXT_NO_INTERFACE_TO_CHOOSE, // ... which has none with an IPv4 address
    TEXT_SENDING_THROUGH,   // the sender's line: the interfaces it sends through
    TEXT_SENDING_BY_ROUTE,  // ... where it is none of the host's listed, only the route's
    TEXT_NOT_SENT_NOT_THERE, // a line not sent: the chosen interface is down or has no address
    TEXT_NOT_SENT_ONLY_VIRTUAL, // ... no LAN interface, only a VPN's or a virtual adapter
    TEXT_NOT_SENT_VIRTUAL_DOWN, // ... no LAN interface, and the route leads into such an adapter
                                //     that is down
    TEXT_OPTION_TIME,       // --help's line for orvane's -t, --time
    TEXT_ANSWER_NOT_WRITTEN, // the text of --help or --version could not be written
    TEXT_READER_GONE,       // ... because the reader of standard output has gone
    TEXT_DROPPED_ONE,       // the loss line, for one datagram
    TEXT_DROPPED_MANY,      // ... and for more
    TEXT_TYPED_AHEAD,       // input typed ahead at a terminal and not sent when the sender ended
    TEXT_OPTION_INTERFACE_RECEIVER, // --help's line for orvane's -i, --interface
    TEXT_LISTENING_ON,      // the receiver's line: the interfaces it listens on
    TEXT_NO_INTERFACE_YET,  // ... where there is none to listen on
    TEXT_WAITING_FOR_CHOSEN, // ... where interfaces chosen with -i are not there
    TEXT_LISTENING_REFUSED, // ... where the system refused to let it listen on some
    TEXT_OPTION_QUIET,      // --help's line for quellis's -q, --quiet
    TEXT_VALUE_NAME,        // the value of an option in --help: -i NAME
    // Words that differ between systems, put into the texts (system_words below).
    TEXT_END_OF_INPUT_KEY_POSIX,
    TEXT_END_OF_INPUT_KEY_WINDOWS,
    TEXT_DOCUMENTATION_POSIX,
    TEXT_DOCUMENTATION_WINDOWS,
    TEXT_TERMINAL_POSIX,           // where the texts show: {terminal} in the usage texts
    TEXT_TERMINAL_WINDOWS,
    TEXT_TERMINAL_CHARSET_POSIX,   // ... and in which characters: {charset}
    TEXT_TERMINAL_CHARSET_WINDOWS,
    TEXT_FILTER_POSIX,             // a filter the user knows: {filter}
    TEXT_FILTER_WINDOWS,
    TEXT_INTERFACE_POSIX,          // what the system calls a network interface: {interface_word}
    TEXT_INTERFACE_WINDOWS,
    TEXT_THIS_COMPUTER_POSIX,      // ... and the computer the program runs on: {this_computer}
    TEXT_THIS_COMPUTER_WINDOWS,
    TEXT_COUNT
};

// The first language of a list such as the environment variable LANGUAGE holds
// ("ko_KR.UTF-8", "de:ko:en", "ko-KR"), of those that have texts here: English when none has.
language language_of(const char *languages);

// Chooses the language (the user's, as user_languages tells it) and makes the texts ready in the
// console's character set. Called once at start, before any text is asked for; until then, and
// for a text that cannot be converted, text() gives English.
void texts_start(console_charset charset);

// The same for a given language: for tests, and for the programs through texts_start.
void texts_start_in(language chosen, console_charset charset);

// Converts a text with convert a line at a time, and a line longer than the converter takes at
// once (one message) in pieces that end after a byte below 0x41 (a space, a digit, most
// punctuation), which ends a character in UTF-8 and in CP949 alike. Writes at most room bytes
// and a NUL; returns the length, or 0 when a piece cannot be converted.
size_t convert_text(charset_converter convert, const char *text, char *out, size_t room);

// The text in the chosen language and the console's character set.
const char *text(text_id id);

// The text in one language as it is written in texts.cpp (UTF-8), or NULL where it has none.
const char *text_in(text_id id, language in);

// The language's code, as in LANGUAGE and LANG ("ko").
const char *language_code(language of);

// A value for a place holder {name} in a text.
struct text_value {
    const char *name;
    const char *value;
};

// The words that differ between systems, for the place holders of the texts: {end_key},
// {terminal}, {charset}, {filter}, {interface_word} and {this_computer}. write_error_text puts
// them in; so does the usage, with the rest of its values.
enum { SYSTEM_WORD_COUNT = 6 };

// This system's words, as text() gives them.
void system_words(text_value words[SYSTEM_WORD_COUNT]);

// A system's words, as text() gives them: for the documents of the other system.
void system_words_of(system_kind system, text_value words[SYSTEM_WORD_COUNT]);

// A system's words in one language as texts.cpp writes them (UTF-8): for tests and documents.
void system_words_in(system_kind system, language in, text_value words[SYSTEM_WORD_COUNT]);

// A number as decimal digits, for a place holder: written into digits, which must hold
// DECIMAL_ROOM bytes; returns where they start.
enum { DECIMAL_ROOM = 24 };
const char *decimal_text(unsigned long value, char *digits);

// Adds size bytes of text to out (room bytes, at least 1) at used, cut at room - 1 bytes if it
// must be, and ends it with a NUL. Returns the new length.
size_t append_text(char *out, size_t room, size_t used, const char *text, size_t size);

// Copies text into out (room bytes, at least 1), with each {name} of the values given replaced by
// its value; a name not among them is copied as it stands. Cut at room - 1 bytes if it must be;
// always ends with a NUL. Returns the length.
size_t fill_text(char *out, size_t room, const char *text, const text_value *values,
                 size_t count);

// How many columns of a terminal the first size bytes of a text of text() take: a Korean
// syllable takes two, in either character set.
size_t text_columns(const char *text, size_t size);

// fill_text for the text id, with the system's words put in as well.
size_t fill_text_id(char *out, size_t room, text_id id, const text_value *values, size_t count);

// Writes the text id, with the values and the system's words put in, on standard error; the
// second form after the text before, in the same write.
void write_error_text(text_id id, const text_value *values, size_t count);
void write_error_text_after(const char *before, text_id id, const text_value *values,
                            size_t count);
