// Each program's reference: its options and its exit statuses, written once here, with their
// texts in the texts table. The program reads its arguments and writes its --help from them; the
// build's generator (reference/main.cpp) writes them into the manual pages and the Windows
// guides, in each language.
#pragma once

#include <stddef.h>

#include "system.h"
#include "texts.h"

// The value name of a flag: it takes none.
const text_id NO_VALUE = TEXT_COUNT;

struct option_row {
    const char *short_name; // "-i"; NULL where there is none (--version)
    const char *long_name;  // "--interface"
    text_id value_name;     // the value's name in --help ("NAME"), or NO_VALUE
    text_id help;           // what it does, one paragraph, wrapped where it is shown
    bool repeats;           // may be given more than once
};

struct status_row {
    int status; // as the program returns it: -1 shows as 255 in a POSIX shell
    text_id meaning;
};

struct program_reference {
    const char *name;
    text_id usage; // --help's text: {synopsis}, {options} and {statuses} are made from the rows
    const option_row *options;
    size_t option_count;
    const status_row *statuses;
    size_t status_count;
};

extern const program_reference SENDER_REFERENCE, RECEIVER_REFERENCE;

// Both programs, for the generator.
extern const program_reference *const PROGRAMS[];
extern const size_t PROGRAM_COUNT;

// The program named so, or NULL.
const program_reference *program_named(const char *name);

// The options every program takes, answered before any of its own: -h, --help and --version.
extern const option_row ANSWERED_OPTIONS[];
extern const size_t ANSWERED_OPTION_COUNT;

// The program's options as its lists show them: those answered first, then its own; i counts
// up to ANSWERED_OPTION_COUNT + program->option_count.
const option_row *option_at(const program_reference *program, size_t i);

// The values a system puts into the texts of the reference: its words (system_words_of), its
// keys ({interrupt_key}), how it shows the status -1 ({status}) and the program's documentation
// ({documentation}, made in documentation, room bytes). Fills WORD_COUNT values.
enum { WORD_COUNT = SYSTEM_WORD_COUNT + 3 };
void reference_words(system_kind system, const char *program, text_value *words,
                     char *documentation, size_t room);

// The status as a shell of the system shows it: -1 is 255 in a POSIX shell.
const char *status_text(system_kind system, int status, char *digits);

// Appends text with its words wrapped so that no line takes more than width columns where a word
// fits: the first line goes on from column, each later one starts with indent spaces. A line
// break in text starts a new line. Returns the new length, as append_text does.
size_t wrap_text(char *out, size_t room, size_t used, const char *text, size_t column,
                 size_t indent, size_t width);

// The program's options in brackets, for --help's synopsis: lines broken to fit width from
// column start, each later line starting at start too ("[-h | --help] [--version] [-b | ...").
size_t synopsis_text(char *out, size_t room, size_t used, const program_reference *program,
                     system_kind system, size_t start, size_t width);

// The list of options, each as "-i, --interface NAME" indented by two spaces, its help (the
// system's words put in) two columns past the widest, wrapped to width; -h, --help and --version
// first where answered is true.
size_t option_list_text(char *out, size_t room, size_t used, const program_reference *program,
                        system_kind system, bool answered, size_t width);

// The list of exit statuses, each as "  0    meaning", wrapped to width.
size_t status_list_text(char *out, size_t room, size_t used, const program_reference *program,
                        system_kind system, size_t width);

// An option as a list shows it ("-i, --interface NAME"), or the synopsis ("[-i NAME | ...]").
size_t option_form(char *out, size_t room, const option_row *option, system_kind system,
                   bool synopsis);
