/*
 * Drives the presence module with incoming messages and checks the observer calls they cause, then
 * calls the module's own requests and checks the fields that go out. Each reported contact is
 * flattened to a short string naming what differs from a fresh record, so one comparison covers a
 * whole record, including fields that must stay unset. The fixture registers the module, attaches
 * a recording observer and installs a buddy manager that decides whose news may be reported. Most
 * tests are tables of message and expected events run through check, which empties the shared
 * event list after each row.
 */
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/Presence/KALOPresenceModule.h"
#include "kalo/tests/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace module_test;
using Events = std::vector<std::string>;

// A contact as "name@cloud" followed by what differs from a new record.
std::string describe(NyxSharedPtr<KALOUserInfo> const& c)
{
    // For a contact a in cloud 0 that is online with status 2 the result is "a@0 on s2". The order
    // of the add calls fixes the order of words in the expected strings.
    std::string out = name(c->identity());
    // The text is an ordinary argument and is built before the condition is looked at. The utf8
    // calls below therefore also run for avatar texts that are null, and utf8 has to accept that.
    auto add = [&](bool when, std::string const& what) {
        if (when)
            out += " " + what;
    };
    add(c->isOnline(), "on");
    if (NyxSharedPtr<KALOUserStatusInfo> s = c->statusInfo()) {
        // A status of -1 is printed as "s-1", because only the unknown value is left out. That
        // separates unreadable status text from no status.
        add(s->awayStatus() != KALO_StatusUnknown, "s" + std::to_string(s->awayStatus()));
        add(!s->customMessage()->isEmpty(), "msg=" + utf8(s->customMessage()));
        add(s->customDNDStatus(), "dnd" + std::to_string(s->customDNDStatus()));
        add(s->customStatusLinkType(), "link" + std::to_string(s->customStatusLinkType()) + "=" + utf8(s->linkData()));
    }
    if (NyxSharedPtr<KALOAvatarInfo> a = c->avatarInfo()) {
        add(a->systemId(), "sys" + std::to_string(a->systemId()));
        add(bool(a->avatarHash()), "hash=" + utf8(a->avatarHash()));
        add(bool(a->avatarMood()), "mood=" + utf8(a->avatarMood()));
        add(bool(a->avatarZoom()), "zoom=" + utf8(a->avatarZoom()));
        add(a->showAvatarInList(), "show");
    }
    add(c->sessionID(), "sess" + std::to_string(c->sessionID()));
    add(c->port(), "port" + std::to_string(c->port()));
    // The letters share one word, so a contact in the first and third place reads "inPG".
    add(c->inParlane() || c->inChat() || c->inGames(),
        std::string("in") + (c->inParlane() ? "P" : "") + (c->inChat() ? "C" : "") + (c->inGames() ? "G" : ""));
    add(c->deviceType(), "dev" + std::to_string(c->deviceType()));
    add(c->idleTime(), "idle" + std::to_string(c->idleTime()));
    add(c->noIdleTimeFlag(), "noidle");
    add(c->iconChecksum()->length(), "icon=" + utf8(c->iconChecksum()->asString()));
    // Tests the valid flag and not the matrix, so a valid matrix of zero would show as "cap0".
    add(c->capabilityMatrixValid(), "cap" + std::to_string(c->capabilityMatrix()));
    add(c->isRelogin(), "relogin");
    return out;
}

// An empty list gives the kind alone, which lets a table tell a report without contacts from no
// report.
std::string describe(char const* kind, std::vector<NyxSharedPtr<KALOUserInfo>> const& users)
{
    std::string out = kind;
    for (auto const& user : users)
        out += " [" + describe(user) + "]";
    return out;
}

