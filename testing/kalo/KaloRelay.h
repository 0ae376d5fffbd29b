#pragma once
// The messaging service between signed-in clients, for the loopback service: it signs clients in
// (any login is accepted, and every name is an account), keeps each account's buddy list, ignore list, status and the messages
// kept while it was away, and forwards and rewrites packets as the server does. A forwarded
// packet names its sender by the sending connection's account, whatever the packet said; the
// network field (241) of a request names the recipient's network, that of a notice the sender's.
// It is plain logic: packets in, packets out, so that its own cost can be measured apart.

#include "testing/kalo/KaloLoopbackServer.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace kalo_test {

class KaloRelay : public PacketService {
public:
    // Seeds an account's buddy list before its owner signs in.
    void addBuddy(std::string const& account, std::string const& group, std::string const& buddy, bool unauth = false)
    {
        std::lock_guard lock(m_mutex);
        m_accounts[account].groups[group].push_back({buddy, unauth});
    }

    // Seeds an account's ignore list before its owner signs in.
    void addIgnored(std::string const& account, std::string const& user)
    {
        std::lock_guard lock(m_mutex);
        m_accounts[account].ignored.insert(user);
    }

    // The connection of a signed-in account, -1 while it is away: where a test sends what the
    // server would send on its own (alerts, widget lists, answers to add-on requests).
    int connectionOf(std::string const& account)
    {
        std::lock_guard lock(m_mutex);
        return online(account) ? m_accounts[account].connection : -1;
    }

    // The account signed in on the connection; empty while none is.
    std::string accountOf(int connection)
    {
        std::lock_guard lock(m_mutex);
        auto const found = m_signedIn.find(connection);
        return found == m_signedIn.end() ? std::string() : found->second;
    }

    // Who is in the chat room, in order of arrival.
    std::vector<std::string> chatRoomMembers(std::string const& name)
    {
        std::lock_guard lock(m_mutex);
        auto const found = m_chatRooms.find(name);
        return found == m_chatRooms.end() ? std::vector<std::string>() : found->second.members;
    }

    // The webcam server host that token answers name; none is named while it is empty.
    void setWebcamFarm(std::string const& host)
    {
        std::lock_guard lock(m_mutex);
        m_webcamFarm = host;
    }

    Outgoings onPacket(int connection, Packet const& p) override
    {
        std::lock_guard lock(m_mutex);
        Outgoings out;
        if (p.service == s_helo) {
            m_greeted[connection] = p.value(s_currentId).value_or("");
            out.push_back({connection, packet(s_helo, 1).field(s_currentId, m_greeted[connection]).field(94, "chal").field(13, "1")});
            return out;
        }
        auto const signedIn = m_signedIn.find(connection);
        if (p.service == s_login2) {
            if (signedIn == m_signedIn.end() && m_greeted.count(connection))
                signIn(connection, m_greeted[connection], out);
            return out;
        }
        if (signedIn == m_signedIn.end())
            return out;
        std::string const from = signedIn->second;
        if (conversation(connection, from, p, out))
            return out;
        switch (p.service) {
        case 2: signOut(connection, out); break;  // logoff
        case 6: instantMessage(from, p, out); break;
        case 75: forwardNotice(from, p, {49, 13, 14}, out); break;  // typing and other peer notices
        case 77:  // a reverse request or final failure of a peer link
            if (p.value(49) == "PEERTOPEER")
                forwardNotice(from, p, {13, 49, 2, 12, 61}, out);
            break;
        case 79: peerStart(connection, from, p, out); break;
        case 80: webcamToken(connection, from, out); break;
        case 208: forwardNotice(from, p, {230, 231, 232}, out); break;  // voxclip
        case 251: forwardNotice(from, p, {302, 430, 303, 450}, out); break;  // a message's acknowledgement
        case 198: setStatus(from, p, out); break;
        case 131: addBuddy(connection, from, p, out); break;
        case 214: authorize(from, p, out); break;
        case 132: removeBuddy(connection, from, p, out); break;
        case 231: moveBuddies(connection, from, p, out); break;
        case 137: renameGroup(connection, from, p, out); break;
        case 133: modifyIgnoreList(connection, from, p, out); break;
        case 185:
        case 186: editVisibilityList(connection, from, p, out); break;
        case 197: setVisibility(from, p, out); break;
        default: break;
        }
        return out;
    }

