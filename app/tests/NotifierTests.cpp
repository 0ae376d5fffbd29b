// The notifier queue: replacement, the family table, actions, the managers' own dialogs and
// archives.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "app/tests/NotifierFixture.h"
#include "app/Alerts/PrlNotifierManager.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace appframe;

namespace {

using Creator = NotifierCreator;

// A delegate that shows every notifier as asked, or declines to.
struct Shower : PrlNotifierManagerDelegate {
    // Answers both calls below. True means the delegate has dealt with the notifier; with false
    // the managers fall back to asking by themselves, which the sheet test relies on.
    bool shows = true;
    // Titles in the order of the calls, recorded even when the answer is false.
    QStringList shown, removed;
    std::optional<bool> displayPrlNotifier(PrlNotifier& notifier) override
    {
        shown << notifier.title();
        return shows;
    }
    std::optional<bool> removePrlNotifier(PrlNotifier& notifier) override
    {
        removed << notifier.title();
        return shows;
    }
};

// The creator is the target of both selectors. Without an object the notifier has no action
// object, so adding it replaces nothing in the queue.
PrlNotifierPtr offer(QString const& title, Creator* creator = nullptr, QVariant object = {}, QString family = kPrlNotifierAlert)
{
    return PrlNotifier::notifierWithFamily(family, title, "news", "Accept", "accept:", "Decline", "decline:", creator, std::move(object));
}

QStringList titles(QList<PrlNotifierPtr> const& notifiers)
{
    QStringList all;
    for (PrlNotifierPtr const& notifier : notifiers)
        all << notifier->title();
    return all;
}

// Answers the next modal alert by the button of the index; its texts go to `seen`.
void answerAlert(int button, QStringList* seen)
{
    // The zero timer fires once an event loop runs. The caller therefore sets it up first and then
    // makes the call that opens the alert, whose modal loop runs this code.
    QTimer::singleShot(0, [button, seen] {
        auto* const alert = qobject_cast<Alert*>(QApplication::activeModalWidget());
        ASSERT_NE(alert, nullptr);
        // The button texts go in first and the informative text last; the expected list in the
        // fall-back test is built in that order.
        for (QPushButton* const each : alert->buttons())
            *seen << each->text();
        *seen << alert->informativeText();
        // The click comes last because it answers the alert and ends its modal loop, after which
        // the alert may be gone.
        alert->buttons()[button]->click();
    });
}

} // namespace

TEST(Notifier, IdentifiersCountUpAndArchivesKeepTheirs)
{
    PrlNotifierPtr const first = PrlNotifier::notifierWithFamily(kPrlNotifierSignIn, "signed in");
    PrlNotifierPtr const stored = PrlNotifier::notifierWithFamily(kPrlNotifierAlert, "<b>alert</b>", "%@ of %d");
    stored->setUserInfo({{"kind", 3}});
    // The counter is shared by the whole process and other tests use it too, so the test compares
    // differences and no fixed numbers.
    EXPECT_EQ(stored->identifier(), first->identifier() + 1);

    QByteArray const archive = KeyedArchiver::archivedData(std::static_pointer_cast<Codable>(stored));
    ASSERT_FALSE(archive.isEmpty());
    QString error;
    // With first at n and stored at n + 1, building the decoded object uses up n + 2 before it
    // takes over n + 1 from the archive. The next new notifier thus gets n + 3.
    auto const decoded = KeyedUnarchiver::unarchiveObject<PrlNotifier>(archive, PrlNotifier::allowedClasses(), &error);
    ASSERT_NE(decoded, nullptr) << error.toStdString();
    EXPECT_EQ(decoded->identifier(), stored->identifier());
    EXPECT_EQ(decoded->title(), "<b>alert</b>");
    EXPECT_EQ(decoded->message(), "%@ of %d");
    // Compared in whole seconds, so a fraction lost in the archive does not matter.
    EXPECT_EQ(decoded->created().toSecsSinceEpoch(), stored->created().toSecsSinceEpoch());
    EXPECT_EQ(decoded->userInfo().value("kind").toInt(), 3);
    EXPECT_FALSE(decoded->isActionNotifier());
    // Decoding took a number of the counter too.
    EXPECT_EQ(PrlNotifier::notifierWithFamily(kPrlNotifierAlert, "next")->identifier(), first->identifier() + 3);

    // Unset texts read as empty and are archived as nothing.
    auto const bare = std::make_shared<PrlNotifier>(QString(), QString("t"));
    // A null QString equals "", so this line accepts both; the isNull checks after decoding are
    // the ones that tell unset from empty.
    EXPECT_EQ(bare->family(), "");
    auto const back = KeyedUnarchiver::unarchiveObject<PrlNotifier>(KeyedArchiver::archivedData(std::static_pointer_cast<Codable>(bare)),
                                                                    PrlNotifier::allowedClasses());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->family().isNull());
    EXPECT_TRUE(back->message().isNull());
}

