#pragma once
// The demo world on the loopback service: the account "demo" with the friends "echo", "wanderer"
// and "sleeper" in the group "Demo" (and, for load runs, any number of quiet friends more). The
// friends live inside the service: the relay sees them signed in on connections of their own that
// no socket backs, and what the relay sends them is answered here. "echo" answers every instant
// message with a typing notice and then the same text; "wanderer" steps through away, a custom
// message and available again, one step a period; "sleeper" never signs in. A phone number that
// is texted texts the same words back.
//
// Beside it, the token login for "demo": its password for a token, its token for the two cookies
// and the crumb. A password or a token that is not demo's is refused.

#include "testing/kalo/KaloRelay.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kalo_test {

struct KaloDemoSettings {
    std::string password;  // demo's; the token login refuses every password when empty
    std::string token;     // demo's saved token
    std::chrono::milliseconds wanderPeriod{10000};
    std::chrono::milliseconds echoDelay{600};  // from the typing notice to the answer
    int extraFriends = 0;  // quiet friends "friend0", "friend1", … (online, in the group "Crowd")
};

// The answer of the token login to one request (path and its decoded parameters): the body, as
// the login server words it.
struct KaloDemoLoginAnswer {
    int httpStatus = 200;
    std::string body;
};

class KaloDemoService : public PacketService {
public:
    static constexpr char const* account = "demo";
    static constexpr char const* group = "Demo";
    static constexpr int firstFriendConnection = 1 << 24;  // above any socket's connection number

    // Delivers a packet that the service sends on its own (the friends' timed steps) to a real
    // connection; set before start.
    using Sender = std::function<void(int connection, Packet p)>;

    explicit KaloDemoService(KaloDemoSettings settings)
        : m_settings(std::move(settings)), m_issued(issuedSecrets(m_settings.token))
    {
        for (char const* name : {"echo", "wanderer", "sleeper"})
            m_relay.addBuddy(account, group, name);
        for (int i = 0; i < m_settings.extraFriends; ++i)
            m_relay.addBuddy(account, "Crowd", "friend" + std::to_string(i));
    }
    ~KaloDemoService() override { stop(); }

    // Signs the friends in and starts the wanderer's steps.
    void start(Sender sender)
    {
        m_sender = std::move(sender);
        signInFriend("echo");
        signInFriend("wanderer");
        for (int i = 0; i < m_settings.extraFriends; ++i)
            signInFriend("friend" + std::to_string(i));
        m_timer = std::thread([this] { runTimer(); });
    }
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_timer.joinable())
            m_timer.join();
    }

    // Called once, on the server's thread, when demo first signs in; set before start.
    void setSignedInHandler(std::function<void()> handler) { m_onSignedIn = std::move(handler); }

    Outgoings onPacket(int connection, Packet const& p) override
    {
        if (p.service == 746 && p.status == 0)
            return {{connection, phoneAnswer(p)}};
        Outgoings out = routed(m_relay.onPacket(connection, p));
        if (m_onSignedIn && !m_signedIn && m_relay.connectionOf(account) >= 0) {
            m_signedIn = true;
            m_onSignedIn();
        }
        return out;
    }
    Outgoings onClosed(int connection) override { return routed(m_relay.onClosed(connection)); }
    int connectionOf(std::string const& name) { return m_relay.connectionOf(name); }

    // ---- the token login

    KaloDemoLoginAnswer login(std::string const& path, std::map<std::string, std::string> const& parameters) const
    {
        auto const value = [&](char const* key) {
            auto const found = parameters.find(key);
            return found == parameters.end() ? std::string() : found->second;
        };
        if (path == "/config/pwtoken_get") {
            if (value("login") != account)
                return {200, "1235\r\n"};  // no such account
            if (m_settings.password.empty() || value("passwd") != m_settings.password)
                return {200, "1212\r\n"};  // wrong password
            return {200, "0\r\n" + value("src") + "=" + m_settings.token + "\r\n"};
        }
        if (path == "/config/pwtoken_login") {
            if (m_settings.token.empty() || value("token") != m_settings.token)
                return {200, "1212\r\n"};
            return {200, "0\r\ncrumb=" + m_issued[3] + "\r\nO=" + m_issued[1] + "\r\nT=" + m_issued[2] + "\r\ncookievalidfor=86400\r\n"};
        }
        return {404, "not found\r\n"};
    }
    // What the token login hands out for the token: the token, the O and T cookies and the crumb
    // (so that a test can look for them where they must not be).
    static std::vector<std::string> issuedSecrets(std::string const& token)
    {
        std::string const stem = token.substr(0, 12);
        return {token, "o" + stem + "-demo", "t" + stem + "-demo", "c" + stem};
    }

    // The query parameters of a request target, decoded ("+" a blank, then percent escapes).
    static std::map<std::string, std::string> queryOf(std::string const& target)
    {
        std::map<std::string, std::string> out;
        std::size_t const question = target.find('?');
        if (question == std::string::npos)
            return out;
        std::string const query = target.substr(question + 1);
        std::size_t start = 0;
        while (start < query.size()) {
            std::size_t const end = std::min(query.find('&', start), query.size());
            std::string const item = query.substr(start, end - start);
            std::size_t const equals = item.find('=');
            if (equals != std::string::npos)
                out[decoded(item.substr(0, equals))] = decoded(item.substr(equals + 1));
            start = end + 1;
        }
        return out;
    }

