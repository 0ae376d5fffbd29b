#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/SMS/KALOSMSModule.h"
#include "kalo/tests/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace module_test;
using Events = std::vector<std::string>;

std::string text(NyxSharedPtr<NyxString const> const& value) { return value ? "'" + utf8(value) + "'" : "null"; }

class SMSObserver : public KALOSMSObserver {
public:
    Events events;
    void onReceiveTextMessage(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<NyxString> phone,
                              NyxSharedPtr<NyxString> carrier, NyxSharedPtr<NyxString> message,
                              NyxSharedPtr<NyxString> screenName) override
    {
        events.push_back("text " + name(account) + " " + utf8(phone) + " " + utf8(carrier) + " " + utf8(message) + " " +
                         text(screenName));
    }
    void onReceiveOfflineTextMessage(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<NyxString> phone,
                                     NyxSharedPtr<NyxString> carrier, NyxSharedPtr<NyxString> message,
                                     std::int64_t time) override
    {
        events.push_back("stored " + name(account) + " " + utf8(phone) + " " + utf8(carrier) + " " + utf8(message) + " " +
                         std::to_string(time));
    }
    void onSendTextError(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<NyxString> phone, int error,
                         NyxSharedPtr<NyxString> errorText, NyxSharedPtr<NyxString> carrier) override
    {
        events.push_back("refused " + name(account) + " " + utf8(phone) + " " + std::to_string(error) + " " +
                         text(errorText) + " " + text(carrier));
    }
    void onMobilePreferenceFailed(unsigned int mask) override { events.push_back("preference failed " + std::to_string(mask)); }
    void onMobileNumberChanged(NyxSharedPtr<NyxString const> number) override { events.push_back("number " + text(number)); }
};

class KALOSMSModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        registerModule(module);
        module->addObserver(NyxWeakPtr<KALOSMSObserver>(observer.get()));
    }
    Events take()
    {
        Events out = observer->events;
        observer->events.clear();
        return out;
    }
    NyxSharedPtr<KALOSMSModule> module{new KALOSMSModule};
    NyxSharedPtr<SMSObserver> observer{new SMSObserver};
};

TEST_F(KALOSMSModuleTest, RegistersUnderItsNameAndAnnouncesItsCapability)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.sms")).get(), module.get());
    EXPECT_EQ(service->capabilities() & 0x200u, 0x200u);
}

TEST_F(KALOSMSModuleTest, RequestsGoOutFieldByField)
{
    NyxSharedPtr<KALOIdentity> alice = KALOIdentity::make("alice");
    auto s = [](char const* value) { return NyxString::make(value); };
    checkRequests({
        {[&] { module->sendText(s("hi"), alice, s("15551234"), nullptr, nullptr); }, SVC_MOBILE_SEND_SMS_MESSAGE,
         {{1, "alice"}, {5, "15551234"}, {14, "hi"}}},
        {[&] { module->sendText(s("hi"), alice, s("15551234"), s(""), s("")); }, SVC_MOBILE_SEND_SMS_MESSAGE,
         {{1, "alice"}, {5, "15551234"}, {68, ""}, {14, "hi"}}},
        {[&] { module->sendText(s("hi"), alice, s("15551234"), s("7"), s("Al")); }, SVC_MOBILE_SEND_SMS_MESSAGE,
         {{1, "alice"}, {5, "15551234"}, {68, "7"}, {14, "hi"}, {69, "Al"}}},
        {[&] { module->loginToMobile(alice, s("15550000")); }, SVC_MOBILE_SMS_LOGIN, {{1, "alice"}, {70, "15550000"}}},
        {[&] { module->setMobilePreference(1); }, SVC_PREFERENCE,
         {{1, "alice"}, {302, "312"}, {300, "312"}, {313, "1"}, {314, "1"}, {301, "312"}, {303, "312"}}},
    });
    // Without a service nothing is sent and nothing is raised.
    NyxSharedPtr<KALOSMSModule> alone(new KALOSMSModule);
    alone->sendText(s("hi"), alice, s("1"), nullptr, nullptr);
    alone->setMobilePreference(1);
    EXPECT_TRUE(client->sent.empty());
}

TEST_F(KALOSMSModuleTest, ReceivedTextsRefusalsNumbersAndPreferences)
{
    Fields const whole = {{4, "15551234"}, {5, "alice"}, {68, "7"}, {14, "old"}, {14, "hi"}};
    checkPackets({
        {746, 1, whole, {"text alice@0 15551234 7 hi ''"}},
        {746, 1, whole + Fields{{69, "Bob"}}, {"text alice@0 15551234 7 hi 'Bob'"}},
        {746, 6, whole, {"stored alice@0 15551234 7 hi 0"}},
        {746, 6, whole + Fields{{15, "1700000000123"}}, {"stored alice@0 15551234 7 hi 1700000000123"}},
        {746, 29, whole, {}},
        {746, 0, whole, {}},
        {746, 5, whole, {}},
        {746, 1, {{4, "15551234"}, {5, "alice"}, {14, "hi"}}, {}},
        {746, 1, {{4, "15551234"}, {5, "alice"}, {68, ""}, {14, "hi"}}, {}},
        {746, 1, {{4, ""}, {5, "alice"}, {68, "7"}, {14, "hi"}}, {}},
        {746, 1, {{4, "15551234"}, {5, ""}, {68, "7"}, {14, "hi"}}, {}},
        {746, 1, {{4, "15551234"}, {5, "alice"}, {68, "7"}, {14, ""}}, {}},
        {746, -1, {{4, "15551234"}, {5, "alice"}}, {"refused alice@0 15551234 0 null null"}},
        {746, -1, {{4, "15551234"}, {5, "alice"}, {66, "12"}, {16, "no credit"}, {68, "7"}},
         {"refused alice@0 15551234 12 'no credit' '7'"}},
        {746, -1, {{4, ""}, {5, "alice"}, {66, "12"}}, {}},
        {749, 1, {{70, "15550000"}}, {"number '15550000'"}},
        // Without its number the message changes no number.
        {749, 1, {}, {}},
        {239, 1, {{66, "3"}, {300, "312"}, {313, "1"}, {314, "1"}, {301, "312"}, {300, "312"}, {313, "2"}, {314, "9"},
                  {301, "312"}},
         {"preference failed 1"}},
        {239, 1, {{300, "312"}, {313, "1"}, {314, "1"}, {301, "312"}}, {}},
    }, [&] { return take(); });
}

}  // namespace