    // The connection went away: its account signs out.
    Outgoings onClosed(int connection) override
    {
        std::lock_guard lock(m_mutex);
        Outgoings out;
        m_greeted.erase(connection);
        if (m_signedIn.count(connection))
            signOut(connection, out);
        return out;
    }

private:
    static constexpr std::uint16_t s_helo = 87;
    static constexpr std::uint16_t s_login2 = 84;
    static constexpr std::uint32_t s_userName = 0;
    static constexpr std::uint32_t s_currentId = 1;
    static constexpr std::uint32_t s_sender = 4;
    static constexpr std::uint32_t s_target = 5;
    static constexpr std::uint32_t s_buddy = 7;
    static constexpr std::uint32_t s_cloud = 241;
    static constexpr std::uint32_t s_token = 251;
    static constexpr std::int32_t s_notify = 1;

    struct Buddy {
        std::string name;
        bool unauth;
    };
    struct Account {
        std::map<std::string, std::vector<Buddy>> groups;
        std::set<std::string> ignored;
        std::vector<std::pair<std::uint32_t, std::string>> status{{10, "0"}};
        std::vector<Packet> kept;  // messages that arrived while signed out
        std::set<std::string> visibleTo, invisibleTo;
        bool invisible = false;
        int connection = -1;
    };

    static std::vector<std::pair<std::uint32_t, std::string>> fieldsOf(Packet const& p, std::set<std::uint32_t> const& keys)
    {
        std::vector<std::pair<std::uint32_t, std::string>> out;
        for (auto const& field : p.fields)
            if (keys.count(field.first))
                out.push_back(field);
        return out;
    }
    static Packet& add(Packet& p, std::vector<std::pair<std::uint32_t, std::string>> const& fields)
    {
        p.fields.insert(p.fields.end(), fields.begin(), fields.end());
        return p;
    }
    static void remove(std::vector<Buddy>& buddies, std::string const& name)
    {
        std::erase_if(buddies, [&](Buddy const& b) { return b.name == name; });
    }

    bool online(std::string const& account) const
    {
        auto const found = m_accounts.find(account);
        return found != m_accounts.end() && found->second.connection >= 0;
    }
    // Whether the account has the buddy, authorized, in any group.
    bool hasBuddy(std::string const& account, std::string const& buddy) const
    {
        auto const found = m_accounts.find(account);
        if (found == m_accounts.end())
            return false;
        for (auto const& [group, buddies] : found->second.groups)
            for (Buddy const& b : buddies)
                if (b.name == buddy && !b.unauth)
                    return true;
        return false;
    }
    // Every online account that has this one as its buddy.
    void toWatchers(std::string const& account, Packet const& p, Outgoings& out) const
    {
        for (auto const& [name, other] : m_accounts)
            if (name != account && other.connection >= 0 && hasBuddy(name, account))
                out.push_back({other.connection, p});
    }
    Packet presenceOf(std::string const& account, std::uint16_t service) const
    {
        Packet p = packet(service, s_notify).field(s_buddy, account);
        add(p, m_accounts.at(account).status);
        return p.field(13, "1").field(s_cloud, "0");
    }

    void signIn(int connection, std::string const& name, Outgoings& out)
    {
        m_signedIn[connection] = name;
        Account& account = m_accounts[name];
        account.connection = connection;
        Packet list = packet(241, 0);
        list.field(302, "318");
        for (auto const& [group, buddies] : account.groups) {
            list.field(300, "318").field(65, group).field(302, "319");
            for (Buddy const& b : buddies)
                list.field(300, "319").field(s_buddy, b.name).field(s_cloud, "0").field(223, b.unauth ? "1" : "0").field(301, "319");
            list.field(303, "319").field(301, "318");
        }
        list.field(303, "318").field(302, "320");
        for (auto const& user : account.ignored)
            list.field(300, "320").field(s_buddy, user).field(s_cloud, "0").field(301, "320");
        list.field(303, "320");
        out.push_back({connection, list});

        Packet presence = packet(240, 0).field(s_userName, name).field(302, "319");
        for (auto const& [group, buddies] : account.groups)
            for (Buddy const& b : buddies)
                if (!b.unauth && online(b.name)) {
                    presence.field(300, "319");
                    add(presence, fieldsOf(presenceOf(b.name, 240), {s_buddy, 10, 19, 47, 13, s_cloud}));
                    presence.field(301, "319");
                }
        out.push_back({connection, presence.field(303, "319")});

        if (!account.kept.empty()) {
            Packet bundle = packet(6, 5);
            for (Packet const& kept : account.kept) {
                bundle.field(31, "6").field(32, "6");
                add(bundle, kept.fields);
            }
            account.kept.clear();
            out.push_back({connection, bundle});
        }
        toWatchers(name, presenceOf(name, 1), out);
    }