private:
    static std::string decoded(std::string const& text)
    {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+')
                out += ' ';
            else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                     std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else
                out += text[i];
        }
        return out;
    }

    void signInFriend(std::string const& name)
    {
        int connection = 0;
        {
            std::lock_guard lock(m_mutex);
            connection = firstFriendConnection + static_cast<int>(m_friends.size());
            m_friends[connection] = name;
        }
        m_relay.onPacket(connection, packet(87).field(1, name));
        deliver(m_relay.onPacket(connection, packet(84).field(0, name).field(1, name)));
    }

    bool isFriend(int connection) const { return connection >= firstFriendConnection; }

    // What the relay sends to the friends is taken here (and answered); the rest goes out.
    Outgoings routed(Outgoings const& outgoings)
    {
        Outgoings out;
        for (auto const& outgoing : outgoings) {
            if (!isFriend(outgoing.connection)) {
                out.push_back(outgoing);
                continue;
            }
            if (friendName(outgoing.connection) == "echo" && outgoing.packet.service == 6)
                for (auto& answer : echoAnswer(outgoing.connection, outgoing.packet))
                    out.push_back(std::move(answer));
        }
        return out;
    }

    std::string friendName(int connection)
    {
        std::lock_guard lock(m_mutex);
        auto const found = m_friends.find(connection);
        return found == m_friends.end() ? std::string() : found->second;
    }

    // A message to echo: acknowledged when it is sequenced, answered once per sequence number:
    // the typing notice at once, the same text after the echo delay.
    Outgoings echoAnswer(int echo, Packet const& message)
    {
        std::string const from = message.value(4).value_or("");
        std::string const text = message.value(14).value_or("");
        if (from.empty())
            return {};
        Outgoings out;
        if (auto const seq = message.value(429)) {
            Packet ack = packet(251, 0).field(1, "echo").field(5, from).field(302, "430").field(430, *seq).field(303, "430");
            if (auto const resend = message.value(450))
                ack.field(450, *resend);
            out = m_relay.onPacket(echo, ack);
            std::lock_guard lock(m_mutex);
            if (!m_answered.insert(*seq).second)
                return out;
        }
        for (auto& notice : m_relay.onPacket(echo, packet(75).field(49, "TYPING").field(1, "echo").field(14, " ")
                                                       .field(13, "1").field(5, from)))
            out.push_back(std::move(notice));
        Packet const answer = packet(6, 1).field(1, "echo").field(5, from).field(14, text).field(97, "1");
        later(m_settings.echoDelay, [this, echo, answer] { deliver(m_relay.onPacket(echo, answer)); });
        return out;
    }

    // A text to a phone: the phone texts the same words back at once, from its number.
    static Packet phoneAnswer(Packet const& text)
    {
        std::string const carrier = text.value(68).value_or("");
        return packet(746, 1)
            .field(4, text.value(5).value_or(""))
            .field(5, text.value(1).value_or(""))
            .field(68, carrier.empty() ? "0" : carrier)
            .field(14, text.value(14).value_or(""));
    }

    // The wanderer's next step: away, a custom message, available again, and round.
    void wander()
    {
        static std::vector<std::pair<std::uint32_t, std::string>> const steps[] = {
            {{10, "4"}, {47, "1"}},
            {{10, "99"}, {19, "Wandering the loopback"}, {47, "0"}},
            {{10, "0"}},
        };
        Packet status = packet(198);
        status.fields = steps[m_wanderStep++ % 3];
        deliver(m_relay.onPacket(connectionOf("wanderer"), status));
    }

    void deliver(Outgoings const& outgoings)
    {
        for (auto const& outgoing : routed(outgoings))
            if (m_sender)
                m_sender(outgoing.connection, outgoing.packet);
    }

    void later(std::chrono::milliseconds delay, std::function<void()> action)
    {
        {
            std::lock_guard lock(m_mutex);
            m_due.emplace(std::chrono::steady_clock::now() + delay, std::move(action));
        }
        m_changed.notify_all();
    }

    void runTimer()
    {
        auto nextWander = std::chrono::steady_clock::now() + m_settings.wanderPeriod;
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            auto const wake = m_due.empty() ? nextWander : std::min(nextWander, m_due.begin()->first);
            m_changed.wait_until(lock, wake, [&] {
                return m_stopping || (!m_due.empty() && m_due.begin()->first <= std::chrono::steady_clock::now());
            });
            if (m_stopping)
                return;
            auto const now = std::chrono::steady_clock::now();
            std::vector<std::function<void()>> actions;
            while (!m_due.empty() && m_due.begin()->first <= now) {
                actions.push_back(std::move(m_due.begin()->second));
                m_due.erase(m_due.begin());
            }
            bool const wanders = now >= nextWander;
            if (wanders)
                nextWander = now + m_settings.wanderPeriod;
            lock.unlock();
            for (auto const& action : actions)
                action();
            if (wanders)
                wander();
            lock.lock();
        }
    }

    KaloDemoSettings const m_settings;
    std::vector<std::string> const m_issued;
    KaloRelay m_relay;
    Sender m_sender;
    std::function<void()> m_onSignedIn;
    bool m_signedIn = false;  // the server's thread only
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, std::string> m_friends;
    std::set<std::string> m_answered;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_due;
    unsigned m_wanderStep = 0;
    bool m_stopping = false;
    std::thread m_timer;
};

}  // namespace kalo_test
