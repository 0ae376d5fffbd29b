// The account-information service over a real signalling service: its C interface, the billing
// subscription against SIPp (answered 200 and 202, notified, refreshed), and two services on one
// signalling service that each see only their own subscription.
#include "prlsdk/st_acctinfo/st_acctinfo.h"
#include "testing/prlsdk/CallServiceSupport.h"
#include "prlsdk/tests/SignallingFixture.h"

#include "platform/resip/SipMessage.h"

namespace {

using namespace signalling_test;
using call_service_test::ClockTicker;

// What an account-information service reported.
struct AccountSeen {
    int code = 0;
    std::string content; // subtype=body; of code 0
    std::string headers; // name=value; of code 0
    int32_t reason = 0;  // code 1
};

struct AccountCodes : call_service_test::Recorder<AccountSeen> {
    // Static, so that it can serve as the C callback; the recorder comes back through user. Names
    // and values are copied into strings, so a record stays valid after the callback's data is
    // gone.
    static void record(int code, void* data, void* user)
    {
        AccountSeen seen{code, {}, {}, 0};
        // Joins the entries into one searchable text: a header Orv-Balance with value 3 becomes
        // "Orv-Balance=3;". An empty list gives an empty string.
        auto list = [](const tag_orvane_extension_data_list& entries) {
            std::string text;
            for (int32_t i = 0; i < entries.count; ++i)
                text += orvcl::pod::copy(entries.items[i].name) + "=" + orvcl::pod::copy(entries.items[i].value) + ";";
            return text;
        };
        // The code decides the type behind data. Any code other than ST_ACCTINFO_INFO is read as
        // failure information, so a new code with another payload needs its own branch.
        if (code == ST_ACCTINFO_INFO) {
            const auto& custom = *static_cast<tag_orvane_custom_data*>(data);
            seen.content = list(custom.content);
            seen.headers = list(custom.headers);
        } else {
            seen.reason = static_cast<tag_st_acctinfo_fail_info*>(data)->reason;
        }
        // user must be exactly the AccountCodes pointer given at registration, since a cast from
        // void* does not adjust the address.
        static_cast<AccountCodes*>(user)->push(seen);
    }
};

// One account-information service on the test's signalling service, released at the end.
struct Account {
    // If creation is refused, handle stays null and nothing is registered; a test has to check
    // handle before it uses the object. The recorder is registered by address, so the object must
    // stay where it was built.
    explicit Account(tag_service_handle* protocol, int32_t minor = 0)
    {
        const tag_st_acctinfo_create_info info{1, 1, minor, protocol};
        handle = st_acctinfo_create(&info);
        if (handle != nullptr)
            registration = st_acctinfo_register_callback(handle, &AccountCodes::record, &codes);
    }
    // Stops the service, then unregisters, then releases, because the last step gives up the
    // handle the others need. A test may have stopped the service already, as the SIPp test does.
    ~Account()
    {
        if (handle == nullptr)
            return;
        st_acctinfo_stop(handle);
        st_acctinfo_unregister_callback(handle, registration);
        st_acctinfo_release(handle);
    }

    // Members end after the destructor's body, so the recorder is still there while the callback
    // is being unregistered.
    AccountCodes codes;
    tag_service_handle* handle = nullptr;
    tag_service_callback_handle* registration = nullptr;
};

class AccountInfo : public Signalling {
protected:
    call_service_test::ScratchSettings settings;
    orvcl::sys::scoped_manual_clock clock;
};

TEST_F(AccountInfo, CInterface)
{
    int32_t version[2] = {};
    EXPECT_TRUE(st_acctinfo_get_version(version));
    EXPECT_EQ(version[0], 1);
    EXPECT_EQ(version[1], 0);
    // Makes the signalling service whose handle the table below copies, so it has to come first.
    // There is no login, which is what the second case relies on.
    create();
    const struct {
        const char* name;
        tag_st_acctinfo_create_info info;
        bool made;
    } cases[] = {{"version 2", {1, 2, 0, handle}, false},
                 {"no login to subscribe for", {1, 1, 0, handle}, false},
                 {"no signalling service", {1, 1, 0, nullptr}, false}};
    for (const auto& c : cases) {
        tag_service_handle* made = st_acctinfo_create(&c.info);
        EXPECT_EQ(made != nullptr, c.made) << c.name;
        if (made != nullptr) {
            EXPECT_TRUE(st_acctinfo_stop(made)) << "a stop before the start returns at once";
            EXPECT_TRUE(st_acctinfo_release(made));
        }
    }
    // The null handle is treated differently by each function: release accepts it, stop reports
    // false and registration returns null.
    EXPECT_TRUE(st_acctinfo_release(nullptr));
    EXPECT_FALSE(st_acctinfo_stop(nullptr));
    EXPECT_EQ(st_acctinfo_register_callback(nullptr, &AccountCodes::record, nullptr), nullptr);
}

TEST_F(AccountInfo, EachServiceSeesOnlyItsOwnSubscription)
{
    create();
    ScriptedPeer peer;
    login(peer.port);
    // The test plays the server by hand. The login must be complete before the services are
    // created, since creation is refused without one.
    ASSERT_TRUE(peer.accept());
    peer.send(ScriptedPeer::answer(peer.next(), "200 OK"));
    ASSERT_TRUE(codes.next_of(ST_PROTOCOL_REGISTER_OK));

    Account refused(handle), accepted(handle, 7); // any minor version is served
    ASSERT_NE(refused.handle, nullptr);
    ASSERT_NE(accepted.handle, nullptr);
    // Each start is followed by reading its request, so first surely belongs to refused and second
    // to accepted. Starting both before reading would leave that to chance.
    st_acctinfo_start(refused.handle);
    const std::string first = peer.next();
    st_acctinfo_start(accepted.handle);
    const std::string second = peer.next();
    peer.send(ScriptedPeer::answer(first, "403 Forbidden"));
    auto failure = refused.codes.next();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, ST_ACCTINFO_FAIL);
    EXPECT_EQ(failure->reason, 4);

