// The bridge's alert, mail, address-book, file-transfer and webcam callbacks, by the adapter's
// messages: the event actions they raise, the badge and the notifier texts, and what reaches the
// transfer window and the webcam sessions.

#include "app/Services/PrlWebPages.h"
#include "app/tests/DiscussionFakes.h"
#include "app/tests/ServiceBridgeFixture.h"
#include "app/UI/PrlDockIcon.h"

namespace {

// One object implements both interfaces, so the badge value and the count shown in the friend list
// window can be compared after a single mail notice.
struct MailBadgeOwner : PrlMainControllerServices, PrlFriendListWindow {
    PrlDockIconBadge mail;
    // Starts at -1, which keeps a shown count of 0 distinct from setMailBadgeCount() never having
    // been called.
    int shownCount = -1;
    void launchOrvaneURLWithLogin(QUrl const&) override {}
    PrlDockIconBadge* mailBadge() override { return &mail; }
    QString password() override { return {}; }
    void clearPassword() override {}
    void addRequestFromUser(PrlUserPtr const&, PrlUserPtr const&, QString const&, QString const&, QString const&) override {}
    void setMailBadgeCount(int count) override { shownCount = count; }
};

// Items by "session/id", noted into the log.
struct FakeTransfers : PrlFileTransfers {
    // A reference to the fixture's log, shared with the other fakes, so one list shows the order
    // of calls across all of them.
    QStringList& log;
    // Owns the items; callers get raw pointers, which stay valid until the fake is destroyed
    // because nothing erases an entry.
    std::map<QString, std::unique_ptr<QObject>> items;
    QObject* resumable = nullptr;
    explicit FakeTransfers(QStringList& into) : log(into) {}
    // Creates the item on first request and returns the same one afterwards. The key becomes the
    // object name, which lets updateTransfer() log which item it was given.
    QObject* item(QString const& key)
    {
        auto& slot = items[key];
        if (!slot)
            slot = std::make_unique<QObject>(), slot->setObjectName(key);
        return slot.get();
    }
    QObject* discussionForSessionID(QString const&) override { return nullptr; }
    // Only "/in/part.bin" counts as interrupted. Its item is keyed "<session>/old" and not by a
    // transfer id, so a resume is recognisable in the log as "s1/old".
    QObject* resumableTransferItem(QString const& session, QString const& path) override
    {
        return path == "/in/part.bin" ? item(session + "/old") : nullptr;
    }
    void updateTransfer(QObject* i, unsigned int id) override { log << QStringLiteral("resume %1 as %2").arg(i->objectName()).arg(id); }
    void addReceivingTransfer(unsigned int id, QString const& session, QString const& destination, std::int64_t size) override
    {
        log << QStringLiteral("receive %1/%2 %3 %4").arg(session).arg(id).arg(destination).arg(size);
    }
    void addSendingTransfer(unsigned int id, QString const& session, QString const& path) override
    {
        log << QStringLiteral("send %1/%2 %3").arg(session).arg(id).arg(path);
    }
    void noteOffer(QString const&, QObject*, QString const&, bool, QVariantMap const&) override {}
    void offerEnded(QString const& session, int status, EndedBy by) override
    {
        log << QStringLiteral("ended %1 %2 by %3").arg(session).arg(status).arg(by == EndedBy::Peer ? "peer" : "this side");
    }
    QObject* transferItem(unsigned int id, QString const& session) override { return item(QStringLiteral("%1/%2").arg(session).arg(id)); }
    // Logs the status without the item, so tests using this entry check the value and not which
    // item received it.
    void setTransferStatus(QObject*, int status) override { log << QStringLiteral("status %1").arg(status); }
    void setBytesTransferred(QObject*, std::int64_t bytes) override { log << QStringLiteral("bytes %1").arg(bytes); }
};

struct FakeWebcams : PrlWebcams {
    QStringList& log;
    QObject session;
    explicit FakeWebcams(QStringList& into) : log(into) {}
    // Every user gets the same session object, which the fake keeps as a member; the log entry is
    // what tells the users apart.
    QObject* sessionAs(PrlUserPtr const&, PrlUserPtr const& user) override
    {
        log << "session " + nameOf(user);
        return &session;
    }
    PrlUserPtr targetUser(QObject*) override { return nullptr; }
    bool hasPrimaryWindow(QObject*) override { return true; }
    void createWebcamWindowController(QObject*) override {}
    bool primaryWindowIsMain(QObject*) override { return false; }
    void addWebcamInvitation(QObject*) override { log << "webcam invitation"; }
    // The bool is formatted as a number, so an accepted invitation ends in 1 and a refused one in
    // 0.
    void onInviteResponse(bool accepted, PrlUserPtr const& user, PrlUserPtr const&) override
    {
        log << QStringLiteral("response %1 %2").arg(nameOf(user)).arg(accepted);
    }
};

struct FakeWebAlerts : PrlWebAlerts {
    // Data "bad" yields no alert object, which lets a test drive the bridge through a web alert
    // that could not be made.
    std::shared_ptr<QObject> alertWithID(unsigned int, double, QString const& data) override
    {
        return data == "bad" ? nullptr : std::make_shared<QObject>();
    }
    void addAlert(std::shared_ptr<QObject> const&) override {}
};

// Registers its fakes as the shared services, lets a test call the bridge the way the adapter
// would, and then compares the collected log with the expected entries.
class AlertCallbacksTest : public ::testing::Test, public ServiceBridgeFixture {
protected:
    void SetUp() override
    {
        makeBridge();
        prefs.setCurrentUser(alice);
        PrlConversations::setShared(&conversations);
        PrlEventActions::setShared(&events);
        // The same object is registered twice, once for each interface it implements.
        PrlMainControllerServices::setShared(&owner);
        PrlFriendListWindow::setShared(&owner);
        PrlFileTransfers::setShared(&transfers);
        PrlWebcams::setShared(&webcams);
        PrlWebAlerts::setShared(&webAlerts);
    }
    // The shared pointers refer to members of this fixture, so they are cleared before those
    // members are destroyed.
    void TearDown() override
    {
        PrlConversations::setShared(nullptr);
        PrlEventActions::setShared(nullptr);
        PrlMainControllerServices::setShared(nullptr);
        PrlFriendListWindow::setShared(nullptr);
        PrlFileTransfers::setShared(nullptr);
        PrlWebcams::setShared(nullptr);
        PrlWebAlerts::setShared(nullptr);
        // The notifier queue is shared by the whole process; whatever a test leaves in it would
        // still be there for the next one.
        PrlNotifierManager& queue = PrlNotifierManager::sharedManager();
        while (PrlNotifierPtr const first = queue.currentNotifier())
            queue.removeNotifier(first);
    }
    PrlUserPtr user(char const* name) { return registry.userWithID(name, 0); }
    // Returns the entries and empties the log in one step, so each check sees only what happened
    // since the previous take.
    QStringList takeLog() { return std::exchange(log, {}); }

