#include "prlsdk/prlsdk/release_reason.h"

#include <utility>

#include "prlsdk/st_session/st_session.h"

namespace prlsdk {
namespace {

constexpr int s_no_reason = 0;
constexpr int s_no_answer = 1;
constexpr int s_not_now = 2;
constexpr int s_local = 3;
constexpr int s_remote = 4;
constexpr int s_declined = 5;
constexpr int s_unknown_user = 6;
constexpr int s_offline = 7;
constexpr int s_unsupported = 9;
constexpr int s_no_credit = 12;
constexpr int s_rejected_number = 13;
constexpr int s_restricted_number = 14;
constexpr int s_number_gone = 15;
constexpr int s_unreachable_number = 16;
constexpr int s_busy = 17;
constexpr int s_unauthorized = 18;
constexpr int s_subscription = 19;
constexpr int s_account_blocked = 20;
constexpr int s_failed = 22;
constexpr int s_stopped = 23;
constexpr int s_auth_failed = 24;
// The callee cannot take calls now (480: not signed in), which is no busy line.
constexpr int s_unavailable = 25;

// A telephone call refused with 403: the "reason" item of "Orv-PSTN-Info", quotation marks
// included, compared byte for byte.
int refused_reason(const orvane_extension_helper& headers)
{
    static const std::pair<const char*, int> reasons[] = {
        {"\"Payment Required\"", s_no_credit},         {"\"Restricted Number\"", s_restricted_number},
        {"\"Rejected Number\"", s_rejected_number},    {"\"Service Unauthorized\"", s_unauthorized},
        {"\"Subscription Required\"", s_subscription}, {"\"Account Blocked\"", s_account_blocked},
    };
    std::string reason;
    if (!headers.get(reason, ORVEXT_PSTN_INFO, "reason"))
        return s_failed;
    for (const auto& [text, result] : reasons)
        if (reason == text)
            return result;
    return s_failed;
}

int by_status(int code, const orvane_extension_helper& headers, bool pstn)
{
    switch (code) {
    case 401: return s_auth_failed;
    case 402: return s_no_credit;
    case 403: return refused_reason(headers);
    case 404: return pstn ? s_unreachable_number : s_unknown_user;
    case 408: return s_no_answer;
    case 410: return s_number_gone;
    case 415: return s_unsupported;
    case 480: return s_unavailable;
    case 481: return s_remote;
    case 484: return s_unreachable_number;
    case 486: return s_busy;
    case 487: return s_remote;
    case 488: return s_unsupported;
    case 600: return s_busy;
    case 603: return s_declined;
    default: return s_failed;
    }
}

int by_signalling(const fsm::event::notify_session_state& ended, bool pstn)
{
    switch (ended.release_reason) {
    case ST_SESSION_RELEASED_REMOTE:
    case ST_SESSION_RELEASED_CANCELLED: return s_remote;
    case ST_SESSION_RELEASED_LOCAL: return s_local;
    case ST_SESSION_RELEASED_ANSWER: return by_status(ended.protocol_code, ended.custom_headers, pstn);
    case ST_SESSION_RELEASED_TIMEOUT: return s_no_answer;
    case ST_SESSION_RELEASED_NONE: return s_stopped;
    default: return s_failed;
    }
}

} // namespace

int map_release_reason(const fsm::event::notify_session_state& ended, bool pstn)
{
    switch (ended.release_kind) {
    case release_network_failure: return ended.release_detail == 1 ? s_no_answer : s_offline;
    case release_login_failed: return s_not_now;
    case release_relay_failed: return s_failed;
    case release_by_signalling: return by_signalling(ended, pstn);
    case release_action_error: return ended.error_code == 2 ? s_offline : ended.error_code == 3 ? s_unsupported : s_failed;
    case release_local_hangup: return s_local;
    default: return s_no_reason;
    }
}

} // namespace prlsdk
