#pragma once
// The demo world on the loopback service: the account "demo" with the friends "echo", "wanderer"
// and "sleeper" in the group "Demo" (and, for load runs, any number of quiet friends more). The
// friends live inside the service: the relay sees them signed in on connections of their own that
// no socket backs, and what the relay sends them is answered here. They report the capabilities
// of a current client: those that demo's own login names. "echo" answers every instant message
// with a typing notice and then the same text; "wanderer" steps through away, a custom message
// and available again, one step a period; "sleeper" never signs in. Invited to a conference, echo
// and wanderer join it, and echo repeats there every line the others say; echo sits in the chat
// room "Demo Lounge" (and in its one lobby, "Demo Lounge:1") and repeats every line said there too. A phone number that is texted texts
// the same words back. echo takes every file offered to it through the relay server for file
// data and offers the same files back (KaloDemoEchoFiles.h); without a relay it declines them. A
// webcam token names the loopback as the webcam server, where the demo's own (KaloDemoWebcam.h)
// shows the wanderer's webcam and takes demo's; invited to view demo's webcam, echo accepts and
// asks to view it there.
//
// Beside it, the token login for "demo": its password for a token, its token for the two cookies
// and the crumb. A password or a token that is not demo's is refused. And the chat room directory
// of the content feeds: one category, "Demo", whose one room is echo's, with the people in it.

#include "testing/kalo/KaloDemoEchoFiles.h"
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

// The answer of the token login or the content feeds to one request: the body, as the service
// words it.
struct KaloDemoLoginAnswer {
    int httpStatus = 200;
    std::string body;
};

