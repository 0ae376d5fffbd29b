// The contact-sharing, social-network, widget and plug-in modules of signed-in clients, through
// the loopback service's relay: shares and plug-in sessions go between two clients, and what the
// server sends on its own (usage answers, social-network data and alerts, widget lists and
// action reports) is sent to one client's connection.
#include "kalo/Modules/FindAndShare/KALOFindAndShareModule.h"
#include "kalo/Modules/OrvaneWidget/KALOOrvaneWidgetModule.h"
#include "kalo/Modules/Plugin/KALOPluginModule.h"
#include "kalo/Modules/Soiree/KALOSoireeModule.h"
#include "kalo/tests/RelayTestSupport.h"
#include "kalo/tests/TestStrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace {

using kalo_test::KaloTestClient;
using kalo_test::packet;

// Takes a pointer to const, so the const and non-const identities of the callbacks can both be
// passed.
std::string who(NyxSharedPtr<KALOIdentity const> const& identity) { return utf8(identity->username()); }
// Gives the version as a whole number, which keeps floating-point digits out of the compared
// lines: 1.5 becomes 150. Rounding instead of cutting off matters for values stored slightly below
// their decimal form.
std::string hundredths(double version) { return std::to_string(std::lround(version * 100)); }

// What the four modules report at one client, one line per call.
class AddOnRecorder : public KALOFindAndShareObserver, public KALOSoireeObserver, public KALOOrvaneWidgetObserver,
                      public KALOPluginObserver {
public:
    // Keeps a reference, so the client has to outlive the recorder.
    explicit AddOnRecorder(KaloTestClient& c) : m_client(c) {}
    void onShareOtherContacts(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> from, Details const& details) override
    {
        std::string line = "others " + who(to) + " from " + who(from);
        // Contacts are written in the order of the container, and expected lines must list them
        // the same way.
        for (auto const& [contact, card] : details)
            line += " " + who(contact) + "=" + utf8(card);
        note(line);
    }
    void onShareMyContacts(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<NyxString> card,
                           std::int32_t) override
    {
        // The trailing number of the callback is left out of the line.
        note("mine " + who(to) + " from " + who(from) + " " + utf8(card));
    }
    void onShareContactsRequest(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> from) override
    {
        note("request " + who(to) + " from " + who(from));
    }
    void onParlaneUsage(Usage const& usage) override
    {
        std::string line = "usage";
        for (auto const& [account, value] : usage)
            line += " " + who(account) + "=" + std::to_string(value);
        note(line);
    }
    void onSoireeData(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<NyxXMLNode> data) override
    {
        // Only the name of the root element is noted, enough to show that the text was parsed into
        // a document.
        note("data " + who(user) + " " + utf8(data->getName()));
    }
    void onPulsefeed(NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<NyxXMLNode> data) override
    {
        note("feed " + who(buddy) + " " + utf8(data->getName()));
    }
    void onWidgetBuddyList(Widgets const& widgets) override
    {
        // Each widget is written as its id and a colon, followed by its visitors as name/id/link
        // data. A widget without visitors therefore ends at the colon, as "w2:" does in the test
        // below.
        std::string line = "widgets";
        for (NyxSharedPtr<KALOOrvaneWidgetInfo> const& w : widgets) {
            line += " " + utf8(w->id()) + ":";
            for (NyxSharedPtr<KALOOrvaneWidgetVisitor> const& v : w->visitors())
                line += " " + utf8(v->name()) + "/" + std::to_string(v->id()) + "/" + utf8(v->status()->linkData());
        }
        note(line);
    }
    void onWidgetBuddyInfo(NyxSharedPtr<NyxString const> id, NyxSharedPtr<KALOOrvaneWidgetVisitor const> v) override
    {
        note("visitor " + utf8(id) + " " + utf8(v->name()));
    }
    void onWidgetAction(OrvaneWidgetAction action, NyxSharedPtr<KALOIdentity const> account,
                        NyxSharedPtr<NyxString const> id, NyxSharedPtr<NyxString const>) override
    {
        // The action is written as its number, and the unnamed last text is dropped.
        note("widget action " + std::to_string(action) + " " + who(account) + " " + utf8(id));
    }
    void onWidgetActionError(OrvaneWidgetAction action, NyxSharedPtr<KALOIdentity const>, NyxSharedPtr<NyxString const> id,
                             NyxSharedPtr<NyxString const>, std::int32_t error) override
    {
        note("widget error " + std::to_string(action) + " " + utf8(id) + " " + std::to_string(error));
    }
    void onPluginPresence(NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<KALOPluginInfo> p, int present) override
    {
        // Version 1.5 of chess, reported present by alice, reads "plugin alice chess v150 1".
        note("plugin " + who(buddy) + " " + utf8(p->pluginId()) + " v" + hundredths(p->version()) + " " +
             std::to_string(present));
    }
    void onPluginPresenceResult(NyxSharedPtr<KALOPluginInfo> p, int present, unsigned int error) override
    {
        note("plugin result " + utf8(p->pluginId()) + " " + std::to_string(present) + " " + std::to_string(error));
    }
    void onApplicationMessage(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<NyxString> id,
                              NyxSharedPtr<NyxString> cookie, NyxSharedPtr<NyxString> text, unsigned int sequence) override
    {
        // The sequence is unsigned, so a message sent without one shows up as #4294967295.
        note("app " + who(to) + " from " + who(from) + " " + utf8(id) + " " + utf8(cookie) + " " + utf8(text) + " #" +
             std::to_string(sequence));
    }
    void onSessionInitiation(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<KALOPluginInfo> p,
                             NyxSharedPtr<NyxString> cookie, int action) override
    {
        // The action number tells the steps of a session apart. In the session test an invitation
        // arrives as 1, an acceptance as 2, a close as 5 and a loaded notice as 6.
        note("step " + std::to_string(action) + " " + who(to) + " from " + who(from) + " " + utf8(p->pluginId()) + " v" +
             hundredths(p->version()) + " " + utf8(cookie));
    }
    void onHandshakeError(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<NyxString> cookie,
                          unsigned int error) override
    {
        note("handshake error " + who(to) + " from " + who(from) + " " + utf8(cookie) + " " + std::to_string(error));
    }

private:
    // Lines go to the client's own recorder, not to a list in this class, because that is where
    // waitFor looks for them.
    void note(std::string const& line) { m_client.recorder->events.push_back(line); }
    KaloTestClient& m_client;
};

