// quellis: sends each line of standard input as one datagram to the group channel, and confirms
// every send with its byte count. An empty line or the end of input ends it; the exit status
// tells whether every send went out.
#include <string.h>

#include "channel.h"
#include "errors.h"
#include "line_reader.h"
#include "output.h"
#include "platform.h"
#include "usage.h"

const char PROGRAM_NAME[] = "quellis";

// The prompt and the confirmation ("%d bytes were sent."), in each console character set.
static const char *const PROMPT[] = {
    /* UTF-8 */ "\n[\xeb\xb3\xb4\xeb\x82\xbc \xeb\x8d\xb0\xec\x9d\xb4\xed\x84\xb0]",
    /* CP949 */ "\n[\xba\xb8\xb3\xbe \xb5\xa5\xc0\xcc\xc5\xcd]",
};
static const char *const SENT[] = {
    /* UTF-8 */ " \xeb\xb0\x94\xec\x9d\xb4\xed\x8a\xb8\xeb\xa5\xbc \xeb\xb3\xb4\xeb\x83\x88"
                "\xec\x8a\xb5\xeb\x8b\x88\xeb\x8b\xa4.\n",
    /* CP949 */ " \xb9\xd9\xc0\xcc\xc6\xae\xb8\xa6 \xba\xb8\xb3\xc2\xbd\xc0\xb4\xcf\xb4\xd9.\n",
};

static const char USAGE[] =
    "Usage: quellis [-h | --help] [--version]\n"
    "Sends each line of standard input as one UDP datagram to the multicast group 235.7.8.9,\n"
    "port 9000 (TTL 2), in pieces of at most 512 bytes. An empty line or the end of input\n"
    "(" END_OF_INPUT_KEY ") ends it.\n"
    "Exit status: 0 when every line went out, 1 when a send failed, " STATUS_MINUS_1 " when the\n"
    "socket could not be set up. More in " DOCUMENTATION("quellis") ".\n";

// Input is read only once all output so far is out, so every prompt shows before the wait.
static long read_after_flush(char *buf, size_t size)
{
    output_flush();
    return read_input(buf, size);
}

int main(int argc, char **argv)
{
    static line_reader input;
    char message[MESSAGE_MAX + 1];
    bool send_failed = false;

    answer_usage_options(argc, argv, USAGE);
    if (!sockets_start())
        return -1;
    // The confirmations are a report, the datagrams the job: when nobody reads the report any
    // more, or it cannot be written, the lines are still sent (and the status still tells
    // whether every send went out).
    keep_running_without_output();
    console_charset charset = console_start();

    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET)
        fatal_socket_error("socket()");
    int ttl = GROUP_TTL;
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, (const char *)&ttl, sizeof ttl) == SOCKET_ERROR)
        fatal_socket_error("setsockopt()");

    struct sockaddr_in destination;
    memset(&destination, 0, sizeof destination);
    destination.sin_family = AF_INET;
    destination.sin_port = htons(GROUP_PORT);
    destination.sin_addr.s_addr = inet_addr(GROUP_ADDRESS);

    line_reader_start(&input, read_after_flush);
    line_editing_start(PROMPT[charset]); // at a terminal, each line is edited before it is read
    for (;;) {
        output_text(PROMPT[charset]);
        size_t length = read_message(&input, message, MESSAGE_MAX);
        if (length == 0)
            break;

        int sent = (int)sendto(s, message, (int)length, 0, (const struct sockaddr *)&destination,
                               (int)sizeof destination);
        if (sent == SOCKET_ERROR) {
            // The line is lost, but the run goes on: later lines may still go out. The exit
            // status tells that not all did.
            print_socket_error("sendto()");
            send_failed = true;
            continue;
        }
        output_decimal((unsigned long)sent);
        output_text(SENT[charset]);
    }

    // The end-of-input key leaves the cursor after the prompt: what comes next (the shell's own
    // prompt) starts on a line of its own.
    if (input_ended_at_terminal())
        output_text("\n");
    output_flush();
    close_socket(s);
    sockets_stop();
    return send_failed ? 1 : 0;
}
