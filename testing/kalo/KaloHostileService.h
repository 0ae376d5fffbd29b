#pragma once
// What a hostile or broken service sends, as bytes for the loopback service to write: headers cut
// short, lengths that claim more than follows, fields of the wrong form, services no client knows,
// records that open and never close or repeat to the length's limit, floods of packets, and valid
// packets in an order the protocol never uses. Built with the loopback service's own codec, so
// that nothing here leans on the library's.

#include "testing/kalo/KaloLoopbackServer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kalo_test::hostile {

inline constexpr std::uint32_t s_session = KaloLoopbackServer::s_firstSession;
inline constexpr std::size_t s_maxPayload = 11000;  // the most one packet may carry

inline Packet withSession(Packet p)
{
    p.session = s_session;
    return p;
}

// An instant message from a contact, as the service delivers it.
inline Packet instantMessage(std::string const& from, std::string const& text)
{
    return withSession(packet(6, 1).field(4, from).field(5, "alice").field(14, text).field(241, "0"));
}

// A header whose payload length claims `claimed` bytes while `sent` follow.
inline std::string overlong(std::uint16_t claimed, std::size_t sent)
{
    return encodeWith(withSession(packet(6, 1)), std::string(sent, 'x'), claimed);
}

// The first `bytes` of a header, and nothing after.
inline std::string truncatedHeader(std::size_t bytes) { return encode(withSession(packet(6, 1))).substr(0, bytes); }

// Fields that break the field form: a key that is no number, a key without a value, separators
// with nothing between them.
inline std::vector<std::string> malformedFields()
{
    Packet const im = instantMessage("mallory", "");
    return {encodeWith(im, std::string("abc\xC0\x80" "text\xC0\x80", 10)), encodeWith(im, std::string("4\xC0\x80", 3)),
            encodeWith(im, std::string("\xC0\x80\xC0\x80\xC0\x80", 6))};
}

// Well-formed fields of the wrong type: a key that overflows, list markers that are no number,
// numbers beyond any range, an empty name, text that is no UTF-8.
inline std::vector<std::string> wrongValues()
{
    return {
        encodeWith(instantMessage("mallory", ""), std::string("99999999999999999999\xC0\x80" "text\xC0\x80", 28)),
        encode(withSession(packet(241, 0).field(302, "not a number").field(300, "-1").field(65, "G").field(301, "")
                                         .field(303, "\xFF\xFE"))),
        encode(withSession(packet(240, 0).field(302, "319").field(300, "319").field(7, "").field(10, "away")
                                         .field(13, "99999999999999999999").field(301, "319").field(303, "319"))),
        encode(withSession(packet(198, 1).field(7, "mallory").field(10, "-2147483649").field(19, std::string(4000, '\xFF')))),
    };
}

// Services no client knows, with every header field at its extreme.
inline std::vector<std::string> unknownServices()
{
    std::vector<std::string> out;
    for (std::uint16_t service : {std::uint16_t(0), std::uint16_t(999), std::uint16_t(0x7FFF), std::uint16_t(0xFFFF)}) {
        Packet p = withSession(packet(service, -1).field(1, "alice").field(14, "?"));
        p.version = 0xFFFF;
        p.vendor = 0xFFFF;
        out.push_back(encode(p));
    }
    return out;
}

// Fills a packet of the service to the payload's limit with the unit repeated.
inline std::string filled(std::uint16_t service, std::string const& unit, std::string const& close = {})
{
    std::string payload;
    while (payload.size() + unit.size() + close.size() <= s_maxPayload)
        payload += unit;
    return encodeWith(withSession(packet(service, 0)), payload + close);
}

inline std::string field(std::uint32_t key, std::string const& value) { return std::to_string(key) + "\xC0\x80" + value + "\xC0\x80"; }

// Lists and records that open inside each other and never close, and ones that repeat without
// end, each to the payload's limit, in the buddy list, the presence list and a message.
inline std::vector<std::string> endlessRecords()
{
    std::string const open = field(302, "318") + field(300, "318");
    std::string const entry = field(300, "319") + field(7, "eve") + field(241, "0") + field(301, "319");
    return {filled(241, open), filled(240, open), filled(6, field(302, "430") + field(300, "430")),
            filled(241, entry, field(303, "319")), filled(240, field(302, "319") + entry),
            filled(198, field(7, "eve") + field(10, "1"))};
}

// Packets the protocol knows, in an order it never uses once signed in: a second greeting
// answer, a second login confirmation, a login refusal, chunks whose last never comes, and a service
// logoff notice without its code.
inline std::vector<std::string> unusedOrders()
{
    std::string chunks;
    for (int i = 0; i < 200; ++i)
        chunks += encode(withSession(packet(6, 9).field(14, std::string(300, 'c'))));
    return {encode(withSession(packet(87, 1).field(1, "alice").field(94, "again").field(13, "1"))),
            encode(withSession(packet(240, 0).field(0, "mallory").field(1, "mallory"))),
            encode(withSession(packet(84, -1).field(66, "3"))),
            chunks,
            encode(withSession(packet(2, -1)))};
}

// `count` instant messages from one contact, numbered from 0, in one write.
inline std::string burst(int count, std::string const& from = "flood")
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += encode(instantMessage(from, std::to_string(i)));
    return out;
}

}  // namespace kalo_test::hostile