// One client's four modules, registered and observed.
struct AddOns {
    // The modules are created by their member initializers before this body runs, so they can be
    // registered and observed here at once.
    explicit AddOns(KaloTestClient& c) : recorder(new AddOnRecorder(c))
    {
        c.service->registerModule(share);
        c.service->registerModule(soiree);
        c.service->registerModule(widgets);
        c.service->registerModule(plugins);
        share->addObserver(NyxWeakPtr<KALOFindAndShareObserver>(recorder.get()));
        soiree->addObserver(NyxWeakPtr<KALOSoireeObserver>(recorder.get()));
        widgets->addObserver(NyxWeakPtr<KALOOrvaneWidgetObserver>(recorder.get()));
        plugins->addObserver(NyxWeakPtr<KALOPluginObserver>(recorder.get()));
    }
    // The modules hold only weak pointers to the recorder, so this member keeps it alive. Being
    // declared first it is also destroyed last, after the module pointers below have been
    // released.
    NyxSharedPtr<AddOnRecorder> recorder;
    NyxSharedPtr<KALOFindAndShareModule> share{new KALOFindAndShareModule};
    NyxSharedPtr<KALOSoireeModule> soiree{new KALOSoireeModule};
    NyxSharedPtr<KALOOrvaneWidgetModule> widgets{new KALOOrvaneWidgetModule};
    NyxSharedPtr<KALOPluginModule> plugins{new KALOPluginModule};
};

class KALOAddOnModulesRelayTest : public relay_test::RelayTest {
protected:
    // Prepares the named client with the four modules, signs it in and returns it ready for use.
    KaloTestClient& withAddOns(std::string const& account)
    {
        KaloTestClient& c = client(account);
        // The modules are registered before the sign-in, so they are already in place for whatever
        // the server sends in answer to it.
        addOns[account] = std::make_unique<AddOns>(c);
        c.signIn();
        // A fatal assertion returns without a value and cannot be used in a function that returns
        // a reference. A failed sign-in is therefore recorded here and the test goes on.
        EXPECT_TRUE(relay_test::pumpUntil([&] { return c.signedIn(); })) << account;
        return c;
    }
    // Keyed by account name, so a test can reach a client's modules after withAddOns has returned.
    // As a member of the derived fixture it is destroyed before the members of the base class.
    std::map<std::string, std::unique_ptr<AddOns>> addOns;
};

