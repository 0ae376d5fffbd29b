// The call object without an SDK: its duration text, its status changes and the delegate
// messages they send, its actions without a handle, and the error texts of the SDK's codes and
// of the answer statuses that refuse a call.
#include "mediakit/tests/MediaKitTesting.h"
#include "prlsdk/prlsdk/release_reason.h"
#include "prlsdk/st_session/st_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

using mediakit_test::TestApplication;

TEST(OrvMediaCall, DurationTexts)
{
    // Fractions are cut off, not rounded: 59.9 stays "00:59". Hours appear only from 3600 on and
    // without a leading zero, so 3725 = 3600 + 2 * 60 + 5 reads "1:02:05".
    const struct {
        double seconds;
        char const* text;
    } rows[] = {{0, "00:00"}, {0.5, "00:00"}, {59.9, "00:59"}, {60, "01:00"}, {65, "01:05"}, {3600, "1:00:00"}, {3725, "1:02:05"}};
    for (auto const& row : rows)
        EXPECT_EQ(OrvMediaCall::durationStringForSeconds(row.seconds), row.text) << row.seconds;
}

TEST(OrvMediaCall, StatusChangesSendEachDelegateMessageOnceAndTheEndOnlyOnce)
{
    TestApplication app({});
    // Without a native handle the call starts with 10800 seconds, three hours, of remaining time;
    // the call made from a handle below starts with 0.
    OrvMediaCall call;
    call.setDelegate(&app);
    int announced = 0;
    // A connection without a context object runs directly, so the count is up to date when
    // _setStatus returns.
    QObject::connect(&call, &OrvMediaCall::statusChanged, [&] { ++announced; });
    EXPECT_EQ(call.remainingDuration(), 10800);
    for (int const status : {2, 2, 3, 4, 5})
        call._setStatus(status);
    // Status 5 puts the call on hold and still counts as connected.
    EXPECT_TRUE(call.onHold());
    EXPECT_TRUE(call.connected());
    call._setStatus(7);
    call._setStatus(8);
    // The changes are 2, 3, 4, 5, 7 and 8; the second 2 changes nothing.
    EXPECT_EQ(announced, 6) << "the repeated status is not announced";
    EXPECT_EQ(app.messages, (QStringList{"ringing", "ringing", "connected", "ended"})) << "status 8 after 7 ends nothing more";
    EXPECT_FALSE(call.connected());
    EXPECT_EQ(call.statusString(), "Hung Up - 00:00");

    // The handle is an arbitrary non-null value, not an SDK object, so nothing on this path may
    // dereference it.
    OrvMediaCall released(reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(released.remainingDuration(), 0) << "until billing data arrives";
    released.setDelegate(&app);
    // Both calls report to the same delegate, so the first call's messages have to go before the
    // second is checked.
    app.messages.clear();
    released._setStatus(4);
    released._setStatus(8);
    // Here 8 follows 4 with no 7 between, so the release itself must send the end message that 7
    // sent for the first call.
    EXPECT_EQ(app.messages, (QStringList{"connected", "ended"})) << "an active call that is released ends";
    // The release also drops the handle, so later actions on the call find none.
    EXPECT_EQ(released.nativeHandle(), nullptr);
}

// Without an SDK handle (or controller) the actions post nothing; none of them fails.
TEST(OrvMediaCall, ActionsWithoutAHandleDoNothing)
{
    OrvMediaCall call;
    call.dial("12#*");
    // Each action runs in turn on the same call, and the status must still be 0 after the last.
    for (void (OrvMediaCall::*action)() : {&OrvMediaCall::acceptCall, &OrvMediaCall::declineCall, &OrvMediaCall::hold,
                                           &OrvMediaCall::resume, &OrvMediaCall::mute, &OrvMediaCall::unmute,
                                           &OrvMediaCall::hangup})
        (call.*action)();
    EXPECT_EQ(call.status(), 0);
}

TEST(OrvMediaCall, IdentitiesCompareByTheirRawIdentifiers)
{
    // The comparison is case-sensitive, so "bob" and "Bob" are different users.
    EXPECT_EQ(OrvMediaIdentity(QString("bob")), OrvMediaIdentity(QString("bob")));
    EXPECT_FALSE(OrvMediaIdentity(QString("bob")) == OrvMediaIdentity(QString("Bob")));
    // The address of a local variable serves as the call handle; equal handles give equal
    // identities.
    int handle = 0;
    EXPECT_EQ(OrvMediaIdentity::identityWithCallHandle(&handle), OrvMediaIdentity::identityWithCallHandle(&handle));
    EXPECT_EQ(OrvMediaIdentity::identityWithCallHandle(&handle).displayID(), "An Id");
    // Identities made without an identifier do not match each other, so two unknown callers are
    // not taken for the same one.
    EXPECT_FALSE(OrvMediaIdentity() == OrvMediaIdentity());
}

TEST(OrvMediaError, TextsOfTheReleaseReasonsCallInformationAndLocalVideo)
{
    // The errors are built while the table is initialised. Codes of local video events are shifted
    // by 4000, so event 1 is expected as 4001; the other codes are passed on unchanged.
    const struct {
        std::optional<OrvMediaError> error;
        int code;
        char const* description;  // none: no error
        char const* suggestion;
        QStringList options;
    } rows[] = {
        {OrvMediaErrorForCallReleaseReason(0), 0, nullptr, nullptr, {}},
        {OrvMediaErrorForCallReleaseReason(3), 3, nullptr, nullptr, {}},
        {OrvMediaErrorForCallReleaseReason(26), 26, nullptr, nullptr, {}},
        {OrvMediaErrorForCallReleaseReason(25), 25, "The person you called is not available.", "Please try again later.", {}},
        {OrvMediaErrorForCallReleaseReason(1), 1, "No one answered the call.", nullptr, {}},
        {OrvMediaErrorForCallReleaseReason(10), 10, "No one answered the call.", nullptr, {}},
        {OrvMediaErrorForCallReleaseReason(12), 12, "You do not have enough Orvane! Phone Call credit to make this call.",
         "You can add credit by visiting your Orvane! Voice account page.", {"Add Credit", "Cancel"}},
        {OrvMediaErrorForCallReleaseReason(24), 24, "The Orvane! Voice service could not make this call right now.",
         "Please try again a little bit later.", {}},
        {OrvMediaErrorForCallInfo(36), 36, "Hold Failed", nullptr, {}},
        {OrvMediaErrorForCallInfo(37), 37, nullptr, nullptr, {}},
        {OrvMediaErrorForLocalVideoEvent(1), 4001, "Unable to use Camera", nullptr, {}},
        {OrvMediaErrorForLocalVideoEvent(3), 4003, nullptr, nullptr, {}},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.code);
        // A null description stands for a code that must give no error, such as release reason 3.
        ASSERT_EQ(row.error.has_value(), row.description != nullptr);
        if (!row.error)
            continue;
        EXPECT_EQ(row.error->domain, "Prl Media SDK Error Domain");
        EXPECT_EQ(row.error->code, row.code);
        EXPECT_EQ(row.error->localizedDescription(), row.description);
        if (row.suggestion) {
            EXPECT_EQ(row.error->userInfo.value(NSLocalizedRecoverySuggestionErrorKey), row.suggestion);
        } else if (row.code < 4000) {
            // Without an expected suggestion the key itself must be missing. Local video errors,
            // from 4000 up, are left out of this check.
            EXPECT_FALSE(row.error->userInfo.contains(NSLocalizedRecoverySuggestionErrorKey));
        }
        // A missing key reads as an empty list, so rows without options need no case of their own.
        EXPECT_EQ(row.error->userInfo.value(NSLocalizedRecoveryOptionsErrorKey).toStringList(), row.options);
    }
    EXPECT_EQ(OrvMediaErrorForCallInfo(36)->userInfo.value(NSLocalizedFailureReasonErrorKey),
              "Call could not be put on hold, try again");
}