    void signOut(int connection, Outgoings& out)
    {
        std::string const name = m_signedIn[connection];
        m_signedIn.erase(connection);
        m_accounts[name].connection = -1;
        leaveConversations(name, out);
        toWatchers(name, packet(2, s_notify).field(s_buddy, name).field(s_cloud, "0"), out);
    }

    // A message to one contact, rewritten as the server's notice: sender from the link, the
    // network field that of the sender, a time added; kept while the contact is away. A contact
    // that is online also gets the sequence and resend fields (429, 450), so that it acknowledges
    // the message and the sender does not send it again.
    void instantMessage(std::string const& from, Packet const& p, Outgoings& out)
    {
        std::string const to = p.value(s_target).value_or("");
        if (to.empty())
            return;
        Packet notice = packet(6, s_notify).field(s_sender, from).field(s_target, to).field(s_cloud, "0");
        add(notice, fieldsOf(p, {14, 63, 64, 91, 97, 48, 206}));
        notice.field(15, std::to_string(++m_clock));
        if (online(to))
            out.push_back({m_accounts[to].connection, add(notice, fieldsOf(p, {429, 450}))});
        else
            m_accounts[to].kept.push_back(notice);
    }

    void forwardNotice(std::string const& from, Packet const& p, std::set<std::uint32_t> const& keys, Outgoings& out)
    {
        std::string const to = p.value(s_target).value_or("");
        if (!online(to))
            return;
        Packet notice = packet(p.service, s_notify).field(s_sender, from).field(s_target, to).field(s_cloud, "0");
        out.push_back({m_accounts[to].connection, add(notice, fieldsOf(p, keys))});
    }

    // A peer link's start goes to the contact with the requester's session id; the requester
    // learns the contact's.
    void peerStart(int connection, std::string const& from, Packet const& p, Outgoings& out)
    {
        std::string const to = p.value(s_target).value_or("");
        if (!online(to))
            return;
        int const contact = m_accounts[to].connection;
        Packet start = packet(79, s_notify).field(s_sender, from).field(s_target, to).field(s_cloud, "0")
                           .field(11, std::to_string(KaloLoopbackServer::sessionOf(connection)));
        out.push_back({contact, add(start, fieldsOf(p, {13, 61, 2, 12, 49}))});
        out.push_back({connection, packet(79, 11).field(s_sender, to).field(s_target, from).field(s_cloud, "0")
                                       .field(11, std::to_string(KaloLoopbackServer::sessionOf(contact)))});
    }

    void setStatus(std::string const& from, Packet const& p, Outgoings& out)
    {
        m_accounts[from].status = fieldsOf(p, {10, 19, 47, 138, 184, 187});
        toWatchers(from, presenceOf(from, 198), out);
    }

    void addBuddy(int connection, std::string const& from, Packet const& p, Outgoings& out)
    {
        std::string const buddy = p.value(s_buddy).value_or("");
        std::string const group = p.value(65).value_or("");
        auto& buddies = m_accounts[from].groups[group];
        remove(buddies, buddy);
        buddies.push_back({buddy, true});
        out.push_back({connection, packet(131, s_notify).field(s_currentId, from).field(s_buddy, buddy).field(s_cloud, "0")
                                       .field(65, group).field(66, "0").field(223, "1")});
        if (online(buddy)) {
            Packet request = packet(214, 3).field(s_sender, from).field(s_target, buddy);
            add(request, fieldsOf(p, {14, 216, 254}));
            out.push_back({m_accounts[buddy].connection, request.field(s_cloud, "0")});
        }
    }

