// How a program ends on POSIX systems: the signals that ask it to end (SIGINT, SIGTERM, SIGHUP),
// caught so that the program can write out what it holds first (the handler only notes the
// signal and wakes the wait), and SIGPIPE, ignored by a program that lives on without its output.
#include "ending.h"
#include "ending_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// An ending signal that has come, and a pipe that the handler writes a byte into, so that a wait
// sees it at once.
static volatile sig_atomic_t caught_signal;
static int wake_pipe[2] = {-1, -1};

// Once an ending signal has come, no write may wait for good on a reader that takes nothing. One
// that began after the handler ran (between the wait that found room and the write, or after
// another writer of the same pipe filled it) has no signal of its own to cut it short: an alarm
// every second from then on does it.
enum { ENDING_ALARM_SECONDS = 1 };

static void on_alarm(int)
{
    alarm(ENDING_ALARM_SECONDS);
}

static void on_ending_signal(int signo)
{
    int saved = errno;
    if (caught_signal == 0) {
        caught_signal = signo;
        alarm(ENDING_ALARM_SECONDS);
    }
    char byte = 0;
    ssize_t ignored = write(wake_pipe[1], &byte, 1); // a full pipe has woken the wait already
    (void)ignored;
    errno = saved;
}

void keep_running_without_output(void)
{
    // A write into a pipe whose reader has gone then fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);
}

void catch_ending_signals(void)
{
    if (pipe(wake_pipe) != 0)
        return; // the signals end the process at once, as before
    for (int end : wake_pipe) {
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
        fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    // No SA_RESTART: a write that the reader does not take is cut short by the signal, or by
    // the alarm. The alarm is the program's own, even where it was started ignoring SIGALRM.
    struct sigaction alarm_action;
    memset(&alarm_action, 0, sizeof alarm_action);
    alarm_action.sa_handler = on_alarm;
    sigfillset(&alarm_action.sa_mask);
    sigaction(SIGALRM, &alarm_action, NULL);
    for (int signo : ENDING_SIGNALS)
        catch_signal(signo, on_ending_signal, 0, NULL);
}

void catch_signal(int signo, void (*handler)(int), int flags, struct sigaction *set)
{
    struct sigaction old;
    if (sigaction(signo, NULL, &old) != 0 || old.sa_handler == SIG_IGN)
        return;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigfillset(&action.sa_mask);
    sigaction(signo, &action, NULL);
    if (set != NULL)
        *set = action;
}

void raise_by_default(int signo)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigaction(signo, &action, NULL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signo);
    sigprocmask(SIG_UNBLOCK, &only, NULL);
    raise(signo);
}

void end_by_caught_signal(void)
{
    int signo = caught_signal;
    raise_by_default(signo);
    _exit(128 + signo); // not reached: the signal ends the process
}

int ending_signal_caught(void)
{
    return caught_signal;
}

int ending_signal_wakeup(void)
{
    return wake_pipe[0];
}

int output_end_wakeup(void)
{
    static int pipe_output = -2; // not looked at yet
    if (pipe_output == -2) {
        struct stat output;
        pipe_output = fstat(STDOUT_FILENO, &output) == 0 && S_ISFIFO(output.st_mode)
                          ? STDOUT_FILENO
                          : -1;
    }
    return pipe_output;
}

void write_without_reader(void)
{
    // What the write would have had from the system: the end, unless SIGPIPE is ignored (or
    // held off, when it stays pending as it would for the write).
    raise(SIGPIPE);
}
