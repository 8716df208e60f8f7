// The answer to the options that ask how to use a program (-h, --help) or its version
// (--version), which both programs take.
#pragma once

// Answers --help or -h with the usage text and --version with the program's name and version, on
// standard output, wherever one stands among the arguments, and then ends the process with
// status 0. Returns when none is there: every other argument is left alone.
void answer_usage_options(int argc, char **argv, const char *usage);