    // Must stay declared ahead of the fakes: they bind a reference to it when constructed, and
    // members are destroyed in reverse order, so it also outlives them.
    QStringList log;
    FakeConversations conversations{log};
    RecordingEventActions events{log};
    MailBadgeOwner owner;
    FakeTransfers transfers{log};
    FakeWebcams webcams{log};
    FakeWebAlerts webAlerts;
};

} // namespace

TEST_F(AlertCallbacksTest, AlertsByKind)
{
    QString const mail = PrlService::alertPage(1).toString();
    // Ten kinds go in and four entries are expected, so most kinds raise nothing. Kind 8 carries
    // the data for which the fake makes no web alert.
    for (unsigned int kind = 0; kind <= 9; ++kind)
        bridge->onReceiveAlert(kind, kind == 8 ? "bad" : "data", 100);
    bridge->onReceiveAlert(7, "", 100);  // no data: no alert
    EXPECT_EQ(takeLog(), (QStringList{"alert 6 " + mail + " | You have a Orvane! Mail email | ",
                                      "alert 7 " + PrlService::alertPage(2).toString() + " | You have a Orvane! Calendar reminder | ",
                                      "alert 8 " + PrlService::alertPage(3).toString() + " | You have a Orvane! Personals alert | ",
                                      "web alert"}));
    // The count picks the wording: 2 gives "messages", 1 gives "message".
    bridge->onReceivePersonalsMessages(2);
    bridge->onReceivePersonalsMessages(1);
    // A reminder with its own link opens that link instead of the calendar alert page, and its
    // text fills the last field, which is empty in the alerts by kind.
    bridge->onReceiveCalendarReminder("Dentist", "https://calendar.example.invalid/e/1", 5);
    EXPECT_EQ(takeLog(), (QStringList{"alert 8 " + PrlService::alertPage(3).toString() + " | New Personals messages | ",
                                      "alert 8 " + PrlService::alertPage(3).toString() + " | New Personals message | ",
                                      "alert 7 https://calendar.example.invalid/e/1 | Orvane! Calendar Reminder | Dentist"}));
}

