#pragma once
// What the sign-in tests share: an application that answers the token-login question and
// records what the service reports, and the loopback service's side of the greeting and the
// second-stage login.

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/tests/SigningInObserver.h"
#include "kalo/tests/TestStrings.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "testing/kalo/KaloLoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace signin_test {

using kalo_test::expect;
using kalo_test::packet;
using kalo_test::send;


// The greeting and the second-stage login as the service must see them. The crumb hash is the
// Orv64 form of the MD5 digest of "crumb" followed by "chal".
inline std::vector<kalo_test::Step> greetingAndLogin()
{
    return {expect(SVC_HELO, 0, {{1, "alice"}}),
            send(packet(SVC_HELO, 1).field(1, "alice").field(94, "chal").field(13, "1")),
            expect(SVC_USER_LOGIN_2, {},
                   {{1, "alice"}, {0, "alice"}, {277, "orv"}, {278, "tee"}, {307, "idvGU96AGxa4fVmYMM8ntw--"}})};
}

inline std::vector<kalo_test::Step> then(std::vector<kalo_test::Step> steps, std::vector<kalo_test::Step> const& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Signs "alice" in; the first attempt starts without an error.
inline void logonAlice(KALOService& service)
{
    NyxError error;
    service.logon(KALOIdentity::make("alice"), 0, error);
    ASSERT_EQ(error, NyxError());
}

// Pumps until the observer has seen the event; lists what it saw when it has not.
inline bool waitForEvent(SigningInObserver const& observer, std::string const& event)
{
    if (net_test::pumpUntil([&] { return observer.has(event); }))
        return true;
    for (auto const& seen : observer.events)
        ADD_FAILURE() << "seen: " << seen;
    return false;
}

}  // namespace signin_test
