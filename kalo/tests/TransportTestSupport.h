#pragma once
// What the transport and route tests share: the loopback service, a main run loop the test
// pumps, and messages built from (key, text) pairs.

#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Core/KALOMessage.h"
#include "kalo/tests/TestStrings.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "testing/kalo/KaloLoopbackServer.h"

#include <utility>
#include <vector>

namespace transport_test {

using namespace std::chrono_literals;
using kalo_test::KaloLoopbackServer;
using kalo_test::packet;
using net_test::pumpUntil;
using net_test::staysFalse;

inline NyxSharedPtr<KALOMessage> message(std::uint16_t service, std::vector<std::pair<unsigned, std::string>> const& fields)
{
    NyxSharedPtr<KALOMessage> m(new KALOMessage);
    m->header.service = service;
    for (auto const& [key, value] : fields)
        m->appendField(key, str(value));
    return m;
}

// A network test with the loopback service running and configured as the connection server.
class LoopbackServiceTest : public net_test::NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        ASSERT_TRUE(server.start());
        configuration->setConnectionServer(str("127.0.0.1"));
        configuration->setConnectionServerPort(static_cast<short>(server.port()));
    }
    void TearDown() override
    {
        server.stop();
        NetworkTest::TearDown();
    }

    KaloLoopbackServer server;
    NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration{new KALOConfigurationDatabaseUniversal};
};

}  // namespace transport_test