TEST_F(AlertCallbacksTest, MailNoticesSetTheBadgeAndAlert)
{
    QString const page = PrlService::alertPage(1).toString();
    struct Case {
        char const* name;
        int badgeBefore;
        QString sender, email, subject;
        unsigned int number;
        int badgeAfter;
        QString alert;  // empty: none
    };
    // With an address, a notice for one message adds to the badge: 1 becomes 2. Without an address
    // the number is the new total, so 1 stays 1 and no alert follows. Three messages also replace
    // the value: 1 becomes 3, not 4.
    for (Case const& c : std::vector<Case>{
             {"one with a known sender: one more, always alerts", 1, "Ann", "ann@example.invalid", "", 1, 2,
              "You have new email | Ann <ann@example.invalid> has sent you a new email"},
             {"one without an address: set to 1, alerts when it changed", 0, "Ann", "", "Lunch", 1, 1,
              "You have new email | Ann has sent you a new email, \"Lunch\""},
             {"the same again: no alert", 1, "Ann", "", "Lunch", 1, 1, ""},
             {"none: cleared", 4, "", "", "", 0, 0, ""},
             {"three: the count sentence", 1, "Ann", "ann@example.invalid", "Hi", 3, 3,
              "You have new mail | You have 3 Orvane! Mail messages waiting in your Inbox."},
             {"one from nobody", 0, "", "", "", 1, 1, "You have new email | You have a new email"},
         }) {
        SCOPED_TRACE(c.name);
        owner.mail.setValue(c.badgeBefore);
        bridge->onReceiveMailFrom(c.sender, c.email, c.subject, "biz", c.number);
        EXPECT_EQ(owner.mail.value(), c.badgeAfter);
        EXPECT_EQ(owner.shownCount, c.badgeAfter);
        // A case without alert text expects an empty log, not an entry with a blank text.
        EXPECT_EQ(takeLog(), c.alert.isEmpty() ? QStringList() : QStringList{"alert 6 " + page + " | " + c.alert});
    }
}

TEST_F(AlertCallbacksTest, AddressBookChangesOfThePrimaryIdentityOnly)
{
    // Alice is made the primary identity, so bob's change further down must add no notification.
    account.setPrimaryUser(user("alice"));
    QStringList names;
    // The callback filters by name prefix itself, which keeps unrelated notifications out of the
    // list.
    appframe::NotificationCenter::defaultCenter().addObserver(this, {}, {}, [&](appframe::Notification const& n) {
        if (n.name.startsWith("AddressBookChanged"))
            names << n.name + " " + n.object.toString();
    });
    // Four flags produce three notifications, so one of the flags is expected to post nothing.
    for (int flag : {0, 1, 2, 3})
        bridge->onReceiveAddressBookChangedForUser(user("alice"), "d", flag);
    bridge->onReceiveAddressBookChangedForUser(user("bob"), "d", 0);
    // The callback holds a reference to the local list, so it has to be removed before the test
    // returns.
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(names, (QStringList{"AddressBookChangedGetDiffFromServer d", "AddressBookChangedUseAttachedData d",
                                  "AddressBookChangedGetFullDataFromServer d"}));
}

TEST_F(AlertCallbacksTest, TransferOffersNameOnlyTheirFiles)
{
    // Both slash styles separate folders, so "C:\\temp\\notes.txt" is offered as notes.txt and the
    // first path as authorized_keys. "dir/..", "" and "." leave no usable file name and are
    // dropped. The three remaining names come out in alphabetical order, not in the order offered.
    bridge->onReceiveFTInvitationFromUser(user("bob"), "s1", user("alice"),
                                          {{"../../.ssh/authorized_keys", 10}, {"photo.jpg", 20}, {"dir/..", 1}, {"", 2},
                                           {"C:\\temp\\notes.txt", 3}, {".", 4}});
    EXPECT_EQ(takeLog(), (QStringList{"open bob", "transfer bob", "count bob", "offer bob s1 authorized_keys,notes.txt,photo.jpg"}));
}

