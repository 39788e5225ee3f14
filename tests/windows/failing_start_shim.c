/* A Linux library preloaded into Wine for one test: every other start of the program named in
 * TAVLO_TEST_FAILING_START fails before the new process has come up, as a start does that the
 * system cannot bring up under load (Wine's exec of its loader fails and the new process ends
 * without an exit code). TAVLO_TEST_FAILING_START_MARK names the file that takes turns between
 * failing and passing, shared by all the processes of the test. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int names_the_program(char* const argv[]) {
    const char* program = getenv("TAVLO_TEST_FAILING_START");
    if (!program || !*program)
        return 0;
    for (int i = 0; argv[i]; i++)
        if (strstr(argv[i], program))
            return 1;
    return 0;
}

/* Decided once a process: Wine tries several loader paths in the same one. */
static pid_t decided_for;
static int decided;

static int this_start_fails(void) {
    if (decided_for == getpid())
        return decided;
    decided_for = getpid();
    const char* mark = getenv("TAVLO_TEST_FAILING_START_MARK");
    if (!mark)
        return decided = 0;
    /* The mark is there after a failed start: this one passes and takes it away. */
    const int fd = open(mark, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        unlink(mark);
        return decided = 0;
    }
    close(fd);
    /* The test's output shows that starts did fail. */
    static const char said[] = "failing_start_shim: a start made to fail\n";
    (void)!write(2, said, sizeof said - 1);
    return decided = 1;
}

int execv(const char* path, char* const argv[]) {
    static int (*real)(const char*, char* const[]);
    if (!real)
        real = (int (*)(const char*, char* const[]))dlsym(RTLD_NEXT, "execv");
    if (names_the_program(argv) && this_start_fails()) {
        errno = ENOMEM;
        return -1;
    }
    return real(path, argv);
}

int execve(const char* path, char* const argv[], char* const envp[]) {
    static int (*real)(const char*, char* const[], char* const[]);
    if (!real)
        real = (int (*)(const char*, char* const[], char* const[]))dlsym(RTLD_NEXT, "execve");
    if (names_the_program(argv) && this_start_fails()) {
        errno = ENOMEM;
        return -1;
    }
    return real(path, argv, envp);
}
