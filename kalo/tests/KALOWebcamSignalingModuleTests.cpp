/*
 * Checks the webcam signalling module in both directions without a network. Calls on the module
 * must leave one message in the capturing client, compared by service, status and field list.
 * Incoming packets go through the service to the registered module, whose observer turns callbacks
 * into lines of text that are compared per packet. The fixture registers the module, adds the
 * observer and installs the buddy manager before a test begins, since the packets depend on all
 * three.
 */
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/WebCam/KALOWebcamSignalingModule.h"
#include "kalo/Service/KALOServiceHooks.h"
#include "kalo/tests/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace module_test;
using Events = std::vector<std::string>;

// Writes each callback as one line. Free text stands in quotes, so an empty one shows as '' and
// differs from a missing callback.
class SignalingObserver : public KALOWebcamSignalingObserver {
public:
    Events events;
    void onReceiveWebcamToken(NyxSharedPtr<NyxString> token, NyxSharedPtr<KALOIdentity> user,
                              NyxSharedPtr<NyxString> farm) override
    {
        events.push_back("token " + utf8(token) + " " + name(user) + " '" + utf8(farm) + "'");
    }
    void onReceiveWebcamInvite(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                               NyxSharedPtr<NyxString> message) override
    {
        events.push_back("invite " + name(recipient) + " " + name(sender) + " '" + utf8(message) + "'");
    }
    void onReceiveWebcamInviteResponse(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                                       int accepted) override
    {
        events.push_back("answer " + name(recipient) + " " + name(sender) + " " + std::to_string(accepted));
    }
};

// Calls everybody a buddy, mallory included, so a dropped packet from mallory is due to the ignore
// check alone.
class IgnoresMallory : public IBuddyManager {
public:
    int isBuddy(NyxSharedPtr<KALOIdentity>) override { return 1; }
    int isIgnored(NyxSharedPtr<KALOIdentity> identity, int) override { return utf8(identity->username()) == "mallory"; }
};

class KALOWebcamSignalingModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        registerModule(module);
        // The module is handed a weak pointer, so the fixture's own member is what keeps the
        // observer alive during the test.
        module->addObserver(NyxWeakPtr<KALOWebcamSignalingObserver>(observer.get()));
        service->serviceAccess()->setBuddyManager(NyxSharedPtr<IBuddyManager>(new IgnoresMallory));
    }
    // Returns the events and empties the list, so each packet is judged by its own events.
    Events take()
    {
        Events out = observer->events;
        observer->events.clear();
        return out;
    }

    NyxSharedPtr<KALOWebcamSignalingModule> module{new KALOWebcamSignalingModule};
    NyxSharedPtr<SignalingObserver> observer{new SignalingObserver};
    NyxSharedPtr<KALOIdentity> alice = KALOIdentity::make("alice");
    NyxSharedPtr<KALOIdentity> bob = KALOIdentity::make("bob");
};

TEST_F(KALOWebcamSignalingModuleTest, RegistersUnderItsNameWithItsId)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.webcam.signaling")).get(), module.get());
    // Masked, because other bits may be set in the same word; 256 is the bit expected with this
    // module registered.
    EXPECT_EQ(service->capabilities() & 256u, 256u);
}