TEST_F(AlertCallbacksTest, TransferStatesShowTheirTextsAndClearTheSessionsBars)
{
    FakeDiscussion& conversation = conversations.make("bob", user("bob"), user("alice"));
    // A decline or cancel also ends the offer's rows as declined (9) or cancelled (7).
    struct Case {
        int status;
        QString text;
        QStringList rows;
    };
    // Only a decline and a cancel, both by the peer, end the offer's rows; the two failures change
    // the text alone.
    for (Case const& c : {Case{1, "bob has declined your file transfer.", {"ended s1 9 by peer"}},
                          Case{2, "bob has cancelled the file transfer.", {"ended s1 7 by peer"}},
                          Case{3, "The file transfer failed.", {}},
                          Case{4, "The file transfer was interrupted due to an unknown error.", {}}}) {
        takeLog();
        // Tagged with session "s1", the one whose bars the status must clear. Its title differs
        // from every expected text, so the title check shows which notifier remained.
        conversation.bar.addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierFileTransfer, "progress", {}, {}, {}, nullptr, "s1"));
        bridge->onRecieveFTStatus(c.status, "s1", user("bob"), user("alice"));
        // An assertion that stops the test, because the next line dereferences the current
        // notifier and needs one to exist.
        ASSERT_EQ(conversation.bar.count(), 1) << c.status;  // the progress bar went, the text came
        EXPECT_EQ(conversation.bar.currentNotifier()->title(), c.text);
        // Filtering leaves other logged events out of the comparison, so this checks the offer's
        // rows only.
        EXPECT_EQ(takeLog().filter(QStringLiteral("ended")), c.rows) << c.status;
        // Empties the bar again; otherwise the count of 1 would not hold in the next round.
        conversation.bar.removeNotifier(conversation.bar.currentNotifier());
    }
    // Accepted: the bars go, nothing is shown.
    conversation.bar.addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierFileTransfer, "invitation", {}, {}, {}, nullptr, "s1"));
    bridge->onRecieveFTStatus(0, "s1", user("bob"), user("alice"));
    EXPECT_EQ(conversation.bar.count(), 0);
}

TEST_F(AlertCallbacksTest, TransferProgressSetsItsItems)
{
    // Progress and item status are numbered differently: progress 4 sets status 1, while progress
    // 1 sets status 5. Only 1 and 2 also pass on the bytes, after the status, and they pass the 40
    // transferred rather than the total of 100.
    for (auto const& [progress, expected] : std::vector<std::pair<int, QStringList>>{
             {0, {"status 3"}}, {1, {"status 5", "bytes 40"}}, {2, {"status 6", "bytes 40"}}, {3, {"status 7"}},
             {4, {"status 1"}}, {5, {"status 8"}}, {9, {"status 0"}}}) {
        bridge->onFileTransfer(1, "s1", progress, 40, 100);
        EXPECT_EQ(takeLog(), expected) << progress;
    }
    // A file of an interrupted item resumes it; another gets a new item.
    bridge->onReceiveFTFile(5, "s1", "/in/part.bin", 100);
    bridge->onReceiveFTFile(6, "s1", "/in/new.bin", 100);
    bridge->onSendFTFile(7, "s1", "/out/a.txt");
    EXPECT_EQ(takeLog(), (QStringList{"resume s1/old as 5", "receive s1/6 /in/new.bin 100", "send s1/7 /out/a.txt"}));
}

TEST_F(AlertCallbacksTest, WebcamInvitationsOfIgnoredUsersShowNothing)
{
    account.setIgnoredUsers({user("spam")});
    // The log must stay completely empty: for an ignored user not even a webcam session is
    // requested.
    bridge->onReceiveWebcamInviteForRoom("r", user("spam"), user("alice"));
    EXPECT_TRUE(takeLog().isEmpty());
    // For bob the session is obtained first, then the event is raised, then the invitation is
    // added to the session.
    bridge->onReceiveWebcamInviteForRoom("r", user("bob"), user("alice"));
    bridge->onReceiveWebcamInviteResponse(true, user("bob"), user("alice"));
    EXPECT_EQ(takeLog(), (QStringList{"session bob", "webcam invite", "webcam invitation", "response bob 1"}));
}