class PresenceObserver : public KALOPresenceObserver {
public:
    Events events;
    void onUserChangeStatus(NyxSharedPtr<KALOUserInfo> u) override { events.push_back("status [" + describe(u) + "]"); }
    void onUserLoggedOff(NyxSharedPtr<KALOUserInfo> u) override { events.push_back("off [" + describe(u) + "]"); }
    void onAvatarChanged(NyxSharedPtr<KALOUserInfo> u) override { events.push_back("avatar [" + describe(u) + "]"); }
    void onAvatarPrefs(NyxSharedPtr<KALOIdentity> s, NyxSharedPtr<KALOIdentity> t, KALODisplayImageType p) override
    {
        // The suffix " same" shows that both arguments are one object, not merely two identities
        // with equal names.
        events.push_back("prefs " + name(s) + " " + name(t) + " " + std::to_string(p) + (s.get() == t.get() ? " same" : ""));
    }
    void onInitialUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const& u) override { events.push_back(describe("initial", u)); }
    void onUpdateUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const& u) override { events.push_back(describe("update", u)); }
    void onUserStatusRefresh(std::vector<NyxSharedPtr<KALOUserInfo>> const& u) override { events.push_back(describe("refresh", u)); }
    void onUpdateCapability(NyxSharedPtr<KALOUserInfo> u) override { events.push_back("capability [" + describe(u) + "]"); }
};

// Everybody but "stranger" and "mallory" is a buddy; "mallory" is ignored.
class FriendlyManager : public IBuddyManager {
public:
    // Returns nonzero for a buddy. Names in the tables such as "a" or "x" therefore count as
    // buddies without any setup.
    int isBuddy(NyxSharedPtr<KALOIdentity> identity) override
    {
        std::string const who = utf8(identity->username());
        return who != "stranger" && who != "mallory";
    }
    int isIgnored(NyxSharedPtr<KALOIdentity> identity, int) override { return utf8(identity->username()) == "mallory"; }
};

class KALOPresenceModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first because the lines after it work on its service.
        ModuleTest::SetUp();
        registerModule(module);
        // The module gets a weak pointer, so releasing the fixture's observer is enough to end the
        // observation. One test below relies on that.
        module->addObserver(NyxWeakPtr<KALOPresenceObserver>(observer.get()));
        service->serviceAccess()->setBuddyManager(manager);
    }
    struct Case {
        std::uint16_t service;
        std::int32_t status;
        Fields fields;
        Events events;
    };
    void check(std::vector<Case> const& cases)
    {
        for (Case const& c : cases) {
            receive(c.service, c.status, c.fields);
            EXPECT_EQ(observer->events, c.events) << c.service << "/" << c.status << ", " << c.fields.size() << " fields";
            // Clearing after the comparison keeps one mismatch from spreading into the following
            // rows, since EXPECT_EQ lets the loop go on.
            observer->events.clear();
        }
    }

    NyxSharedPtr<KALOPresenceModule> module{new KALOPresenceModule};
    NyxSharedPtr<PresenceObserver> observer{new PresenceObserver};
    NyxSharedPtr<FriendlyManager> manager{new FriendlyManager};
};

TEST_F(KALOPresenceModuleTest, RegistersUnderItsNameAndAnnouncesAvatars)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.presence")).get(), module.get());
    // Only this one bit is compared, so other capabilities may be set without breaking the test.
    EXPECT_EQ(service->capabilities() & 0x800u, 0x800u);
}