    // The contact answers an add: granted, the adder sees the contact's presence at once.
    void authorize(std::string const& from, Packet const& p, Outgoings& out)
    {
        std::string const adder = p.value(s_target).value_or("");
        std::string const action = p.value(13).value_or("");
        if (!m_accounts.count(adder))
            return;
        for (auto& [group, buddies] : m_accounts[adder].groups)
            for (Buddy& b : buddies)
                if (b.name == from)
                    b.unauth = false;
        if (action == "2")
            for (auto& [group, buddies] : m_accounts[adder].groups)
                remove(buddies, from);
        if (!online(adder))
            return;
        Packet answer = packet(214, s_notify).field(s_sender, from).field(s_target, adder).field(13, action);
        add(answer, fieldsOf(p, {14}));
        out.push_back({m_accounts[adder].connection, answer.field(s_cloud, "0")});
        if (action == "1" && online(from))
            out.push_back({m_accounts[adder].connection, presenceOf(from, 1)});
    }

    void removeBuddy(int connection, std::string const& from, Packet const& p, Outgoings& out)
    {
        std::string const buddy = p.value(s_buddy).value_or("");
        std::string const group = p.value(65).value_or("");
        remove(m_accounts[from].groups[group], buddy);
        out.push_back({connection, packet(132, s_notify).field(s_currentId, from).field(s_buddy, buddy).field(s_cloud, "0")
                                       .field(65, group).field(66, "0")});
    }

    void moveBuddies(int connection, std::string const& from, Packet const& p, Outgoings& out)
    {
        Packet answer = packet(231, s_notify).field(s_currentId, from).field(302, "240");
        std::string buddy, source, target;
        for (auto const& [key, value] : p.fields) {
            if (key == s_buddy)
                buddy = value;
            else if (key == 224)
                source = value;
            else if (key == 264)
                target = value;
            else if (key == 301) {
                auto& groups = m_accounts[from].groups;
                remove(groups[source], buddy);
                groups[target].push_back({buddy, false});
                answer.field(300, "240").field(s_buddy, buddy).field(s_cloud, "0").field(224, source).field(264, target)
                    .field(66, "0").field(301, "240");
            }
        }
        out.push_back({connection, answer.field(303, "240")});
    }

    void renameGroup(int connection, std::string const& from, Packet const& p, Outgoings& out)
    {
        std::string const oldName = p.value(65).value_or("");
        std::string const newName = p.value(67).value_or("");
        auto& groups = m_accounts[from].groups;
        auto node = groups.extract(oldName);
        if (!node.empty()) {
            node.key() = newName;
            groups.insert(std::move(node));
        }
        // The answer names the groups the other way round.
        out.push_back({connection, packet(137, s_notify).field(s_currentId, from).field(67, oldName).field(65, newName)
                                       .field(66, "0")});
    }

    void modifyIgnoreList(int connection, std::string const& from, Packet const& p, Outgoings& out)
    {
        std::string const user = p.value(s_buddy).value_or("");
        std::string const action = p.value(13).value_or("");
        if (action == "1")
            m_accounts[from].ignored.insert(user);
        else if (action == "2")
            m_accounts[from].ignored.erase(user);
        out.push_back({connection, packet(133, s_notify).field(s_currentId, from).field(s_userName, user)
                                       .field(s_cloud, "0").field(13, action).field(66, "0")});
    }

    // Conversations between several accounts: client-hosted conferences (24 to 29), chat rooms
    // (150 to 169), texts to phones (746, 748) and server-side conferences (300 to 306). Each
    // forwarded packet names the sending connection's account as the acting user.
    struct ChatRoom {
        std::vector<std::string> members;  // in order of arrival
    };
    struct ServerConference {
        std::string topic;
        std::vector<std::string> members;
        std::map<std::uint32_t, std::string> attributes;
    };

