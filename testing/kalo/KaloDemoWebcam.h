#pragma once
// The wanderer's webcam in the demo world: the webcam server of the demo on one loopback port
// that the system picks, serving both the viewer's questions. Asked where a user's images are
// ("<RVWCFG>"), it names its own port for the wanderer and answers "not available" (status 6)
// for anyone else; asked for the images ("<REQIMG>") with a request text that names the wanderer,
// a watching user and a token, it announces JPEG 2000 images and sends a moving test picture
// (KaloJ2KFrames.h) a few frames a second until the viewer leaves; a request without them is
// refused. A viewer that does not keep up misses frames rather than queueing them, and what a caller may send before it is understood is
// bounded. Its own thread serves every caller; stop() or the destructor ends it.

#include "testing/kalo/KaloJ2KFrames.h"
#include "testing/kalo/KaloWebcamServers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kalo_test {

class KaloDemoWebcam {
public:
    static constexpr char const* broadcaster = "wanderer";
    static constexpr int framesPerSecond = 5;
    static constexpr int pictureCount = 48;  // then the picture starts over
    static constexpr int notAvailable = 6;   // the configuration's status for a user who broadcasts nothing

    KaloDemoWebcam() = default;
    ~KaloDemoWebcam() { stop(); }
    KaloDemoWebcam(KaloDemoWebcam const&) = delete;
    KaloDemoWebcam& operator=(KaloDemoWebcam const&) = delete;

    // Listens and starts serving; whether it listens.
    bool start()
    {
        m_listener = loopback::listenOnLoopback(m_port);
        if (m_listener < 0)
            return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    void stop()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        for (Caller const& caller : m_callers)
            ::close(caller.socket);
        m_callers.clear();
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
    }
    int port() const { return m_port; }

    // Picture `number` of the test picture, as the viewer gets it.
    static std::string const& picture(int number)
    {
        static std::mutex mutex;
        static std::map<int, std::string> encoded;
        std::lock_guard lock(mutex);
        std::string& bytes = encoded[number % pictureCount];
        if (bytes.empty())
            bytes = webcam_test::j2kFrame(number % pictureCount);
        return bytes;
    }

private:
    enum class Role { Unknown, Configuration, Viewer };
    struct Caller {
        int socket = -1;
        Role role = Role::Unknown;
        std::string input;
        std::string output;  // what the socket has not taken yet
        bool admitted = false;
        bool closing = false;  // once its output is out
        bool done = false;
    };
    static constexpr std::size_t maxCallers = 32;
    static constexpr std::size_t maxText = 4096;  // of a request text
    static constexpr std::size_t maxInput = 64 * 1024;

