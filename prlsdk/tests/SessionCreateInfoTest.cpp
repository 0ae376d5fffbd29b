// The parties of a call as the call machines read them through the create infos: display-name
// fallbacks, the anonymous telephone caller and caller id.
#include "prlsdk/prlsdk/session_create_info.h"

#include <gtest/gtest.h>

namespace {

using namespace prlsdk;

// The number getter answers the caller's name and falls back to the number when the name is empty,
// while the display getter answers the name with no fallback. A telephone caller named anonymous,
// in either letter case tried here, reads as empty through both; a user of that name keeps it.
TEST(SessionCreateInfo, IncomingCallerNamesAndFallbacks)
{
    const struct {
        int kind;
        const char* name;
        const char* number;
        const char* display;
    } cases[] = {
        {end_point::telephone, "ANONYMOUS", "", ""},
        {end_point::telephone, "Anonymous", "", ""},
        {end_point::user, "anonymous", "anonymous", "anonymous"},
        {end_point::user, "", "alice", ""},
        {end_point::telephone, "", "+15550100", ""},
        {end_point::telephone, "Bob", "Bob", "Bob"},
    };
    for (const auto& c : cases) {
        in::service_create_info info(nullptr);
        // The caller's own number is not in the table, since it follows from the kind. Row four
        // becomes a user with number alice and an empty name, so the number reads alice and the
        // display name stays empty.
        info.from.point = end_point(c.kind, c.kind == end_point::user ? "alice" : "+15550100", c.name);
        info.to.point = end_point(end_point::user, "me", "Me");
        EXPECT_EQ(info.get_from_number(), c.number) << c.kind << "/" << c.name;
        EXPECT_EQ(info.get_from_display_name(), c.display) << c.kind << "/" << c.name;
        EXPECT_EQ(info.get_to_number(), "me");
        EXPECT_EQ(info.get_to_display_name(), "Me");
    }
    // A second info, left as constructed, pins the values an incoming call starts with.
    in::service_create_info info(nullptr);
    EXPECT_EQ(info.direction, ST_SESSION_DIR_INCOMING);
    EXPECT_EQ(info.thread_priority, 1);
    EXPECT_EQ(info.nat_type, PNT_Error);
    EXPECT_EQ(info.local_address, "");
    EXPECT_TRUE(info.audio_capture.empty() && info.video_render.empty());
    info.relay = "relay.example.test";
    EXPECT_EQ(info.get_relay(), "relay.example.test");
    EXPECT_FALSE(info.has_conf_id);
}

TEST(SessionCreateInfo, PlacedCallsShowTheNumberOfAUserCallWithoutName)
{
    settings sdk;
    conf::service_create_info info(ST_SESSION_DIR_OUTGOING, 2, nullptr, sdk, "192.0.2.1", PNT_None);
    info.from = {1, "me", "", ""};
    info.to.point = end_point(end_point::conference, "conf-1", "");
    EXPECT_EQ(info.get_from_display_name(), "me");
    EXPECT_EQ(info.get_from_number(), "me");
    EXPECT_EQ(info.get_to_number(), "conf-1");
    // The fallback to the number hangs on user_call: with 1 the empty display name reads me, with
    // 0 the same record reads empty.
    info.from.user_call = 0;
    EXPECT_EQ(info.get_from_display_name(), "");
    info.from.display_name = "Me";
    EXPECT_EQ(info.get_from_display_name(), "Me");
    EXPECT_EQ(info.thread_priority, 2);
    EXPECT_EQ(info.local_address, "192.0.2.1");
}

TEST(SessionCreateInfo, TelephoneCallerId)
{
    // A hidden caller gets its name in lower case and an empty caller id; a real number fills both
    // fields.
    const local_from_end_point hidden = telephone_caller("me", "Anonymous");
    EXPECT_EQ(hidden.user_call, 0);
    EXPECT_EQ(hidden.display_name, "anonymous");
    EXPECT_EQ(hidden.caller_id, "");
    const local_from_end_point shown = telephone_caller("me", "+15550100");
    EXPECT_EQ(shown.number, "me");
    EXPECT_EQ(shown.display_name, "+15550100");
    EXPECT_EQ(shown.caller_id, "+15550100");
    out::service_create_info info(ST_SESSION_DIR_OUTGOING, 1, nullptr, settings(), {}, PNT_Blocked);
    info.from = shown;
    EXPECT_EQ(info.get_from_display_name(), "+15550100");
}

} // namespace
