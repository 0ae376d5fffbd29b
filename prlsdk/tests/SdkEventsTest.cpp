// The records the SDK's machines exchange: full names and ids, one "firing event" line when a
// record is made and none when the queue copies it, the parties of a placed call, and the
// conference identifier.
#include "prlsdk/prlsdk/sdk_events.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "orvcl/smx/event_queue.h"
#include "orvcl/tests/TestSupport.h"
#include "prlsdk/tests/p2p_channel_test_support.h"

namespace {

using namespace prlsdk;
namespace event = prlsdk::fsm::event;

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(SdkEvents, NamesAndIds)
{
    const std::string challenge = "nonce";
    // Each name is stored in the pair as a string of its own, so it outlives the temporary record
    // it was asked from.
    const std::pair<std::string, std::pair<std::string, int>> made[] = {
        {event::streg::authenticating(orvcl::pod::view(challenge)).event_name(), {"st_reg::authenticating", 2003}},
        {event::streg::login_ok().event_name(), {"st_reg::login_ok", event::streg::login_ok::id}},
        {event::streg::new_incoming_session(nullptr).event_name(), {"st_reg::new_incoming_session", 2005}},
        {event::streg::logout_ok().event_name(), {"st_reg::logout_ok", event::streg::logout_ok::id}},
        {event::streg::login_failed(3).event_name(), {"st_reg::login_failed", event::streg::login_failed::id}},
        {event::streg::network_error(1).event_name(), {"st_reg::network_error", event::streg::network_error::id}},
        {event::api::update_media().event_name(), {"api::update_media", event::api::update_media::id}},
        {event::api::set_default_devices(1, {}, {}).event_name(),
         {"api::set_default_devices", event::api::set_default_devices::id}},
        {event::update_settings(settings()).event_name(), {"update_settings", event::update_settings::id}},
        {event::conf::add_incoming(nullptr, settings(), {}).event_name(), {"conf::add_incoming", event::conf::add_incoming::id}},
    };
    for (const auto& [name, expected] : made)
        EXPECT_EQ(name, expected.first);
    // Ids are compared with plain numbers, not with the constants alone, so a record that gets
    // renumbered fails here.
    EXPECT_EQ(event::streg::login_ok::id, 2004);
    EXPECT_EQ(event::streg::logout_ok::id, 2006);
    EXPECT_EQ(event::streg::login_failed::id, 2007);
    EXPECT_EQ(event::streg::network_error::id, 2008);
    EXPECT_EQ(event::api::create_outgoing_session::id, 1006);
    EXPECT_EQ(event::api::create_conf_session::id, 1007);
    EXPECT_EQ(event::api::set_default_devices::id, 1013);
    EXPECT_EQ(event::api::update_media::id, 1019);
    EXPECT_EQ(event::update_settings::id, 16);
    EXPECT_EQ(event::conf::add_incoming::id, 7005);
    // The record is built from a view, so the challenge is a named string that lives through the
    // whole test.
    EXPECT_EQ(event::streg::authenticating(orvcl::pod::view(challenge)).challenge, "nonce");
    const event::streg::login_ok ok;
    EXPECT_EQ(ok.keepalive_min, 58);
    EXPECT_EQ(ok.keepalive_max, 598);
    // Made without arguments, the record names no session and takes the plain change kind.
    const event::api::update_media own;
    EXPECT_EQ(own.session, nullptr);
    EXPECT_EQ(own.kind, event::api::update_media_change);
}

TEST(SdkEvents, MadeRecordsLogOnceAndQueueCopiesNever)
{
    // Capturing starts before the first record is made, because the line is written at
    // construction.
    channel_test::LogCapture log;
    {
        // The queue lives in an inner scope, so it is drained and destroyed before the log is
        // read, and a line written by any copy along the way would be counted.
        orvcl::smx::event_queue queue;
        queue.post(event::streg::logout_ok());
        queue.post(event::update_settings(settings()));
        while (queue.pop()) {
        }
    }
    const std::string text = log.text();
    // Exactly one is the point: zero would mean that making the record logs nothing, two that a
    // copy logs as well.
    EXPECT_EQ(count_of(text, "firing event: st_reg::logout_ok"), 1);
    EXPECT_EQ(count_of(text, "firing event: update_settings"), 1);
}

// The test framework builds a new fixture for each test, so each starts with its own scratch
// preferences, and a conference identifier written by one does not carry over to the next.
class PlacedCalls : public ::testing::Test {
private:
    orvcl_test::ScratchPreferences home_;
};

TEST_F(PlacedCalls, CalleeNamesAndKinds)
{
    // Type 2 gives a telephone party. The display name, fifth in the list, is empty, so the remote
    // number +15550100 takes its place.
    call_create_record record{2, "me", "+15550199", "+15550100", "", "data"};
    const event::api::create_outgoing_session phone(nullptr, record);
    EXPECT_EQ(phone.to.kind, end_point::telephone);
    EXPECT_EQ(phone.to.display_name, "+15550100");
    EXPECT_EQ(phone.caller_id, "+15550199");
    EXPECT_EQ(phone.custom_data, "data");
    // The same record is reused with two changes: type 1 gives a user, and a display name that is
    // not empty is now preferred to the number.
    record.call_type = 1;
    record.remote_display_name = "Alice";
    const event::api::create_outgoing_session user(nullptr, record);
    EXPECT_EQ(user.to.kind, end_point::user);
    EXPECT_EQ(user.to.display_name, "Alice");
    // Type 3 goes with the conference record, which still takes its number from the remote party
    // field.
    record.call_type = 3;
    const event::api::create_conf_session conference(nullptr, record);
    EXPECT_EQ(conference.to.kind, end_point::conference);
    EXPECT_EQ(conference.to.number, "+15550100");
}

TEST_F(PlacedCalls, ConferencesCarryTheConfiguredIdentifier)
{
    // Nothing has been configured yet at this point, so the identifier is the default, 870293.
    const call_create_record record{3, "me", "", "conf", "", ""};
    EXPECT_EQ(event::api::create_conf_session(nullptr, record).conf_id, "870293");
    // Only a value of exactly six digits is taken. Five digits, seven digits and a letter in the
    // middle all fall back to the default, and so does " 12345", which has six characters but
    // starts with a space.
    const std::pair<const char*, const char*> cases[] = {
        {"123456", "123456"}, {"12345", "870293"}, {"1234567", "870293"}, {"12a456", "870293"}, {" 12345", "870293"},
    };
    for (const auto& [configured, expected] : cases) {
        orvcl::sys::settings("CallService").SetStringValue("CsConferenceId", configured);
        // The setting is read anew for records made after it changes, and two records made under
        // the same setting carry the same identifier.
        const event::api::create_conf_session first(nullptr, record), second(nullptr, record);
        EXPECT_EQ(first.conf_id, expected) << configured;
        EXPECT_EQ(second.conf_id, first.conf_id);
    }
}

} // namespace