TEST_F(KALOAddOnModulesRelayTest, ContactsAreSharedInAllThreeKindsAndUsageAnswered)
{
    KaloTestClient& alice = withAddOns("alice");
    KaloTestClient& bob = withAddOns("bob");
    KALOFindAndShareModule& share = *addOns["alice"]->share;
    // carol never signs in here; she stands first in the list so that an absent receiver is
    // handled ahead of bob, who must still get his share.
    KALOFindAndShareModule::Identities const toBob = {KALOIdentity::make("carol"), bob.identity};

    share.sendShareMyContacts(alice.identity, toBob, NyxString::make("alice@home"), 0);
    ASSERT_TRUE(waitFor(bob, "mine bob from alice alice@home"));
    // The call differs from the one above only in its last argument: with 0 bob sees the card,
    // with 1 he sees a request, whose line has no card.
    share.sendShareMyContacts(alice.identity, toBob, NyxString::make("alice@home"), 1);
    ASSERT_TRUE(waitFor(bob, "request bob from alice"));
    KALOFindAndShareModule::Details cards;
    cards[KALOIdentity::make("dave")] = NyxString::make("dave@work");
    cards[KALOIdentity::make("erin")] = NyxString::make("erin@sea");
    share.sendShareOtherContacts(alice.identity, toBob, cards);
    // dave and erin are expected in the order in which the map of cards yields them.
    ASSERT_TRUE(waitFor(bob, "others bob from alice dave=dave@work erin=erin@sea"));

    share.sendParlaneUsageRequest({bob.identity, KALOIdentity::make("carol")});
    // The relay does not answer usage requests, so the test does it by hand, and first makes sure
    // that the request has really left alice's client.
    ASSERT_TRUE(relay_test::pumpUntil([&] {
        auto const in = server.received(relay->connectionOf("alice"));
        return std::any_of(in.begin(), in.end(), [](kalo_test::Packet const& p) { return p.service == 230; });
    }));
    // Field 3 names a contact and the field 13 after it holds that contact's value, so the packet
    // yields bob=1 and carol=0 in that order. The fields with the value 3 frame the two entries.
    server.sendPacket(relay->connectionOf("alice"), packet(230, 1).field(0, "alice").field(302, "3").field(300, "3")
                                                        .field(3, "bob").field(13, "1").field(301, "3").field(300, "3")
                                                        .field(3, "carol").field(13, "0").field(301, "3").field(303, "3"));
    ASSERT_TRUE(waitFor(alice, "usage bob=1 carol=0"));
}

TEST_F(KALOAddOnModulesRelayTest, SocialNetworkDataAndAlertsArriveAsDocuments)
{
    KaloTestClient& alice = withAddOns("alice");
    // Sent first but checked at the end; the negative number must reach the server as the text
    // "-42" in field 333.
    addOns["alice"]->soiree->sendSoireeDataRequest(-42);
    int const to = relay->connectionOf("alice");
    server.sendPacket(to, packet(225, 0).field(5, "bob").field(257, "<soiree><wall/></soiree>"));
    // No field names the buddy here. carol is taken from the buddy element inside the document,
    // while the line still shows the root element's name, a.
    server.sendPacket(to, packet(226, 1).field(260, "7").field(203, "<a><pulsefeed><buddy id=\"carol\"/></pulsefeed></a>"));
    // With alert id 10 the buddy comes from field 7 instead, as the document says nothing about
    // dave.
    server.sendPacket(to, packet(226, 1).field(260, "10").field(7, "dave").field(203, "<activity/>"));
    ASSERT_TRUE(waitFor(alice, "data bob soiree"));
    ASSERT_TRUE(waitFor(alice, "feed carol a"));
    ASSERT_TRUE(waitFor(alice, "feed dave activity"));
    // The server's list of received packets still holds the earlier request, so looking for it
    // this late is fine.
    EXPECT_TRUE(relay_test::pumpUntil([&] {
        auto const in = server.received(to);
        return std::any_of(in.begin(), in.end(), [](kalo_test::Packet const& p) {
            return p.service == 225 && p.status == 26 && p.value(333) == "-42";
        });
    }));
}

