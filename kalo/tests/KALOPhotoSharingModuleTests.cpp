// The photo-sharing module: every message it sends field by field, the checks and defaults of
// every handler, nothing decoded without a live observer, and one photo session between two
// signed-in clients through the loopback service.
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/PhotoSharing/KALOPhotoSharingModule.h"
#include "kalo/tests/ModuleTestSupport.h"
#include "kalo/tests/RelayTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace module_test;
using Events = std::vector<std::string>;
using Obs = KALOPhotoSharingObserver;
using net_test::pumpUntil;

std::string text(NyxSharedPtr<NyxString> const& value) { return value ? "'" + utf8(value) + "'" : "null"; }

class PhotoObserver : public KALOPhotoSharingObserver {
public:
    Events events;
    void note(std::string const& what, Identity const& target, Identity const& sender, std::string const& rest = "")
    {
        events.push_back(what + " " + name(target) + " " + name(sender) + rest);
    }
    void onPhotoSharingInvite(Identity t, Identity s) override { note("invite", t, s); }
    void onPhotoSharingAccept(Identity t, Identity s) override { note("accept", t, s); }
    void onPhotoSharingDecline(Identity t, Identity s) override { note("decline", t, s); }
    void onPhotoSharingCancel(Identity t, Identity s) override { note("cancel", t, s); }
    void onPhotoSharingClose(Identity t, Identity s) override { note("close", t, s); }
    void onPhotoSharingAdd(Identity t, Identity s, Text id, Text name, Text url, Text thumbnail) override
    {
        note("add", t, s, " " + text(id) + " " + text(name) + " " + text(url) + " " + text(thumbnail));
    }
    void onPhotoSharingAddConfirm(Identity t, Identity s, Text id) override { note("confirm", t, s, " " + text(id)); }
    void onPhotoSharingDelete(Identity t, Identity s, Text id) override { note("delete", t, s, " " + text(id)); }
    void onPhotoSharingSelect(Identity t, Identity s, Text id, std::uint32_t sequence) override
    {
        note("select", t, s, " " + text(id) + " " + std::to_string(sequence));
    }
    void onPhotoSharingPointer(Identity t, Identity s, Text id, std::int32_t x, std::int32_t y, std::int32_t flag,
                               std::uint32_t sequence) override
    {
        note("pointer", t, s,
             " " + text(id) + " " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(flag) + " " +
                 std::to_string(sequence));
    }
    void onPhotoSharingFileRequest(Identity t, Identity s, Text id, ObjectSizeType size, TransferType type, Text tag,
                                   Text token) override
    {
        note("request", t, s,
             " " + text(id) + " " + std::to_string(size) + " " + std::to_string(type) + " " + text(tag) + " " + text(token));
    }
    void onPhotoSharingFileRequestConfirm(Identity t, Identity s, Text id, ObjectSizeType size, TransferType type,
                                          Text tag, Text token, Text checksum, std::uint32_t fileSize,
                                          Text signature) override
    {
        note("request confirmed", t, s,
             " " + text(id) + " " + std::to_string(size) + " " + std::to_string(type) + " " + text(tag) + " " +
                 text(token) + " " + text(checksum) + " " + std::to_string(fileSize) + " " + text(signature));
    }
    void onPhotoSharingFileRequestError(Identity t, Identity s, Text id, ObjectSizeType size, TransferType type, Text tag,
                                        Text token, Text checksum, std::uint32_t fileSize, TransferError error) override
    {
        note("request failed", t, s,
             " " + text(id) + " " + std::to_string(size) + " " + std::to_string(type) + " " + text(tag) + " " +
                 text(token) + " " + text(checksum) + " " + std::to_string(fileSize) + " " + std::to_string(error));
    }
};

class KALOPhotoSharingModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        registerModule(module);
        module->addObserver(NyxWeakPtr<KALOPhotoSharingObserver>(observer.get()));
    }
    Events take()
    {
        Events out = observer->events;
        observer->events.clear();
        return out;
    }
    static NyxSharedPtr<NyxString> s(char const* value) { return NyxString::make(value); }

    NyxSharedPtr<KALOIdentity> alice = KALOIdentity::make("alice");
    NyxSharedPtr<KALOIdentity> bob = KALOIdentity::make("bob");
    NyxSharedPtr<KALOPhotoSharingModule> module{new KALOPhotoSharingModule};
    NyxSharedPtr<PhotoObserver> observer{new PhotoObserver};
};

TEST_F(KALOPhotoSharingModuleTest, RegistersUnderItsNameAndAnnouncesItsCapability)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.photosharing")).get(), module.get());
    EXPECT_EQ(service->capabilities() & 0x4000u, 0x4000u);
}