TEST_F(KALOPresenceModuleTest, PresenceListsReportTheirRecordsByStatus)
{
    // Field 241 ends up as the cloud after the @, 13 with "5" as "inPG", and 187 with 184 as
    // "link2=u". Field 138 is present on purpose to be missing from the result: in a list record
    // it produces no "noidle", although it does in a status change further down.
    Fields const full = {{7, "bob"}, {10, "2"}, {11, "7"}, {13, "5"}, {17, "99"}, {19, "busy"}, {47, "1"},
                         {60, "1"}, {137, "30"}, {184, "u"}, {187, "2"}, {191, "m"}, {192, "ck"}, {197, "h"},
                         {198, "3"}, {205, "z"}, {213, "1"}, {241, "2"}, {244, "4096"}, {283, "1"}, {138, "1"}};
    // The message status selects the callback: 0 is initial, 1 is update, 100 is refresh, and 2
    // reports nothing. Two lists in one message are merged into one report, and of two names in
    // one record the last wins, so a followed by d gives d. A list that lacks its closing 303 adds
    // no contact, yet the update is still reported, empty.
    check({
        {SVC_BUDDY_INFO, 0, {}, {"initial"}},
        {SVC_BUDDY_INFO, 0, records("319", {full}),
         {"initial [bob@2 on s2 msg=busy dnd1 link2=u sys3 hash=h mood=m zoom=z show sess7 port99 inPG dev1 idle30 "
          "icon=ck cap4096 relogin]"}},
        {SVC_BUDDY_INFO, 1, records("1", {{{7, "a"}, {10, "0"}}, {{7, "b"}}}) + records("2", {{{7, "c"}, {10, "-1"}}, {{7, "a"}, {7, "d"}}}),
         {"update [a@0 on s0] [b@0] [c@0 s-1] [d@0]"}},
        {SVC_BUDDY_INFO, 100, records("319", {{{7, "a"}, {10, "999"}}}), {"refresh [a@0 on s999]"}},
        {SVC_BUDDY_INFO, 1, {{302, "319"}, {300, "319"}, {7, "a"}, {301, "319"}}, {"update"}},
        // A status that is no number is no sign of being online.
        {SVC_BUDDY_INFO, 1, records("319", {{{7, "a"}, {10, "away"}}}), {"update [a@0 s-1]"}},
        {SVC_BUDDY_INFO, 2, records("319", {{{7, "a"}}}), {}},
        // Strangers are not reported; the user's own account is.
        {SVC_BUDDY_INFO, 1, records("319", {{{7, "stranger"}, {10, "0"}}, {{7, "alice"}, {10, "0"}}}),
         {"update [alice@0 on s0]"}},
    });
}

TEST_F(KALOPresenceModuleTest, ANestedListIsReadOnce)
{
    // The second list opens while the record of a is still open. Its contact b is reported a
    // single time, and the interrupted record of a yields nothing.
    check({{SVC_BUDDY_INFO, 1,
            {{302, "1"}, {300, "1"}, {7, "a"}, {302, "2"}, {300, "2"}, {7, "b"}, {301, "2"}, {303, "2"}, {301, "1"},
             {303, "1"}},
            {"update [b@0]"}}});
}

TEST_F(KALOPresenceModuleTest, SignInsStatusChangesAndSignOutsAreReported)
{
    // Field 7 starts a new contact and the fields after it belong to that contact, so the leading
    // status 3 has no owner and is dropped, while a gets status 2. Status 13 is not accepted: a
    // sign-in is then reported without a status, and a status change is not reported at all. Empty
    // status text is different and gives -1. A sign-out keeps the status and device but not the
    // port, and never shows the contact as online.
    check({
        {SVC_USER_LOGIN, 1, {{10, "3"}, {7, "a"}, {10, "2"}, {7, "b"}, {241, "2"}, {19, "hi"}},
         {"update [a@0 on s2] [b@2 on msg=hi]"}},
        {SVC_USER_LOGIN, 1, {{7, "a"}, {10, "13"}}, {"update [a@0 on]"}},
        {SVC_USER_LOGIN, 1, {{10, "2"}}, {}},
        {SVC_USER_LOGIN, 1, {{7, "stranger"}}, {}},
        {SVC_USER_LOGIN, 0, {{7, "a"}}, {}},
        {SVC_SET_AWAY_STATUS, 1, {{7, "a"}, {10, "99"}, {19, "lunch"}, {47, "2"}, {138, "1"}, {137, "5"}},
         {"status [a@0 on s99 msg=lunch dnd2 idle5 noidle]"}},
        {SVC_SET_AWAY_STATUS, 1, {{7, "a"}, {10, ""}}, {"status [a@0 s-1]"}},
        {SVC_SET_AWAY_STATUS, 1, {{7, "a"}, {10, "13"}}, {}},
        {SVC_SET_AWAY_STATUS, 1, {{7, "a"}}, {}},
        {SVC_SET_AWAY_STATUS, 1, {{7, "stranger"}, {10, "0"}}, {}},
        {SVC_USER_LOGOFF, 1, {{7, "a"}, {10, "0"}, {60, "1"}, {17, "5"}}, {"off [a@0 s0 dev1]"}},
        {SVC_USER_LOGOFF, 1, {{10, "0"}}, {}},
        {SVC_USER_LOGOFF, 1, {{7, "stranger"}}, {}},
    });
}

