#include <stdlib.h>
#include <string.h>

#include "channel.h"
#include "output.h"
#include "console.h"
#include "sockets.h"
#include "system.h"
#include "reference.h"
#include "usage.h"

// Status 2 tells a usage error apart from the programs' own statuses (0, 1 and -1).
enum { STATUS_USAGE_ERROR = 2 };

// The widest line of --help, in columns, so that it fits a terminal of 80.
enum { USAGE_COLUMNS = 80 };

// The usage text, with the channel's constants, the system's words and documentation, and the
// program's options and exit statuses put in.
static void write_usage(text_id usage)
{
    const program_reference *program = program_named(PROGRAM_NAME);
    static const program_reference unlisted = {PROGRAM_NAME, usage, NULL, 0, NULL, 0};
    if (program == NULL)
        program = &unlisted;
    const text_value name[] = {{"program", PROGRAM_NAME}};
    // The synopsis starts where its place holder stands in its line.
    const char *whole = text(usage);
    const char *place = strstr(whole, "{synopsis}");
    size_t start = 0;
    if (place != NULL) {
        const char *line = place;
        while (line > whole && line[-1] != '\n')
            line--;
        char before[256];
        size_t size = (size_t)(place - line) < sizeof before ? (size_t)(place - line)
                                                             : sizeof before - 1;
        memcpy(before, line, size);
        before[size] = '\0';
        char filled[512];
        start = text_columns(filled, fill_text(filled, sizeof filled, before, name, 1));
    }
    char synopsis[1024], option_list[4096], status_list[2048];
    synopsis_text(synopsis, sizeof synopsis, 0, program, THIS_SYSTEM, start, USAGE_COLUMNS);
    option_list_text(option_list, sizeof option_list, 0, program, THIS_SYSTEM, false,
                     USAGE_COLUMNS - 1);
    status_list_text(status_list, sizeof status_list, 0, program, THIS_SYSTEM,
                     USAGE_COLUMNS - 1);
    char documentation[256];
    enum { OWN_VALUES = 4 + CHANNEL_VALUE_COUNT };
    text_value values[OWN_VALUES + WORD_COUNT] = {
        {"program", PROGRAM_NAME},
        {"synopsis", synopsis},
        {"options", option_list},
        {"statuses", status_list},
        CHANNEL_TEXT_VALUES
    };
    reference_words(THIS_SYSTEM, PROGRAM_NAME, values + OWN_VALUES, documentation,
                    sizeof documentation);
    char filled[8192];
    fill_text(filled, sizeof filled, whole, values, OWN_VALUES + WORD_COUNT);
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

// A program whose options and reference differ is a mistake of its own: it ends at once, before
// it reads an argument, so that every test of it shows the mistake.
[[noreturn]] static void reference_mistake(const char *long_name, const char *why)
{
    write_error(long_name, strlen(long_name));
    write_error(why, strlen(why));
    abort();
}

// The row of this program's option of that long name: a program binds only options of its own.
static const option_row *own_row(const char *long_name)
{
    const program_reference *program = program_named(PROGRAM_NAME);
    for (size_t i = 0; program != NULL && i < program->option_count; i++)
        if (strcmp(program->options[i].long_name, long_name) == 0)
            return &program->options[i];
    reference_mistake(long_name, ": no such option in the program's reference\n");
}

program_option flag_option(const char *long_name, bool *given)
{
    const option_row *row = own_row(long_name);
    return {row->short_name, row->long_name, NULL, given, NULL, 0, NULL};
}

program_option value_option(const char *long_name, const char **values, size_t room,
                            size_t *count)
{
    const option_row *row = own_row(long_name);
    return {row->short_name, row->long_name, text(row->value_name), NULL, values, room, count};
}

void usage_error(text_id id, const text_value *values, size_t count)
{
    text_value all[8] = {{"program", PROGRAM_NAME}};
    size_t used = 1;
    for (size_t i = 0; i < count && used < sizeof all / sizeof all[0]; i++)
        all[used++] = values[i];
    write_error_text(id, all, used);
    exit(STATUS_USAGE_ERROR);
}

// The option of the table whose long name argument gives, or NULL. An option with a value is
// named with its value too by --long=VALUE; then *inline_value points at the value.
static const program_option *long_option(const char *argument, const program_option *options,
                                         size_t count, const char **inline_value)
{
    *inline_value = NULL;
    for (size_t i = 0; i < count; i++) {
        const program_option *option = &options[i];
        if (strcmp(argument, option->long_name) == 0)
            return option;
        size_t length = strlen(option->long_name);
        if (option->value_name != NULL && strncmp(argument, option->long_name, length) == 0 &&
            argument[length] == '=') {
            *inline_value = argument + length + 1;
            return option;
        }
    }
    return NULL;
}

// The option of the table whose short name is - and letter, or NULL.
static const program_option *short_option(char letter, const program_option *options,
                                          size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (options[i].short_name != NULL && options[i].short_name[1] == letter &&
            options[i].short_name[2] == '\0')
            return &options[i];
    return NULL;
}

[[noreturn]] static void unknown_argument(const char *argument)
{
    const text_value values[] = {{"argument", argument}};
    usage_error(TEXT_UNKNOWN_ARGUMENT, values, 1);
}

// Takes an option of the table, named in the usage errors as named: a flag is set; an option
// with a value takes value, or the next argument where value is NULL. Returns the index of the
// last argument taken.
static int take_option(const program_option *option, const char *named, const char *value,
                       int i, int argc, char **argv)
{
    if (option->value_name == NULL) {
        *option->given = true;
        return i;
    }
    if (value == NULL) {
        if (i + 1 == argc) {
            const text_value values[] = {{"argument", named}};
            usage_error(TEXT_MISSING_VALUE, values, 1);
        }
        value = argv[++i];
    }
    if (*option->count == option->room) {
        char most[DECIMAL_ROOM];
        const text_value values[] = {{"argument", option->long_name},
                                     {"most", decimal_text(option->room, most)}};
        usage_error(option->room == 1 ? TEXT_VALUE_GIVEN_TWICE : TEXT_TOO_MANY_VALUES, values, 2);
    }
    option->values[(*option->count)++] = value;
    return i;
}

void read_arguments(int argc, char **argv, text_id usage, const program_option *options,
                    size_t count)
{
    // Every option that the reference shows is one the program takes.
    const program_reference *program = program_named(PROGRAM_NAME);
    for (size_t row = 0; program != NULL && row < program->option_count; row++) {
        const char *long_name = program->options[row].long_name;
        size_t i = 0;
        while (i < count && strcmp(options[i].long_name, long_name) != 0)
            i++;
        if (i == count)
            reference_mistake(long_name, ": in the program's reference, not taken by it\n");
    }
    for (int i = 1; i < argc; i++) {
        const char *argument = argv[i];
        if (strcmp(argument, "--help") == 0 ||
            (THIS_SYSTEM == SYSTEM_WINDOWS && strcmp(argument, "/?") == 0)) {
            write_usage(usage);
            end_after_answer(argument);
        }
        if (strcmp(argument, "--version") == 0) {
            output_text(PROGRAM_NAME);
            output_text(" " PROGRAM_VERSION "\n");
            end_after_answer(argument);
        }
        if (argument[0] != '-' || argument[1] == '\0')
            unknown_argument(argument);
        if (argument[1] == '-') {
            const char *value;
            const program_option *option = long_option(argument, options, count, &value);
            if (option == NULL)
                unknown_argument(argument);
            i = take_option(option, argument, value, i, argc, argv);
            continue;
        }
        // Short options, each a letter after one -, combine: -bt is -b -t. The first that takes
        // a value takes the rest of the argument as it (-ieth0), or the next argument where
        // nothing is left (-i eth0, -bi eth0). An argument with a letter that names no option is
        // refused whole, before any of its letters is taken: -help is a mistake, not -h.
        const char *letter = argument + 1;
        for (; *letter != '\0'; letter++) {
            const program_option *option = short_option(*letter, options, count);
            if (*letter != 'h' && option == NULL)
                unknown_argument(argument);
            if (option != NULL && option->value_name != NULL)
                break;
        }
        for (letter = argument + 1; *letter != '\0'; letter++) {
            if (*letter == 'h') {
                write_usage(usage);
                end_after_answer("-h");
            }
            const program_option *option = short_option(*letter, options, count);
            if (option->value_name != NULL) {
                i = take_option(option, option->short_name, letter[1] != '\0' ? letter + 1 : NULL,
                                i, argc, argv);
                break;
            }
            *option->given = true;
        }
    }
}
