/*
 * The reports of a failed call take the error code first, then turn it into text; the fatal ones
 * end the process, the others add to the buffered output and return.
 */
#include <stdlib.h>

#include "errors.h"
#include "output.h"
#include "platform.h"

void fatal_socket_error(const char *label)
{
    // Read before output_flush, whose own write could replace the code.
    int code = last_socket_error();
    char text[512];
    system_error_text(code, text, sizeof text);
    output_flush(); // what was printed before the failure comes first
    show_fatal_report(label, text);
    exit(-1);
}

void fatal_output_error(void)
{
    int code = output_error();
    if (code != 0) { // nobody is left to tell when the reader has gone
        char text[512];
        system_error_text(code, text, sizeof text);
        show_fatal_report("write()", text);
    }
    // Nothing is flushed here, as standard output has already failed. On POSIX the parent sees
    // status 255.
    exit(-1);
}

void print_socket_error(const char *label)
{
    int code = last_socket_error();
    char text[512];
    system_error_text(code, text, sizeof text);
    error_text_for_output(text, sizeof text);
    output_text("[");
    output_text(label);
    output_text("] ");
    output_text(text);
    output_text("\n");
}

void print_datagrams_lost(const char *label, unsigned long count)
{
    output_text("[");
    output_text(label);
    output_text("] ");
    output_decimal(count);
    // A count of 0 takes the plural.
    output_text(count == 1 ? " datagram lost: receive queue full\n"
                           : " datagrams lost: receive queue full\n");
}
