#include "reference.h"

#include <string.h>

// To add an option: its row here, its texts in texts.cpp, and in the program's main the variable
// it sets (flag_option or value_option, usage.h). --help, the manual pages and the Windows guides
// then show it.
static const option_row SENDER_OPTIONS[] = {
    {"-i", "--interface", TEXT_VALUE_NAME, TEXT_OPTION_INTERFACE_SENDER, true},
    {"-q", "--quiet", NO_VALUE, TEXT_OPTION_QUIET, false},
};

static const option_row RECEIVER_OPTIONS[] = {
    {"-b", "--escape", NO_VALUE, TEXT_OPTION_ESCAPE, false},
    {"-t", "--time", NO_VALUE, TEXT_OPTION_TIME, false},
    {"-i", "--interface", TEXT_VALUE_NAME, TEXT_OPTION_INTERFACE_RECEIVER, true},
};

static const status_row SENDER_STATUSES[] = {
    {0, TEXT_STATUS_SENDER_0},
    {1, TEXT_STATUS_SENDER_1},
    {2, TEXT_STATUS_SENDER_2},
    {-1, TEXT_STATUS_SENDER_MINUS_1},
};

static const status_row RECEIVER_STATUSES[] = {
    {0, TEXT_STATUS_RECEIVER_0},
    {2, TEXT_STATUS_RECEIVER_2},
    {-1, TEXT_STATUS_RECEIVER_MINUS_1},
};

#define COUNT(rows) (sizeof rows / sizeof rows[0])

const program_reference SENDER_REFERENCE = {"quellis", TEXT_SENDER_USAGE,
                                            SENDER_OPTIONS, COUNT(SENDER_OPTIONS),
                                            SENDER_STATUSES, COUNT(SENDER_STATUSES)};
const program_reference RECEIVER_REFERENCE = {"orvane", TEXT_RECEIVER_USAGE,
                                              RECEIVER_OPTIONS, COUNT(RECEIVER_OPTIONS),
                                              RECEIVER_STATUSES, COUNT(RECEIVER_STATUSES)};

const program_reference *const PROGRAMS[] = {&SENDER_REFERENCE, &RECEIVER_REFERENCE};
const size_t PROGRAM_COUNT = COUNT(PROGRAMS);

const option_row ANSWERED_OPTIONS[] = {
    {"-h", "--help", NO_VALUE, TEXT_OPTION_HELP, false},
    {NULL, "--version", NO_VALUE, TEXT_OPTION_VERSION, false},
};
const size_t ANSWERED_OPTION_COUNT = COUNT(ANSWERED_OPTIONS);

const program_reference *program_named(const char *name)
{
    for (size_t i = 0; i < PROGRAM_COUNT; i++)
        if (strcmp(PROGRAMS[i]->name, name) == 0)
            return PROGRAMS[i];
    return NULL;
}

void reference_words(system_kind system, const char *program, text_value *words,
                     char *documentation, size_t room)
{
    bool windows = system == SYSTEM_WINDOWS;
    const text_value name[] = {{"program", program}};
    fill_text(documentation, room,
              text(windows ? TEXT_DOCUMENTATION_WINDOWS : TEXT_DOCUMENTATION_POSIX), name, 1);
    system_words_of(system, words);
    words[SYSTEM_WORD_COUNT] = {"interrupt_key", windows ? "Ctrl+C" : "Ctrl-C"};
    words[SYSTEM_WORD_COUNT + 1] = {"status", windows ? "-1" : "255"};
    words[SYSTEM_WORD_COUNT + 2] = {"documentation", documentation};
}

const char *status_text(system_kind system, int status, char *digits)
{
    if (status >= 0)
        return decimal_text((unsigned long)status, digits);
    if (system == SYSTEM_POSIX)
        return decimal_text((unsigned long)(status & 0xff), digits);
    // The digits end the room and leave places before them for the sign.
    char *shown = digits + (decimal_text((unsigned long)-(long)status, digits) - digits);
    shown[-1] = '-';
    return shown - 1;
}

static size_t append(char *out, size_t room, size_t used, const char *text)
{
    return append_text(out, room, used, text, strlen(text));
}

static size_t spaces(char *out, size_t room, size_t used, size_t count)
{
    for (size_t i = 0; i < count; i++)
        used = append(out, room, used, " ");
    return used;
}

