#pragma once
// What the protocol modules' tests share: a service signed in as "alice" whose client keeps the
// requests instead of sending them, packets built from (key, text) pairs, and the fields of a
// request as such pairs.

#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Service/KALOService.h"
#include "kalo/tests/TestStrings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace module_test {

using Fields = std::vector<std::pair<unsigned, std::string>>;

class CapturingClient : public KALOClient {
public:
    CapturingClient() : KALOClient(0) {}
    void sendMessage(NyxSharedPtr<KALOMessage> message) override { sent.push_back(message); }
    std::vector<NyxSharedPtr<KALOMessage>> sent;
};

inline NyxSharedPtr<KALOMessage> incoming(std::uint16_t service, std::int32_t status, Fields const& fields)
{
    NyxSharedPtr<KALOMessage> m(new KALOMessage);
    m->header.service = service;
    m->header.status = status;
    for (auto const& [key, value] : fields)
        m->appendField(key, str(value));
    return m;
}

inline Fields operator+(Fields left, Fields const& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// A list of the type with one record of each field run.
inline Fields records(std::string const& type, std::vector<Fields> const& each)
{
    Fields out = {{302, type}};
    for (Fields const& record : each) {
        out.emplace_back(300, type);
        out.insert(out.end(), record.begin(), record.end());
        out.emplace_back(301, type);
    }
    out.emplace_back(303, type);
    return out;
}

// The fields as they go on the wire: each key with its value's bytes.
inline Fields fieldsOf(NyxSharedPtr<KALOMessage> const& m)
{
    Fields out;
    for (unsigned i = 0; i < m->fieldCount(); ++i)
        out.emplace_back(m->getFieldTypeAt(i), std::string(m->fieldBytesAt(i)));
    return out;
}

inline std::string name(NyxSharedPtr<KALOIdentity> const& identity)
{
    return identity ? utf8(NyxSharedPtr<KALOIdentity const>(identity)->username()) + "@" + std::to_string(identity->cloud())
                    : "<none>";
}

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service->setIdentity(KALOIdentity::make("alice"));
        service->setClient(client);
        service->setConnectionState(PrlS_Online);
    }
    void TearDown() override { service->setClient({}); }

    // Registered while online: the capability update it causes is not one of the module's requests.
    void registerModule(NyxSharedPtr<KALOModule> const& module)
    {
        service->registerModule(module);
        client->sent.clear();
    }

    void receive(std::uint16_t code, std::int32_t status, Fields const& fields)
    {
        service->onReceiveMessage(incoming(code, status, fields));
    }
    // The one request sent since the last call.
    NyxSharedPtr<KALOMessage> takeSent()
    {
        EXPECT_EQ(client->sent.size(), 1u);
        NyxSharedPtr<KALOMessage> last = client->sent.empty() ? NyxSharedPtr<KALOMessage>() : client->sent.back();
        client->sent.clear();
        return last;
    }

    // Each request must send one packet of the service, status 0 and exactly those fields.
    struct RequestCase {
        std::function<void()> request;
        std::uint16_t service;
        Fields fields;
    };
    void checkRequests(std::vector<RequestCase> const& cases)
    {
        for (RequestCase const& c : cases) {
            c.request();
            NyxSharedPtr<KALOMessage> sent = takeSent();
            ASSERT_TRUE(sent);
            EXPECT_EQ(sent->header.service, c.service);
            EXPECT_EQ(sent->header.status, 0);
            EXPECT_EQ(fieldsOf(sent), c.fields) << c.service;
        }
    }

    // Each received packet must make the observer note exactly those events.
    struct PacketCase {
        std::uint16_t service;
        std::int32_t status;
        Fields fields;
        std::vector<std::string> events;
    };
    void checkPackets(std::vector<PacketCase> const& cases, std::function<std::vector<std::string>()> const& noted)
    {
        for (PacketCase const& c : cases) {
            receive(c.service, c.status, c.fields);
            EXPECT_EQ(noted(), c.events) << c.service << "/" << c.status << " " << c.fields.size() << " fields";
        }
    }

    NyxSharedPtr<KALOService> service{new KALOService(new KALOConfigurationDatabaseUniversal)};
    NyxSharedPtr<CapturingClient> client{new CapturingClient};
};

}  // namespace module_test
