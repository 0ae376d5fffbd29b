// A private X server (Xvfb) on a display number it picks, for one test; DISPLAY names it
// meanwhile. For tests that draw into windows without a desktop.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace parlane_test {

class PrivateX {
public:
    PrivateX()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        char text[32] = {};
        std::size_t got = 0;
        // Xvfb writes the display number once it accepts clients; it ends the line with '\n'.
        while (got < sizeof text - 1) {
            const ssize_t n = ::read(fds[0], text + got, sizeof text - 1 - got);
            if (n <= 0)
                break;
            got += std::size_t(n);
            if (std::memchr(text, '\n', got) != nullptr)
                break;
        }
        ::close(fds[0]);
        if (got == 0 || pid_ <= 0)
            return;
        display_ = ":" + std::string(text, std::strcspn(text, "\n"));
        ::setenv("DISPLAY", display_.c_str(), 1);
    }
    ~PrivateX()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        ::unsetenv("DISPLAY");
    }
    PrivateX(const PrivateX&) = delete;
    PrivateX& operator=(const PrivateX&) = delete;

    bool running() const { return !display_.empty(); }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace parlane_test
