// The programs' arguments: the options that ask how to use a program (-h, --help) or its version
// (--version), which both take, the options of a program's own, and the usage error of any other.
// The program's reference (reference.h) gives both the reading of its arguments and its --help.
#pragma once

#include <stddef.h>

#include "texts.h"

// An option of a program's own, as its reference has it (common/reference.h), with what it
// sets. A flag (orvane's -b, --escape) sets *given. An option with a value (-i NAME, --interface
// NAME, --interface=NAME) adds each value given to values, in the order given, and counts them
// in *count; given more than room times, it is a usage error.
struct program_option {
    const char *short_name;  // "-b"
    const char *long_name;   // "--escape"
    const char *value_name;  // the value's name, in the user's language; NULL for a flag
    bool *given;             // a flag: set when given
    const char **values;     // an option with a value: its values
    size_t room;
    size_t *count;
};

// The option of this program's reference (PROGRAM_NAME's) with that long name; a name it does
// not have ends the process at once, as a mistake of the program's own.
program_option flag_option(const char *long_name, bool *given);
program_option value_option(const char *long_name, const char **values, size_t room,
                            size_t *count);

// Reads the arguments in order, before anything else is done, so that no argument can make a
// program send or join anything. The first of -h, --help (and /? on Windows) and --version is
// answered on standard output and the process ends with status 0, or with status -1 and one line
// on standard error when the answer cannot be written. usage is the program's usage text: its
// {synopsis}, {options} and {statuses} are made from the program's reference. An option of the program's own is taken as
// above; short options combine as usual (-bt, -ieth0, -bi eth0). Any other argument, a value
// missing at the end, or a value given too often ends the process with status 2 and one line on
// standard error that names it. Returns when every argument has been taken.
void read_arguments(int argc, char **argv, text_id usage, const program_option *options,
                    size_t count);

// Ends the process as a refused argument does: with status 2, after the line of the text id
// (with {program} and the values given put in) on standard error. For a value that the program
// itself finds wrong once the arguments are read, such as a name of an interface the host lacks.
[[noreturn]] void usage_error(text_id id, const text_value *values, size_t count);