size_t wrap_text(char *out, size_t room, size_t used, const char *text, size_t column,
                 size_t indent, size_t width)
{
    bool line_start = true; // no word yet on this line
    while (*text != '\0') {
        if (*text == '\n') {
            used = append(out, room, used, "\n");
            used = spaces(out, room, used, indent);
            column = indent;
            line_start = true;
            text++;
            continue;
        }
        if (*text == ' ') {
            text++;
            continue;
        }
        size_t size = strcspn(text, " \n");
        size_t columns = text_columns(text, size);
        if (!line_start && column + 1 + columns > width) {
            used = append(out, room, used, "\n");
            used = spaces(out, room, used, indent);
            column = indent;
            line_start = true;
        }
        if (!line_start) {
            used = append(out, room, used, " ");
            column++;
        }
        used = append_text(out, room, used, text, size);
        column += columns;
        line_start = false;
        text += size;
    }
    return used;
}

size_t option_form(char *out, size_t room, const option_row *option, system_kind system,
                   bool synopsis)
{
    const char *between = synopsis ? " | " : ", ";
    const char *value = option->value_name != NO_VALUE ? text(option->value_name) : NULL;
    size_t used = append(out, room, 0, synopsis ? "[" : "");
    // Windows' own way of asking for help comes first there, as its programs list it.
    if (system == SYSTEM_WINDOWS && strcmp(option->long_name, "--help") == 0) {
        used = append(out, room, used, "/?");
        used = append(out, room, used, between);
    }
    if (option->short_name != NULL) {
        used = append(out, room, used, option->short_name);
        if (synopsis && value != NULL) {
            used = append(out, room, used, " ");
            used = append(out, room, used, value);
        }
        used = append(out, room, used, between);
    }
    used = append(out, room, used, option->long_name);
    if (value != NULL) {
        used = append(out, room, used, " ");
        used = append(out, room, used, value);
    }
    if (synopsis)
        used = append(out, room, used, option->repeats ? "]..." : "]");
    return used;
}

const option_row *option_at(const program_reference *program, size_t i)
{
    return i < ANSWERED_OPTION_COUNT ? &ANSWERED_OPTIONS[i]
                                     : &program->options[i - ANSWERED_OPTION_COUNT];
}

size_t synopsis_text(char *out, size_t room, size_t used, const program_reference *program,
                     system_kind system, size_t start, size_t width)
{
    size_t column = start;
    for (size_t i = 0; i < ANSWERED_OPTION_COUNT + program->option_count; i++) {
        char form[256];
        size_t size = option_form(form, sizeof form, option_at(program, i), system, true);
        size_t columns = text_columns(form, size);
        if (i > 0 && column + 1 + columns > width) {
            used = append(out, room, used, "\n");
            used = spaces(out, room, used, start);
            column = start;
        } else if (i > 0) {
            used = append(out, room, used, " ");
            column++;
        }
        used = append_text(out, room, used, form, size);
        column += columns;
    }
    return used;
}

// One row of a list: two spaces, what stands at its left, and its text (with the system's words
// put in) from two columns past the widest left, wrapped to width.
static size_t list_row(char *out, size_t room, size_t used, const char *left, size_t widest,
                       text_id id, const program_reference *program, system_kind system,
                       size_t width)
{
    text_value words[WORD_COUNT];
    char documentation[256], filled[1024];
    reference_words(system, program->name, words, documentation, sizeof documentation);
    fill_text(filled, sizeof filled, text(id), words, WORD_COUNT);
    used = spaces(out, room, used, 2);
    used = append(out, room, used, left);
    used = spaces(out, room, used, widest + 2 - text_columns(left, strlen(left)));
    used = wrap_text(out, room, used, filled, widest + 4, widest + 4, width);
    return append(out, room, used, "\n");
}

size_t option_list_text(char *out, size_t room, size_t used, const program_reference *program,
                        system_kind system, bool answered, size_t width)
{
    size_t first = answered ? 0 : ANSWERED_OPTION_COUNT;
    size_t last = ANSWERED_OPTION_COUNT + program->option_count;
    char form[256];
    size_t widest = 0;
    for (size_t i = first; i < last; i++) {
        size_t size = option_form(form, sizeof form, option_at(program, i), system, false);
        if (text_columns(form, size) > widest)
            widest = text_columns(form, size);
    }
    for (size_t i = first; i < last; i++) {
        option_form(form, sizeof form, option_at(program, i), system, false);
        used = list_row(out, room, used, form, widest, option_at(program, i)->help, program,
                        system, width);
    }
    return used;
}

size_t status_list_text(char *out, size_t room, size_t used, const program_reference *program,
                        system_kind system, size_t width)
{
    char digits[DECIMAL_ROOM];
    size_t widest = 0;
    for (size_t i = 0; i < program->status_count; i++) {
        size_t size = strlen(status_text(system, program->statuses[i].status, digits));
        if (size > widest)
            widest = size;
    }
    for (size_t i = 0; i < program->status_count; i++)
        used = list_row(out, room, used, status_text(system, program->statuses[i].status, digits),
                        widest, program->statuses[i].meaning, program, system, width);
    return used;
}
