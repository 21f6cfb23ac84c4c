// A program for the tests of the command runner and RUNEXE. The first argument picks what
// it does:
//   print TEXT [CODE]    TEXT on standard output, then exit with CODE (default 0)
//   stderr TEXT [CODE]   the same on standard error
//   args ARG...          each argument on a line of its own, framed as [ARG]
//   cwd                  the working folder
//   stdin                "eof" when standard input ends at once, else "data"
//   flood BYTES          that many 'x' on standard output, then exit 0
//   sleep SECONDS FILE   starts a second process, writes both ids to FILE, then sleeps

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const int code = argc > 3 ? std::atoi(argv[3]) : 0;
    if (mode == "print" && argc > 2) {
        std::fputs(argv[2], stdout);
        return code;
    }
    if (mode == "stderr" && argc > 2) {
        std::fputs(argv[2], stderr);
        return code;
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i)
            std::printf("[%s]\n", argv[i]);
        return 0;
    }
    if (mode == "cwd") {
        char buffer[4096];
        if (!getcwd(buffer, sizeof buffer))
            return 2;
        std::puts(buffer);
        return 0;
    }
    if (mode == "stdin") {
        char byte;
        std::puts(read(0, &byte, 1) == 0 ? "eof" : "data");
        return 0;
    }
    if (mode == "flood" && argc > 2) {
        const std::string block(4096, 'x');
        for (long left = std::atol(argv[2]); left > 0; left -= long(block.size()))
            std::fwrite(block.data(), 1, std::min<size_t>(block.size(), size_t(left)), stdout);
        return 0;
    }
    if (mode == "sleep" && argc > 3) {
        const unsigned seconds = unsigned(std::atoi(argv[2]));
        const pid_t second = fork();
        if (second == 0) {
            sleep(seconds);
            _exit(0);
        }
        if (FILE *f = std::fopen(argv[3], "w")) {
            std::fprintf(f, "%d %d\n", int(getpid()), int(second));
            std::fclose(f);
        }
        sleep(seconds);
        return 0;
    }
    std::fprintf(stderr, "unknown mode\n");
    return 64;
}
