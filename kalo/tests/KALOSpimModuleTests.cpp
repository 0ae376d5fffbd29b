#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/SpamReport/KALOSpimModule.h"
#include "kalo/tests/ModuleTestSupport.h"
#include "nyx/Common/NyxTime.h"
#include "nyx/Errors/NyxCommonErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace module_test;
using Archive = std::vector<NyxSharedPtr<KALOSpimModule::ArchivedIm>>;

NyxSharedPtr<KALOSpimModule::ArchivedIm> im(char const* text, char const* hash, int fromReported)
{
    NyxSharedPtr<KALOSpimModule::ArchivedIm> m(new KALOSpimModule::ArchivedIm);
    m->messageText = text ? NyxString::make(text) : NyxSharedPtr<NyxString>();
    m->messageHash = hash ? NyxString::make(hash) : NyxSharedPtr<NyxString>();
    m->fromReportedUser = fromReported;
    return m;
}

class KALOSpimModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        registerModule(module);
    }
    std::string report(Archive const& archive, NyxError error = NyxError())
    {
        module->reportSpim(KALOIdentity::make("alice"), KALOIdentity::make("spammer", KALO_CloudSametime), 1, archive, error);
        return error.error();
    }
    NyxSharedPtr<KALOSpimModule> module{new KALOSpimModule};
};

TEST_F(KALOSpimModuleTest, TheReportCarriesTheConversation)
{
    long long const before = NyxTime::now() / 1000000;
    EXPECT_EQ(report({im("buy now", "h1", 1), im("no thanks", nullptr, 0)}), std::string(NyxError().error()));
    NyxSharedPtr<KALOMessage> sent = takeSent();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->header.service, SVC_REPORT_SPIM);
    Fields fields = fieldsOf(sent);
    ASSERT_GT(fields.size(), 3u);
    long long const time = std::stoll(fields[3].second);
    EXPECT_GE(time, before);
    EXPECT_LE(time, before + 5);
    fields[3].second = "T";
    EXPECT_EQ(fields, (Fields{{1, "alice"}, {269, "spammer"}, {241, "9"}, {15, "T"}, {270, "1"}} +
                       records("274", {{{14, "buy now"}, {252, "h1"}, {13, "2"}}, {{14, "no thanks"}, {13, "1"}}})));
}

TEST_F(KALOSpimModuleTest, ALongConversationKeepsItsLatestMessagesWithinThePacket)
{
    Archive archive;
    for (int i = 0; i < 40; ++i)
        archive.push_back(im((std::to_string(i) + std::string(480, 'x')).c_str(), "hash", i % 2));
    report(archive);
    NyxSharedPtr<KALOMessage> sent = takeSent();
    ASSERT_TRUE(sent);
    std::size_t payload = 0;
    std::vector<std::string> texts;
    for (auto const& [key, value] : fieldsOf(sent)) {
        payload += std::to_string(key).size() + value.size() + 4;
        if (key == 14)
            texts.push_back(value.substr(0, 2));
    }
    EXPECT_LE(payload, KALOSpimModule::s_maxPayload);
    EXPECT_GT(payload, KALOSpimModule::s_maxPayload - 520);  // no room left for one more
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "39");
    EXPECT_EQ(texts.front(), std::to_string(40 - texts.size()));
}

TEST_F(KALOSpimModuleTest, BadReportsAreRefusedAndNothingIsSent)
{
    std::string const invalid = NyxCommonErrors::FND_commonInvalidParameter;
    EXPECT_EQ(report({}), invalid);
    EXPECT_EQ(report({im("fine", nullptr, 1), im(nullptr, "h", 1)}), invalid);
    EXPECT_EQ(report({im(std::string(10000, 'x').c_str(), nullptr, 1)}), invalid);  // not even one fits
    EXPECT_EQ(report({im("a", nullptr, 1)}, NyxError(NyxCommonErrors::FND_netConnectionClosed)),
              std::string(NyxCommonErrors::FND_netConnectionClosed));
    service->setConnectionState(PrlS_Offline);
    EXPECT_EQ(report({im("a", nullptr, 1)}), std::string(NyxCommonErrors::FND_netConnectionClosed));
    EXPECT_TRUE(client->sent.empty());
}

}  // namespace