TEST_F(KALOAddOnModulesRelayTest, WidgetListsVisitorsAndActionReports)
{
    KaloTestClient& alice = withAddOns("alice");
    int const to = relay->connectionOf("alice");
    // Two lists, one inside the other: framing fields with the value 5 belong to the widgets,
    // those with 6 to the visitors of w1. Ann has an id and link data. Bo has only a name, so his
    // id reads -1 and his link data is empty, giving "Bo/-1/". w2 has no inner list at all.
    server.sendPacket(to, packet(252, 1).field(302, "5").field(300, "5").field(431, "w1").field(432, "Clock")
                              .field(302, "6").field(300, "6").field(91, "Ann").field(92, "7").field(433, "u")
                              .field(301, "6").field(300, "6").field(91, "Bo").field(301, "6").field(303, "6")
                              .field(301, "5").field(300, "5").field(431, "w2").field(301, "5").field(303, "5"));
    ASSERT_TRUE(waitFor(alice, "widgets w1: Ann/7/u Bo/-1/ w2:"));
    // A single visitor for one widget, reported through its own callback and not as a new list.
    server.sendPacket(to, packet(253, 1).field(431, "w1").field(91, "Cy"));
    ASSERT_TRUE(waitFor(alice, "visitor w1 Cy"));
    // This only sends the request; the two reports that follow are written by the test and do not
    // depend on it.
    addOns["alice"]->widgets->activateWidget(alice.identity, NyxString::make("w1"), NyxString::make("Clock"), 1);
    server.sendPacket(to, packet(254, 0).field(222, "1").field(1, "alice").field(431, "w1"));
    // Status -1 turns the report into an error. Field 222 is again the action, here 0, and field
    // 66 carries the error number 3.
    server.sendPacket(to, packet(254, -1).field(222, "0").field(66, "3").field(431, "w2"));
    ASSERT_TRUE(waitFor(alice, "widget action 1 alice w1"));
    ASSERT_TRUE(waitFor(alice, "widget error 0 w2 3"));
}

TEST_F(KALOAddOnModulesRelayTest, APluginSessionRunsBetweenTwoClients)
{
    // alice is on bob's buddy list before either signs in, and her plug-in presence is then
    // expected at his client.
    relay->addBuddy("bob", "Friends", "alice");
    KaloTestClient& alice = withAddOns("alice");
    KaloTestClient& bob = withAddOns("bob");
    KALOPluginModule& a = *addOns["alice"]->plugins;
    KALOPluginModule& b = *addOns["bob"]->plugins;
    NyxSharedPtr<KALOPluginInfo> chess(new KALOPluginInfo);
    chess->setPluginId(NyxString::make("chess"));
    chess->setVersion(1.5);
    NyxSharedPtr<NyxString> const cookie = NyxString::make("k1");

    a.sendPluginPresence(chess, 1);
    ASSERT_TRUE(waitFor(bob, "plugin alice chess v150 1"));
    // The sender also gets a result for its own presence, with error 0 for success.
    ASSERT_TRUE(waitFor(alice, "plugin result chess 1 0"));

    // The send calls take the sender first and the receiver second, while the recorded lines name
    // the receiver first. The cookie k1 stays the same through all steps and ties them to one
    // session.
    a.sendInvite(alice.identity, bob.identity, chess, cookie);
    ASSERT_TRUE(waitFor(bob, "step 1 bob from alice chess v150 k1"));
    b.sendAccept(bob.identity, alice.identity, chess, cookie);
    ASSERT_TRUE(waitFor(alice, "step 2 alice from bob chess v150 k1"));
    b.sendLoaded(bob.identity, alice.identity, chess, cookie);
    ASSERT_TRUE(waitFor(alice, "step 6 alice from bob chess v150 k1"));
    for (unsigned int n = 1; n <= 5; ++n)
        a.sendMessage(alice.identity, bob.identity, NyxString::make("chess"), cookie,
                      NyxString::make(("move " + std::to_string(n)).c_str()), n);
    // Leaves out the sequence number, and the default arrives as the largest unsigned 32-bit
    // value.
    a.sendMessage(alice.identity, bob.identity, NyxString::make("chess"), cookie, NyxString::make("resign"));
    // This message was sent last, so once it is there the five moves must have arrived too and can
    // be checked without waiting.
    ASSERT_TRUE(waitFor(bob, "app bob from alice chess k1 resign #4294967295"));
    for (unsigned int n = 1; n <= 5; ++n)
        EXPECT_TRUE(bob.recorder->has("app bob from alice chess k1 move " + std::to_string(n) + " #" + std::to_string(n)));
    b.sendHandshakeError(bob.identity, alice.identity, cookie, 9);
    ASSERT_TRUE(waitFor(alice, "handshake error alice from bob k1 9"));
    // The close goes out after the handshake error, which shows that the error alone does not stop
    // alice from sending in this session.
    a.sendClose(alice.identity, bob.identity, chess, cookie);
    ASSERT_TRUE(waitFor(bob, "step 5 bob from alice chess v150 k1"));
}

}  // namespace