TEST_F(KALOPresenceModuleTest, CapabilitiesComeFromTheFirstOfEachField)
{
    // The name comes from field 4 in the first service and from field 7 in the second. Both a
    // cloud and a nonzero matrix are needed in the first: with 244 at "0", or without 241, nothing
    // is reported.
    check({
        {SVC_USER_HAS_MSG, 1, {{4, "a"}, {1, "b"}, {241, "2"}, {241, "0"}, {244, "5"}, {244, "6"}},
         {"capability [a@2 cap5]"}},
        {SVC_USER_HAS_MSG, 1, {{4, "a"}, {241, "0"}, {244, "0"}}, {}},
        {SVC_USER_HAS_MSG, 1, {{4, "a"}, {244, "1"}}, {}},
        {SVC_USER_HAS_MSG, 1, {{4, "stranger"}, {241, "0"}, {244, "1"}}, {}},
        {SVC_UPDATE_CAPABILITY, 1, {{7, "a"}, {7, "b"}, {241, "0"}, {244, "1"}}, {"capability [a@0 cap1]"}},
        {SVC_UPDATE_CAPABILITY, 0, {{7, "a"}, {241, "0"}, {244, "1"}}, {}},
    });
}

TEST_F(KALOPresenceModuleTest, DisplayImagePreferencesAndAvatarChanges)
{
    // Without field 213 there is no preference to report. With field 4 missing, field 5 stands in
    // for both sides, which is where "same" comes from. Field 197 makes the message an avatar
    // change, and with status 0 the preference is reported as well, with the avatar credited to
    // the contact in field 5. Where both 191 and 204 are given, the mood is the one from 204.
    // Ignored contacts and strangers cause no event, and neither does status 2.
    check({
        {SVC_DISPLAY_IMAGE_PREFS, 1, {{4, "a"}, {5, "b"}}, {}},
        {SVC_DISPLAY_IMAGE_PREFS, 1, {{4, "a"}, {5, "b"}, {213, "2"}}, {"prefs a@0 b@0 2"}},
        {SVC_DISPLAY_IMAGE_PREFS, 0, {{5, "b"}, {213, "0"}}, {"prefs b@0 b@0 0 same"}},
        // An avatar change leaves the status alone.
        {SVC_DISPLAY_IMAGE_PREFS, 1, {{4, "a"}, {197, "h"}, {213, "1"}, {191, "m"}, {198, "4"}},
         {"avatar [a@0 on sys4 hash=h mood=m show]"}},
        {SVC_DISPLAY_IMAGE_PREFS, 0, {{5, "b"}, {4, "x"}, {197, "h"}, {213, "1"}, {191, "m"}, {204, "d"}},
         {"prefs x@0 b@0 1", "avatar [b@0 on hash=h mood=d show]"}},
        {SVC_DISPLAY_IMAGE_PREFS, 1, {{4, "mallory"}, {197, "h"}, {213, "1"}}, {}},
        {SVC_DISPLAY_IMAGE_PREFS, 1, {{4, "stranger"}, {5, "alice"}, {197, "h"}, {213, "1"}}, {}},
        {SVC_DISPLAY_IMAGE_PREFS, 2, {{4, "a"}, {5, "b"}, {213, "2"}}, {}},
    });
}