TEST_F(KALOPhotoSharingModuleTest, SendOperationsGoOutFieldByField)
{
    struct Case {
        std::function<void()> send;
        std::uint16_t service;
        std::int32_t status;
        Fields fields;
    };
    Fields const ids = {{1, "alice"}, {5, "bob"}};
    std::vector<Case> const cases = {
        {[&] { module->sendPhotoSharingInvite(alice, bob); }, 210, 0, ids + Fields{{221, "1"}, {222, "1"}}},
        {[&] { module->sendPhotoSharingAccept(alice, bob); }, 210, 0, ids + Fields{{221, "1"}, {222, "2"}}},
        {[&] { module->sendPhotoSharingDecline(alice, bob); }, 210, 0, ids + Fields{{221, "1"}, {222, "3"}}},
        {[&] { module->sendPhotoSharingCancel(alice, bob); }, 210, 0, ids + Fields{{221, "1"}, {222, "4"}}},
        {[&] { module->sendPhotoSharingClose(alice, bob); }, 210, 0, ids + Fields{{221, "1"}, {222, "5"}}},
        {[&] { module->sendPhotoSharingAdd(alice, bob, s("p1"), s("cat.jpg"), nullptr, nullptr); }, 215, 0,
         ids + Fields{{245, "p1"}, {246, "cat.jpg"}}},
        {[&] { module->sendPhotoSharingAdd(alice, bob, s("p1"), s("cat.jpg"), s("http://u"), s("th")); }, 215, 0,
         ids + Fields{{245, "p1"}, {246, "cat.jpg"}, {20, "http://u"}, {267, "th"}}},
        {[&] { module->sendPhotoSharingAdd(alice, bob, s("p1"), s("c"), nullptr, s(std::string(8990, 't').c_str())); },
         215, 0, ids + Fields{{245, "p1"}, {246, "c"}}},
        {[&] { module->sendPhotoSharingAddConfirm(alice, bob, s("p1")); }, 215, 18, ids + Fields{{245, "p1"}}},
        {[&] { module->sendPhotoSharingDelete(alice, bob, s("p1")); }, 217, 0, ids + Fields{{245, "p1"}}},
        {[&] { module->sendPhotoSharingSelect(alice, bob, s("p1"), 4000000000u); }, 216, 0,
         ids + Fields{{245, "p1"}, {194, "4000000000"}}},
        {[&] { module->sendPhotoSharingPointer(alice, bob, s("p1"), -5, 7, -3, 4000000000u); }, 219, 0,
         ids + Fields{{245, "p1"}, {272, "-5"}, {273, "7"}, {13, "1"}, {194, "-294967296"}}},
        {[&] { module->sendPhotoSharingPointer(alice, bob, s("p1"), 1, 2, 0, 3); }, 219, 0,
         ids + Fields{{245, "p1"}, {272, "1"}, {273, "2"}, {13, "0"}, {194, "3"}}},
        {[&] { module->sendPhotoSharingFileRequest(alice, bob, s("p1"), Obs::SizeMedium, Obs::TransferRelay, nullptr); },
         218, 0, ids + Fields{{245, "p1"}, {248, "2"}, {249, "3"}, {250, ""}}},
        {[&] {
             module->sendPhotoSharingFileRequestConfirm(alice, bob, s("p1"), Obs::SizeFull, Obs::TransferDirectUpload,
                                                        s("tag"), s("tok"), s("sum"), 3000000000u);
         },
         218, 18,
         ids + Fields{{245, "p1"}, {248, "3"}, {249, "2"}, {250, "tag"}, {251, "tok"}, {253, "sum"}, {28, "-1294967296"}}},
        {[&] {
             module->sendPhotoSharingFileRequestError(alice, bob, s("p1"), Obs::SizeSmall, Obs::TransferDirectDownload,
                                                      nullptr, s("tok"), s("sum"), 10, Obs::ErrorTryRelay);
         },
         218, -1,
         ids + Fields{{245, "p1"}, {248, "1"}, {249, "1"}, {250, ""}, {251, "tok"}, {253, "sum"}, {28, "10"}, {66, "-3"}}},
    };
    for (Case const& c : cases) {
        c.send();
        NyxSharedPtr<KALOMessage> sent = takeSent();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->header.service, c.service);
        EXPECT_EQ(sent->header.status, c.status) << c.service;
        EXPECT_EQ(fieldsOf(sent), c.fields) << c.service;
    }
}

