// A sound server of the tests' own: PulseAudio on a private socket in a scratch folder, with the
// modules a test asks for, stopped at the end. While it runs, PULSE_SERVER points clients at it;
// a test without preferences of its own gets a scratch folder's, so that the user's test devices
// do not join the server's.
#pragma once

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvcl/tests/TestSupport.h"
#include "testing/ChildProcess.h"

namespace prldm_test {

class PulseServer {
public:
    // modules: lines of a PulseAudio script, loaded after the private socket.
    explicit PulseServer(const std::vector<std::string>& modules)
    {
        const std::string& dir = dir_.path();
        socket_ = dir + "/native";
        std::ofstream script(dir + "/server.pa");
        script << "load-module module-native-protocol-unix socket=" << socket_ << " auth-anonymous=1\n";
        for (const auto& line : modules)
            script << line << "\n";
        script.close();

        if (!::getenv("XDG_CONFIG_HOME"))
            preferences_.emplace();
        const std::string home = "HOME=" + dir, runtime = "XDG_RUNTIME_DIR=" + dir;
        std::vector<std::string> env = {home, runtime, "PATH=/usr/bin:/bin"};
        std::vector<std::string> args = {peer_test::findProgram("pulseaudio"), "-n", "-F", dir + "/server.pa",
                                          "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                                          "--use-pid-file=no", "--log-target=file:" + dir + "/server.log"};
        if (server_.start(args, nullptr, env) && wait_for_socket())
            ::setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    }
    ~PulseServer()
    {
        ::unsetenv("PULSE_SERVER");
        server_.stop();
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool running() const { return ::getenv("PULSE_SERVER") != nullptr; }
    // Why no server can be started here, or empty when pulseaudio and pactl are installed.
    static std::string unavailable()
    {
        if (peer_test::findProgram("pulseaudio").empty() || peer_test::findProgram("pactl").empty())
            return "no pulseaudio or pactl (Debian packages pulseaudio, pulseaudio-utils)";
        return {};
    }

    // Runs pactl against this server; true when it succeeded.
    bool pactl(const std::string& arguments) const
    {
        const std::string command = "PULSE_SERVER=unix:" + socket_ + " pactl " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

private:
    // The server is up once its socket takes a connection.
    bool wait_for_socket()
    {
        const auto deadline = std::chrono::steady_clock::now() + orvcl_test::bound;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
        while (std::chrono::steady_clock::now() < deadline) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (up)
                return true;
            if (server_.ended())
                return false;
            std::this_thread::yield();
        }
        return false;
    }

    orvcl_test::TempDir dir_;
    std::string socket_;
    peer_test::ChildProcess server_;
    std::optional<orvcl_test::ScratchPreferences> preferences_;
};

} // namespace prldm_test
