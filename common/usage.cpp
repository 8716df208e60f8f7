#include <stdlib.h>
#include <string.h>

#include "channel.h"
#include "output.h"
#include "console.h"
#include "sockets.h"
#include "system.h"
#include "usage.h"

// Status 2 tells a usage error apart from the programs' own statuses (0, 1 and -1).
enum { STATUS_USAGE_ERROR = 2 };

// The usage text, with the channel's constants and the system's keys and documentation put in.
static void write_usage(text_id usage)
{
    const text_value program[] = {{"program", PROGRAM_NAME}};
    char documentation[256];
    fill_text(documentation, sizeof documentation,
              text(THIS_SYSTEM == SYSTEM_WINDOWS ? TEXT_DOCUMENTATION_WINDOWS
                                                 : TEXT_DOCUMENTATION_POSIX),
              program, 1);
    char port[DECIMAL_ROOM], ttl[DECIMAL_ROOM], most[DECIMAL_ROOM];
    const text_value values[] = {
        {"program", PROGRAM_NAME},
        {"group", GROUP_ADDRESS},
        {"port", decimal_text(GROUP_PORT, port)},
        {"ttl", decimal_text(GROUP_TTL, ttl)},
        {"max", decimal_text(MESSAGE_MAX, most)},
        {"end_key", text(THIS_SYSTEM == SYSTEM_WINDOWS ? TEXT_END_OF_INPUT_KEY_WINDOWS
                                                       : TEXT_END_OF_INPUT_KEY_POSIX)},
        {"interrupt_key", INTERRUPT_KEY},
        {"status", STATUS_MINUS_1},
        {"documentation", documentation},
    };
    char filled[4096];
    fill_text(filled, sizeof filled, text(usage), values, sizeof values / sizeof values[0]);
    output_text(filled); // its line ends as the system writes them
}

// Ends the process once the answer to option is in the output buffer: with status 0 when it
// could be written, otherwise with -1 (status 1 is the sender's "a send failed") and a line that
// says why.
[[noreturn]] static void end_after_answer(const char *option)
{
    if (output_flush())
        exit(0);
    char why[512];
    int code = output_error();
    if (code != 0)
        system_error_text(code, why, sizeof why);
    else
        strcpy(why, text(TEXT_READER_GONE));
    const text_value values[] = {{"program", PROGRAM_NAME}, {"option", option}, {"error", why}};
    write_error_text(TEXT_ANSWER_NOT_WRITTEN, values, 3);
    exit(-1);
}

void read_arguments(int argc, char **argv, text_id usage, const program_option *options,
                    size_t count)
{
    for (int i = 1; i < argc; i++) {
        const char *argument = argv[i];
        if (strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0 ||
            (THIS_SYSTEM == SYSTEM_WINDOWS && strcmp(argument, "/?") == 0)) {
            write_usage(usage);
            end_after_answer(argument);
        }
        if (strcmp(argument, "--version") == 0) {
            output_text(PROGRAM_NAME);
            output_text(" " PROGRAM_VERSION "\n");
            end_after_answer(argument);
        }
        bool known = false;
        for (size_t j = 0; j < count && !known; j++) {
            if (strcmp(argument, options[j].short_name) == 0 ||
                strcmp(argument, options[j].long_name) == 0) {
                *options[j].given = true;
                known = true;
            }
        }
        if (!known) {
            const text_value values[] = {{"program", PROGRAM_NAME}, {"argument", argument}};
            write_error_text(TEXT_UNKNOWN_ARGUMENT, values, 2);
            exit(STATUS_USAGE_ERROR);
        }
    }
}
