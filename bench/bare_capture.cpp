// The system work of a BIOS-strings capture and nothing more: the tool runs
// with its output into a pipe, the output is copied into a file made anew,
// and the file is read back whole five times, once for each value that the
// request takes from it. What a request costs beyond this is the library's
// own (see compare.sh).
//
// usage: bare_capture TOOL ARGUMENT OUTPUT   the capture
//        bare_capture                        nothing: the process's own start
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
    if (argc == 1) return 0;
    if (argc != 4) {
        std::fprintf(stderr, "usage: bare_capture [TOOL ARGUMENT OUTPUT]\n");
        return 2;
    }
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return 1;
    // Started with vfork and an exec, as the library starts a child, but
    // without its checks and its care for signals.
    char* arguments[] = {argv[1], argv[2], nullptr};
    const pid_t tool = vfork();
    if (tool == 0) {
        const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (input >= 0 && dup2(input, 0) == 0 && dup2(pipeEnds[1], 1) == 1 &&
            dup2(pipeEnds[1], 2) == 2) {
            execve(argv[1], arguments, environ);
        }
        _exit(127);
    }
    if (tool < 0) return 1;
    close(pipeEnds[1]);

    const int output = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (output < 0) return 1;
    static char buffer[64 << 10];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        if (write(output, buffer, static_cast<std::size_t>(got)) != got) return 1;
    }
    close(pipeEnds[0]);
    close(output);
    waitpid(tool, nullptr, 0);

    for (int value = 0; value < 5; ++value) {
        struct stat status;
        if (stat(argv[3], &status) != 0) return 1;
        const int file = open(argv[3], O_RDONLY | O_CLOEXEC);
        if (file < 0 || fstat(file, &status) != 0) return 1;
        while (read(file, buffer, sizeof buffer) > 0) {
        }
        close(file);
    }
    return 0;
}
