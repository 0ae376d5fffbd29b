// Hands arbitrary bytes, read as a stream of KALO packets, to a service with the messaging,
// buddy-management, presence, conference, chat, SMS and server-side conference modules registered
// and observed, as the server's packets reach them: every handler must take whatever arrives
// without crashing, hanging or growing unbounded.
#include "testing/kalo/KaloTestClient.h"
#include "testing/kalo/KaloPacketStream.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static kalo_test::KaloTestClient* const client = [] {
        auto* made = new kalo_test::KaloTestClient("alice", 1);
        made->service->setIdentity(made->identity);
        return made;
    }();
    client->buddies->setBlockNonFriends(size % 2);
    kalo_test::forEachPacket(data, size, [&](NyxSharedPtr<KALOMessage> const& message) {
        client->service->onReceiveMessage(message);
    });
    client->recorder->events.clear();
    return 0;
}
