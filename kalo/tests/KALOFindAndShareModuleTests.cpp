/*
 * Tests a module that sends and receives contact shares and usage figures, in both directions at
 * the level of single fields. Outgoing calls are compared with the fields the client sent.
 * Incoming packets go through the service to the module, and an observer turns each callback into
 * a line of text that the test collects with take(). One object plays both buddy and profile
 * manager, and so decides which senders are dropped and which further names count as the user's
 * own.
 */
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/FindAndShare/KALOFindAndShareModule.h"
#include "kalo/tests/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace module_test;
using Events = std::vector<std::string>;

// Each callback becomes one line that starts with its kind, so one comparison covers which
// callbacks came, in what order and with what values.
class ShareObserver : public KALOFindAndShareObserver {
public:
    Events events;
    void onShareOtherContacts(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                              Details const& details) override
    {
        std::string line = "others " + name(recipient) + " " + name(sender);
        // Details is a map keyed by identity, so contacts are listed in key order and not in the
        // order they arrived.
        for (auto const& [contact, text] : details)
            line += " " + name(contact) + "=" + utf8(text);
        events.push_back(line);
    }
    void onShareMyContacts(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                           NyxSharedPtr<NyxString> details, std::int32_t flags) override
    {
        events.push_back("mine " + name(recipient) + " " + name(sender) + " " + utf8(details) + " " + std::to_string(flags));
    }
    void onShareContactsRequest(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender) override
    {
        events.push_back("request " + name(recipient) + " " + name(sender));
    }
    void onParlaneUsage(Usage const& usage) override
    {
        std::string line = "usage";
        for (auto const& [account, value] : usage)
            line += " " + name(account) + "=" + std::to_string(value);
        events.push_back(line);
    }
};

// alice signs in; "alice-work" is another of her profiles. mallory is ignored, and while
// non-friends are blocked so is everybody but bob.
class Contacts : public IBuddyManager, public IProfileManager {
public:
    bool blockNonFriends = false;
    int isBuddy(NyxSharedPtr<KALOIdentity> identity) override { return utf8(identity->username()) == "bob"; }
    // With listOnly set, only mallory is ignored; the block on non-friends counts only without it.
    int isIgnored(NyxSharedPtr<KALOIdentity> identity, int listOnly) override
    {
        std::string const user = utf8(identity->username());
        return user == "mallory" || (!listOnly && blockNonFriends && user != "bob");
    }
    // alice isn't named here, yet the tests expect shares addressed to her to be accepted: the
    // signed-in user has to be recognised apart from this answer.
    int isMyProfile(NyxSharedPtr<KALOIdentity> identity) const override
    {
        return utf8(identity->username()) == "alice-work";
    }
    // Null, so no test can depend on a list of active profiles.
    NyxSharedPtr<KALOIdentityList> activeProfiles() const override { return {}; }
};

class KALOFindAndShareModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        registerModule(module);
        module->addObserver(NyxWeakPtr<KALOFindAndShareObserver>(observer.get()));
        // The same object is set in both roles, so a test changes one flag and the module sees it
        // at once.
        service->serviceAccess()->setBuddyManager(contacts);
        service->serviceAccess()->setProfileManager(contacts);
    }
    // Hands over the events and empties the list, so each check sees only what came since the last
    // one.
    Events take()
    {
        Events out = observer->events;
        observer->events.clear();
        return out;
    }
    NyxSharedPtr<KALOFindAndShareModule> module{new KALOFindAndShareModule};
    NyxSharedPtr<ShareObserver> observer{new ShareObserver};
    NyxSharedPtr<Contacts> contacts{new Contacts};
};

TEST_F(KALOFindAndShareModuleTest, SharesAndUsageRequestsGoOutFieldByField)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.findandshare")).get(), module.get());
    NyxSharedPtr<KALOIdentity> alice = KALOIdentity::make("alice");
    KALOFindAndShareModule::Identities const to = {KALOIdentity::make("bob"), KALOIdentity::make("carol")};
    KALOFindAndShareModule::Details details;
    // zed goes in before dave, but the expected records have dave first: they follow the order of
    // the map, not of insertion.
    details[KALOIdentity::make("zed")] = NyxString::make("z card");
    details[KALOIdentity::make("dave")] = NyxString::make("d card");
    // A list is framed by 302 and 303, both carrying the number of the field that repeats inside;
    // here that is 5.
    Fields const recipients = {{302, "5"}, {5, "bob"}, {5, "carol"}, {303, "5"}};
    // Field 13 tells the kinds apart: 0 for other contacts, 1 for the user's own card, 3 for a
    // request. An own card sent with flags 1 also goes out as 3, but still carries its text in
    // 280. An empty recipient list keeps its two markers.
    checkRequests({
        {[&] { module->sendShareContactsRequest(alice, to); }, SVC_SHARE_CONTACTS,
         Fields{{1, "alice"}, {13, "3"}} + recipients},
        {[&] { module->sendShareMyContacts(alice, to, NyxString::make("my card"), 0); }, SVC_SHARE_CONTACTS,
         Fields{{1, "alice"}, {13, "1"}} + recipients + Fields{{280, "my card"}}},
        {[&] { module->sendShareMyContacts(alice, {}, NyxString::make("my card"), 1); }, SVC_SHARE_CONTACTS,
         {{1, "alice"}, {13, "3"}, {302, "5"}, {303, "5"}, {280, "my card"}}},
        {[&] { module->sendShareOtherContacts(alice, to, details); }, SVC_SHARE_CONTACTS,
         Fields{{1, "alice"}, {13, "0"}} + recipients +
             records("280", {{{5, "dave"}, {280, "d card"}}, {{5, "zed"}, {280, "z card"}}})},
        {[&] { module->sendParlaneUsageRequest(to); }, SVC_PRLN_USAGE, {{302, "3"}, {3, "bob"}, {3, "carol"}, {303, "3"}}},
    });
    // A module that was never registered has no service to send through; its calls must do nothing
    // rather than fail.
    NyxSharedPtr<KALOFindAndShareModule> alone(new KALOFindAndShareModule);
    alone->sendShareContactsRequest(alice, to);
    alone->sendParlaneUsageRequest(to);
    EXPECT_TRUE(client->sent.empty());
}