TEST(Notifier, ArchivesOfOtherClassesOrKindsAreRefused)
{
    // Writes a number under a key that a notifier reads as text, and names a class that is not
    // among the allowed ones, so decoding stops at the class.
    struct Other : Codable {
        QString archiveClassName() const override { return "PrlUser"; }
        void encode(KeyedArchiver& archiver) const override { archiver.encode("title", 7); }
    };
    // Inherits the wrong title but claims the right class name. It gets past the class check and
    // has to fail on the value itself.
    struct Impostor : Other {
        QString archiveClassName() const override { return "PrlNotifier"; }
    };
    QString error;
    EXPECT_EQ(KeyedUnarchiver::unarchiveObject<PrlNotifier>(KeyedArchiver::archivedData(std::make_shared<Other>()),
                                                            PrlNotifier::allowedClasses(), &error),
              nullptr);
    EXPECT_FALSE(error.isEmpty());
    // Cleared so that the text of the first refusal cannot satisfy the check on the second.
    error.clear();
    EXPECT_EQ(KeyedUnarchiver::unarchiveObject<PrlNotifier>(KeyedArchiver::archivedData(std::make_shared<Impostor>()),
                                                            PrlNotifier::allowedClasses(), &error),
              nullptr);
    // The message has to name the key whose value had the wrong kind.
    EXPECT_TRUE(error.contains("title")) << error.toStdString();
}

TEST(Notifier, TimestampsShowTheDateOnlyForAnotherDay)
{
    auto const notifier = PrlNotifier::notifierWithFamily(kPrlNotifierAlert, "t");
    QDateTime const created = notifier->created();
    // The argument plays the part of the current time; the text printed is that of the notifier's
    // creation.
    QString const today = notifier->formattedTimestamp(created.addSecs(60));
    QString const tomorrow = notifier->formattedTimestamp(created.addDays(1));
    EXPECT_EQ(today, QLocale().toString(created.time(), QLocale::ShortFormat));
    EXPECT_GT(tomorrow.size(), today.size());
    // The date goes in front of the same time, so the longer text ends with the shorter one.
    EXPECT_TRUE(tomorrow.endsWith(today));
}

TEST(NotifierManager, QueueReplacesByActionObjectAndKeepsTheFamilyTable)
{
    Creator creator;
    Shower shower;
    PrlNotifierManager manager;
    manager.setDelegate(&shower);

    PrlNotifierPtr const offer1 = offer("offer 1", &creator, "s1");
    PrlNotifierPtr const plain = offer("plain", &creator);
    PrlNotifierPtr const offer2 = offer("offer 2", &creator, "s1");
    manager.addNotifier(offer1);
    manager.addNotifier(plain);
    manager.addNotifier(plain);  // no action object: appended again
    manager.addNotifier(offer2);
    // The queue was offer 1, plain, plain; offer 2 has the object "s1" of offer 1 and takes over
    // its slot, so four additions leave three entries.
    EXPECT_EQ(manager.count(), 3);
    EXPECT_EQ(manager.currentNotifier(), offer2);  // in the replaced one's place
    EXPECT_TRUE(offer1->isActive());               // neither dismissed nor taken down
    EXPECT_TRUE(shower.removed.isEmpty());
    // An empty variant finds the notifiers that have no action object, here the same one twice.
    EXPECT_EQ(titles(manager.notifiersWithActionObject({})), (QStringList{"plain", "plain"}));
    EXPECT_EQ(titles(manager.notifiersWithActionObject("s1")), QStringList{"offer 2"});
    EXPECT_EQ(manager.notifierWithID(offer2->identifier()), offer2);
    EXPECT_EQ(manager.notifierWithID(offer1->identifier()), nullptr);
    EXPECT_EQ(shower.shown, (QStringList{"offer 1", "plain", "offer 2"}));  // an active one is not shown again

    // Two of one family, the later removed: the earlier stays queued but the table forgets it.
    PrlNotifierPtr const early = offer("early", nullptr, "s2", "Contact:bob");
    // No action object, so it queues behind the early one instead of replacing it, although the
    // family is the same.
    PrlNotifierPtr const late = offer("late", nullptr, {}, "Contact:bob");
    manager.addNotifier(early);
    manager.addNotifier(late);
    manager.removeNotifier(late);
    EXPECT_EQ(shower.removed, QStringList{"late"});
    // The table's entry for the family had passed to the late notifier and went with it, so this
    // finds nothing to dismiss.
    manager.dismissNotifierFamily("Contact:bob");
    EXPECT_EQ(titles(manager.notifiersWithActionObject("s2")), QStringList{"early"});
    // Goes by the queue's entries: offer 2 and both entries of plain leave, and of four only the
    // early one remains.
    manager.removeNotifierFamily(kPrlNotifierAlert);
    EXPECT_EQ(manager.count(), 1);
    manager.removeNotifier(offer1);  // not queued: nothing
    EXPECT_EQ(manager.count(), 1);
}