    void run()
    {
        auto const period = std::chrono::milliseconds(1000 / framesPerSecond);
        auto const started = std::chrono::steady_clock::now();
        auto nextFrame = started + period;
        int number = 0;
        while (!m_stopping) {
            auto const now = std::chrono::steady_clock::now();
            if (now >= nextFrame) {
                sendFrame(number++, std::chrono::duration_cast<std::chrono::seconds>(now - started).count());
                nextFrame += period;
                if (nextFrame < now)
                    nextFrame = now + period;
            }
            int const wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(nextFrame - now).count());
            pollOnce(std::max(wait, 1));
        }
    }

    void pollOnce(int milliseconds)
    {
        std::vector<pollfd> entries{{m_listener, POLLIN, 0}};
        for (Caller const& caller : m_callers)
            entries.push_back({caller.socket, static_cast<short>(POLLIN | (caller.output.empty() ? 0 : POLLOUT)), 0});
        if (::poll(entries.data(), entries.size(), milliseconds) <= 0)
            return;
        for (std::size_t i = 0; i < m_callers.size(); ++i) {
            Caller& caller = m_callers[i];
            if (entries[i + 1].revents & (POLLIN | POLLHUP | POLLERR))
                receive(caller);
            if (entries[i + 1].revents & POLLOUT)
                flush(caller);
        }
        std::erase_if(m_callers, [](Caller const& caller) {
            if (caller.done)
                ::close(caller.socket);
            return caller.done;
        });
        if (entries[0].revents & POLLIN)
            accept();
    }

    void accept()
    {
        int const socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0)
            return;
        if (m_callers.size() >= maxCallers) {
            ::close(socket);
            return;
        }
        m_callers.emplace_back().socket = socket;
    }

    void receive(Caller& caller)
    {
        char bytes[16384];
        ssize_t const n = ::recv(caller.socket, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n <= 0) {
            caller.done = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            return;
        }
        caller.input.append(bytes, static_cast<std::size_t>(n));
        while (!caller.done && take(caller)) {
        }
        if (caller.input.size() > maxInput)
            caller.done = true;
    }

    // One whole request word, text or record off the caller's input, handled; false when none
    // is whole yet.
    bool take(Caller& caller)
    {
        if (caller.role == Role::Unknown) {
            std::string const word = webcam_test::takeRequestWord(caller.input);
            if (word.empty())
                return false;
            caller.role = word == "<RVWCFG>" ? Role::Configuration : word == "<REQIMG>" ? Role::Viewer : Role::Unknown;
            caller.done = caller.role == Role::Unknown;
            return !caller.done;
        }
        bool const asking = caller.role == Role::Configuration || !caller.admitted;
        std::size_t const headerSize = asking ? 8 : 13;
        if (caller.input.size() < headerSize)
            return false;
        std::size_t const length = webcam_test::lengthOf(caller.input);
        if (asking && length > maxText) {
            caller.done = true;
            return false;
        }
        if (caller.input.size() < headerSize + length)
            return false;
        std::string const text = caller.input.substr(headerSize, length);
        caller.input.erase(0, headerSize + length);
        if (caller.role == Role::Configuration)
            answerConfiguration(caller, text);
        else if (!caller.admitted)
            admit(caller, text);
        // The admitted viewer's records (its answers to pings, pauses of its own) change nothing.
        return true;
    }

    static std::map<std::string, std::string> pairsOf(std::string const& text)
    {
        std::map<std::string, std::string> pairs;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t const end = std::min(text.find("\r\n", start), text.size());
            std::string const pair = text.substr(start, end - start);
            if (std::size_t const equals = pair.find('='); equals != std::string::npos)
                pairs[pair.substr(0, equals)] = pair.substr(equals + 1);
            start = end + 2;
        }
        return pairs;
    }

    void answerConfiguration(Caller& caller, std::string const& text)
    {
        bool const broadcasts = pairsOf(text)["g"] == broadcaster;
        caller.output += webcam_test::viewerConfig("127.0.0.1", m_port, broadcasts ? 0 : notAvailable);
        caller.closing = true;  // the viewer moves on to the images
        flush(caller);
    }

    void admit(Caller& caller, std::string const& text)
    {
        std::map<std::string, std::string> pairs = pairsOf(text);
        caller.admitted = pairs["g"] == broadcaster && !pairs["u"].empty() && !pairs["t"].empty();
        caller.output += caller.admitted ? webcam_test::control(1, 1) : webcam_test::control(0, 0);  // JPEG 2000, or refused
        caller.closing = !caller.admitted;
        flush(caller);
    }

    void sendFrame(int number, std::int64_t seconds)
    {
        for (Caller& caller : m_callers)
            if (caller.admitted && caller.output.empty()) {
                caller.output = webcam_test::control(2, static_cast<int>(seconds), picture(number));
                flush(caller);
            }
    }

    static void flush(Caller& caller)
    {
        while (!caller.output.empty()) {
            ssize_t const n = ::send(caller.socket, caller.output.data(), caller.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                caller.done = caller.done || (errno != EAGAIN && errno != EWOULDBLOCK);
                return;
            }
            caller.output.erase(0, static_cast<std::size_t>(n));
        }
        caller.done = caller.done || caller.closing;
    }

    int m_listener = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stopping = false;
    std::vector<Caller> m_callers;  // the thread's
    std::thread m_thread;
};

}  // namespace kalo_test
