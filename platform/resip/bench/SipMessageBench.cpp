// Parsing and printing a typical INVITE with SDP through this layer, beside bare oSIP on the
// same bytes; both sides take turns.
#include "platform/resip/SipMessage.h"

#include <benchmark/benchmark.h>
#include <osipparser2/osip_parser.h>

#include <cstring>

#include "testing/BenchPairs.h"

namespace {

// The three formats share one medium, each with its rtpmap line below. Attributes after the "m="
// line belong to that medium, so one moved above it would become the session's.
const std::string sdp = "v=0\r\n"
                        "o=- 3724394400 3724394400 IN IP4 192.0.2.10\r\n"
                        "s=Orvane Voice,2.0\r\n"
                        "c=IN IP4 192.0.2.10\r\n"
                        "b=AS:64\r\n"
                        "t=0 0\r\n"
                        "m=audio 5004 RTP/AVP 0 8 101\r\n"
                        "a=rtpmap:0 PCMU/8000\r\n"
                        "a=rtpmap:8 PCMA/8000\r\n"
                        "a=rtpmap:101 telephone-event/8000\r\n"
                        "a=fmtp:101 0-15\r\n"
                        "a=sendrecv\r\n"
                        "a=candidate:1 1 UDP 2130706431 192.0.2.10 5004 typ host\r\n"
                        "a=ptime:20\r\n";

// Content-Length is taken from sdp.size() while this string is built, so the body can be edited
// without touching the header. That needs sdp defined above: strings in one file are constructed
// in order of definition, and this one would otherwise read an unconstructed string.
const std::string invite = "INVITE sip:bob%20smith@192.0.2.4:443;transport=tcp SIP/2.0\r\n"
                           "Via: SIP/2.0/TCP 127.0.0.1:443;branch=z9hG4bK-2f1d4c1e-8a3b-4c5d-9e6f-0a1b2c3d4e5f\r\n"
                           "Max-Forwards: 70\r\n"
                           "To: \"Bob%20Smith\" <sip:bob%20smith@192.0.2.4:443;transport=tcp>\r\n"
                           "From: \"Alice\" <sip:alice@192.0.2.4:443;transport=tcp>;tag=5f3a9c21\r\n"
                           "Call-ID: 0b6f6a2e-3c1d-4f5e-8a9b-7c6d5e4f3a2b\r\n"
                           "CSeq: 1 INVITE\r\n"
                           "Contact: <sip:alice@127.0.0.1:443;transport=tcp>\r\n"
                           "Allow: INVITE, ACK, CANCEL, INFO, UPDATE, BYE\r\n"
                           "Supported: timer\r\n"
                           "Session-Expires: 1800;refresher=uac\r\n"
                           "Min-SE: 90\r\n"
                           "User-Agent: Orvane Voice,2.0\r\n"
                           "Orv-PSTN-Info: pstn=no\r\n"
                           "Content-Type: application/sdp\r\n"
                           "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;

// Both loops and the count given to takeTurns use this one number; a loop over another number of
// messages would make its rate wrong.
constexpr int messagesPerTurn = 20;

// The layer and bare oSIP take turns on the same bytes, a few messages each.
void LayerBesideBareOsip(benchmark::State& state)
{
    // oSIP's parser needs its tables set up before the first osip_message_parse, and the bare side
    // below calls nothing else that does it.
    parser_init();
    benchpairs::takeTurns(state, "SIP message parse+print vs bare oSIP", "messages/s", messagesPerTurn,
        [] {
            for (int i = 0; i < messagesPerTurn; ++i) {
                auto message = resip::SipMessage::parse(invite);
                std::string out = message->encode();
                benchmark::DoNotOptimize(out.data());
            }
        },
        [] {
            for (int i = 0; i < messagesPerTurn; ++i) {
                osip_message_t* message = nullptr;
                osip_message_init(&message);
                osip_message_parse(message, invite.data(), invite.size());
                char* out = nullptr;
                size_t length = 0;
                // oSIP allocates the text it hands back through out, so each round frees both the
                // text and the message. That cost belongs to this side's time, as the destructors
                // of message and out belong to the layer's.
                osip_message_to_str(message, &out, &length);
                benchmark::DoNotOptimize(out);
                osip_free(out);
                osip_message_free(message);
            }
        });
}
BENCHMARK(LayerBesideBareOsip)->Repetitions(5);

} // namespace