TEST(NotifierManager, ActionsReachTheDelegateAndEndTheNotifier)
{
    Creator creator;
    Shower shower;
    PrlNotifierManager manager;
    manager.setDelegate(&shower);
    // Each row acts on the first of two queued notifiers. The last two rows perform nothing, yet
    // the notifier must still end and the next one come up.
    struct Case {
        char const* name;
        std::function<void(PrlNotifier&)> act;
        QStringList performed;
    } const cases[] = {
        {"default", [](PrlNotifier& n) { n.doDefaultAction(); }, {"accept a"}},
        {"alternate", [](PrlNotifier& n) { n.doAlternateAction(); }, {"decline a"}},
        {"extra without a selector", [](PrlNotifier& n) { n.doExtraAction(); }, {}},
        {"unknown selector", [](PrlNotifier& n) { n.setDefaultAction("nothing:"); n.doDefaultAction(); }, {}},
    };
    for (Case const& c : cases) {
        creator.performed.clear();
        shower.shown.clear();
        PrlNotifierPtr const a = offer("a", &creator);
        PrlNotifierPtr const b = offer("b", &creator);
        manager.addNotifier(a);
        manager.addNotifier(b);
        // Adding it had already shown it and made it active. Made inactive again, it has to be
        // shown a second time when the first ends, hence "a", "b", "b".
        b->setActive(false);  // b waits to be shown
        c.act(*a);
        EXPECT_EQ(creator.performed, c.performed) << c.name;
        EXPECT_EQ(manager.currentNotifier(), b) << c.name;
        EXPECT_TRUE(b->isActive()) << c.name;  // shown once the first was dismissed
        EXPECT_EQ(shower.shown, (QStringList{"a", "b", "b"})) << c.name;
        // Takes the second notifier off as well, so that the next row starts with an empty queue.
        manager.dismissNotifier();
    }
    EXPECT_EQ(manager.count(), 0);

    // An answer that comes after its manager is gone still reaches the delegate.
    creator.performed.clear();
    // Held outside the block so that it outlives its manager.
    PrlNotifierPtr late = offer("late", &creator);
    {
        PrlNotifierManager gone;
        gone.setDelegate(&shower);
        gone.addNotifier(late);
        EXPECT_EQ(late->manager(), &gone);
    }
    // The manager's end has to clear this pointer, or the action on the next line would go through
    // a manager that no longer exists.
    EXPECT_EQ(late->manager(), nullptr);
    late->doDefaultAction();
    EXPECT_EQ(creator.performed, QStringList{"accept late"});
}

// Without a delegate that shows it, the process-wide kind asks with a modal alert: "OK" when the
// notifier names no default, and the message as it stands.
TEST(NotifierManager, TheFallBackAlertAsksAndActs)
{
    // The button is an index into the alert's buttons: 0 is the default action, 1 the alternate.
    // In the last row only the label falls back to "OK"; the default action still runs.
    struct Case {
        QString defaultText;
        int button;
        QStringList performed;
        QStringList buttons;
    } const cases[] = {
        {"Accept", 0, {"accept a"}, {"Accept", "Decline"}},
        {"Accept", 1, {"decline a"}, {"Accept", "Decline"}},
        {"", 0, {"accept a"}, {"OK", "Decline"}},
    };
    for (Case const& c : cases) {
        Creator creator;
        PrlNotifierManager manager;
        PrlNotifierPtr const a = offer("a", &creator);
        a->setDefaultActionText(c.defaultText);
        // Markup and format directives, which must come back from the alert unchanged.
        a->setMessage("<b>%@</b> & %d");
        QStringList seen;
        // Must come before the notifier is added, since that call blocks until the alert is
        // answered.
        answerAlert(c.button, &seen);
        manager.addNotifier(a);
        EXPECT_EQ(creator.performed, c.performed);
        EXPECT_EQ(seen, c.buttons + QStringList{"<b>%@</b> & %d"});
        EXPECT_EQ(manager.count(), 0);
    }
}

