// The programs' arguments: the options that ask how to use a program (-h, --help) or its version
// (--version), which both take, the options of a program's own, and the usage error of any other.
#pragma once

#include <stddef.h>

#include "texts.h"

// An option of a program's own, such as orvane's -b, --escape: it sets its flag.
struct program_option {
    const char *short_name;
    const char *long_name;
    bool *given;
};

// Reads the arguments in order, before anything else is done, so that no argument can make a
// program send or join anything. The first of -h, --help (and /? on Windows) and --version is
// answered on standard output (usage is the program's usage text), and the process ends with
// status 0, or with status -1 and one line on standard error when the answer cannot be written.
// An option of the program's own sets its flag. Any other argument ends the process with status 2
// and one line on standard error that names it. Returns when every argument is an option of the
// program's own.
void read_arguments(int argc, char **argv, text_id usage, const program_option *options,
                    size_t count);
