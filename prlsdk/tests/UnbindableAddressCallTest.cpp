// A call placed from an address that cannot be bound (gone with a network change): no local
// candidate can be gathered, the discovery says so, and the call ends with its reason long before
// the bound of its wait for connection data.
#include <gtest/gtest.h>

#include "prlsdk/prlsdk/media_stream.h"
#include "prlsdk/tests/OutgoingCallReports.h"
#include "prlsdk/tests/ProxiedCallFixture.h"

namespace {

using namespace prlsdk_test;
using namespace std::chrono_literals;

class UnbindableAddress : public signalling_test::ProxiedCall {
protected:
    std::string routes() const override { return signalling_test::allocation_answer_route({"grant-a"}); }
};

TEST_F(UnbindableAddress, AnOutgoingCallEndsWithItsReasonWithinTheBound)
{
    sounds.devices("tone:300;sink:" + sounds.path("alice.wav"));
    auto info = std::make_shared<prlsdk::out::service_create_info>(ST_SESSION_DIR_OUTGOING, 1, alice.protocol,
                                                                   prlsdk::settings(), "", PNT_Blocked);
    info->from.number = "alice";
    info->to.point = prlsdk::end_point(prlsdk::end_point::user, "bob", "");
    info->logged_in = true;
    on_loopback(*info, static_cast<uint16_t>(stun.port));
    info->local_address = "192.0.2.77"; // on no interface of this host
    const auto bound = std::chrono::milliseconds(info->sdk_settings.p2p_discovery_timeout + prlsdk::media_stream::discovery_margin_ms);

    StateLog states;
    const auto placed = std::chrono::steady_clock::now();
    auto call = place_call(info, states, sound("tone:300", sounds.path("alice.wav")));
    ASSERT_TRUE(call);
    ASSERT_TRUE(states.reaches(10)) << log();
    EXPECT_LT(std::chrono::steady_clock::now() - placed, bound);
    EXPECT_NE(states.released().release_kind, 0) << "a reason the host is told";
    EXPECT_FALSE(bob.codes.next_of(ST_PROTOCOL_INCOMING_SESSION, 0ms)) << "no invitation without media";
    call->stop();
}

} // namespace
