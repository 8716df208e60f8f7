// fail_syscall NAME[:OPTION] ERRNO PROGRAM [ARGUMENT ...]
// Runs PROGRAM with every call of the system call NAME (socket, setsockopt, bind or sendto) failing
// at once with the error number ERRNO, and every other call untouched. With :OPTION, a setsockopt
// call fails only when its option name (third argument) is the number OPTION. A seccomp filter
// does it, put in place just before exec, so the real program runs unchanged, sanitizer builds
// included.
// Exits with 77 where this architecture is not known here, so that a test can skip.
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define THIS_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define THIS_ARCH AUDIT_ARCH_AARCH64
#endif

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: fail_syscall socket|setsockopt[:OPTION]|bind|sendto ERRNO "
                        "PROGRAM [ARG ...]\n");
        return 2;
    }
#ifndef THIS_ARCH
    fprintf(stderr, "fail_syscall: this architecture is not known here\n");
    return 77;
#else
    const struct {
        const char *name;
        int number;
    } calls[] = {{"socket", __NR_socket},
                 {"setsockopt", __NR_setsockopt},
                 {"bind", __NR_bind},
                 {"sendto", __NR_sendto}};
    const char *colon = strchr(argv[1], ':');
    size_t name_length = colon != NULL ? (size_t)(colon - argv[1]) : strlen(argv[1]);
    int number = -1;
    for (const auto &call : calls)
        if (strlen(call.name) == name_length && strncmp(argv[1], call.name, name_length) == 0)
            number = call.number;
    if (colon != NULL && number != __NR_setsockopt)
        number = -1;
    unsigned option = colon != NULL ? (unsigned)strtoul(colon + 1, NULL, 10) : 0;
    const unsigned char other_option = colon != NULL ? 1 : 0; // the jump past the failure
    long code = strtol(argv[2], NULL, 10);
    if (number < 0 || code < 1 || code > 4095) {
        fprintf(stderr, "fail_syscall: unknown call %s, or error number %s not in 1..4095\n",
                argv[1], argv[2]);
        return 2;
    }

    struct sock_filter filter[] = {
        // A call made through another ABI than this program's is let through untouched.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, THIS_ARCH, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)number, 0, 3),
        // The option name's low 32 bits (both architectures are little-endian); without :OPTION
        // both branches lead to the failure.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, option, 0, other_option),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ((unsigned)code & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {(unsigned short)(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        perror("fail_syscall: seccomp"); // a container may forbid filters: the test skips
        return 77;
    }
    execv(argv[3], argv + 3);
    perror("fail_syscall: exec");
    return 2;
#endif
}
