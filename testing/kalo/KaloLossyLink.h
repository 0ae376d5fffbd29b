#pragma once
// A poor network in front of a packet service (the relay, as a rule): instant messages and their
// acknowledgements that reach the server are lost or taken in twice at the given rates; all other
// traffic passes. The fate of a copy follows from its sequence number and resend count alone, so a
// run loses and repeats the same copies however the machine schedules it.

#include "testing/kalo/KaloLoopbackServer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kalo_test {

class KaloLossyLink : public PacketService {
public:
    KaloLossyLink(std::shared_ptr<PacketService> inner, unsigned lossPercent, unsigned duplicatePercent)
        : m_inner(std::move(inner)), m_loss(lossPercent), m_duplicate(duplicatePercent)
    {
    }

    Outgoings onPacket(int connection, Packet const& p) override
    {
        bool const message = p.service == s_message && p.value(s_msgSeq);
        bool const ack = p.service == s_ack;
        if (!message && !ack)
            return m_inner->onPacket(connection, p);
        unsigned const roll = rollFor(p);
        {
            std::lock_guard lock(m_mutex);
            m_acksSeen += ack;
            if (roll < m_loss) {
                ++m_dropped;
                return {};
            }
            m_messagesPassed += message ? 1 + (roll < m_loss + m_duplicate) : 0;
            m_duplicated += roll < m_loss + m_duplicate;
        }
        Outgoings out = m_inner->onPacket(connection, p);
        if (roll < m_loss + m_duplicate) {
            Outgoings again = m_inner->onPacket(connection, p);
            out.insert(out.end(), again.begin(), again.end());
        }
        return out;
    }
    Outgoings onClosed(int connection) override { return m_inner->onClosed(connection); }

    std::size_t dropped() const { return counted(m_dropped); }
    std::size_t duplicated() const { return counted(m_duplicated); }
    // Copies of sequenced messages handed on, and acknowledgements that reached the link.
    std::size_t messagesPassed() const { return counted(m_messagesPassed); }
    std::size_t acksSeen() const { return counted(m_acksSeen); }

private:
    static constexpr std::uint16_t s_message = 6;
    static constexpr std::uint16_t s_ack = 251;
    static constexpr std::uint32_t s_msgSeq = 429;
    static constexpr std::uint32_t s_msgAck = 430;
    static constexpr std::uint32_t s_resend = 450;

    // 0 to 99 from the service, the sequence ID (the first eight digits of the sequence text; the
    // session after them is random) and the resend count.
    static unsigned rollFor(Packet const& p)
    {
        std::string const seq = p.value(p.service == s_ack ? s_msgAck : s_msgSeq).value_or("").substr(0, 8);
        std::string const key = std::to_string(p.service) + "/" + seq + "/" + p.value(s_resend).value_or("0");
        std::uint32_t hash = 2166136261u;  // FNV-1a
        for (unsigned char c : key)
            hash = (hash ^ c) * 16777619u;
        return hash % 100;
    }
    std::size_t counted(std::size_t const& value) const
    {
        std::lock_guard lock(m_mutex);
        return value;
    }

    std::shared_ptr<PacketService> m_inner;
    unsigned const m_loss;
    unsigned const m_duplicate;
    mutable std::mutex m_mutex;
    std::size_t m_dropped = 0, m_duplicated = 0, m_messagesPassed = 0, m_acksSeen = 0;
};

}  // namespace kalo_test