    static std::vector<std::string> valuesOf(Packet const& p, std::uint32_t key)
    {
        std::vector<std::string> out;
        for (auto const& [k, v] : p.fields)
            if (k == key)
                out.push_back(v);
        return out;
    }
    static std::vector<std::string> splitNames(std::string const& text)
    {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t const comma = std::min(text.find(',', start), text.size());
            if (comma > start)
                out.push_back(text.substr(start, comma - start));
            start = comma + 1;
        }
        return out;
    }
    void sendTo(std::string const& account, Packet const& p, Outgoings& out) const
    {
        if (online(account))
            out.push_back({m_accounts.at(account).connection, p});
    }

    // ---- add-on services: contact sharing and plug-ins ----

    static std::vector<std::pair<std::uint32_t, std::string>> fieldsExcept(Packet const& p,
                                                                           std::set<std::uint32_t> const& keys)
    {
        std::vector<std::pair<std::uint32_t, std::string>> out;
        for (auto const& field : p.fields)
            if (!keys.count(field.first))
                out.push_back(field);
        return out;
    }

    // A share goes to every recipient of its list (or its one field 5); a plug-in step or message
    // to its addressee, an error staying an error; a plug-in announcement to the sender's
    // watchers, and its result back to the sender.
    void addOn(int connection, std::string const& from, Packet const& p, Outgoings& out)
    {
        std::int32_t const status = p.status == 0 ? s_notify : p.status;
        if (p.service == 211) {
            Packet share = packet(211, s_notify).field(s_sender, from);
            add(share, fieldsExcept(p, {s_currentId, s_sender}));
            std::set<std::string> recipients;
            for (auto const& [key, value] : p.fields)
                if (key == s_target && online(value))
                    recipients.insert(value);
            for (std::string const& to : recipients)
                out.push_back({m_accounts[to].connection, share});
        } else if (p.service == 235) {
            Packet presence = packet(235, s_notify).field(s_buddy, from).field(s_cloud, "0");
            toWatchers(from, add(presence, fieldsExcept(p, {s_currentId})), out);
            Packet result = packet(235, 0).field(66, "0");
            out.push_back({connection, add(result, fieldsExcept(p, {s_currentId}))});
        } else {
            std::string const to = p.value(s_target).value_or("");
            if (!online(to))
                return;
            Packet step = packet(p.service, status).field(s_sender, from).field(s_target, to).field(s_cloud, "0");
            out.push_back({m_accounts[to].connection, add(step, fieldsExcept(p, {s_currentId, s_target, s_sender}))});
        }
    }

    // Photo sharing (210, 215 to 219) and file transfer (220 to 222) go to the addressee named as
    // sent by the sending account; a file offered through the relay (221, type 3) gets a relay
    // token of its own in field 251, by which the relay server pairs its upload and download.
    void betweenPeers(std::string const& from, Packet const& p, Outgoings& out)
    {
        std::string const to = p.value(s_target).value_or("");
        if (!online(to))
            return;
        std::int32_t const status = p.status == 0 ? s_notify : p.status;
        Packet step = packet(p.service, status).field(s_sender, from).field(s_target, to).field(s_cloud, "0");
        bool const relayOffer = p.service == 221 && p.status == 0 && p.value(249) == "3";
        if (relayOffer)
            add(step, fieldsExcept(p, {s_currentId, s_target, s_sender, s_cloud, s_token})).field(s_token, m_tokenPrefix + std::to_string(++m_relayTokens));
        else
            add(step, fieldsExcept(p, {s_currentId, s_target, s_sender, s_cloud}));
        out.push_back({m_accounts[to].connection, step});
    }

    bool conversation(int connection, std::string const& from, Packet const& p, Outgoings& out)
    {
        if (p.service >= 24 && p.service <= 29)
            conference(from, p, out);
        else if (p.service >= 150 && p.service <= 169)
            chat(connection, from, p, out);
        else if (p.service == 746 || p.service == 748)
            text(connection, from, p, out);
        else if (p.service >= 300 && p.service <= 306)
            serverConference(connection, from, p, out);
        else if (p.service == 211 || (p.service >= 233 && p.service <= 235))
            addOn(connection, from, p, out);
        else if (p.service == 210 || (p.service >= 215 && p.service <= 222))
            betweenPeers(from, p, out);
        else
            return false;
        return true;
    }

    // The members a conference packet names get it as a notice addressed to each; an invitee who
    // is not online is reported to the sender as not available.
    void conference(std::string const& from, Packet const& p, Outgoings& out)
    {
        std::string const room = p.value(57).value_or("");
        auto const notice = [&](std::uint16_t service, std::int32_t status, std::string const& to) {
            return packet(service, status).field(s_currentId, to).field(57, room);
        };
        switch (p.service) {
        case 24:  // host: each invitee is invited
            for (std::string const& invitee : valuesOf(p, 52)) {
                if (!online(invitee)) {
                    sendTo(from, notice(24, 2, from).field(55, invitee).field(s_cloud, "0"), out);
                    continue;
                }
                Packet invite = notice(24, s_notify, invitee).field(50, from).field(s_cloud, "0");
                sendTo(invitee, add(invite, fieldsOf(p, {52, 58, 97, 13})), out);
            }
            break;
        case 25:  // join
        case 26:  // decline
        case 27:  // leave
            for (std::string const& member : valuesOf(p, 3)) {
                std::uint32_t const actor = p.service == 25 ? 53 : p.service == 26 ? 54 : 56;
                Packet told = notice(p.service, s_notify, member).field(actor, from).field(s_cloud, "0");
                sendTo(member, add(told, fieldsOf(p, {14})), out);
            }
            break;
        case 28: {  // invite more users: the new ones are invited, the members told
            std::vector<std::string> const added = splitNames(p.value(51).value_or(""));
            for (std::string const& invitee : added) {
                Packet invite = notice(28, s_notify, invitee).field(50, from).field(s_cloud, "0");
                sendTo(invitee, add(invite, fieldsOf(p, {53, 52, 58, 97, 13, 233})), out);
            }
            std::vector<std::string> members = valuesOf(p, 53);
            for (std::string const& invited : valuesOf(p, 52))
                members.push_back(invited);
            for (std::string const& member : members) {
                Packet told = notice(28, 11, member).field(50, from).field(s_cloud, "0");
                for (std::string const& invitee : added)
                    told.field(52, invitee);
                sendTo(member, told, out);
            }
            break;
        }
        case 29:  // a line, to every member named
            for (std::string const& member : valuesOf(p, 53)) {
                Packet line = notice(29, s_notify, member).field(3, from).field(s_cloud, "0");
                sendTo(member, add(line, fieldsOf(p, {14, 97})), out);
            }
            break;
        default:
            break;
        }
    }

    Packet chatJoined(std::string const& name, ChatRoom const& room, bool first, std::string const& joiner) const
    {
        Packet p = packet(152, s_notify).field(104, name).field(13, first ? "1" : "0")
                       .field(108, std::to_string(room.members.size()));
        for (std::string const& member : room.members)
            if (first || member == joiner)
                p.field(109, member).field(113, "0");
        return p;
    }
    void joinChat(int connection, std::string const& from, std::string const& name, Outgoings& out)
    {
        ChatRoom& room = m_chatRooms[name];
        if (std::find(room.members.begin(), room.members.end(), from) != room.members.end()) {
            out.push_back({connection, packet(152, -1).field(114, "5")});
            return;
        }
        room.members.push_back(from);
        out.push_back({connection, chatJoined(name, room, true, from)});
        for (std::string const& member : room.members)
            if (member != from)
                sendTo(member, chatJoined(name, room, false, from), out);
    }
    void partChat(std::string const& from, std::string const& name, Outgoings& out)
    {
        auto const found = m_chatRooms.find(name);
        if (found == m_chatRooms.end())
            return;
        auto& members = found->second.members;
        if (std::find(members.begin(), members.end(), from) == members.end())
            return;
        for (std::string const& member : members)
            sendTo(member, packet(155, s_notify).field(104, name).field(109, from), out);
        std::erase(members, from);
        if (members.empty())
            m_chatRooms.erase(found);
    }

    void chat(int connection, std::string const& from, Packet const& p, Outgoings& out)
    {
        std::string const name = p.value(104).value_or("");
        switch (p.service) {
        case 150:  // chat login
            out.push_back({connection, packet(150, s_notify).field(s_currentId, from)});
            break;
        case 160:  // chat logoff: out of every room
            leaveChatRooms(from, out);
            out.push_back({connection, packet(160, s_notify).field(s_currentId, from)});
            break;
        case 152:
        case 169:  // join, or create and join
            if (p.service == 169 && m_chatRooms.count(name))
                out.push_back({connection, packet(169, -1).field(114, "6")});
            else
                joinChat(connection, from, name, out);
            break;
        case 155:
            partChat(from, name, out);
            break;
        case 151: {  // goto: into the room the user is in
            std::string const target = p.value(109).value_or("");
            for (auto const& [roomName, room] : m_chatRooms)
                if (std::find(room.members.begin(), room.members.end(), target) != room.members.end()) {
                    joinChat(connection, from, roomName, out);
                    return;
                }
            out.push_back({connection, packet(151, -1).field(114, "3")});
            break;
        }
        case 168: {  // a line, to the other members
            auto const found = m_chatRooms.find(name);
            if (found == m_chatRooms.end())
                return;
            for (std::string const& member : found->second.members)
                if (member != from) {
                    Packet line = packet(168, s_notify).field(109, from).field(104, name);
                    sendTo(member, add(line, fieldsOf(p, {117, 124})), out);
                }
            break;
        }
        case 157: {  // invite: the invitee is asked, the inviter told it went
            std::string const invitee = p.value(118).value_or("");
            Packet invite = packet(157, s_notify).field(104, name).field(118, invitee).field(119, from).field(126, "1");
            sendTo(invitee, add(invite, fieldsOf(p, {117, 129})), out);
            Packet sent = packet(157, s_notify).field(104, name).field(126, "0");
            out.push_back({connection, add(sent, fieldsOf(p, {129}))});
            break;
        }
        default:
            break;
        }
    }
    void leaveChatRooms(std::string const& account, Outgoings& out)
    {
        std::vector<std::string> names;
        for (auto const& [name, room] : m_chatRooms)
            names.push_back(name);
        for (std::string const& name : names)
            partChat(account, name, out);
    }

    // Texts: a number becomes an account's by its mobile login; a text to it reaches that
    // account as from the sender's number (or name), a text to any other number is refused.
    void text(int connection, std::string const& from, Packet const& p, Outgoings& out)
    {
        if (p.service == 748) {
            std::string const number = p.value(70).value_or("");
            m_phones[number] = from;
            out.push_back({connection, packet(749, s_notify).field(70, number)});
            return;
        }
        std::string const phone = p.value(s_target).value_or("");
        auto const owner = m_phones.find(phone);
        if (owner == m_phones.end() || !online(owner->second)) {
            out.push_back({connection, packet(746, -1).field(s_sender, phone).field(s_target, from).field(66, "1")
                                           .field(16, "unknown number").field(68, p.value(68).value_or(""))});
            return;
        }
        std::string sender = from;
        for (auto const& [number, account] : m_phones)
            if (account == from)
                sender = number;
        Packet received = packet(746, s_notify).field(s_sender, sender).field(s_target, owner->second)
                              .field(68, p.value(68).value_or("0"));
        sendTo(owner->second, add(received, fieldsOf(p, {14, 69})), out);
    }

    Packet memberList(ServerConference const& conference) const
    {
        Packet p;
        p.field(302, "368");
        for (std::string const& member : conference.members)
            p.field(300, "368").field(360, member).field(361, "1").field(301, "368");
        return p.field(303, "368");
    }
    void serverConference(int connection, std::string const& from, Packet const& p, Outgoings& out)
    {
        std::string const id = p.value(p.service == 300 ? 350 : 354).value_or("");
        auto const answer = [&](Packet const& a) { out.push_back({connection, a}); };
        auto const others = [&](ServerConference const& conference, Packet const& told) {
            for (std::string const& member : conference.members)
                if (member != from)
                    sendTo(member, told, out);
        };
        if (p.service == 300) {
            m_serverConferences[id].topic = p.value(58).value_or("");
            answer(packet(300, 0).field(354, id).field(66, "0"));
            return;
        }
        auto const found = m_serverConferences.find(id);
        if (found == m_serverConferences.end()) {
            answer(packet(p.service, 0).field(354, id).field(66, "2"));
            return;
        }
        ServerConference& conference = found->second;
        switch (p.service) {
        case 301: {
            std::erase(conference.members, from);
            conference.members.push_back(from);
            Packet joined = packet(301, 0).field(354, id).field(58, conference.topic);
            answer(add(joined, memberList(conference).fields).field(66, "0"));
            others(conference, packet(301, s_notify).field(354, id).field(360, from).field(361, "1"));
            break;
        }
        case 302:
            std::erase(conference.members, from);
            answer(packet(302, 0).field(354, id).field(66, "0"));
            others(conference, packet(302, s_notify).field(354, id).field(360, from));
            break;
        case 303:
            m_serverConferences.erase(found);
            answer(packet(303, 0).field(66, "0"));
            break;
        case 304: {
            Packet read = packet(304, 0).field(370, std::to_string(conference.attributes.size())).field(302, "372");
            for (auto const& [key, value] : conference.attributes)
                read.field(key, value);
            answer(read.field(303, "372"));
            break;
        }
        case 305: {
            bool inList = false;
            for (auto const& [key, value] : p.fields) {
                if (key == 302 || key == 303)
                    inList = key == 302 && value == "372";
                else if (inList && key >= 1 && key <= 7)
                    conference.attributes[key] = value;
            }
            answer(packet(305, 0).field(66, "0"));
            break;
        }
        case 306: {
            Packet line = packet(306, 0).field(354, id).field(360, from);
            others(conference, add(line, fieldsOf(p, {369, 48})));
            break;
        }
        default:
            break;
        }
    }

    // A signed-out account leaves its chat rooms and server-side conferences.
    void leaveConversations(std::string const& account, Outgoings& out)
    {
        leaveChatRooms(account, out);
        for (auto& [id, conference] : m_serverConferences)
            std::erase(conference.members, account);
    }

    std::map<std::string, ChatRoom> m_chatRooms;
    std::map<std::string, std::string> m_phones;  // mobile number to account
    std::map<std::string, ServerConference> m_serverConferences;


    // ---- visibility: the account invisible to all but its visible-to list ----

    void editVisibilityList(int connection, std::string const& from, Packet const& p, Outgoings& out)
    {
        Account& account = m_accounts[from];
        std::set<std::string>& list = p.service == 186 ? account.visibleTo : account.invisibleTo;
        std::string const command = p.value(31).value_or("");
        Packet answer = packet(p.service, s_notify).field(s_currentId, from).field(31, command).field(13, "1");
        if (command == "3")
            list.clear();
        else
            answer.field(302, "319");
        for (auto const& [key, value] : p.fields) {
            if (key != s_buddy)
                continue;
            if (command == "1")
                list.insert(value);
            else if (command == "2")
                list.erase(value);
            answer.field(300, "319").field(s_buddy, value).field(s_cloud, "0").field(301, "319");
        }
        if (command != "3")
            answer.field(303, "319");
        out.push_back({connection, answer.field(66, "0")});
    }

    // Watchers see an account that goes invisible sign out, unless they are on its visible-to
    // list, and sign in again when it comes back.
    void setVisibility(std::string const& from, Packet const& p, Outgoings& out)
    {
        Account& account = m_accounts[from];
        bool const invisible = p.value(13).value_or("1") == "2";
        if (invisible == account.invisible)
            return;
        account.invisible = invisible;
        Outgoings notices;
        toWatchers(from, invisible ? packet(2, s_notify).field(s_buddy, from).field(s_cloud, "0") : presenceOf(from, 1), notices);
        for (auto& notice : notices)
            if (!account.visibleTo.count(m_signedIn[notice.connection]))
                out.push_back(std::move(notice));
    }

    // A webcam token request is answered at once, so answers come in the order of the requests;
    // each token is new and names its account.
    void webcamToken(int connection, std::string const& from, Outgoings& out)
    {
        Packet answer = packet(80, s_notify).field(s_target, from).field(61, "wt" + std::to_string(++m_webcamTokens) + "-" + from);
        if (!m_webcamFarm.empty())
            answer.field(102, m_webcamFarm);
        out.push_back({connection, answer});
    }

    std::mutex m_mutex;
    std::map<std::string, Account> m_accounts;
    std::map<int, std::string> m_greeted;
    std::map<int, std::string> m_signedIn;
    unsigned long m_clock = 1700000000;
    unsigned long m_relayTokens = 0;
    // Tokens of one service differ from another's, as a relay server may outlive a service.
    std::string const m_tokenPrefix = "t" + std::to_string(std::random_device{}()) + "-";
    std::string m_webcamFarm;
    unsigned m_webcamTokens = 0;
};

}  // namespace kalo_test
