// reference: writes a document from its template, with each program's options, exit statuses
// and the rule of the language made from the texts table in the document's language, for the
// build. A line of the template that holds only a mark is replaced by what it names:
//   {{synopsis PROGRAM}}  the manual page's synopsis
//   {{options PROGRAM}}   every option the program takes, -h, --help and --version first
//   {{statuses PROGRAM}}  its exit statuses
//   {{language}}          how the language of the texts is chosen
// Every other line is copied. A manual page (KIND man) gets roff, for a POSIX system; a Windows
// guide (KIND guide) gets plain text wrapped to its width, in Windows' words. The channel's
// values, each given as the texts name it (port=9000), are put into the texts as the programs put
// them.
//   reference LANGUAGE KIND TEMPLATE OUTPUT NAME=VALUE...
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "channel.h"
#include "reference.h"
#include "texts.h"

const char PROGRAM_NAME[] = "reference";

// The Windows guides' width, which packaging/check-widths.sh holds them to.
enum { GUIDE_COLUMNS = 78 };

enum { ROOM = 16384 };

struct document {
    FILE *out;
    bool man;
    language in;
    text_value channel[CHANNEL_VALUE_COUNT];
};

static void put(document *to, const char *text)
{
    fputs(text, to->out);
}

// A text as roff shows it as it is: its backslashes and hyphens escaped, a line that starts
// with a control character made text.
static void put_roff(document *to, const char *text)
{
    bool line_start = true;
    for (; *text != '\0'; text++) {
        if (line_start && (*text == '.' || *text == '\''))
            put(to, "\\&");
        if (*text == '\\')
            put(to, "\\e");
        else if (*text == '-')
            put(to, "\\-");
        else
            fputc(*text, to->out);
        line_start = *text == '\n';
    }
}

// The text of a row, with the channel's values and the system's words put in, as a sentence
// where a document has it as one: its first letter a capital, a full stop at its end.
static void row_text(document *to, text_id id, const char *program, bool sentence, char *out)
{
    system_kind system = to->man ? SYSTEM_POSIX : SYSTEM_WINDOWS;
    text_value values[1 + CHANNEL_VALUE_COUNT + WORD_COUNT] = {{"program", program}};
    memcpy(values + 1, to->channel, sizeof to->channel);
    char documentation[256];
    reference_words(system, program, values + 1 + CHANNEL_VALUE_COUNT, documentation,
                    sizeof documentation);
    size_t length = fill_text(out, ROOM, text(id), values, sizeof values / sizeof values[0]);
    if (sentence && length > 0) {
        if (out[0] >= 'a' && out[0] <= 'z')
            out[0] = (char)(out[0] - 'a' + 'A');
        if (out[length - 1] != '.' && length + 1 < ROOM) {
            out[length] = '.';
            out[length + 1] = '\0';
        }
    }
}

// An option's form in roff: its names bold, its value's name italic, held on one line.
static void put_roff_form(document *to, const option_row *option, bool synopsis)
{
    const char *value = option->value_name != NO_VALUE ? text(option->value_name) : NULL;
    const char *between = synopsis ? "\\~|\\~" : ", ";
    put(to, synopsis ? "[" : "");
    if (option->short_name != NULL) {
        put(to, "\\fB");
        put_roff(to, option->short_name);
        put(to, "\\fP");
        if (synopsis && value != NULL) {
            put(to, "\\~\\fI");
            put_roff(to, value);
            put(to, "\\fP");
        }
        put(to, between);
    }
    put(to, "\\fB");
    put_roff(to, option->long_name);
    put(to, "\\fP");
    if (value != NULL) {
        put(to, synopsis ? "\\~\\fI" : " \\fI");
        put_roff(to, value);
        put(to, "\\fP");
    }
    put(to, synopsis ? (option->repeats ? "]..." : "]") : "");
    put(to, "\n");
}

static void put_synopsis(document *to, const program_reference *program)
{
    put(to, ".B ");
    put(to, program->name);
    put(to, "\n");
    for (size_t i = 0; i < ANSWERED_OPTION_COUNT + program->option_count; i++)
        put_roff_form(to, option_at(program, i), true);
}

static void put_options(document *to, const program_reference *program)
{
    static char out[ROOM];
    if (!to->man) {
        option_list_text(out, ROOM, 0, program, SYSTEM_WINDOWS, true, GUIDE_COLUMNS);
        put(to, out);
        return;
    }
    for (size_t i = 0; i < ANSWERED_OPTION_COUNT + program->option_count; i++) {
        const option_row *option = option_at(program, i);
        put(to, ".TP\n");
        put_roff_form(to, option, false);
        row_text(to, option->help, program->name, true, out);
        put_roff(to, out);
        put(to, "\n");
    }
}