TEST(NotifierManager, ADiscussionAsksWithASheetOnItsWindow)
{
    QWidget window;
    window.show();
    // Hands out the test's window and records which discussion it was asked for.
    struct Windows : PrlDiscussionWindows {
        QWidget* window = nullptr;
        QObject* asked = nullptr;
        QWidget* windowForDiscussion(QObject* discussion) override
        {
            asked = discussion;
            return window;
        }
    } windows;
    windows.window = &window;
    // The shared pointer refers to a local object, so the test sets it back to null before it
    // ends.
    PrlDiscussionWindows::setShared(&windows);
    QObject discussion;
    Creator creator;
    Shower declines;
    // The delegate declines, which leaves the asking to the manager's own sheet.
    declines.shows = false;
    PrlConversationNotifierManager manager(&discussion);
    manager.setDelegate(&declines);

    PrlNotifierPtr const a = offer("a", &creator);
    manager.addNotifier(a);  // returns at once
    // The notifier keeps the sheet that asks for it as its UI object, the test's way to reach it.
    auto* const sheet = qobject_cast<Alert*>(a->uiObject());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_EQ(windows.asked, &discussion);
    sheet->buttons()[1]->click();
    EXPECT_EQ(creator.performed, QStringList{"decline a"});
    EXPECT_EQ(manager.count(), 0);

    // Taken down while its sheet shows: the sheet ends and no action runs.
    PrlNotifierPtr const b = offer("b", &creator);
    manager.addNotifier(b);
    // Turns null by itself when the sheet is deleted. That may happen later, from the event loop,
    // so the test pumps events until it does.
    QPointer<QObject> const bSheet = b->uiObject();
    ASSERT_TRUE(bSheet);
    manager.removeNotifier(b);
    EXPECT_FALSE(b->isActive());
    // Still the one entry from the first sheet: taking the notifier down did not count as
    // declining.
    EXPECT_EQ(creator.performed, QStringList{"decline a"});
    EXPECT_TRUE(test::pumpUntil([&] { return bSheet.isNull(); }));
    PrlDiscussionWindows::setShared(nullptr);
}

TEST(Notifier, IconsAreTheBubbleWithTheirBadge)
{
    QImage const bubble = appframe::imageNamed("notification_bubble");
    ASSERT_FALSE(bubble.isNull());
    QImage own(64, 64, QImage::Format_ARGB32_Premultiplied);
    own.fill(Qt::red);
    auto const webcam = PrlNotifier::notifierWithFamily(kPrlNotifierWebcam, "w");
    // The family and the ID are joined by a colon, and the result is a different key from the
    // plain webcam family.
    auto const composed = PrlNotifier::notifierWithFamily(PrlNotifier::familyWithID(kPrlNotifierWebcam, "bob"), "w");
    EXPECT_EQ(composed->family(), "Webcam:bob");
    EXPECT_EQ(composed->icon(), bubble);  // a composed key gets no webcam badge
    EXPECT_NE(webcam->icon(), bubble);
    EXPECT_EQ(webcam->icon(), PrlNotifier::iconForNotifierOfFamily(kPrlNotifierWebcam));
    webcam->setIcon(own);
    QImage const withOwn = webcam->icon();
    // Its own picture at half size over the bottom-right corner, not the webcam picture.
    EXPECT_EQ(withOwn.pixelColor(bubble.width() - 1, bubble.height() - 1), QColor(Qt::red));
    // The picture of 64 pixels is drawn 32 wide and covers the last 32 columns. The column at
    // width - 33 is the first one outside it and must still show the bubble.
    EXPECT_EQ(withOwn.pixelColor(bubble.width() - 33, bubble.height() - 1).rgba(), bubble.pixelColor(bubble.width() - 33, bubble.height() - 1).rgba());
    // This family has a picture of its own in place of the bubble, while an alert gets the bubble
    // without a badge.
    EXPECT_EQ(PrlNotifier::iconForNotifierOfFamily(kPrlNotifierChatCaptcha), appframe::imageNamed("smileyshield"));
    EXPECT_EQ(PrlNotifier::iconForNotifierOfFamily(kPrlNotifierAlert), bubble);
}