TEST_F(KALOWebcamSignalingModuleTest, RequestsGoOutFieldByField)
{
    struct Case {
        char const* name;
        // Held as a function so that the call happens inside the loop, after the previous row's
        // message has been taken.
        std::function<void()> send;
        std::uint16_t service;
        std::int32_t status;
        Fields fields;
    };
    // The rows fix some conversions. A null target leaves field 5 out of the token request, an
    // empty invitation text goes out as one space, and any accepting value becomes "1" (here 7)
    // while 0 becomes "-1". Invitations and answers share service, status and layout; field 14
    // alone tells them apart.
    std::vector<Case> const cases = {
        {"token to broadcast", [&] { module->sendRequestWebcamToken(alice, nullptr); }, 80, 0, {{1, "alice"}}},
        {"token to watch", [&] { module->sendRequestWebcamToken(alice, bob); }, 80, 0, {{1, "alice"}, {5, "bob"}}},
        {"invitation", [&] { module->sendWebcamInvitation(alice, bob, NyxString::make("Hi")); }, 75, 22,
         {{49, "WEBCAMINVITE"}, {1, "alice"}, {5, "bob"}, {14, "Hi"}, {13, "0"}}},
        {"invitation without text", [&] { module->sendWebcamInvitation(alice, bob, NyxString::make("")); }, 75, 22,
         {{49, "WEBCAMINVITE"}, {1, "alice"}, {5, "bob"}, {14, " "}, {13, "0"}}},
        {"accepting", [&] { module->sendWebcamInvitationResponse(alice, bob, 7); }, 75, 22,
         {{49, "WEBCAMINVITE"}, {1, "alice"}, {5, "bob"}, {14, "1"}, {13, "0"}}},
        {"declining", [&] { module->sendWebcamInvitationResponse(alice, bob, 0); }, 75, 22,
         {{49, "WEBCAMINVITE"}, {1, "alice"}, {5, "bob"}, {14, "-1"}, {13, "0"}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        c.send();
        NyxSharedPtr<KALOMessage> sent = takeSent();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->header.service, c.service);
        EXPECT_EQ(sent->header.status, c.status);
        EXPECT_EQ(fieldsOf(sent), c.fields);
    }
}

TEST_F(KALOWebcamSignalingModuleTest, WithoutAServiceNothingIsSent)
{
    // This module is not registered, so it has no service to send through. The calls must return
    // quietly.
    NyxSharedPtr<KALOWebcamSignalingModule> alone(new KALOWebcamSignalingModule);
    alone->sendRequestWebcamToken(alice, bob);
    alone->sendWebcamInvitation(alice, bob, NyxString::make("Hi"));
    alone->sendWebcamInvitationResponse(alice, bob, 1);
    EXPECT_TRUE(client->sent.empty());
}

TEST_F(KALOWebcamSignalingModuleTest, TokenAnswersAndUserMessagesReachTheObserversOnlyWhenComplete)
{
    // The fields that invitations and answers have in common; rows append to it. The sender
    // arrives in field 4, while outgoing messages carry it in field 1.
    Fields const invite = {{49, "WEBCAMINVITE"}, {4, "bob"}, {5, "alice"}};
    // A row holds service, status, fields and the expected events. Of two tokens the last one
    // counts; a missing or empty token, or a missing user, gives nothing. Field 14 decides the
    // kind: "1" and "-1" are answers, reported as 1 and 0, and other text or none is an
    // invitation. Status 22, used for sending, is not accepted on arrival, and an invitation needs
    // the right field 49 as well as both names.
    checkPackets(
        {
            {80, 1, {{5, "alice"}, {61, "tok"}, {102, "cam7.example"}}, {"token tok alice@0 'cam7.example'"}},
            {80, 1, {{61, "old"}, {5, "alice"}, {61, "new"}}, {"token new alice@0 ''"}},
            {80, 1, {{5, "alice"}}, {}},
            {80, 1, {{5, "alice"}, {61, ""}}, {}},
            {80, 1, {{61, "tok"}}, {}},
            {80, 0, {{5, "alice"}, {61, "tok"}}, {}},
            {75, 1, invite + Fields{{14, "Watch me"}}, {"invite alice@0 bob@0 'Watch me'"}},
            {75, 1, invite, {"invite alice@0 bob@0 ''"}},
            {75, 1, invite + Fields{{14, "1"}}, {"answer alice@0 bob@0 1"}},
            {75, 1, invite + Fields{{14, "-1"}}, {"answer alice@0 bob@0 0"}},
            {75, 1, invite + Fields{{241, "2"}, {14, "hi"}}, {"invite alice@0 bob@2 'hi'"}},
            {75, 22, invite + Fields{{14, "hi"}}, {}},
            {75, 1, {{49, "OTHERAPP"}, {4, "bob"}, {5, "alice"}, {14, "hi"}}, {}},
            {75, 1, {{4, "bob"}, {5, "alice"}, {14, "hi"}}, {}},
            {75, 1, {{49, "WEBCAMINVITE"}, {4, "mallory"}, {5, "alice"}, {14, "hi"}}, {}},
            {75, 1, {{49, "WEBCAMINVITE"}, {5, "alice"}, {14, "hi"}}, {}},
            {75, 1, {{49, "WEBCAMINVITE"}, {4, "bob"}, {14, "hi"}}, {}},
            {76, 1, invite + Fields{{14, "hi"}}, {}},
        },
        [&] { return take(); });
}

}  // namespace