// A text the message needs, or a service, missing: nothing goes and nothing breaks.
TEST_F(KALOPhotoSharingModuleTest, ASendWithoutItsTextsOrServiceSendsNothing)
{
    module->sendPhotoSharingAdd(alice, bob, nullptr, s("n"), nullptr, nullptr);
    module->sendPhotoSharingAdd(alice, bob, s("p"), nullptr, nullptr, nullptr);
    module->sendPhotoSharingDelete(alice, bob, nullptr);
    module->sendPhotoSharingFileRequestConfirm(alice, bob, s("p"), Obs::SizeSmall, Obs::TransferRelay, nullptr, nullptr,
                                               s("sum"), 1);
    module->sendPhotoSharingFileRequestError(alice, bob, s("p"), Obs::SizeSmall, Obs::TransferRelay, nullptr, s("t"),
                                             nullptr, 1, Obs::ErrorFailed);
    module->sendPhotoSharingInvite(nullptr, bob);
    EXPECT_TRUE(client->sent.empty());

    NyxSharedPtr<KALOPhotoSharingModule> loose(new KALOPhotoSharingModule);
    loose->sendPhotoSharingInvite(alice, bob);
    loose->sendPhotoSharingSelect(alice, bob, s("p"), 1);
    EXPECT_TRUE(client->sent.empty());
}

TEST_F(KALOPhotoSharingModuleTest, HandlersCheckTheirFieldsAndFillTheirDefaults)
{
    Fields const from = {{4, "bob"}, {5, "alice"}};
    std::string const who = " alice@0 bob@0";
    std::vector<PacketCase> const cases = {
        // Session actions.
        {210, 1, from + Fields{{221, "1"}, {222, "3"}}, {"decline" + who}},
        {210, 0, from + Fields{{221, "1"}, {222, "1"}}, {}},
        {210, 1, from + Fields{{221, "2"}, {222, "1"}}, {}},
        {210, 1, from + Fields{{222, "1"}}, {}},
        {210, 1, from + Fields{{221, "1"}, {222, "0"}}, {}},
        {210, 1, from + Fields{{221, "1"}, {222, "6"}}, {}},
        {210, 1, from + Fields{{221, "1"}}, {}},
        {210, 1, from + Fields{{221, "1"}, {222, "2"}, {222, "9"}}, {"accept" + who}},
        {210, 1, {{1, "bob"}, {5, "alice"}, {221, "1"}, {222, "5"}}, {"close" + who}},
        {210, 1, {{0, "bob"}, {5, "alice"}, {221, "1"}, {222, "1"}}, {}},
        // Added, confirmed and deleted photos.
        {215, 1, from + Fields{{245, "p"}}, {"add" + who + " 'p' null null null"}},
        {215, 0, {{0, "bob"}, {5, "alice"}, {245, "p"}, {246, "n"}, {20, "u"}, {267, "t"}}, {"add" + who + " 'p' 'n' 'u' 't'"}},
        {215, 1, {{1, "bob"}, {5, "alice"}, {245, "p"}}, {"add" + who + " 'p' null null null"}},
        {215, 1, from, {}},
        {215, 1, from + Fields{{245, ""}}, {}},
        {215, 18, from + Fields{{245, "p"}}, {"confirm" + who + " 'p'"}},
        {217, 1, from + Fields{{245, "p"}}, {"delete" + who + " 'p'"}},
        {217, 1, {{1, "bob"}, {5, "alice"}, {245, "p"}}, {}},
        {217, 1, {{4, "bob"}, {245, "p"}}, {}},
        // Selections and pointers.
        {216, 1, from + Fields{{245, "p"}, {194, "5"}}, {"select" + who + " 'p' 5"}},
        {216, 1, from + Fields{{245, "p"}}, {}},
        {216, 1, from + Fields{{245, "p"}, {194, ""}}, {}},
        {219, 0, from + Fields{{245, "p"}, {194, "2"}}, {"pointer" + who + " 'p' 0,0 0 2"}},
        {219, 1, from + Fields{{245, "p"}, {272, "-4"}, {273, "9"}, {13, "7"}, {194, "2"}}, {"pointer" + who + " 'p' -4,9 1 2"}},
        {219, 1, from + Fields{{245, "p"}, {272, "1"}}, {}},
        // File requests.
        {218, 1, from + Fields{{245, "p"}, {250, ""}}, {"request" + who + " 'p' 1 2 '' null"}},
        {218, 1, from + Fields{{245, "p"}}, {}},
        {218, 1, from + Fields{{245, "p"}, {249, "3"}, {251, "k"}}, {"request" + who + " 'p' 1 3 null 'k'"}},
        {218, 1, from + Fields{{245, "p"}, {249, "4"}, {250, "x"}}, {}},
        {218, 1, from + Fields{{245, "p"}, {248, "0"}, {249, "1"}}, {}},
        {218, 1, from + Fields{{245, "p"}, {248, "4"}, {249, "1"}}, {}},
        {218, 0, from + Fields{{245, "p"}, {249, "1"}}, {}},
        {218, 18, from + Fields{{245, "p"}, {249, "1"}, {253, "c"}, {28, "9"}, {276, "sig"}},
         {"request confirmed" + who + " 'p' 1 1 null null 'c' 9 'sig'"}},
        {218, 18, from + Fields{{245, "p"}, {249, "1"}, {253, "c"}, {28, "9"}}, {}},
        {218, 18, from + Fields{{245, "p"}, {249, "1"}, {253, ""}, {28, "9"}, {276, "sig"}}, {}},
        {218, 18, from + Fields{{245, "p"}, {249, "1"}, {253, "c"}, {28, "0"}, {276, "sig"}}, {}},
        {218, -1, from + Fields{{249, "7"}}, {"request failed" + who + " null 1 7 null null null 0 -2"}},
        {218, -1, from + Fields{{245, "p"}, {249, "1"}, {66, "-1"}}, {"request failed" + who + " 'p' 1 1 null null null 0 -1"}},
        {218, -1, from + Fields{{249, "1"}, {66, "0"}}, {}},
        {218, -1, from + Fields{{249, "1"}, {66, "-4"}}, {}},
        {218, -1, from, {}},
    };
    checkPackets(cases, [&] { return take(); });
}