// A call refused with a status: the callee's answer reaches the window in the wording of its own
// kind (busy, no answer, not found, unavailable); a plain decline ends the call without an error.
TEST(OrvMediaError, EachRefusalStatusKeepsItsOwnWording)
{
    char const* const busy = "The line is busy.";
    char const* const noAnswer = "No one answered the call.";
    char const* const unavailable = "The Orvane! Voice service could not make this call right now.";
    // The same status can read differently by destination: 404 speaks of an unknown user for a
    // user and of a number for a phone, while 600 is busy for both.
    const struct {
        int status;
        bool phone;
        char const* description;  // none: no error
    } rows[] = {
        {486, false, busy},
        {600, false, busy},
        {600, true, busy},
        {480, false, "The person you called is not available."},
        {408, false, noAnswer},
        {404, false, "The call attempt failed.  The destination user is unknown."},
        {404, true, "The Orvane! Voice service could not connect to this number."},
        {503, false, unavailable},
        {603, false, nullptr},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(testing::Message() << row.status << (row.phone ? " to a phone" : " to a user"));
        // The event is filled in by hand as for a call ended by the far side's answer. The status
        // then takes two steps: map_release_reason turns it into a release reason, and that reason
        // selects the error or, for 603, none.
        prlsdk::fsm::event::notify_session_state ended;
        ended.release_kind = prlsdk::release_by_signalling;
        ended.release_reason = ST_SESSION_RELEASED_ANSWER;
        ended.protocol_code = row.status;
        std::optional<OrvMediaError> const error = OrvMediaErrorForCallReleaseReason(prlsdk::map_release_reason(ended, row.phone));
        ASSERT_EQ(error.has_value(), row.description != nullptr);
        if (error) {
            EXPECT_EQ(error->localizedDescription(), row.description);
        }
    }
}

} // namespace

namespace {

// A callback whose user value is not the controller's SDK handle is dropped, not a fatal error on
// the SDK's thread; without an SDK, operations that need one do nothing and placing a call raises.
TEST(OrvMediaController, WithoutItsSdkHandle)
{
    // The controller is shared by the whole process, so what this test sets on it outlives the
    // test.
    OrvMediaController& controller = OrvMediaController::sharedController();
    TestApplication app({});
    controller.setDelegate(&app);
    int32_t const loggedIn = 2;
    // Its address is the user value passed below, and it differs from the controller's handle.
    int stranger = 0;
    OrvMediaController::__orvMediaControllerSDKCallBackHandler(nullptr, PRLSDK_CB_STATUS, const_cast<int32_t*>(&loggedIn),
                                                               &stranger);
    // Runs whatever the handler may have queued for the main thread; without this a wrongly
    // accepted callback could go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(app.signedIn.has_value()) << "dropped";
    controller.setDefaultAudioInputDevice(nullptr, nullptr);
    controller.setIsLogging(true);
    controller.disconnect();
    // Placing a call has to return one, so it throws where the operations above simply return, and
    // it leaves no call behind in the list.
    EXPECT_THROW(controller.startPCToPCCallToUserWithIdentity(OrvMediaIdentity(QString("bob"))), OrvMediaNoSdkHandle);
    EXPECT_TRUE(controller.calls().empty());
    // The delegate is a local object, so the shared controller must let go of it before it is
    // destroyed.
    controller.setDelegate(nullptr);
}

} // namespace