class KaloDemoService : public PacketService {
public:
    static constexpr char const* account = "demo";
    static constexpr char const* group = "Demo";
    static constexpr int firstFriendConnection = 1 << 24;  // above any socket's connection number
    static constexpr std::uint32_t capabilityMatrix = 244;
    static constexpr char const* chatRoom = "Demo Lounge";  // where echo sits
    static constexpr char const* chatLobby = "Demo Lounge:1";  // the room's one lobby, where echo sits too
    static constexpr int chatCategory = 1;                  // the directory's category of the room
    static constexpr char const* webcamServer = "127.0.0.1";  // the host that webcam tokens name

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
        m_relay.setWebcamFarm(webcamServer);
    }
    ~KaloDemoService() override { stop(); }

    // Signs the friends in and starts the wanderer's steps.
    void start(Sender sender)
    {
        m_sender = std::move(sender);
        signInFriend("echo");
        signInFriend("wanderer");
        for (char const* room : {chatRoom, chatLobby})
            deliver(m_relay.onPacket(connectionOf("echo"), packet(152).field(1, "echo").field(104, room)));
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

    // The relay through which echo takes and sends files, named in echo's offers by its address;
    // set before start and before the relay starts, and stop the relay before the service.
    void attachFileRelay(KaloFileRelay& relay, std::string address)
    {
        m_echoFiles.setRelay(&relay, std::move(address));
        relay.onUploaded = [this](std::string const& token) {
            for (Packet const& said : m_echoFiles.uploaded(token))
                deliver(m_relay.onPacket(connectionOf("echo"), said));
        };
    }

    // Called once, on the server's thread, when demo first signs in; set before start.
    void setSignedInHandler(std::function<void()> handler) { m_onSignedIn = std::move(handler); }
    // Called, on the server's thread, when a friend accepts an invitation to view a user's webcam
    // (the friend, the user); set before start.
    void setWebcamViewHandler(std::function<void(std::string const&, std::string const&)> handler)
    {
        m_onWebcamView = std::move(handler);
    }

    Outgoings onPacket(int connection, Packet const& p) override
    {
        if (p.service == 746 && p.status == 0)
            return {{connection, phoneAnswer(p)}};
        bool const demoSignsIn = p.service == 84 && p.value(0) == account && m_relay.connectionOf(account) < 0;
        if (demoSignsIn)
            noteCapabilities(p);
        Outgoings out = routed(m_relay.onPacket(connection, p));
        // Before the lists, as the service does: the account's own identities, its profiles.
        if (demoSignsIn && m_relay.connectionOf(account) == connection)
            out.insert(out.begin(), {connection, packet(85, 0).field(1, account).field(89, account)});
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

    // ---- the chat room directory: the categories feed and the room list of a category

    // The request target's query ("chatcat&intl=…") names the feed.
    KaloDemoLoginAnswer content(std::string const& query)
    {
        std::string const feed = query.substr(0, query.find_first_of("&="));
        if (feed == "chatcat")
            return {200, "<content><chatCategories><category name=\"Demo\" id=\"" + std::to_string(chatCategory) +
                             "\"/></chatCategories></content>"};
        // The room lists its people in its one lobby, which the browser shows beside the room;
        // joining the room itself from the browser joins echo's room, the lobby echo's lobby.
        if (feed == "chatroom_" + std::to_string(chatCategory))
            return {200, "<content><chatRooms><room type=\"public\" id=\"" + std::to_string(chatCategory) + "01\" name=\"" +
                             std::string(chatRoom) + "\" topic=\"echo repeats every line said here\"><lobby count=\"1\" users=\"" +
                             std::to_string(peopleInChatRoom()) + "\"/></room></chatRooms></content>"};
        return {404, "not found\r\n"};
    }
    // The people in the room or its lobby, each once.
    std::size_t peopleInChatRoom()
    {
        std::set<std::string> people;
        for (char const* room : {chatRoom, chatLobby})
            for (std::string& member : m_relay.chatRoomMembers(room))
                people.insert(std::move(member));
        return people.size();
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
            m_friendNames.insert(name);
        }
        m_relay.onPacket(connection, packet(87).field(1, name));
        deliver(m_relay.onPacket(connection, packet(84).field(0, name).field(1, name)));
    }

    bool isFriend(int connection) const { return connection >= firstFriendConnection; }

    // ---- the friends' capabilities: those of a current client, which demo's own login names

    void noteCapabilities(Packet const& login)
    {
        std::lock_guard lock(m_mutex);
        m_capabilities = login.value(capabilityMatrix).value_or("");
    }
    // Presence that names a friend (a sign-in, a status change, the list at sign-in) carries the
    // friend's capabilities after its name.
    Packet withCapabilities(Packet const& p)
    {
        if (p.service != 1 && p.service != 198 && p.service != 240)
            return p;
        std::string capabilities;
        {
            std::lock_guard lock(m_mutex);
            capabilities = m_capabilities;
        }
        if (capabilities.empty())
            return p;
        Packet out = p;
        out.fields.clear();
        for (auto const& field : p.fields) {
            out.fields.push_back(field);
            if (field.first == 7 && isFriendName(field.second))
                out.fields.emplace_back(capabilityMatrix, capabilities);
        }
        return out;
    }
    bool isFriendName(std::string const& name)
    {
        std::lock_guard lock(m_mutex);
        return m_friendNames.count(name) > 0;
    }

    // What the relay sends to the friends is taken here (and answered); the rest goes out.
    Outgoings routed(Outgoings const& outgoings)
    {
        Outgoings out;
        for (auto const& outgoing : outgoings) {
            if (!isFriend(outgoing.connection)) {
                out.push_back({outgoing.connection, withCapabilities(outgoing.packet)});
                continue;
            }
            for (auto& answer : friendAnswer(outgoing.connection, outgoing.packet))
                out.push_back(std::move(answer));
        }
        return out;
    }

    // What a friend does with what it is sent.
    Outgoings friendAnswer(int connection, Packet const& p)
    {
        std::string const name = friendName(connection);
        if (name == "sleeper" || name.empty())
            return {};
        switch (p.service) {
        case 6: return name == "echo" ? echoAnswer(connection, p) : Outgoings();
        case 75: return name == "echo" ? acceptWebcamInvitation(connection, p) : Outgoings();
        case 24:
        case 28: return joinConference(connection, name, p);
        case 25:
        case 27: noteConferenceMember(name, p); return {};
        case 29: return name == "echo" ? echoConferenceLine(connection, p) : Outgoings();
        case 168: return name == "echo" ? echoChatLine(connection, p) : Outgoings();
        case 220:
        case 221:
        case 222: return name == "echo" ? echoFileStep(connection, p) : Outgoings();
        default: return {};
        }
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
        sayLater(echo, packet(6, 1).field(1, "echo").field(5, from).field(14, text).field(97, "1"));
        return out;
    }

    // ---- files: echo's answers to the steps of a transfer, as the relay takes them from echo

    Outgoings echoFileStep(int echo, Packet const& step)
    {
        Outgoings out;
        for (Packet const& said : m_echoFiles.onPacket(step))
            for (auto& outgoing : m_relay.onPacket(echo, said))
                out.push_back(std::move(outgoing));
        return out;
    }

    // ---- webcams: invited to view a user's webcam, echo accepts and asks to view it

    Outgoings acceptWebcamInvitation(int echo, Packet const& invitation)
    {
        std::string const from = invitation.value(4).value_or("");
        std::string const text = invitation.value(14).value_or("");
        if (invitation.value(49) != "WEBCAMINVITE" || from.empty() || text == "1" || text == "-1")
            return {};
        if (m_onWebcamView)
            m_onWebcamView("echo", from);
        return m_relay.onPacket(echo, packet(75, 22).field(49, "WEBCAMINVITE").field(1, "echo").field(5, from).field(14, "1")
                                         .field(13, "0"));
    }

    // ---- conferences: a friend invited joins at once; echo repeats every line said there

    using Members = std::set<std::string>;
    static constexpr std::uint32_t roomField = 57;

    // The members the friend knows of in the room, beside itself.
    Members& membersOf(std::string const& name, std::string const& room) { return m_conferences[{name, room}]; }

    Outgoings joinConference(int connection, std::string const& name, Packet const& invite)
    {
        std::string const room = invite.value(roomField).value_or("");
        Packet join = packet(25).field(1, name).field(roomField, room);
        {
            std::lock_guard lock(m_mutex);
            Members& members = membersOf(name, room);
            for (auto const& [key, value] : invite.fields)
                if (key == 50 || key == 52 || key == 53)  // the inviter, the invited, the joined
                    members.insert(value);
            members.erase(name);
            for (std::string const& member : members)
                join.field(3, member);
        }
        return m_relay.onPacket(connection, join);
    }

    void noteConferenceMember(std::string const& name, Packet const& notice)
    {
        std::string const room = notice.value(roomField).value_or("");
        std::lock_guard lock(m_mutex);
        if (auto const joiner = notice.value(53))
            membersOf(name, room).insert(*joiner);
        if (auto const leaver = notice.value(56))
            membersOf(name, room).erase(*leaver);
    }

    Outgoings echoConferenceLine(int echo, Packet const& line)
    {
        std::string const room = line.value(roomField).value_or("");
        Packet answer = packet(29).field(1, "echo").field(roomField, room);
        {
            std::lock_guard lock(m_mutex);
            for (std::string const& member : membersOf("echo", room))
                answer.field(53, member);
        }
        sayLater(echo, answer.field(14, line.value(14).value_or("")).field(97, "1"));
        return {};
    }

    // ---- the chat room echo sits in: it says again every line of the others there

    Outgoings echoChatLine(int echo, Packet const& line)
    {
        sayLater(echo, packet(168).field(1, "echo").field(104, line.value(104).value_or(""))
                           .field(117, line.value(117).value_or("")).field(124, "1"));
        return {};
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

    // What a friend says after the echo delay, as the relay takes it from the friend.
    void sayLater(int from, Packet said)
    {
        later(m_settings.echoDelay, [this, from, said = std::move(said)] { deliver(m_relay.onPacket(from, said)); });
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
            // An event queued meanwhile for before the planned wake ends the wait, so that the
            // wake is planned anew.
            m_changed.wait_until(lock, wake, [&] { return m_stopping || (!m_due.empty() && m_due.begin()->first < wake); });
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
    KaloDemoEchoFiles m_echoFiles;
    Sender m_sender;
    std::function<void()> m_onSignedIn;
    std::function<void(std::string const&, std::string const&)> m_onWebcamView;
    bool m_signedIn = false;  // the server's thread only
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, std::string> m_friends;
    std::set<std::string> m_friendNames;
    std::string m_capabilities;  // demo's, as its login gave them
    std::set<std::string> m_answered;
    std::map<std::pair<std::string, std::string>, Members> m_conferences;  // by friend and room
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_due;
    unsigned m_wanderStep = 0;
    bool m_stopping = false;
    std::thread m_timer;
};

}  // namespace kalo_test
