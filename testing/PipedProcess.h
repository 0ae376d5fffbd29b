#pragma once
// A child program that a test talks with: lines to its standard input, lines read from its
// standard output (its errors go to a file) with bounded waits. When the object goes the input is
// closed, and the program is given a bound to end before it is stopped (TERM, then KILL).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"

namespace peer_test {

class PipedProcess {
public:
    PipedProcess() = default;
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;
    ~PipedProcess() { stop(); }

    bool start(const std::vector<std::string>& arguments, const std::string& errors = "/dev/null")
    {
        ::signal(SIGPIPE, SIG_IGN); // a program that has ended fails a write instead
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(output, O_CLOEXEC) != 0) {
            ::close(input[0]), ::close(input[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const bool started = child_.start(arguments, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        to_ = input[1];
        from_ = output[0];
        return started;
    }

    // Writes the line (a line end is added) to the program's input.
    bool send(const std::string& line)
    {
        const std::string text = line + "\n";
        return to_ >= 0 && ::write(to_, text.data(), text.size()) == ssize_t(text.size());
    }

    // The next line of the program's output, or nothing once the bound has passed or the output
    // has ended.
    std::optional<std::string> line(std::chrono::milliseconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            if (const size_t end = pending_.find('\n'); end != std::string::npos) {
                std::string first = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                seen_.push_back(first);
                return first;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{from_, POLLIN, 0};
            if (from_ < 0 || left <= std::chrono::milliseconds(0) || ::poll(&ready, 1, int(left.count())) <= 0)
                return std::nullopt;
            char buffer[4096];
            const ssize_t got = ::read(from_, buffer, sizeof buffer);
            if (got <= 0) {
                close(from_);
                return std::nullopt;
            }
            pending_.append(buffer, size_t(got));
        }
    }
    // The next line that the predicate takes, passing over others, within the bound.
    std::optional<std::string> line_where(const std::function<bool(const std::string&)>& wanted,
                                          std::chrono::milliseconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            std::optional<std::string> next = line(left);
            if (!next || wanted(*next))
                return next;
        }
    }
    // The next line that starts with the text, within the bound.
    std::optional<std::string> line_starting(const std::string& start, std::chrono::milliseconds bound)
    {
        return line_where([&](const std::string& text) { return text.rfind(start, 0) == 0; }, bound);
    }
    // Every line read so far, one after the other: for a failure's message.
    std::string seen() const
    {
        std::string all;
        for (const std::string& text : seen_)
            all += text + "\n";
        return all;
    }

    // Closes the program's input and waits, bounded, for it to end; its exit status, or -1.
    int finish(std::chrono::milliseconds bound)
    {
        close(to_);
        return child_.wait(bound, reading());
    }
    // Closes the program's input and gives it the grace to end on its own before it is stopped.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(10))
    {
        close(to_);
        child_.stop(grace, reading());
        close(from_);
    }

private:
    static void close(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    // A wait's pause that reads on, so that a program writing its last lines is never stopped by a
    // full pipe.
    ChildProcess::Pause reading()
    {
        return [this](std::chrono::milliseconds time) {
            if (from_ >= 0)
                line(time);
            else
                ChildProcess::sleep(time);
        };
    }

    ChildProcess child_;
    int to_ = -1, from_ = -1;
    std::string pending_;
    std::vector<std::string> seen_;
};

} // namespace peer_test
