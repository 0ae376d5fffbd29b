// The release reason of an ended call, over every row of its tables: release kinds, signalling
// release reasons, status codes, the reason texts of a refused telephone call, and telephone and
// user calls.
#include "prlsdk/prlsdk/release_reason.h"

#include <gtest/gtest.h>

namespace {

using prlsdk::fsm::event::notify_session_state;

struct release_case {
    int kind;
    int detail = 0; // the network failure reason, the action error, or the signalling reason
    int status = 0;
    const char* pstn_info = nullptr; // the value of "Orv-PSTN-Info"
    bool pstn = false;
    int expected = 0;
};

notify_session_state ended(const release_case& c)
{
    notify_session_state e;
    e.release_kind = c.kind;
    e.release_detail = c.kind == 1 ? c.detail : 0;
    e.error_code = c.kind == 5 ? c.detail : 0;
    e.release_reason = c.kind == 4 ? c.detail : 0;
    e.protocol_code = c.status;
    if (c.pstn_info)
        e.custom_headers.set(std::string(c.pstn_info), "Orv-PSTN-Info", "");
    return e;
}

TEST(ReleaseReason, EveryRowOfTheTables)
{
    const release_case cases[] = {
        // release kinds
        {0, 0, 0, nullptr, false, 0},
        {7, 0, 0, nullptr, false, 0},
        {-1, 0, 0, nullptr, false, 0},
        {1, 1, 0, nullptr, false, 1},
        {1, 2, 0, nullptr, false, 7},
        {1, 0, 0, nullptr, false, 7},
        {2, 0, 0, nullptr, false, 2},
        {3, 0, 0, nullptr, false, 22},
        {5, 2, 0, nullptr, false, 7},
        {5, 3, 0, nullptr, false, 9},
        {5, 4, 0, nullptr, false, 22},
        {6, 0, 0, nullptr, false, 3},
        // signalling release reasons
        {4, 0, 0, nullptr, false, 22},
        {4, 1, 0, nullptr, false, 4},
        {4, 2, 0, nullptr, false, 3},
        {4, 3, 0, nullptr, false, 4},
        {4, 5, 0, nullptr, false, 1},
        {4, 6, 0, nullptr, false, 22},
        {4, 7, 0, nullptr, false, 22},
        {4, 8, 0, nullptr, false, 22},
        {4, 9, 0, nullptr, false, 23},
        {4, 10, 404, nullptr, false, 22},
        {4, -1, 0, nullptr, false, 22},
        // status codes of a refusal
        {4, 4, 401, nullptr, false, 24},
        {4, 4, 402, nullptr, false, 12},
        {4, 4, 404, nullptr, true, 16},
        {4, 4, 404, nullptr, false, 6},
        {4, 4, 408, nullptr, false, 1},
        {4, 4, 410, nullptr, false, 15},
        {4, 4, 415, nullptr, false, 9},
        {4, 4, 480, nullptr, false, 25},
        {4, 4, 481, nullptr, false, 4},
        {4, 4, 484, nullptr, false, 16},
        {4, 4, 486, nullptr, false, 17},
        {4, 4, 487, nullptr, false, 4},
        {4, 4, 488, nullptr, false, 9},
        {4, 4, 600, nullptr, false, 17},
        {4, 4, 600, nullptr, true, 17},
        {4, 4, 603, nullptr, false, 5},
        {4, 4, 500, nullptr, false, 22},
        {4, 4, 0, nullptr, false, 22},
        // the reasons of a refused telephone call
        {4, 4, 403, nullptr, true, 22},
        {4, 4, 403, "pstn=yes; reason=\"Payment Required\"", true, 12},
        {4, 4, 403, "reason=\"Restricted Number\"", true, 14},
        {4, 4, 403, "reason=\"Rejected Number\"; pstn=yes", true, 13},
        {4, 4, 403, "reason=\"Service Unauthorized\"", false, 18},
        {4, 4, 403, "reason=\"Subscription Required\"", true, 19},
        {4, 4, 403, "reason=\"Account Blocked\"", true, 20},
        {4, 4, 403, "reason=Payment Required", true, 22},
        {4, 4, 403, "reason=", true, 22},
        {4, 4, 403, "reason=\"Something Else\"", true, 22},
        {4, 4, 403, "reason \"Payment Required\"", true, 22},
        {4, 4, 403, "reason=\"Payment Required", true, 22},
        {4, 4, 403, "reason=\"Payment; Required\"", true, 22},
        {4, 4, 403, "reason=\"payment required\"", true, 22},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prlsdk::map_release_reason(ended(c), c.pstn), c.expected)
            << "kind " << c.kind << ", detail " << c.detail << ", status " << c.status << ", "
            << (c.pstn_info ? c.pstn_info : "no Orv-PSTN-Info") << (c.pstn ? ", telephone" : ", user");
}

} // namespace
