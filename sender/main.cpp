// quellis: sends each line of standard input as one datagram to the group channel, and confirms
// every send with its byte count (but with -q). The end of input ends it, and so does an empty line typed at a
// terminal; the exit status tells whether every send went out.
#include <stdlib.h>

#include "channel.h"
#include "channel_sockets.h"
#include "errors.h"
#include "line_reader.h"
#include "output.h"
#include "console.h"
#include "ending.h"
#include "input.h"
#include "sending_route.h"
#include "sockets.h"
#include "texts.h"
#include "usage.h"

const char PROGRAM_NAME[] = "quellis";

// The prompt and the confirmation ("%d bytes were sent."), in each console character set (the
// same bytes in CP949 and EUC-KR).
static const char *const PROMPT[] = {
    /* UTF-8 */ "\n[\xeb\xb3\xb4\xeb\x82\xbc \xeb\x8d\xb0\xec\x9d\xb4\xed\x84\xb0]",
    /* CP949 */ "\n[\xba\xb8\xb3\xbe \xb5\xa5\xc0\xcc\xc5\xcd]",
    /* EUC-KR */ "\n[\xba\xb8\xb3\xbe \xb5\xa5\xc0\xcc\xc5\xcd]",
};
static const char *const SENT[] = {
    /* UTF-8 */ (" \xeb\xb0\x94\xec\x9d\xb4\xed\x8a\xb8\xeb\xa5\xbc \xeb\xb3\xb4\xeb\x83\x88"
                 "\xec\x8a\xb5\xeb\x8b\x88\xeb\x8b\xa4.\n"), // one string on two lines
    /* CP949 */ " \xb9\xd9\xc0\xcc\xc6\xae\xb8\xa6 \xba\xb8\xb3\xc2\xbd\xc0\xb4\xcf\xb4\xd9.\n",
    /* EUC-KR */ " \xb9\xd9\xc0\xcc\xc6\xae\xb8\xa6 \xba\xb8\xb3\xc2\xbd\xc0\xb4\xcf\xb4\xd9.\n",
};

// Where the cursor of the terminal that shows the output stands, as far as the sender's output
// and the echo of typed input tell.
static input_echo echo;
static bool after_typed_text;   // the cursor stands after typed text, within its line
static bool within_output_line; // the output (a prompt, or that text) ends within a line

// Input came since the interfaces were last followed. A file's lines come a buffer at a time:
// following them once per read, not per line, keeps the system's notices out of the loop over a
// buffer (a typed line comes with a read of its own). The sockets are told which interface to
// send through, so that a route that moves within a buffer moves none of its lines.
static bool input_read;

// Input is read only once all output so far is out, so every prompt shows before the wait.
static long read_after_flush(char *buf, size_t size)
{
    output_flush();
    long got = read_input(buf, size);
    input_read = true;
    if (echo == ECHO_AS_READ && got > 0)
        after_typed_text = within_output_line = buf[got - 1] != '\n';
    else if (echo == ECHO_WHOLE_LINES && got >= 0)
        after_typed_text = within_output_line = false;
    return got;
}

// Output that starts a line of its own: after typed text, that takes a line break first.
static void start_line(void)
{
    if (after_typed_text)
        output_text("\n");
    after_typed_text = within_output_line = false;
}

int main(int argc, char **argv)
{
    static line_reader input;
    char message[MESSAGE_MAX + 1];
    bool send_failed = false;

    // The texts in the user's language come first, for the answer to the arguments.
    console_charset charset = console_start();
    texts_start(charset);
    // -i, --interface: send through each of them. Room for as many as there are arguments.
    const char **chosen = (const char **)calloc((size_t)argc, sizeof *chosen);
    if (chosen == NULL)
        return -1;
    size_t chosen_count = 0;
    bool quiet = false; // -q, --quiet: neither the prompt nor the confirmations
    const program_option options[] = {
        value_option("--interface", chosen, (size_t)argc, &chosen_count),
        flag_option("--quiet", &quiet),
    };
    read_arguments(argc, argv, TEXT_SENDER_USAGE, options, sizeof options / sizeof options[0]);
    if (!sockets_start())
        return -1;
    // A person at a terminal ends with an empty line; a file or a pipe ends where it ends, and
    // its empty lines are passed over.
    bool at_terminal = input_is_terminal();
    static sending_route route;
    sending_route_start(&route, chosen, chosen_count, charset, at_terminal);
    // The confirmations are a report, the datagrams the job: when nobody reads the report any
    // more, or it cannot be written, the lines are still sent (and the status still tells
    // whether every send went out).
    keep_running_without_output();

    sending_route_open(&route);
    struct sockaddr_in destination = group_destination();

    echo = typed_input_echo();
    line_reader_start(&input, read_after_flush, utf16_to_input_text);
    const char *prompt = quiet ? "" : PROMPT[charset];
    line_editing_start(prompt); // at a terminal, each line is edited before it is read
    for (;;) {
        output_text(prompt);
        within_output_line = prompt[0] != '\0';
        size_t length = read_message(&input, message, MESSAGE_MAX, at_terminal);
        if (length == 0)
            break;

        if (input_read) {
            input_read = false;
            follow_interfaces(&route);
        }
        bool failed;
        int sent = send_to_group(&route, message, length, &destination, &failed);
        if (failed) {
            // Lost on an interface, the line does not end the run: later lines may still go
            // out. The exit status tells that not all did.
            start_line();
            report_failed_sends(&route);
            send_failed = true;
        }
        if (sent == SOCKET_ERROR)
            continue;
        if (!quiet) {
            start_line();
            output_decimal((unsigned long)sent);
            output_text(SENT[charset]);
        }
    }

    // What was typed or pasted ahead must not reach the shell, which would run it.
    unsigned long typed_ahead = discard_typed_ahead();
    // The shell's own prompt starts on a line of its own, not after the sender's prompt (the
    // end-of-input key and the end of a pipe echo no line break) or after typed text. Input
    // typed ahead was shown when it came, not when it was read: after it, nothing tells where
    // the cursor stands.
    if ((within_output_line || typed_ahead > 0) && stdout_is_terminal())
        output_text("\n");
    output_flush();
    if (typed_ahead > 0) {
        // Thrown away rather than left for the shell to run: the user is told how much.
        char count[DECIMAL_ROOM];
        const text_value values[] = {{"program", PROGRAM_NAME},
                                     {"count", decimal_text(typed_ahead, count)}};
        write_error_text(TEXT_TYPED_AHEAD, values, 2);
    }
    sending_route_close(&route);
    sockets_stop();
    free(chosen);
    return send_failed ? 1 : 0;
}
