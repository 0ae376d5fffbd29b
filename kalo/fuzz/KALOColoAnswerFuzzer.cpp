// Arbitrary bytes as a server cluster's capacity answer: read as the body alone, and served as the
// whole HTTP answer of a cluster on loopback that the selector polls (regular and backup list).
// Whatever the selector accepts is a dotted IPv4 address and nothing else, and every poll ends in
// a selection or a failure within its bound.
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Transport/KALOColoSelector.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Events/NyxApplication.h"
#include "testing/AnsweringServer.h"
#include "testing/RunLoopPump.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

bool isDottedAddress(std::string const& address, std::size_t limit)
{
    return !address.empty() && address.size() <= limit && address.find_first_not_of("0123456789.") == std::string::npos;
}

class Outcome : public KALOColoSelectorObserver {
public:
    std::optional<std::string> selected;
    bool failed = false;
    void onColoSelected(NyxSharedPtr<NyxString const> server, NyxSharedPtr<NyxString const>) override
    {
        selected = UTF8Text(server);
    }
    void onColoSelectionFailed(NyxError const&) override { failed = true; }
};

struct Cluster {
    Cluster()
    {
        NyxFoundationLib::nyxInit();
        NyxApplication::proxyRun(HostRunLoop::current().get());
    }
    NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration{new KALOConfigurationDatabaseUniversal};
    peer_test::AnsweringServer server;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static Cluster* const cluster = new Cluster;
    NyxError error;
    NyxSharedPtr<NyxString> const server =
        KALOColoSelector::readCapacityAnswer(reinterpret_cast<char const*>(data), static_cast<unsigned int>(size), error);
    if (server && !isDottedAddress(UTF8Text(server), size))
        std::abort();

    cluster->server.setAnswer(std::string(reinterpret_cast<char const*>(data), size));
    NyxSharedPtr<Outcome> const outcome(new Outcome);
    NyxSharedPtr<KALOColoSelector> const selector(
        new KALOColoSelector(cluster->configuration, NyxWeakPtr<KALOColoSelectorObserver>(outcome.get()), {}));
    KALOColoList const colos{{NyxString::make("127.0.0.1"), static_cast<short>(cluster->server.port)}};
    NyxError started;
    selector->pollColos(colos, colos, started);
    if (started == NyxError() &&
        !net_test::pumpUntil([&] { return outcome->selected || outcome->failed; }, std::chrono::seconds(10)))
        std::abort();  // the poll never ended
    if (outcome->selected && !isDottedAddress(*outcome->selected, size))
        std::abort();
    selector->cleanUp();
    return 0;
}
