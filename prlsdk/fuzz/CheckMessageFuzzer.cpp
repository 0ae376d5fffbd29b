// Datagrams that reach a checking channel from its peer's address: the check dispatcher never
// reads beyond the datagram, and whatever it takes or leaves, the channel stays usable.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "prlsdk/p2p/P2PCELocalUdpChannel.h"

namespace {

struct Ignore : IP2PCEChannelCBBase {
    void onConnected(int, const bool&) override {}
    void onRecvReady(int) override {}
    void onDataRcvd(int, const char*, int) override {}
    void onInfoDetected(int, const P2PCEConnectInfo_*, const bool&) override {}
};

// One channel per dialect, checking a peer on a loopback port where nothing answers.
struct Channels {
    Channels()
    {
        P2PCEChannel_ description;
        description.authInfo.tid = "LLLLLLLL";
        P2PCEConnectInfo_ local;
        local.host = "127.0.0.1";
        P2PCEConnectInfo_ peer;
        peer.host = "127.0.0.1";
        peer.port = 9;
        peer.tid = "RRRRRRRR";
        peer.password = "peer-password";
        for (int dialect = 0; dialect < 2; ++dialect) {
            channel[dialect] = std::make_unique<P2PCELocalUdpChannel>(&description, &local, dialect, &listener, &manager);
            P2PCEConnectInfoList remotes{peer};
            channel[dialect]->connect(&remotes, true, dialect ? PIV_New : PIV_Old, 3600);
        }
    }
    Ignore listener;
    P2PCENetManager manager{1};
    std::unique_ptr<P2PCELocalUdpChannel> channel[2];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Channels* channels = new Channels; // lives to the end of the process, as its poll thread does
    const auto* bytes = reinterpret_cast<const char*>(data);
    const orvnet::socket::NetAddr from{0x7f000001, 9};
    for (auto& channel : channels->channel) {
        orvcl::sys::scoped_guard guard(channels->manager.lock());
        int remaining = -1;
        channel->processMessage(bytes, static_cast<int>(size), from, channel.get(), remaining);
        if (remaining < 0 || remaining > static_cast<int>(size))
            std::abort();
    }
    return 0;
}