static void put_statuses(document *to, const program_reference *program)
{
    static char out[ROOM];
    if (!to->man) {
        status_list_text(out, ROOM, 0, program, SYSTEM_WINDOWS, GUIDE_COLUMNS);
        put(to, out);
        return;
    }
    for (size_t i = 0; i < program->status_count; i++) {
        char digits[DECIMAL_ROOM];
        put(to, ".TP\n.B ");
        put(to, status_text(SYSTEM_POSIX, program->statuses[i].status, digits));
        put(to, "\n");
        row_text(to, program->statuses[i].meaning, program->name, true, out);
        put_roff(to, out);
        put(to, "\n");
    }
}

// The languages that have texts, by their codes ("en, ko") and by their names in themselves.
static void put_language(document *to)
{
    static char codes[256], names[512], rule[ROOM], out[ROOM];
    size_t used_codes = 0, used_names = 0;
    for (int i = 0; i < LANGUAGE_COUNT; i++) {
        const char *between = i > 0 ? ", " : "";
        used_codes = append_text(codes, sizeof codes, used_codes, between, strlen(between));
        const char *code = language_code((language)i);
        used_codes = append_text(codes, sizeof codes, used_codes, code, strlen(code));
        const char *name = text_in(TEXT_LANGUAGE_NAME, (language)i);
        used_names = append_text(names, sizeof names, used_names, between, strlen(between));
        used_names = append_text(names, sizeof names, used_names, name, strlen(name));
    }
    const text_value values[] = {{"codes", codes}, {"names", names}};
    fill_text(rule, ROOM, text(to->man ? TEXT_LANGUAGE_RULE_POSIX : TEXT_LANGUAGE_RULE_WINDOWS),
              values, 2);
    if (to->man) {
        put_roff(to, rule);
        put(to, "\n");
        return;
    }
    // A point of the guide's list.
    size_t used = append_text(out, ROOM, 0, "  - ", 4);
    used = wrap_text(out, ROOM, used, rule, 4, 4, GUIDE_COLUMNS);
    append_text(out, ROOM, used, "\n", 1);
    put(to, out);
}

// Replaces a line that is a mark; false where it is none.
static bool put_mark(document *to, const char *line)
{
    char what[32], name[32];
    if (strcmp(line, "{{language}}\n") == 0) {
        put_language(to);
        return true;
    }
    if (sscanf(line, "{{%31[a-z] %31[a-z]}}", what, name) != 2)
        return false;
    const program_reference *program = program_named(name);
    if (program == NULL) {
        fprintf(stderr, "reference: no program %s: %s", name, line);
        exit(1);
    }
    if (strcmp(what, "synopsis") == 0 && to->man)
        put_synopsis(to, program);
    else if (strcmp(what, "options") == 0)
        put_options(to, program);
    else if (strcmp(what, "statuses") == 0)
        put_statuses(to, program);
    else {
        fprintf(stderr, "reference: no such mark: %s", line);
        exit(1);
    }
    return true;
}

int main(int argc, char **argv)
{
    if (argc != 5 + CHANNEL_VALUE_COUNT) {
        fputs("usage: reference LANGUAGE KIND TEMPLATE OUTPUT NAME=VALUE...\n", stderr);
        return 2;
    }
    document to = {};
    to.in = language_of(argv[1]);
    if (strcmp(language_code(to.in), argv[1]) != 0) {
        fprintf(stderr, "reference: no texts in the language %s (common/texts.cpp)\n", argv[1]);
        return 1;
    }
    to.man = strcmp(argv[2], "man") == 0;
    for (int i = 0; i < CHANNEL_VALUE_COUNT; i++) {
        char *value = strchr(argv[5 + i], '=');
        if (value == NULL) {
            fprintf(stderr, "reference: %s is no NAME=VALUE\n", argv[5 + i]);
            return 2;
        }
        *value = '\0';
        to.channel[i] = {argv[5 + i], value + 1};
    }
    texts_start_in(to.in, CHARSET_UTF8);
    FILE *in = fopen(argv[3], "r");
    if (in == NULL) {
        perror(argv[3]);
        return 1;
    }
    to.out = fopen(argv[4], "w");
    if (to.out == NULL) {
        perror(argv[4]);
        return 1;
    }
    static char line[ROOM];
    while (fgets(line, sizeof line, in) != NULL)
        if (!put_mark(&to, line))
            put(&to, line);
    fclose(in);
    if (fclose(to.out) != 0) {
        perror(argv[4]);
        return 1;
    }
    return 0;
}