TEST_F(KALOPhotoSharingModuleTest, NothingIsDecodedWithoutALiveObserver)
{
    observer.reset();
    receive(210, 1, {{4, "bob"}, {5, "alice"}, {221, "1"}, {222, "1"}});
    NyxSharedPtr<PhotoObserver> later(new PhotoObserver);
    module->addObserver(NyxWeakPtr<KALOPhotoSharingObserver>(later.get()));
    receive(210, 1, {{4, "bob"}, {5, "alice"}, {221, "1"}, {222, "1"}});
    EXPECT_EQ(later->events, Events{"invite alice@0 bob@0"});
}

// ---- between two clients ----

class KALOPhotoSharingTwoClientsTest : public relay_test::RelayTest {};

TEST_F(KALOPhotoSharingTwoClientsTest, APhotoSessionCrossesTheService)
{
    struct Side {
        kalo_test::KaloTestClient* client;
        NyxSharedPtr<KALOPhotoSharingModule> photos{new KALOPhotoSharingModule};
        NyxSharedPtr<PhotoObserver> log{new PhotoObserver};
    };
    Side alice{&client("alice")}, bob{&client("bob")};
    for (Side* side : {&alice, &bob}) {
        side->photos->addObserver(NyxWeakPtr<KALOPhotoSharingObserver>(side->log.get()));
        side->client->service->registerModule(side->photos);
        side->client->signIn();
        ASSERT_TRUE(pumpUntil([&] { return side->client->signedIn(); }));
    }
    auto const a = alice.client->identity;
    auto const b = bob.client->identity;
    auto const s = [](char const* value) { return NyxString::make(value); };
    alice.photos->sendPhotoSharingInvite(a, b);
    bob.photos->sendPhotoSharingAccept(b, a);
    alice.photos->sendPhotoSharingAdd(a, b, s("p1"), s("cat.jpg"), s("http://x/cat.jpg"), s("thumb"));
    bob.photos->sendPhotoSharingAddConfirm(b, a, s("p1"));
    alice.photos->sendPhotoSharingSelect(a, b, s("p1"), 1);
    alice.photos->sendPhotoSharingPointer(a, b, s("p1"), 10, 20, 1, 2);
    bob.photos->sendPhotoSharingFileRequest(b, a, s("p1"), Obs::SizeFull, Obs::TransferRelay, nullptr);
    alice.photos->sendPhotoSharingFileRequestConfirm(a, b, s("p1"), Obs::SizeFull, Obs::TransferRelay, nullptr, s("tok"),
                                                    s("sum"), 1234);
    alice.photos->sendPhotoSharingDelete(a, b, s("p1"));
    bob.photos->sendPhotoSharingClose(b, a);
    Events const toBob = {"invite bob@0 alice@0",
                          "add bob@0 alice@0 'p1' 'cat.jpg' 'http://x/cat.jpg' 'thumb'",
                          "select bob@0 alice@0 'p1' 1",
                          "pointer bob@0 alice@0 'p1' 10,20 1 2",
                          "delete bob@0 alice@0 'p1'"};
    Events const toAlice = {"accept alice@0 bob@0", "confirm alice@0 bob@0 'p1'",
                            "request alice@0 bob@0 'p1' 3 3 '' null", "close alice@0 bob@0"};
    ASSERT_TRUE(pumpUntil([&] { return bob.log->events.size() >= toBob.size() && alice.log->events.size() >= toAlice.size(); }));
    EXPECT_EQ(bob.log->events, toBob);
    EXPECT_EQ(alice.log->events, toAlice);
    // The confirmation carries no abuse signature, which only the service adds: bob drops it.
}

}  // namespace
