#pragma once
// The webcams of the demo world: the demo's webcam server, on one loopback port that the system
// picks, where the wanderer broadcasts and demo may. Asked where a user's images are
// ("<RVWCFG>"), it names its own port for the wanderer and answers "not available" (status 6)
// for anyone else; asked for the images ("<REQIMG>") with a request text that names the wanderer,
// a watching user and a token, it announces JPEG 2000 images and sends a moving test picture
// (KaloJ2KFrames.h) a few frames a second until the viewer leaves; a request without them is
// refused. A viewer that does not keep up misses frames rather than queueing them.
//
// It takes broadcasts too: asked where to upload ("<RUPCFG>"), it names its own port; a broadcaster
// ("<SNDIMG>") that names itself is acknowledged and its frames are taken. A demo friend asked to
// view a broadcast (askToView, from any thread) asks the broadcaster as a viewer would, once the
// broadcaster is there; let in, it is announced as a viewer and counts the frames it is sent.
//
// What a caller may send before it is understood is bounded. Its own thread serves every caller;
// stop() or the destructor ends it.

#include "testing/kalo/KaloJ2KFrames.h"
#include "testing/kalo/KaloWebcamServers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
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

    // The friend asks to view the user's broadcast.
    void askToView(std::string const& viewer, std::string const& user)
    {
        std::lock_guard lock(m_mutex);
        if (m_asks.size() < maxAsks)
            m_asks.push_back({viewer, user});
    }
    // The frames of broadcasts that the friend was let in to.
    int framesWatchedBy(std::string const& viewer) const
    {
        std::lock_guard lock(m_mutex);
        auto const found = m_watched.find(viewer);
        return found == m_watched.end() ? 0 : found->second;
    }

private:
    enum class Role { Unknown, Configuration, UploadConfiguration, Viewer, Broadcaster };
    struct Caller {
        int socket = -1;
        Role role = Role::Unknown;
        std::string input;
        std::string output;  // what the socket has not taken yet
        bool admitted = false;  // a viewer let in, a broadcaster acknowledged
        std::string user;       // the broadcaster's
        std::set<std::string> asked, watchers;  // the demo friends who asked to view it, and those let in
        bool closing = false;  // once its output is out
        bool done = false;
    };
    static constexpr std::size_t maxCallers = 32;
    static constexpr std::size_t maxText = 4096;  // of a request text
    static constexpr std::size_t maxInput = 1024 * 1024;
    static constexpr std::size_t maxAsks = 16;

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
            passOnAsks();
        }
    }

    void pollOnce(int milliseconds)
    {
        std::vector<pollfd> entries{{m_listener, POLLIN, 0}};
        for (Caller const& caller : m_callers)
            entries.push_back({caller.socket, static_cast<short>(POLLIN | (caller.output.empty() ? 0 : POLLOUT)), 0});
        bool const ready = ::poll(entries.data(), entries.size(), milliseconds) > 0;
        for (std::size_t i = 0; ready && i < m_callers.size(); ++i) {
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
        if (ready && entries[0].revents & POLLIN)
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
            static std::map<std::string, Role> const roles = {{"<RVWCFG>", Role::Configuration},
                                                              {"<RUPCFG>", Role::UploadConfiguration},
                                                              {"<REQIMG>", Role::Viewer},
                                                              {"<SNDIMG>", Role::Broadcaster}};
            auto const found = roles.find(word);
            caller.role = found == roles.end() ? Role::Unknown : found->second;
            caller.done = caller.role == Role::Unknown;
            return !caller.done;
        }
        bool const asking = !caller.admitted;
        // Texts come with a fixed-length header, records (a broadcaster's first one too) with a
        // control header.
        std::size_t const headerSize = asking && caller.role != Role::Broadcaster ? 8 : 13;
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
        char const code = headerSize == 13 ? caller.input[8] : 0;
        int const value = headerSize == 13 ? valueOf(caller.input) : 0;
        caller.input.erase(0, headerSize + length);
        switch (caller.role) {
        case Role::Configuration: answerConfiguration(caller, text); break;
        case Role::UploadConfiguration: answerUploadConfiguration(caller); break;
        case Role::Viewer:
            if (!caller.admitted)
                admit(caller, text);
            // The admitted viewer's records (its answers to pings, pauses of its own) change nothing.
            break;
        case Role::Broadcaster:
            if (!caller.admitted)
                acknowledge(caller, text);
            else
                takeFromBroadcaster(caller, code, value, text);
            break;
        case Role::Unknown: break;
        }
        return true;
    }

    // A control record's value.
    static int valueOf(std::string const& record)
    {
        return int(std::uint8_t(record[9])) << 24 | int(std::uint8_t(record[10])) << 16 | int(std::uint8_t(record[11])) << 8 |
               int(std::uint8_t(record[12]));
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

    void answerUploadConfiguration(Caller& caller)
    {
        // At 320 wide, 2000 bytes a frame and 3 frames a second.
        caller.output += webcam_test::uploadConfig("127.0.0.1", m_port, 0, 320, 1);
        caller.closing = true;  // the broadcaster moves on to the upload
        flush(caller);
    }

    void acknowledge(Caller& caller, std::string const& connectText)
    {
        caller.user = pairsOf(connectText)["u"];
        caller.admitted = !caller.user.empty();
        caller.output += webcam_test::ack(caller.admitted ? 0 : 1);
        caller.closing = !caller.admitted;
        flush(caller);
    }

    // A frame goes to the friends let in; the answer to a friend's asking lets it in or not.
    void takeFromBroadcaster(Caller& caller, char code, int value, std::string const& text)
    {
        if (code == 2) {
            std::lock_guard lock(m_mutex);
            for (std::string const& watcher : caller.watchers)
                ++m_watched[watcher];
        } else if (code == 0) {
            std::string const viewer = pairsOf(text)["u"];
            if (value == 0 || !caller.asked.count(viewer) || !caller.watchers.insert(viewer).second)
                return;
            caller.output += webcam_test::control(12, 0, viewer) + webcam_test::control(5, static_cast<int>(caller.watchers.size()));
            flush(caller);
        }
    }

    // Each friend's asking goes to its broadcaster once that one is there.
    void passOnAsks()
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_asks, [this](Ask const& ask) {
            for (Caller& caller : m_callers)
                if (caller.role == Role::Broadcaster && caller.admitted && caller.user == ask.user) {
                    if (caller.asked.insert(ask.viewer).second) {
                        caller.output += webcam_test::control(0, 0, "u=" + ask.viewer + "\r\nr=");
                        flush(caller);
                    }
                    return true;
                }
            return false;
        });
    }

    // Picture `number` of the wanderer's test picture, encoded once.
    std::string const& picture(int number)
    {
        std::string& bytes = m_pictures[number % pictureCount];
        if (bytes.empty())
            bytes = webcam_test::j2kFrame(number % pictureCount);
        return bytes;
    }

    void sendFrame(int number, std::int64_t seconds)
    {
        for (Caller& caller : m_callers)
            if (caller.role == Role::Viewer && caller.admitted && caller.output.empty()) {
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
    std::map<int, std::string> m_pictures;  // the thread's
    struct Ask {
        std::string viewer, user;
    };
    mutable std::mutex m_mutex;
    std::vector<Ask> m_asks;
    std::map<std::string, int> m_watched;
    std::thread m_thread;
};

}  // namespace kalo_test