TEST_F(KALOPresenceModuleTest, NothingIsReadOnceTheObserverIsGone)
{
    // The fixture held the observer's owning pointer, so the weak one in the module is dead from
    // here on.
    observer.reset();
    // The same message would report a sign-in if somebody listened. With the observer gone the
    // test can show only that the call returns and that isObserved notices.
    receive(SVC_USER_LOGIN, 1, {{7, "a"}});
    EXPECT_FALSE(module->isObserved());
}

TEST_F(KALOPresenceModuleTest, PresenceListsAreBounded)
{
    // One record more than the limit. The records all carry the same name, so the expected count
    // also shows that repeated contacts are not merged.
    std::vector<Fields> many(KALOPresenceModule::s_maxContacts + 1, Fields{{7, "a"}});
    std::size_t reported = 0;
    // Counts instead of describing, and writes through a pointer to the local variable, which must
    // be set before the message arrives. The other callbacks keep the recording behaviour of the
    // base class.
    struct Counter : PresenceObserver {
        std::size_t* count;
        void onUpdateUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const& u) override { *count = u.size(); }
    };
    NyxSharedPtr<Counter> counter(new Counter);
    counter->count = &reported;
    module->addObserver(NyxWeakPtr<KALOPresenceObserver>(counter.get()));
    receive(SVC_BUDDY_INFO, 1, records("319", many));
    // The surplus record is cut off and the list is still reported, rather than being refused as a
    // whole.
    EXPECT_EQ(reported, KALOPresenceModule::s_maxContacts);
}

TEST_F(KALOPresenceModuleTest, OwnStatusRequestsCarryTheirFieldsInOrder)
{
    // Field 47 goes out for status 2 and status 99, but not for 0 or 999. A custom status sends
    // field 138 only when its idle argument is set, sends a null text as an empty field 19, and
    // adds the link text in 184 only when there is a link type. The custom value 99 can be sent
    // through sendSetAwayStatus, whereas setStatus refuses it below.
    checkRequests({
        {[&] { module->setStatus(KALO_StatusAvailable, 0); }, SVC_SET_AWAY_STATUS, {{10, "0"}, {138, "0"}}},
        {[&] { module->setStatus(static_cast<KALO_UserAwayStatus>(2), 1); }, SVC_SET_AWAY_STATUS,
         {{10, "2"}, {47, "0"}, {138, "1"}}},
        {[&] { module->setStatus(KALO_StatusIdle, 0); }, SVC_SET_AWAY_STATUS, {{10, "999"}, {138, "0"}}},
        {[&] { module->sendSetAwayStatus(KALO_StatusCustom, 0); }, SVC_SET_AWAY_STATUS, {{10, "99"}, {47, "0"}, {138, "0"}}},
        {[&] { module->setCustomStatus(KALO_DNDBusy, KALO_LinkNone, NyxSharedPtr<NyxString>(), 0, NyxString::make("")); },
         SVC_SET_AWAY_STATUS, {{10, "99"}, {47, "1"}, {19, ""}, {97, "1"}, {187, "0"}}},
        {[&] { module->setCustomStatus(KALO_DNDNone, static_cast<KALO_CustomStatusLinkType>(3), NyxString::make("caf\xC3\xA9"), 1,
                                       NyxString::make("http://x")); },
         SVC_SET_AWAY_STATUS, {{10, "99"}, {47, "0"}, {19, "caf\xC3\xA9"}, {97, "1"}, {187, "3"}, {184, "http://x"}, {138, "1"}}},
        {[&] { module->sendAvatarPrefs(KALOIdentity::make("a"), 2); }, SVC_DISPLAY_IMAGE_PREFS, {{3, "a"}, {213, "2"}}},
    });
    for (int refused : {12, 99, 14, -1, 10})
        module->setStatus(static_cast<KALO_UserAwayStatus>(refused), 0);
    // An empty list proves the refusals only because the requests checked above have already been
    // taken out of it.
    EXPECT_TRUE(client->sent.empty());
}

}  // namespace