TEST_F(KALOFindAndShareModuleTest, SharesReachTheirRecipientProfile)
{
    // carol comes first but is no profile of this user, so the recipient has to be found by going
    // on to alice.
    Fields const toMe = {{4, "bob"}, {302, "5"}, {5, "carol"}, {5, "alice"}, {303, "5"}};
    // Only one contact survives: the second record has no name, erin has no text, and of the two
    // records for dave the later one counts, which gives dave=new.
    Fields const cards = records("280", {{{5, "dave"}, {280, "old"}}, {{280, "no name"}}, {{5, "erin"}},
                                         {{5, "dave"}, {280, "new"}}});
    // Each row holds service, status, fields and the expected events. A share needs a sender, a
    // known kind in field 13, the content for that kind, and status 1. The list needn't be closed
    // to be read. In the usage rows a value that isn't a number counts as 0, so dave stays with 0,
    // while carol without a value and the 5 without a name are left out; if nothing remains, there
    // is no event.
    checkPackets({
        {211, 1, toMe + Fields{{13, "1"}, {280, "card"}}, {"mine alice@0 bob@0 card 0"}},
        {211, 1, toMe + Fields{{13, "3"}, {280, "card"}} + cards, {"request alice@0 bob@0"}},
        {211, 1, toMe + Fields{{13, "0"}} + cards, {"others alice@0 bob@0 dave@0=new"}},
        // The last own profile of the list wins; a list without one drops the share, even after
        // a plain recipient field; a plain field alone is taken as it is.
        {211, 1, {{0, "bob"}, {13, "3"}, {302, "5"}, {5, "alice-work"}, {5, "alice"}, {5, "x"}, {303, "5"}},
         {"request alice@0 bob@0"}},
        {211, 1, {{0, "bob"}, {13, "3"}, {302, "5"}, {5, "alice"}, {5, "alice-work"}, {303, "5"}},
         {"request alice-work@0 bob@0"}},
        {211, 1, {{4, "bob"}, {5, "alice"}, {13, "3"}, {302, "5"}, {5, "carol"}, {303, "5"}}, {}},
        {211, 1, {{4, "bob"}, {5, "carol"}, {13, "3"}}, {"request carol@0 bob@0"}},
        // Incomplete shares.
        {211, 1, toMe + Fields{{13, "1"}}, {}},
        {211, 1, toMe + Fields{{13, "1"}, {280, ""}}, {}},
        {211, 1, toMe + Fields{{13, "0"}} + records("280", {{{5, "dave"}}}), {}},
        {211, 1, toMe + Fields{{280, "card"}}, {}},
        {211, 1, toMe + Fields{{13, "7"}, {280, "card"}}, {}},
        {211, 1, {{302, "5"}, {5, "alice"}, {303, "5"}, {13, "3"}}, {}},
        {211, 1, {{4, "mallory"}, {5, "alice"}, {13, "3"}}, {}},
        {211, 0, toMe + Fields{{13, "3"}}, {}},
        {211, 1, Fields{{4, "bob"}, {13, "3"}, {302, "5"}, {5, "alice"}}, {"request alice@0 bob@0"}},
        {230, 1, records("3", {{{3, "bob"}, {13, "2"}}, {{3, "carol"}}, {{13, "5"}}, {{3, "dave"}, {13, "x"}}}),
         {"usage bob@0=2 dave@0=0"}},
        {230, 1, records("7", {{{3, "bob"}, {13, "2"}}}), {"usage bob@0=2"}},
        {230, 1, records("3", {{{3, "carol"}}}), {}},
        {230, 0, records("3", {{{3, "bob"}, {13, "2"}}}), {}},
    }, [&] { return take(); });

    // The sender is now checked against the block on non-friends too: carol is on no ignore list
    // but isn't a buddy, so only bob's request gets through.
    contacts->blockNonFriends = true;
    receive(211, 1, {{4, "carol"}, {5, "alice"}, {13, "3"}});
    receive(211, 1, {{4, "bob"}, {5, "alice"}, {13, "3"}});
    EXPECT_EQ(take(), (Events{"request alice@0 bob@0"}));
}

}  // namespace
