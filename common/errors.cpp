#include <stdlib.h>

#include "console.h"
#include "errors.h"
#include "output.h"
#include "sockets.h"
#include "texts.h"

void fatal_socket_error(const char *label, int code)
{
    char text[ERROR_TEXT_MAX];
    system_error_text(code, text, sizeof text);
    output_flush(); // what was printed before the failure comes first
    show_fatal_report(label, text);
    exit(-1);
}

void fatal_output_error(int code)
{
    if (code != 0) { // nobody is left to tell when the reader has gone
        char text[ERROR_TEXT_MAX];
        system_error_text(code, text, sizeof text);
        show_fatal_report("write()", text);
    }
    exit(-1);
}

void print_socket_error_on(const char *label, const char *where, int code)
{
    char text[ERROR_TEXT_MAX];
    system_error_text(code, text, sizeof text);
    error_text_for_output(text, sizeof text);
    output_text("[");
    output_text(label);
    output_text("] ");
    if (where != NULL) {
        output_text(where);
        output_text(": ");
    }
    output_text(text);
    output_text("\n");
}

void print_socket_error(const char *label, int code)
{
    print_socket_error_on(label, NULL, code);
}

void print_datagrams_lost(const char *label, unsigned long count)
{
    text_id words_id = count == 1 ? TEXT_DROPPED_ONE : TEXT_DROPPED_MANY;
    char digits[DECIMAL_ROOM];
    const text_value values[] = {{"count", decimal_text(count, digits)}};
    char words[256];
    fill_text(words, sizeof words, text(words_id), values, 1);
    output_text("[");
    output_text(label);
    output_text("] ");
    output_text(words);
    output_text("\n");
}
