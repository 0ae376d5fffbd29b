// Reading a SIP head and an SDP body at their 64 KiB bounds, their parameters and formats packed
// into lists as long as they are read with, beside the same number spread over short lists: oSIP
// appends each item with a walk to its list's end, and the reader must take about as long either
// way.
#include "platform/resip/SdpContents.h"
#include "platform/resip/SipMessage.h"

#include <benchmark/benchmark.h>

#include <string>

#include "testing/BenchPairs.h"

namespace {

std::string times(const std::string& item, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += item;
    }
    return out;
}

// A request whose head, within its 64 KiB, is filled with Contact fields of `parameters` each.
std::string headOfContacts(size_t parameters)
{
    std::string head = "OPTIONS sip:b@h SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bKx\r\nFrom: <sip:a@h>;tag=1\r\n"
                       "To: <sip:b@h>\r\nCall-ID: c\r\nCSeq: 1 OPTIONS\r\n";
    const std::string contact = "Contact: <sip:a@h>" + times(";p", parameters) + "\r\n";
    while (head.size() + contact.size() + 2 <= resip::MaxHeaderBytes) {
        head += contact;
    }
    return head + "\r\n";
}

// An SDP body of `media` media, each of `formats` formats and `lines` "a=" lines.
std::string bodyOf(size_t media, size_t formats, size_t lines)
{
    return "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
        + times("m=audio 1 RTP/AVP" + times(" 0", formats) + "\r\n" + times("a=x\r\n", lines), media);
}

constexpr int perTurn = 4;

void readHead(benchmark::State& state, const std::string& head)
{
    for (int i = 0; i < perTurn; ++i) {
        auto message = resip::SipMessage::parse(head);
        if (message->contacts().empty()) {
            state.SkipWithError("no Contact read");
        }
    }
}

void readBody(benchmark::State& state, const std::string& body)
{
    for (int i = 0; i < perTurn; ++i) {
        size_t codecs = 0;
        auto sdp = resip::SdpContents::parse(body);
        for (const auto& medium : sdp->session().media()) {
            codecs += medium.codecs().size();
        }
        if (codecs == 0) {
            state.SkipWithError("no codec read");
        }
    }
}

// Ours: Contacts of the most parameters a name-address is read with; the peer: Contacts of four.
void BM_SipContactsOfTheMostParametersBesideContactsOfFour(benchmark::State& state)
{
    const std::string packed = headOfContacts(resip::MaxParameters);
    const std::string spread = headOfContacts(4);
    benchpairs::takeTurns(state, "64 KiB SIP head of Contacts at the most parameters vs of four", "heads/s",
        perTurn, [&] { readHead(state, packed); }, [&] { readHead(state, spread); });
}
BENCHMARK(BM_SipContactsOfTheMostParametersBesideContactsOfFour)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The SDP pairs: ours, media of as many formats or "a=" lines as a medium is read with; the peer,
// the same formats or lines over as many media as a body is read with. Each body keeps within
// the 64 KiB of a message's body.
constexpr size_t bound = resip::MaxSdpListItems;

void BM_SdpMediaOfTheMostFormatsBesideTheMostMedia(benchmark::State& state)
{
    constexpr size_t formats = (resip::MaxBodyBytes - bound * 24) / 2;
    const std::string packed = bodyOf(formats / bound, bound, 0);
    const std::string spread = bodyOf(bound, formats / bound, 0);
    benchpairs::takeTurns(state, "64 KiB SDP body of media at the most formats vs the most media", "bodies/s",
        perTurn, [&] { readBody(state, packed); }, [&] { readBody(state, spread); });
}
BENCHMARK(BM_SdpMediaOfTheMostFormatsBesideTheMostMedia)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_SdpMediaOfTheMostLinesBesideTheMostMedia(benchmark::State& state)
{
    constexpr size_t lines = (resip::MaxBodyBytes - bound * 24) / 5;
    const std::string packed = bodyOf(lines / bound, 1, bound);
    const std::string spread = bodyOf(bound, 1, lines / bound);
    benchpairs::takeTurns(state, "64 KiB SDP body of media at the most \"a=\" lines vs the most media", "bodies/s",
        perTurn, [&] { readBody(state, packed); }, [&] { readBody(state, spread); });
}
BENCHMARK(BM_SdpMediaOfTheMostLinesBesideTheMostMedia)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace
