// Relay answers read one after another from a stream buffer, as a relay channel takes them:
// every call consumes a whole message or nothing, never reads past the bytes, and the loop ends;
// each answer is described for the log and matched, as the channel matches it, against the heads
// of the client's own requests (allocate, open, associate, send, close, echo) made with the
// answer's request number: an answer matches only a request of its transaction.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "prlsdk/p2p/OrvTurnRelyClt.h"

namespace {

// The client's requests with that request number, as it writes them and reads them back.
std::vector<OrvTurnMessage> requests(int number)
{
    const OrvTurnRelyClt& client = OrvTurnRelyClt::Instance();
    unsigned parity = 0, count = 2, protocol = 17, none = 0, content = 3;
    AttrAddress4 destination{0, 1, 7000, 0x0a000001};
    const char data[] = "echo";
    const std::uint16_t echoed = sizeof data;
    const std::function<int(char*, unsigned&)> builders[] = {
        [&](char* o, unsigned& l) { return client.Allocate(o, l, "token", parity, count, protocol, number); },
        [&](char* o, unsigned& l) { return client.OpenSession(o, l, "token", none, number, 7000); },
        [&](char* o, unsigned& l) { return client.Associate(o, l, "token", "session", content, number, 7000); },
        [&](char* o, unsigned& l) { return client.SendRequest(o, l, "token", 7000, destination, "session", number, false); },
        [&](char* o, unsigned& l) { return client.SendRequest(o, l, "token", 7000, destination, "session", number, true); },
        [&](char* o, unsigned& l) { return client.CloseSession(o, l, "token", "session", number, 7000); },
        [&](char* o, unsigned& l) { return client.Echo(number, o, l, data, echoed); },
    };
    std::vector<OrvTurnMessage> built;
    for (const auto& build : builders) {
        char wire[2048];
        unsigned length = sizeof wire;
        if (build(wire, length) != 0)
            std::abort();
        const OrvTurnMessage request = OrvTurnRelyClt::Header(wire);
        if (request.length + 20u != length)
            std::abort(); // the header counts what follows it
        built.push_back(request);
    }
    return built;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<char> stream(data, data + size);
    char* cursor = stream.empty() ? nullptr : stream.data();
    auto remaining = static_cast<unsigned>(stream.size());
    OrvTurnMessage message;
    while (cursor) {
        const unsigned before = remaining;
        const int result = OrvTurnRelyClt::Instance().HandleResponseMsg(cursor, remaining, message);
        if (result == -2) {
            if (remaining != before)
                std::abort();
            break;
        }
        if (remaining >= before || (remaining == 0) != (cursor == nullptr))
            std::abort();
        if (result != 0)
            continue;
        if (OrvTurnRelyClt::Describe(message).rfind("type 0x", 0) != 0)
            std::abort();
        int number = 0;
        std::memcpy(&number, message.transactionId, sizeof number);
        for (const OrvTurnMessage& request : requests(number))
            if (OrvTurnRelyClt::IsAnswerTo(request, message) &&
                std::memcmp(request.transactionId, message.transactionId, sizeof message.transactionId) != 0)
                std::abort();
    }
    return 0;
}
