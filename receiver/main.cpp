// orvane: joins the group channel and prints every datagram it receives as one line that names
// the sender's address and port, for as long as it runs.
#include "channel.h"
#include "channel_sockets.h"
#include "chosen_interface.h"
#include "copies.h"
#include "datagram_line.h"
#include "errors.h"
#include "output.h"
#include "clock.h"
#include "console.h"
#include "ending.h"
#include "sockets.h"
#include "texts.h"
#include "usage.h"
#include "where_listening.h"

#include <stdlib.h>

const char PROGRAM_NAME[] = "orvane";

// While datagrams come close together, printed lines go out at most once in this many
// microseconds. A datagram after a quiet moment is shown at once; in a burst, the receiver
// sleeps out the rest of this time and so wakes and writes once per such time, not once per
// datagram. Short enough that the socket's queue holds what a fast stream brings in that time,
// and that no reader notices the wait.
enum { GATHER_MICROSECONDS = 500 };

// Lines of one batch share one read of the terminal's width; in a stream that never lets the
// receiver wait, a batch ends after this many lines.
enum { BATCH_LINES = 32 };

// Receives the next datagram as receive_datagram does, waiting for it. Lines gather in the output
// buffer while datagrams keep coming; once none is waiting, they go out before the receiver
// waits, unless the last lines went out only just now. Every return but RECEIVE_ENDING and
// RECEIVE_OUTPUT_GONE leaves a line to print, which the next call counts as held. *batch_start
// tells a datagram that starts a batch of lines.
static int next_datagram(const receiving_sockets *sockets, char *message,
                         struct sockaddr_in *peer, datagram_arrival *arrival, unsigned long *lost,
                         bool *batch_start)
{
    static unsigned lines; // of the batch
    static bool held;   // lines wait in the output buffer
    static bool slept;  // ... and have waited out the rest of the gathering time already
    static unsigned long long last_flush;
    for (;;) {
        int n = receive_datagram(sockets, message, MESSAGE_MAX, peer, arrival, lost, false);
        if (n == RECEIVE_NOTHING) {
            if (held) {
                unsigned long long now = clock_microseconds();
                if (!slept && now - last_flush < GATHER_MICROSECONDS) {
                    // Once only: a sleep cut short, or one the system cannot do, never spins.
                    sleep_microseconds((unsigned long)(last_flush + GATHER_MICROSECONDS - now));
                    slept = true;
                    continue;
                }
                // Once standard output is gone (its reader ended) or fails, nothing received
                // could ever be shown: end rather than receive for nobody.
                if (!output_flush())
                    fatal_output_error(output_error());
                held = slept = false;
                last_flush = now;
            }
            n = receive_datagram(sockets, message, MESSAGE_MAX, peer, arrival, lost, true);
        }
        *batch_start = !held || ++lines == BATCH_LINES;
        if (*batch_start)
            lines = 0;
        held = true;
        return n;
    }
}

// The interfaces chosen with -i, --interface, as given; none: wherever the group can reach. Room
// for as many as there are arguments.
static const char **chosen;
static size_t chosen_count;

static console_charset charset;

static bool named_by(const host_interface *on, const char *choice)
{
    return is_chosen(on, choice, charset);
}

// A moment as -t shows it, ARRIVAL_TIME_LENGTH characters.
static void format_moment(char *out, const wall_time *at)
{
    local_time local;
    clock_local_time_at(at, &local);
    format_arrival_time(out, local.year, local.month, local.day, local.hour, local.minute,
                        local.second, local.millisecond);
}

// Listens where the host's interfaces now let it, and says where once that changed (or at
// start), after the time now where the lines are stamped (-t). Only a failure to list the
// interfaces ends the program.
static void listen_where_possible(listening_set *set, bool at_start, bool stamped)
{
    socket_failure failure;
    bool changed;
    if (!follow_interfaces_listening(set, chosen, chosen_count, named_by, &changed, &failure))
        fatal_socket_error(failure.label, failure.code);
    if (!changed && !at_start)
        return;
    // In a log of both outputs (2>&1) the lines of the datagrams taken before come first.
    output_flush();
    char stamp[ARRIVAL_TIME_LENGTH + 1] = "";
    if (stamped) {
        wall_time now = clock_wall_time();
        format_moment(stamp, &now);
        stamp[ARRIVAL_TIME_LENGTH] = '\0';
    }
    say_where_listening(set, chosen, chosen_count, named_by, stamp);
}

int main(int argc, char **argv)
{
    char message[MESSAGE_MAX + 1];
    static char line[DATAGRAM_LINE_MAX];

    // The texts in the user's language come first, for the answer to the arguments.
    charset = console_start();
    texts_start(charset);
    bool escape = false; // -b, --escape: the terminal's form whatever the output
    bool time = false;   // -t, --time: each line starts with the time it came
    chosen = (const char **)calloc((size_t)argc, sizeof *chosen);
    if (chosen == NULL)
        return -1;
    const program_option options[] = {
        flag_option("--escape", &escape),
        flag_option("--time", &time),
        value_option("--interface", chosen, (size_t)argc, &chosen_count),
    };
    read_arguments(argc, argv, TEXT_RECEIVER_USAGE, options, sizeof options / sizeof options[0]);
    if (!sockets_start())
        return -1;
    // A terminal shows each text in its own character set, whichever of the two it came in,
    // wrapped at its width; a pipe or a file gets the bytes as they came, unless they are on
    // their way to a screen through a filter (--escape), which would pass on whatever drives the
    // terminal.
    bool terminal = stdout_is_terminal();
    static const text_form TERMINAL_FORM[] = {TEXT_TERMINAL_UTF8, TEXT_TERMINAL_CP949,
                                              TEXT_TERMINAL_EUC_KR};
    static charset_memory charsets;
    static char arrival_time[ARRIVAL_TIME_LENGTH];
    line_format format = {TEXT_RAW, NULL, NULL, 0, time ? arrival_time : NULL, &charsets};
    if (escape || terminal) {
        format.form = TERMINAL_FORM[charset];
        format.to_terminal = console_converter_start(charset);
        if (charset == CHARSET_EUC_KR)
            format.cp949_to_utf8 = console_converter_start(CHARSET_UTF8);
    }
    // A name or address the host lacks is a usage error before any socket.
    refuse_unknown_interfaces(chosen, chosen_count, charset);
    if (time)
        receive_arrival_times();
    socket_failure failure;
    static listening_set listening;
    if (!start_listening(&listening, &failure))
        fatal_socket_error(failure.label, failure.code);
    // Watched before the first look, so that no change between the two goes unseen.
    watch_interface_changes();
    listen_where_possible(&listening, true, time);
    static copies_seen copies;

    // From here on an interrupt lets the lines already received be written before the end.
    catch_ending_signals();

    unsigned long long batch_clock = 0; // when the batch started: the copies' window
    for (;;) {
        struct sockaddr_in peer;
        datagram_arrival arrival;
        unsigned long lost; // when n is RECEIVE_LOSS: datagrams dropped since the last count
        bool batch_start;
        int n = next_datagram(&listening.sockets, message, &peer, &arrival, &lost, &batch_start);
        // Standard output's reader gone ends the program at once, as the next write would.
        if (n == RECEIVE_OUTPUT_GONE) {
            write_without_reader();
            fatal_output_error(0); // as for a failed write: a reader gone is not reported
        }
        int error = n == SOCKET_ERROR ? last_socket_error() : 0; // before the batch's calls
        // Lines of one batch share one read of the terminal's width, where they are wrapped.
        if (batch_start) {
            if (terminal && format.form != TEXT_RAW)
                format.columns = terminal_columns();
            batch_clock = clock_microseconds();
        }
        if (n == RECEIVE_ENDING) {
            // Asked to end (Ctrl-C): the lines received so far go out first.
            output_flush();
            end_by_caught_signal();
        }
        if (n == SOCKET_ERROR) {
            print_socket_error("recvfrom()", error);
            continue;
        }
        if (n == RECEIVE_LOSS) {
            print_datagrams_lost("recvfrom()", lost);
            continue;
        }
        if (n == RECEIVE_INTERFACES_CHANGED) {
            listen_where_possible(&listening, false, time);
            continue;
        }
        // Only where it listens on several interfaces, or through several sockets, can one
        // datagram arrive more than once.
        if ((listening.joined > 1 || listening.sockets.count > 1) &&
            copy_seen(&copies, ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port), message, n,
                      arrival.index, arrival.socket, batch_clock))
            continue;
        message[n] = '\0';
        if (time)
            format_moment(arrival_time, &arrival.time);
        size_t length = format_datagram_line(line, &format, ntohl(peer.sin_addr.s_addr),
                                             ntohs(peer.sin_port), message);
        output_bytes(line, length);
    }
}
