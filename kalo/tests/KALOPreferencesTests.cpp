/*
 * Feeds hand-built preference messages to a service that was never connected and compares what an
 * observer wrote down, as plain strings, with the expected lines. The fixture owns the service and
 * the observer, and one growing event list links them: receive builds a message, passes it in and
 * returns the list so far. The tests cover which field sequences yield a report, which status and
 * which entry point are listened to, and what comes back when a preference is set without a
 * connection.
 */
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Core/KALOErrors.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Service/KALOService.h"
#include "kalo/tests/TransportTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using transport_test::message;

// Notes the preference reports and failed sends.
class PreferenceObserver : public KALOServiceObserver {
public:
    std::vector<std::string> events;

    static std::string text(char const* kind, KALOPreferenceList const& pairs)
    {
        // An empty pair list yields the bare kind, so a report without pairs ("set") differs from
        // no report at all. The pairs 1/2 and 4/0 under "set" give "set 1/2 4/0".
        std::string out = kind;
        for (auto const& [category, mask] : pairs)
            out += " " + std::to_string(category) + "/" + std::to_string(mask);
        return out;
    }
    void onPreferences(KALOPreferenceList const& pairs) override { events.push_back(text("set", pairs)); }
    void onPreferenceFailed(KALOPreferenceList const& pairs) override { events.push_back(text("failed", pairs)); }
    void onMessageFailed(NyxSharedPtr<KALOMessage> m, NyxError const& error) override
    {
        events.push_back("not sent " + std::to_string(m->header.service) + " " + error.error());
    }
    void onTokenAuthenticationNeeded(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override {}
    void onLogin(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override {}
    void onLogoff() override {}
    void onCsPortSelected(short) override {}
    void onPreloginData(NyxSharedPtr<KALOPreloginData>) override {}
    void onLoginFailure(NyxError const&) override {}
    void onLogoffError(NyxError const&, NyxSharedPtr<NyxString>) override {}
    void onReceiveAddressBookChanged(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, int) override {}
    void onNewUser() override {}
    void onMessageSent(NyxSharedPtr<KALOMessage>) override {}
};

class KALOPreferencesTest : public ::testing::Test {
protected:
    // The service is handed a weak pointer only, so the fixture's observer member is what keeps
    // the observer alive during a test.
    void SetUp() override { service->addObserver(NyxWeakPtr<KALOServiceObserver>(observer.get())); }

    // Returns everything noted since the list was last cleared, not just the events of this
    // message.
    std::vector<std::string> receive(std::vector<std::pair<unsigned, std::string>> const& fields,
                                     std::int32_t status = SVC_STATUS_NOTIFY)
    {
        NyxSharedPtr<KALOMessage> m = message(SVC_PREFERENCE, fields);
        m->header.status = status;
        service->onReceiveMessage(m);
        return observer->events;
    }

    NyxSharedPtr<KALOService> service{new KALOService(new KALOConfigurationDatabaseUniversal)};
    NyxSharedPtr<PreferenceObserver> observer{new PreferenceObserver};
};

using Fields = std::vector<std::pair<unsigned, std::string>>;

// Fields 300 and 301 bracket one record, and 302 and 303 the list around them. Field 313 supplies
// the category and 314 the mask, so these two records read as 1/2 and 4/0.
Fields const twoRecords{{302, "312"}, {300, "312"}, {313, "1"}, {314, "2"}, {301, "312"},
                        {300, "312"}, {313, "4"}, {314, "0"}, {301, "312"}, {303, "312"}};

Fields with(Fields fields, Fields const& more)
{
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
}

TEST_F(KALOPreferencesTest, ReportsTheServersPairsOrTheRefusedOnes)
{
    // Field 66 decides between the two reports: "1" turns the pairs into a failure, "0" or no such
    // field leaves them a normal report. Alone with "1" it reports nothing, while a message
    // without fields still reports an empty set. Text that is no number counts as zero, so "x"
    // with mask 3 gives 0/3.
    struct Case {
        Fields fields;
        std::vector<std::string> events;
    } const cases[] = {
        {twoRecords, {"set 1/2 4/0"}},
        {with({{66, "1"}}, twoRecords), {"failed 1/2 4/0"}},
        {with(twoRecords, {{66, "0"}}), {"set 1/2 4/0"}},
        {{{66, "1"}}, {}},
        {{}, {"set"}},
        // A record with a foreign list type abandons the whole message.
        {with(twoRecords, {{300, "312"}, {301, "318"}}), {}},
        {with({{300, "318"}}, twoRecords), {}},
        // Values outside a record carry into it; a new record starts from zero.
        {{{313, "9"}, {300, "312"}, {314, "5"}, {301, "312"}, {300, "312"}, {301, "312"}}, {"set 0/5 0/0"}},
        {{{313, "7"}, {314, "3"}, {300, "312"}, {301, "312"}}, {"set 0/0"}},
        {{{300, "312"}, {313, "x"}, {314, "3"}, {301, "312"}}, {"set 0/3"}},
    };
    for (Case const& c : cases) {
        // Without this a case that expects silence would be compared with the lines of the case
        // before it.
        observer->events.clear();
        EXPECT_EQ(receive(c.fields), c.events) << c.fields.size();
    }
}

TEST_F(KALOPreferencesTest, OnlyTheServersNotificationIsRead)
{
    EXPECT_TRUE(receive(twoRecords, SVC_STATUS_OK).empty());
    NyxSharedPtr<KALOMessage> m = message(SVC_PREFERENCE, twoRecords);
    // The status is the one that is accepted from the server, so the silence below can come only
    // from the different entry point.
    m->header.status = SVC_STATUS_NOTIFY;
    service->onPeerMessage(m);
    EXPECT_TRUE(observer->events.empty());
}

TEST_F(KALOPreferencesTest, APreferenceSetOfflineIsReportedAsNotSent)
{
    service->setPreference(7, 3);
    // The failure is there as soon as setPreference returns, with no event pumping. It arrives as
    // a failed message with service code 239, not as a failed preference.
    EXPECT_EQ(observer->events, (std::vector<std::string>{"not sent 239 " + std::string(NyxError(KALO_InvalidState).error())}));
}

}  // namespace
