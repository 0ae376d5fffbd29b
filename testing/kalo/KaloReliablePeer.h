#pragma once
// The other end of reliable messaging, played through a KaloLoopbackServer connection: it reads
// what the client sent, acknowledges sequenced instant messages (or, when told, drops, holds or
// acknowledges them twice), and sends sequenced instant messages of its own, which it can drop,
// duplicate or hold back to reorder, and resends until the client acknowledges them. It keeps
// its own small codec's view of the packets and knows nothing of the library.

#include "testing/kalo/KaloLoopbackServer.h"

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kalo_test {

class KaloReliablePeer {
public:
    enum class Fate { Deliver, Drop, Duplicate, Hold };

    // The peer speaks as `self` to the client's account `client` over the server's connection.
    KaloReliablePeer(KaloLoopbackServer& server, int connection, std::string self, std::string client,
                     std::uint32_t session = 0x00C0FFEE)
        : m_server(server), m_connection(connection), m_self(std::move(self)), m_client(std::move(client)), m_session(session)
    {
    }

    // What happens to each sequenced message the client sends (default: deliver and acknowledge).
    std::function<Fate(Packet const&)> inbound = [](Packet const&) { return Fate::Deliver; };
    // What happens to each copy of the peer's own messages as it goes out (default: deliver).
    std::function<Fate(std::uint32_t seqID)> outbound = [](std::uint32_t) { return Fate::Deliver; };
    bool acknowledge = true;

    static std::string msgSeq(std::uint32_t id, std::uint32_t session)
    {
        char text[17];
        std::snprintf(text, sizeof text, "%08X%08X", id, session);
        return text;
    }
    static Packet ackFor(std::string const& from, std::string const& to, std::string const& seq,
                         std::optional<std::string> resend = {})
    {
        Packet ack = packet(251, 0).field(1, from).field(5, to).field(302, "430").field(430, seq).field(303, "430");
        if (resend)
            ack.field(450, *resend);
        return ack;
    }

    // Reads what the client sent since the last call: sequenced instant messages are delivered
    // (once per msgSeq, in arrival order) and acknowledged by their fate; acknowledgements of the
    // peer's own messages are noted. Returns how many packets were new.
    std::size_t poll()
    {
        std::vector<Packet> const all = m_server.received(m_connection);
        std::size_t const fresh = all.size() - m_seen;
        for (; m_seen < all.size(); ++m_seen) {
            Packet const& p = all[m_seen];
            if (p.service == 251) {
                if (auto seq = p.value(430))
                    m_acknowledged.insert(*seq);
                ++m_acksReceived;
            } else if (p.service == 6 && p.value(429)) {
                onInstantMessage(p);
            } else if (p.service == 6) {
                m_plain.push_back(p.value(14).value_or(""));
            }
        }
        return fresh;
    }
    // Acknowledges what was held.
    void releaseHeld()
    {
        for (auto const& p : std::exchange(m_held, {}))
            deliver(p);
    }

    // Sends one sequenced instant message of the peer's own; its fate decides whether this copy
    // reaches the client now, twice, later (after the next one) or not at all.
    std::uint32_t send(std::string const& text)
    {
        std::uint32_t const id = m_nextID++;
        m_outgoing[id] = Outgoing{text, 0};
        transmit(id);
        return id;
    }
    // Sends again every message the client has not acknowledged, with a higher resend count.
    std::size_t resendUnacknowledged()
    {
        std::size_t count = 0;
        for (auto& [id, out] : m_outgoing)
            if (!m_acknowledged.count(msgSeq(id, m_session))) {
                ++out.resends;
                transmit(id);
                ++count;
            }
        return count;
    }
    // Sends what was held back for reordering.
    void flushHeld()
    {
        for (auto const& p : std::exchange(m_reorder, {}))
            m_server.sendPacket(m_connection, p);
    }
    bool allAcknowledged() const
    {
        for (auto const& [id, out] : m_outgoing)
            if (!m_acknowledged.count(msgSeq(id, m_session)))
                return false;
        return true;
    }

    // The texts delivered to the peer, once per msgSeq, and every copy that arrived.
    std::vector<std::string> const& delivered() const { return m_delivered; }
    std::size_t copiesReceived() const { return m_copies; }
    std::vector<std::string> const& plain() const { return m_plain; }
    std::size_t acksReceived() const { return m_acksReceived; }
    std::uint32_t session() const { return m_session; }
    std::vector<Packet> const& sequenced() const { return m_sequenced; }

private:
    struct Outgoing {
        std::string text;
        unsigned int resends;
    };

    void onInstantMessage(Packet const& p)
    {
        ++m_copies;
        m_sequenced.push_back(p);
        switch (inbound(p)) {
        case Fate::Drop:
            return;
        case Fate::Hold:
            m_held.push_back(p);
            return;
        case Fate::Duplicate:
            deliver(p);
            [[fallthrough]];
        case Fate::Deliver:
            deliver(p);
        }
    }
    void deliver(Packet const& p)
    {
        std::string const seq = *p.value(429);
        if (m_deliveredSeqs.insert(seq).second)
            m_delivered.push_back(p.value(14).value_or(""));
        if (acknowledge)
            m_server.sendPacket(m_connection, ackFor(m_self, m_client, seq, p.value(450)));
    }
    void transmit(std::uint32_t id)
    {
        Outgoing const& out = m_outgoing[id];
        Packet p = packet(6, 1)
                       .field(4, m_self)
                       .field(5, m_client)
                       .field(14, out.text)
                       .field(429, msgSeq(id, m_session))
                       .field(450, std::to_string(out.resends));
        switch (outbound(id)) {
        case Fate::Drop:
            return;
        case Fate::Hold:
            m_reorder.push_back(p);
            return;
        case Fate::Duplicate:
            m_server.sendPacket(m_connection, p);
            [[fallthrough]];
        case Fate::Deliver:
            m_server.sendPacket(m_connection, p);
            flushHeld();
        }
    }

    KaloLoopbackServer& m_server;
    int m_connection;
    std::string m_self;
    std::string m_client;
    std::uint32_t m_session;
    std::size_t m_seen = 0;
    std::uint32_t m_nextID = 0;
    std::map<std::uint32_t, Outgoing> m_outgoing;
    std::set<std::string> m_acknowledged;
    std::vector<Packet> m_held;
    std::vector<Packet> m_reorder;
    std::vector<Packet> m_sequenced;
    std::set<std::string> m_deliveredSeqs;
    std::vector<std::string> m_delivered;
    std::vector<std::string> m_plain;
    std::size_t m_copies = 0;
    std::size_t m_acksReceived = 0;
};

}  // namespace kalo_test