    // Only the Call-ID is needed: it ties the notification below to the accepted service's
    // subscription and not to the refused one.
    const auto request = resip::SipMessage::parse(second);
    ASSERT_TRUE(request);
    const std::string notify = "NOTIFY sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bKa\r\n"
                               "From: <sip:alice@127.0.0.1>;tag=srv\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: " +
                               request->callId() +
                               "\r\nCSeq: 1 NOTIFY\r\nEvent: billing\r\nOrv-Balance: 3\r\nContent-Length: 0\r\n\r\n";
    peer.send(notify); // before the answer: the service is still subscribing and drops it
    // Even a dropped notification is answered with 200. Waiting for that answer also makes sure
    // the early one was handled before the 202 goes out.
    EXPECT_EQ(peer.next().rfind("SIP/2.0 200", 0), 0u);
    peer.send(ScriptedPeer::answer(second, "202 Accepted"));
    // The same text again, now after the 202 on the same connection, so the service has its answer
    // before the notification and reports it.
    peer.send(notify);
    EXPECT_EQ(peer.next().rfind("SIP/2.0 200", 0), 0u);
    auto info = accepted.codes.next();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->code, ST_ACCTINFO_INFO);
    EXPECT_NE(info->headers.find("Orv-Balance=3;"), std::string::npos) << info->headers;
    // One record each: the early notification was not reported, and the refused service saw its
    // failure but not the other's notification.
    EXPECT_EQ(accepted.codes.count(), 1u);
    EXPECT_EQ(refused.codes.count(), 1u);
}

// Runs once for each status line given at the end of the source; GetParam() returns that text.
class AccountInfoFromSipp : public SippRegistrar, public testing::WithParamInterface<const char*> {
protected:
    call_service_test::ScratchSettings settings;
    // Time moves only as the test advances this clock, so the refresh is reached without waiting
    // for it in real time.
    orvcl::sys::scoped_manual_clock clock;
};

TEST_P(AccountInfoFromSipp, NotificationsArriveAndTheSubscriptionIsRefreshed)
{
    settings.set("LoginKeepAlive", 60); // the subscription's Expires
    // SIPp reads a status line when it loads the scenario: the answer to the SUBSCRIBE is written in.
    std::ostringstream scenario;
    scenario << std::ifstream(std::string(PRLSDK_TEST_DATA) + "/sipp/billing.xml").rdbuf();
    std::string text = scenario.str();
    // The length 12 is that of "[sub_status]" with its brackets. If the scenario lacks the marker,
    // find returns npos and replace throws, which fails the test at once.
    text.replace(text.find("[sub_status]"), 12, GetParam());
    // The filled-in copy goes to the test's own directory, so the shared scenario keeps its marker
    // for the next parameter.
    sipp_dir.write("billing.xml", text);
    startSipp(sipp_dir.file("billing.xml").c_str(), 2);
    login(port);
    ASSERT_TRUE(codes.next_of(ST_PROTOCOL_REGISTER_OK)) << sippErrors();

    Account account(handle);
    ASSERT_NE(account.handle, nullptr);
    st_acctinfo_start(account.handle);
    auto info = account.codes.next();
    ASSERT_TRUE(info) << sippErrors();
    EXPECT_EQ(info->code, ST_ACCTINFO_INFO);
    EXPECT_NE(info->content.find("billing+xml=<billing><balance>12.50</balance></billing>"), std::string::npos)
        << info->content;
    // The first equals sign comes from the recorder, the second belongs to the value: header
    // Orv-Account with value "plan=prepaid".
    EXPECT_NE(info->headers.find("Orv-Account=plan=prepaid;"), std::string::npos) << info->headers;
    {
        // The refresh is due after half the 60 s granted. The bound keeps the time that passes after
        // it below the SIP transaction time-out (32 s), however late SIPp answers.
        ClockTicker ticker(clock, 250ms, 50s);
        // The refresh falls due at 30 s and the ticker stops at 50 s, so at most 20 s pass
        // afterwards, below the 32 s limit. The block ends the ticker, and with it the clock's
        // movement, before the service is stopped.
        info = account.codes.next();
    }
    ASSERT_TRUE(info) << sippErrors();
    // The balance differs from the first 12.50, which shows that this is the notification after
    // the refresh and not the first one again.
    EXPECT_NE(info->content.find("11.75"), std::string::npos) << info->content;
    EXPECT_TRUE(st_acctinfo_stop(account.handle));
    // SIPp exits with 0 only if its calls succeeded, so this also checks the messages the scenario
    // expected from the service.
    EXPECT_EQ(sipp_process.wait(10s), 0) << sippErrors();
}

INSTANTIATE_TEST_SUITE_P(Answers, AccountInfoFromSipp, testing::Values("200 OK", "202 Accepted"));

} // namespace
