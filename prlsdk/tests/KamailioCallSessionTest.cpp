// Two instances of the SDK's signalling, each signed in to Kamailio on loopback with a digest
// answer, call each other through it: the call session services of both ends dial, ring, answer,
// hold by re-INVITE and hang up.
#include "prlsdk/tests/KamailioFixture.h"

namespace {

using namespace std::chrono_literals;
using signalling_test::KamailioCall;
using signalling_test::pod;

st_session_media_params media(const std::string& address)
{
    st_session_media_params params{};
    params.media.address = pod(address);
    return params;
}

TEST_F(KamailioCall, TwoEndsCallEachOtherThroughTheProxy)
{
    const std::string here = "127.0.0.1";
    const auto offer = media(here);
    open(alice, ST_SESSION_DIR_OUTGOING, "bob");
    ASSERT_TRUE(st_session_make_outgoing(alice.session, &offer));

    auto announced = bob.codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
    ASSERT_TRUE(announced) << log();
    EXPECT_EQ(announced->remote_user, "alice");
    EXPECT_EQ(announced->interval, 900u);
    open(bob, ST_SESSION_DIR_INCOMING, "alice", &*announced);
    ASSERT_TRUE(st_session_ring_incoming(bob.session, &offer));
    ASSERT_TRUE(alice.calls.wait_for("code 3", 1, 10s)) << log();
    ASSERT_TRUE(st_session_accept_incoming(bob.session, &offer));
    ASSERT_TRUE(alice.calls.wait_for("code 6", 1, 10s)) << log();
    ASSERT_TRUE(bob.calls.wait_for("code 7", 1, 10s)) << log();

    // Bob holds the call; Alice's end hears of the update and accepts it.
    st_session_update_media(bob.session, &offer);
    ASSERT_TRUE(alice.calls.wait_for("code 20", 1, 10s)) << log();
    st_session_accept_update(alice.session, &offer);
    ASSERT_TRUE(bob.calls.wait_for("code 18", 1, 10s)) << log();
    ASSERT_TRUE(alice.calls.wait_for("code 21", 1, 10s)) << log();

    st_session_terminate(alice.session);
    EXPECT_TRUE(alice.calls.wait_for("code 8 (2,0)", 1, 10s)) << log();
    EXPECT_TRUE(bob.calls.wait_for("code 8 (1,0)", 1, 10s)) << log();
}

} // namespace
