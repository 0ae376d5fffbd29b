// The discussion view over a conversation of the discussions' fixture, offscreen: unread
// counting by window state, sending on Return within the byte limit, the input pane's growth,
// drops, ignoring, display images, the webcam item and the menu items it validates.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>

#include <optional>

#include "app/Conversations/Views/PrlConversationView.h"
#include "app/Conversations/Views/PrlDiscussionView.h"
#include "app/FriendList/PrlContactMenus.h"
#include "app/Network/PrlService.h"
#include "app/UI/PrlMenuWindow.h"
#include "app/UI/UnifiedToolbarPopUpItem.h"
#include "app/tests/DiscussionFixture.h"
#include "app/tests/web/DiscussionViewFakes.h"
#include "app/tests/web/WebModuleViews.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/Panels.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/Dropping.h"

using appframe::test::pumpUntil;

namespace {

// Gives each test one conversation with pal and one offscreen view over it, and counts the beeps
// the view causes. Tests act on the view through its input, its actions or posted notifications,
// then read back recorded requests, service calls, notifier bars or the web page. The transcript
// page runs asynchronously, so anything read from it must be waited for with pumpUntil, while
// requests and calls can be compared at once. Fixtures further down replace the view with a richer
// one but keep the same conversation.
class DiscussionViewTest : public DiscussionViewFixture {
protected:
    // The handler captures this, so it has to be taken out again before the fixture goes. The view
    // is made last because it is built over the conversation.
    DiscussionViewTest()
    {
        appframe::setBeepHandler([this] { ++beeps; });
        talk = conversationWith(pal);
        shown = std::make_unique<PrlDiscussionView>(talk);
    }
    // The view goes first, while the conversation and the base fixture's members still exist. Only
    // then is the beep handler removed, so a beep during the view's destruction still finds a live
    // counter.
    ~DiscussionViewTest() override
    {
        shown.reset();
        appframe::setBeepHandler(nullptr);
    }

    // Asks the current view each time instead of keeping a reference, so it stays right after a
    // derived fixture or a test replaces the view.
    PrlAutoResizingTextInput& input() { return *shown->textInput(); }
    // Goes through the general pasteboard and the input's own paste, so the text meets the byte
    // limit and replaces any selection. The previous pasteboard contents are lost.
    void paste(QString const& text)
    {
        appframe::Pasteboard::general().clearContents();
        appframe::Pasteboard::general().setString(text);
        input().paste();
    }
    // The view as a window of its own (no tabbed window around it).
    void showAlone(QSize size = {400, 300})
    {
        shown->view()->resize(size);
        shown->view()->show();
    }

    // Counts since the last reset. Tests set it to zero after preparing the input, so that only
    // the step under test is counted.
    int beeps = 0;
    PrlUserPtr pal = user(QStringLiteral("pal"));
    // Shared because the view is built over it too. It is declared before the view, so it would
    // also outlive the view in default destruction order.
    std::shared_ptr<PrlConversation> talk;
    std::unique_ptr<PrlDiscussionView> shown;
};

// Each row puts the view in one window state and delivers one message. Only the row that is in a
// window, selected, and in the key and main window leaves the count at 0; losing any one of the
// three makes it 1.
TEST_F(DiscussionViewTest, AnIncomingMessageIsUnreadUnlessItsTabIsSelectedInTheKeyWindow)
{
    FakeTabWindow other;
    struct Case {
        char const* name;
        bool inWindow;
        bool selected;
        bool keyAndMain;
        int unread;
    } const cases[] = {
        {"in no window", false, false, false, 1},
        {"selected in the key window", true, true, true, 0},
        {"selected in a background window", true, true, false, 1},
        {"another tab selected", true, false, true, 1},
    };
    for (Case const& c : cases) {
        FakeTabWindow window;
        window.current = c.selected ? shown.get() : nullptr;
        window.keyAndMain = c.keyAndMain;
        shown->setWindowController(c.inWindow ? &window : nullptr);
        // Clears what the previous row left unread, so each row starts from zero and its expected
        // count is 0 or 1 instead of a running total.
        talk->markAllMessagesRead();
        int badgeChanges = 0;
        // Connected after the messages are marked read, so that change of the count is not
        // recorded, only what the arrival causes.
        QMetaObject::Connection const watch = QObject::connect(shown.get(), &PrlDiscussionView::objectCountChanged, [&] { ++badgeChanges; });
        talk->addNewIncomingMessage(incoming(pal, QStringLiteral("hello")));
        QObject::disconnect(watch);
        EXPECT_EQ(shown->objectCount(), c.unread) << c.name;
        // Checks only whether the badge signal came, not how often: a message read on arrival must
        // send none, an unread one at least one.
        EXPECT_EQ(badgeChanges > 0, c.unread > 0) << c.name;
        // The window lives for one round of the loop, so the view has to let go of it before it is
        // destroyed.
        shown->setWindowController(nullptr);
    }
    // Every message reached the transcript.
    EXPECT_TRUE(pumpUntil([&] { return webView(*shown->messageView()).messagesOnPage() == 4; }));
}

// With "Show emoticons" on, a smiley's code shows as the program's picture, served and drawn, with
// the code as its text; off, as the code. The message keeps its code as typed either way.
TEST_F(DiscussionViewTest, SmileysShowAsTheirPicturesWhileEmoticonsAreOn)
{
    showAlone();
    OrvIMHTMLView& page = webView(*shown->messageView());
    // Joins the picture's source, alt text, title, whether it loaded, and the body's text. A
    // natural width above zero means the picture was really decoded, not just requested. An image
    // adds nothing to textContent, which is why the expected text begins with the space after the
    // smiley.
    QString const body = QStringLiteral(
        "(() => { const b = document.querySelector('.message .body'); if (!b) return ''; const i = b.querySelector('img');"
        " return i ? [i.getAttribute('src'), i.alt, i.title, i.complete && i.naturalWidth > 0, b.textContent].join('|') : b.textContent; })()");
    // Read as the embedder: the page's policy allows no evaluated script.
    auto const read = [&] {
        // The script's result arrives through a callback, so the event loop is run until it does.
        // The optional tells an empty answer from one that has not come yet.
        std::optional<QString> answer;
        page.page()->runJavaScript(body, [&](QVariant const& value) { answer = value.toString(); });
        pumpUntil([&] { return answer.has_value(); });
        return answer.value_or(QString());
    };
    // Polls until the page shows the expected text, then returns a fresh reading, so that after a
    // timeout the failure prints what the page really holds.
    auto const shows = [&](QString const& expected) {
        pumpUntil([&] { return read() == expected; }, std::chrono::seconds(20));
        return read();
    };
    prefs.setEnableEmoticons(true);
    PrlDiscussionMessagePtr const said = incoming(pal, QStringLiteral(":-) see you"));
    talk->addNewIncomingMessage(said);
    EXPECT_EQ(shows("x-orvaneicon://smiley/smile|:-)|:-)|true| see you"), "x-orvaneicon://smiley/smile|:-)|:-)|true| see you");
    // No new message is sent here: the switch has to redraw the message already on the page, with
    // its code as text.
    prefs.setEnableEmoticons(false);
    EXPECT_EQ(shows(":-) see you"), ":-) see you");
    EXPECT_EQ(said->text(), ":-) see you");
}

// Return on an empty input must send nothing and play nothing. With text it sends one request,
// plays the sound once, empties the input and adds the message to the conversation.
TEST_F(DiscussionViewTest, ReturnSendsTheTypedLineThroughTheDiscussionWithTheSendSound)
{
    ScratchFolder sounds;
    useSendSound(sounds);
    // Without a configured sound the later check on the played sound would fail for the wrong
    // reason, so this stops the test early.
    ASSERT_FALSE(prefs.soundToPlayForEventType(PrlDiscussionView::sendMessageEventType).isEmpty())
;

    QTest::keyClick(&input(), Qt::Key_Return);
    EXPECT_TRUE(requests.take().isEmpty());
    EXPECT_TRUE(services.calls.isEmpty());

    QTest::keyClicks(&input(), "how are you");
    QTest::keyClick(&input(), Qt::Key_Return);
    EXPECT_EQ(requests.take(), QStringList{"im pal how are you type 0 fmt 0"});
    EXPECT_EQ(services.calls, QStringList{"sound chime.wav"});
    EXPECT_TRUE(input().string().isEmpty());
    ASSERT_EQ(talk->messages().size(), 1);
    EXPECT_TRUE(pumpUntil([&] { return webView(*shown->messageView()).messagesOnPage() == 1; }));
}

// The limit counts UTF-8 bytes and depends on the recipient: 800 by default, 400 for cloud type 2,
// 139 for device type 1. An overlong paste is cut to what fits and beeps once, however much was
// dropped.
TEST_F(DiscussionViewTest, TypingAndPastingStopAtTheRecipientsByteLimitOnWholeCharacters)
{
    // One character of four UTF-8 bytes but two UTF-16 units. After 796 letters one of them fits
    // exactly, 796 + 4 = 800; after 797 it would reach 801, so none goes in.
    QString const face = QString::fromUtf8("\xF0\x9F\x98\x80");
    // A plain e followed by a combining accent: three bytes that read as one character. After 798
    // letters the e alone would fit, but 798 + 3 = 801, so neither part is inserted.
    QString const eAcute = QString::fromUtf8("e\xCC\x81");
    struct Case {
        char const* name;
        int cloudType;
        int deviceType;
        QString before;
        QString pasted;
        QString after;
        int beeps;
    } const cases[] = {
        {"fits", 0, 0, "", "hello", "hello", 0},
        {"1000 letters into 800", 0, 0, "", QString(1000, u'a'), QString(800, u'a'), 1},
        {"partner network", 2, 0, "", QString(500, u'b'), QString(400, u'b'), 1},
        {"mobile device", 0, 1, "", QString(200, u'c'), QString(139, u'c'), 1},
        {"no two-byte character in one byte", 0, 0, QString(799, u'a'), QString::fromUtf8("\xC3\xA9\xC3\xA9"), QString(799, u'a'), 1},
        {"never half a surrogate pair", 0, 0, QString(797, u'a'), face + face, QString(797, u'a'), 1},
        {"a pair that fits whole", 0, 0, QString(796, u'a'), face + face, QString(796, u'a') + face, 1},
        {"never a base without its mark", 0, 0, QString(798, u'a'), eAcute, QString(798, u'a'), 1},
    };
    for (Case const& c : cases) {
        PrlUserPtr const peer = user(QStringLiteral("peer"), c.cloudType);
        peer->setDeviceType(c.deviceType);
        // The limit follows the conversation's participants, so replacing them is enough to change
        // it for the same input.
        talk->setParticipants({peer});
        input().setString(c.before);
        // A paste goes in at the cursor, so the cursor has to stand after the text already there
        // for the expected strings to hold.
        input().moveCursor(QTextCursor::End);
        beeps = 0;
        paste(c.pasted);
        EXPECT_EQ(input().string(), c.after) << c.name;
        EXPECT_EQ(beeps, c.beeps) << c.name;
    }
    // Typing at the limit only beeps; deleting is always allowed.
    talk->setParticipants({pal});
    input().setString(QString(800, u'a'));
    input().moveCursor(QTextCursor::End);
    beeps = 0;
    QTest::keyClicks(&input(), "z");
    EXPECT_EQ(input().string().size(), 800);
    EXPECT_EQ(beeps, 1);
    // The text is full at this point, so a check that refused every key at the limit would also
    // block the way back under it.
    QTest::keyClick(&input(), Qt::Key_Backspace);
    EXPECT_EQ(input().string().size(), 799);
}

TEST_F(DiscussionViewTest, ReplacingASelectionGetsNoCreditForTheSelectedText)
{
    input().setString(QString(790, u'a'));
    QTextCursor select = input().textCursor();
    // Setting the position first moves the anchor to 0 as well; the second call keeps the anchor
    // and extends the selection over the first 20 letters.
    select.setPosition(0);
    select.setPosition(20, QTextCursor::KeepAnchor);
    input().setTextCursor(select);
    // If the 20 selected letters were credited, 30 would fit. Without credit 10 go in, and the
    // result is 10 + 770 = 780 letters, below the limit although the paste was cut.
    paste(QString(40, u'b'));
    // Room is 800 − 790: ten letters go in place of the selection.
    EXPECT_EQ(input().string(), QString(10, u'b') + QString(770, u'a'));
    EXPECT_EQ(beeps, 1);
}

// The pane, the window and the transcript share one height. A taller input is paid for by the
// window, so the transcript keeps its size, while a resize by the user goes to the transcript and
// leaves the input alone.
TEST_F(DiscussionViewTest, TheInputPaneGrowsTheWindowDownwardAndNeverShrinksBelowTheLeast)
{
    showAlone();
    // Layout and resizing finish in later events, so heights are waited for instead of read
    // straight after a change.
    auto const settled = [&](int windowHeight) { return pumpUntil([&] { return shown->view()->height() == windowHeight; }); };
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown->view()));
    // The pane's height is what the empty input asked for; the window keeps the height it was
    // given (a restored one would otherwise grow at each opening).
    int const pane = shown->inputPane()->maximumHeight();
    int const windowHeight = 300;
    ASSERT_TRUE(settled(windowHeight));
    ASSERT_TRUE(pumpUntil([&] { return shown->inputPane()->height() == pane; }));
    // Taken only once window and pane have settled, as it is the reference for both later
    // comparisons.
    int const transcript = shown->messageView()->widget()->height();

    // Three lines need more: the window grows by the difference, the transcript stays.
    input().setString(QStringLiteral("one\ntwo\nthree"));
    // The three heights are tested together in one wait, because they may pass through states
    // where only some of them are right. If the pane grew by 30, the window must be 330 high and
    // the transcript unchanged.
    EXPECT_TRUE(pumpUntil([&] {
        int const grown = shown->inputPane()->height();
        return grown > pane && shown->view()->height() == windowHeight + grown - pane && shown->messageView()->widget()->height() == transcript;
    })) << shown->inputPane()->height() << " " << shown->view()->height() << " " << shown->messageView()->widget()->height();
    input().setString(QString());
    ASSERT_TRUE(settled(windowHeight));
    EXPECT_TRUE(pumpUntil([&] { return shown->inputPane()->height() == pane; }));

    // Never below the least height.
    shown->textInputNeedsHeight(input(), 5);
    EXPECT_EQ(shown->inputPane()->maximumHeight(), PrlDiscussionView::minimumInputHeight);
    shown->textInputNeedsHeight(input(), pane);

    // The user resizing the window: the input keeps its height.
    shown->view()->resize(400, windowHeight + 100);
    ASSERT_TRUE(settled(windowHeight + 100));
    EXPECT_TRUE(pumpUntil([&] { return shown->inputPane()->height() == pane; }));
    // The window became 100 higher and the pane did not change, so the whole 100 belongs to the
    // transcript.
    EXPECT_EQ(shown->messageView()->widget()->height(), transcript + 100);
}

// A folder reaches the discussion, which refuses it with an entry in the history and no request.
// Plain text is turned down before that, so it leaves no entry.
TEST_F(DiscussionViewTest, DroppedFilesGoToTheDiscussionAndOtherDropsAreIgnored)
{
    ScratchFolder files;
    // The folder must exist on disk, since a path alone does not tell a folder from a file.
    QDir().mkpath(files.path("folder"));
    appframe::Pasteboard folder;
    folder.setFileNames({files.path("folder")});
    // Dropped on the text input's viewport, where a user would most likely let go. The history
    // entry shows that the drop got from there to the discussion.
    appframe::test::dropOn(input().viewport(), {5, 5}, folder);
    ASSERT_EQ(talk->history().size(), 1);  // the discussion's refusal
    EXPECT_TRUE(requests.take().isEmpty());

    appframe::Pasteboard text;
    text.setString(QStringLiteral("words"));
    EXPECT_FALSE(shown->performDropOperation(text.contents().get()));
    EXPECT_EQ(talk->history().size(), 1);
    EXPECT_TRUE(shown->performDropOperation(folder.contents().get()) == false);
}

// Ignoring oneself or a friend puts up a bar and calls no service. For a stranger the same action
// adds to the list or removes from it, depending on whether the user is already there.
TEST_F(DiscussionViewTest, IgnoringShowsItsErrorsAsNotifierBarsAndTogglesTheList)
{
    PrlUserPtr const friendly = user(QStringLiteral("buddy"));
    friendly->setIsFriend(true);
    // The name holds markup and a placeholder on purpose. Both must come out unchanged in the
    // message, so the name may not be taken as a format string for a later substitution.
    friendly->setPrettyName(QStringLiteral("Bud <b>%1</b>"));
    PrlUserPtr const ignored = user(QStringLiteral("troll"));
    account.setIgnoredUsers({ignored});
    struct Case {
        char const* name;
        PrlUserPtr whom;
        QString notifier;
        QStringList calls;
    } const cases[] = {
        {"oneself", user(QStringLiteral("me")), "Ignore Error: You can't ignore yourself.", {}},
        {"a friend", friendly, "Ignore Error: You must first remove Bud <b>%1</b> from your friend list before you can ignore them.", {}},
        {"an ignored stranger", ignored, "", {"unignore troll"}},
        {"a stranger", user(QStringLiteral("rando")), "", {"ignore rando"}},
    };
    for (Case const& c : cases) {
        appframe::MenuItem item(QStringLiteral("Ignore"), "ignoreSelection:");
        item.setRepresentedObject(QVariant::fromValue(c.whom));
        // Removes the bar of the previous row. Otherwise the two rows that expect no bar would
        // find the friend's error still there.
        talk->notifierManager().removeNotifierFamily(kPrlNotifierIgnore);
        services.calls.clear();
        shown->ignoreSelection(&item);
        QStringList bars;
        for (PrlNotifierPtr const& n : talk->notifierManager().notifiersWithActionObject({}))
            bars << n->title() + ": " + n->message();
        EXPECT_EQ(bars, c.notifier.isEmpty() ? QStringList() : QStringList{c.notifier}) << c.name;
        EXPECT_EQ(services.calls, c.calls) << c.name;
    }
    // No represented object: nothing.
    appframe::MenuItem bare(QStringLiteral("Ignore"), "ignoreSelection:");
    services.calls.clear();
    shown->ignoreSelection(&bare);
    EXPECT_TRUE(services.calls.isEmpty());
    account.setIgnoredUsers({});
}

TEST_F(DiscussionViewTest, AnIgnoredContactMakesTheInputReadOnlyWithOneBar)
{
    pal->setPrettyName(QStringLiteral("Pal"));
    // Looks only at the ignore family, so bars that other parts of the conversation put up do not
    // affect the count.
    auto ignoreBars = [&] {
        QStringList bars;
        for (PrlNotifierPtr const& n : talk->notifierManager().notifiersWithActionObject({}))
            if (n->family() == kPrlNotifierIgnore)
                bars << n->title() + " / " + n->message();
        return bars;
    };
    account.setIgnoredUsers({pal});
    appframe::NotificationCenter::defaultCenter().post(kIgnoreListChangedNotification);
    // Posted a second time with nothing changed, to show that the bar is not added twice.
    appframe::NotificationCenter::defaultCenter().post(kIgnoreListChangedNotification);
    EXPECT_TRUE(input().isReadOnly());
    // The title uses the display name and the message the user's identifier, which here differ
    // only in the capital letter.
    EXPECT_EQ(ignoreBars(), QStringList{"Pal is being ignored / pal is on your ignore list.  If you wish to contact this person you "
                                        "should first unblock him."});
    account.setIgnoredUsers({});
    pal->setIsFriend(true);
    appframe::NotificationCenter::defaultCenter().post(kIgnoreListChangedNotification);
    EXPECT_FALSE(input().isReadOnly());
    EXPECT_TRUE(ignoreBars().isEmpty());
}

// The view starts smaller than the size it needs with images, so showing them must enlarge it to
// exactly that minimum.
TEST_F(DiscussionViewTest, DisplayImagesFollowTheGlobalSwitchAndWidenTheWindow)
{
    showAlone({300, 200});
    prefs.setObject(true, kPrlPrefKey_EnableIMWindowDisplayImages, prefs.appDomain());
    // The notification carries no value, so the preference has to be written before it is posted;
    // the view then looks up the new setting.
    appframe::NotificationCenter::defaultCenter().post(QStringLiteral("PrlP_IMWindowDisplayImagesEnableChange"));
    EXPECT_TRUE(shown->isShowingDisplayImages());
    EXPECT_EQ(shown->view()->size(), PrlDiscussionView::minimumSizeWithImages);

    appframe::MenuItem menu(QStringLiteral("Show Images"), "doShowDisplayImages:");
    // Validation does two things: its result enables the item, and it sets the item's tick to the
    // current state.
    EXPECT_TRUE(shown->validateMenuItem(menu));
    EXPECT_EQ(menu.state(), appframe::ControlState::On);

    prefs.setObject(false, kPrlPrefKey_EnableIMWindowDisplayImages, prefs.appDomain());
    appframe::NotificationCenter::defaultCenter().post(QStringLiteral("PrlP_IMWindowDisplayImagesEnableChange"));
    EXPECT_FALSE(shown->isShowingDisplayImages());
    EXPECT_FALSE(shown->validateMenuItem(menu));
    EXPECT_EQ(menu.state(), appframe::ControlState::Off);
    appframe::ToolbarItem item(QStringLiteral("DisplayImagesItem"));
    item.setAction("doShowDisplayImagesForThisDiscussion:");
    // With the global switch off, the item for this one discussion is disabled too, so a single
    // discussion cannot override the switch.
    EXPECT_FALSE(shown->validateToolbarItem(item));
}

// The item's tag is its state, 1 while broadcasting and 0 otherwise. The first two steps are the
// same, to show that setting a state again leaves the item as it is instead of flipping it.
TEST_F(DiscussionViewTest, TheWebcamItemSwitchesOnlyFromTheOtherState)
{
    // A view whose toolbar may hold the item, as the conversation view's does.
    struct WebcamView : PrlDiscussionView {
        using PrlDiscussionView::PrlDiscussionView;
        QStringList allowedItemIdentifiers(appframe::Toolbar&) override { return {QStringLiteral("WebcamItem")}; }
    };
    shown = std::make_unique<WebcamView>(talk);
    FakeTabWindow window;
    shown->setWindowController(&window);
    window.bar.insertItemWithItemIdentifier(QStringLiteral("WebcamItem"), 0);
    appframe::ToolbarItem& item = *window.bar.items().front();
    struct Step {
        bool active;
        int tag;
        char const* tip;
    } const steps[] = {
        {true, 1, "Stop webcam broadcast"},
        {true, 1, "Stop webcam broadcast"},
        {false, 0, "Invite this contact to see your webcam"},
    };
    for (Step const& s : steps) {
        shown->setWebcamActive(s.active);
        EXPECT_EQ(item.tag(), s.tag);
        EXPECT_TRUE(item.toolTip().contains(s.tip)) << item.toolTip().toStdString();
    }
    shown->setWebcamActive(true);
    // The stop may also be announced from elsewhere. The notification alone must bring the item
    // back to 0, without a call to setWebcamActive.
    appframe::NotificationCenter::defaultCenter().post(QStringLiteral("Prl_WebcamStoppedNotification"));
    EXPECT_EQ(item.tag(), 0);
    // The window is a local of this test and is gone before the fixture destroys the view, so the
    // view must not keep pointing to it.
    shown->setWindowController(nullptr);
}

// The same action is run twice, first cancelled and then confirmed, each time with a file name of
// its own, so that one round's result cannot be mistaken for the other's.
TEST_F(DiscussionViewTest, PrintingWritesTheTranscriptToTheChosenFileAndCancellingWritesNothing)
{
    talk->addNewIncomingMessage(incoming(pal, QStringLiteral("to be printed")));
    showAlone();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown->view()));
    // The transcript is a web page that loads on its own time; printing starts only after it
    // reports that it is ready.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return webView(*shown->messageView()).isPageReady(); }, std::chrono::seconds(20)));
    for (bool const confirm : {false, true}) {
        QString const path = scratch.path(confirm ? "printed.pdf" : "cancelled.pdf");
        EXPECT_TRUE(shown->tryToPerform("printDocument:", nullptr));
        auto* const panel = shown->view()->window()->findChild<appframe::SavePanel*>();
        ASSERT_NE(panel, nullptr);
        panel->selectFile(path);
        // Ends the dialog as its buttons would, with no user present. The path was selected before
        // this, since the result is acted on when the dialog finishes.
        static_cast<QDialog*>(panel)->done(confirm ? QDialog::Accepted : QDialog::Rejected);
        // Runs pending deletions now. The panel is looked up by type among the window's children,
        // so one left from the first round could be found again in the second.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The size of a file that does not exist is 0, so one comparison covers both the cancelled
        // and the written case.
        EXPECT_EQ(QFileInfo(path).size() > 0, confirm);
    }
}

// Tag 21 gets Ctrl+W and tag 22 Ctrl+Alt+W, but only when the item has no represented object. An
// item that has one stays enabled and gets an empty key.
TEST_F(DiscussionViewTest, CloseItemsGetTheirKeysOnlyWithoutARepresentedObject)
{
    struct Case {
        int tag;
        bool represented;
        QKeySequence key;
    } const cases[] = {
        {21, false, QKeySequence(Qt::CTRL | Qt::Key_W)},
        {22, false, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W)},
        {21, true, {}},
        {22, true, {}},
    };
    for (Case const& c : cases) {
        appframe::MenuItem item(QStringLiteral("Close"), "closeTab:");
        item.setTag(c.tag);
        if (c.represented)
            item.setRepresentedObject(QStringLiteral("something"));
        EXPECT_TRUE(shown->validateMenuItem(item));
        EXPECT_EQ(item.keyEquivalent(), c.key) << c.tag << c.represented;
    }
}

// ---- the conversation view

class ConversationViewTest : public DiscussionViewTest {
protected:
    ConversationViewTest()
    {
        // Destroys the base fixture's view before the new one is made, so that two views never
        // follow the same conversation at once.
        shown.reset();
        pal->setIsFriend(true);
        pal->setIsOnline(true);
        talkView = new PrlConversationView(talk);
        shown.reset(talkView);
        // Drops whatever requests the setup caused, so that tests can compare the complete list of
        // their own.
        requests.take();
    }
    PrlConversationView* talkView = nullptr;
};

// Each key restarts the three seconds, and a notice goes out only when the typing state changes.
// Time moves only through the manual clock, so the bounds can be checked closely without waiting.
TEST_F(ConversationViewTest, ABurstOfTypingSendsOneNoticeAndItsEndThreeSecondsAfterTheLastKey)
{
    appframe::test::ManualClock clock;
    for (int second = 0; second < 10; ++second) {
        QTest::keyClicks(&input(), "a");
        clock.advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(requests.take(), QStringList{"typing 1 pal as me"});
    // The last key came at second 9 and the clock stands at 10. Adding 1.9 seconds makes 2.9 since
    // that key, still too early; the next 0.2 makes 3.1 and ends the typing.
    clock.advance(std::chrono::milliseconds(1900));
    EXPECT_TRUE(requests.take().isEmpty());
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(requests.take(), QStringList{"typing 0 pal as me"});
    EXPECT_FALSE(talkView->hasTypingTimer());

    // Sending first: no stopped notice, and the next key starts anew.
    QTest::keyClicks(&input(), "hi");
    QTest::keyClick(&input(), Qt::Key_Return);
    // Well past three seconds, so a timer that survived the sending would have added a stopped
    // notice to the two requests expected below.
    clock.advance(std::chrono::seconds(5));
    QStringList const sent = requests.take();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], "typing 1 pal as me");
    // The ten letters from the burst were never sent, so they stand in front of the new text in
    // the message.
    EXPECT_TRUE(sent[1].startsWith("im pal aaaaaaaaaahi")) << sent[1].toStdString();
    QTest::keyClicks(&input(), "x");
    EXPECT_EQ(requests.take(), QStringList{"typing 1 pal as me"});

    // The flag cleared by another path: the pending timer just ends.
    talk->setLocalUserIsTyping(false);
    // Clearing the flag may send a notice of its own. It is dropped here, so that the check after
    // the wait covers the timer alone.
    requests.take();
    clock.advance(std::chrono::seconds(4));
    EXPECT_FALSE(talkView->hasTypingTimer());
    EXPECT_TRUE(requests.take().isEmpty());
}

TEST_F(ConversationViewTest, AKeyRefusedAtTheLimitStillCountsAsTyping)
{
    appframe::test::ManualClock clock;
    input().setString(QString(800, u'a'));
    requests.take();
    // Filling the input may already have counted as typing. The state is put back to not typing
    // and the requests are emptied, as otherwise the refused key would change nothing and send no
    // notice.
    talk->setLocalUserIsTyping(false);
    requests.take();
    input().moveCursor(QTextCursor::End);
    QTest::keyClicks(&input(), "b");
    EXPECT_EQ(input().string().size(), 800);
    EXPECT_EQ(requests.take(), QStringList{"typing 1 pal as me"});
}

// With one profile there is nothing to choose and the strip stays hidden. With two it offers both,
// and it disappears once the conversation has a message.
TEST_F(ConversationViewTest, TheIdentityStripShowsWithSeveralProfilesUntilTheFirstMessage)
{
    EXPECT_FALSE(talkView->isShowingIdentitySelection());

    PrlUserPtr const work = user(QStringLiteral("me-work"));
    account.setProfiles({me, work});
    // The view was built while there was one profile, so the strip is set up again after the list
    // changes.
    talkView->setupIdentitySelection();
    ASSERT_TRUE(talkView->isShowingIdentitySelection());
    QComboBox& popup = *talkView->identityPopup();
    EXPECT_EQ(popup.count(), 2);
    EXPECT_EQ(popup.currentText(), "me");
    popup.setCurrentIndex(1);
    // Setting the index from code does not emit the combo box's activated signal, so the action is
    // called by hand. It takes the choice from the popup, not from its argument, which is null.
    talkView->changeIdentity(nullptr);
    EXPECT_EQ(talk->identity(), work);

    talk->addNewIncomingMessage(incoming(pal, QStringLiteral("hi")));
    EXPECT_FALSE(talkView->isShowingIdentitySelection());
    account.setProfiles({me});
}

TEST_F(ConversationViewTest, ItemsFollowTheContactsCapabilities)
{
    FakeTabWindow window(QStringLiteral("Conversation3"));
    talkView->setWindowController(&window);
    EXPECT_EQ(talkView->defaultItemIdentifiers(window.bar),
              (QStringList{"WebcamItem", "SendFileItem", "CallItem", appframe::ToolbarItem::flexibleSpaceIdentifier, "DisplayImagesItem"}));
    // Skips the first three allowed identifiers and puts the rest in the bar, so that items
    // outside the default set can be validated as well.
    window.bar.setItemIdentifiers(talkView->allowedItemIdentifiers(window.bar).mid(3));
    // Validates the item that is really in the bar. A missing identifier is reported as a failure
    // of its own, since false alone would look like a disabled item.
    auto enabled = [&](QString const& identifier) {
        for (appframe::ToolbarItem* item : window.bar.items())
            if (item->itemIdentifier() == identifier)
                return talkView->validateToolbarItem(*item);
        ADD_FAILURE() << identifier.toStdString();
        return false;
    };
    // Items that depend on a capability appear once with it and once with a different one. The
    // call item has a single row because it is enabled without any of these capabilities; what
    // disables it is the lost connection checked below.
    struct Case {
        quint64 capabilities;
        QString identifier;
        bool enabled;
    } const cases[] = {
        {PrlUser::NEW_FT, "SendFileItem", true},          {PrlUser::WEBCAM, "SendFileItem", false},
        {PrlUser::CLIENT_CONFERENCE, "ConferenceItem", true}, {PrlUser::NEW_FT, "ConferenceItem", false},
        {PrlConversationView::IM_BUZZ, "BuzzFriendItem", true}, {PrlUser::NEW_FT, "BuzzFriendItem", false},
        {PrlUser::WEBCAM, "WebcamItem", true},             {0x1, "WebcamItem", false},
        {0x1, "CallItem", true},
    };
    for (Case const& c : cases) {
        pal->setCapabilityMatrix(c.capabilities);
        EXPECT_EQ(enabled(c.identifier), c.enabled) << c.identifier.toStdString() << " " << c.capabilities;
    }
    services.connected = false;
    EXPECT_FALSE(enabled("CallItem"));
    services.connected = true;

    // Files are not dropped on a contact that cannot take them.
    pal->setCapabilityMatrix(PrlUser::WEBCAM);
    // The path is never created here: the answer depends on what the contact can receive, not on
    // the file.
    EXPECT_FALSE(talkView->validateDropForItems({QStringLiteral("/tmp/x")}));
    pal->setCapabilityMatrix(PrlUser::NEW_FT);
    EXPECT_TRUE(talkView->validateDropForItems({QStringLiteral("/tmp/x")}));
    talkView->setWindowController(nullptr);
}

TEST_F(ConversationViewTest, TheIgnoreItemNamesTheStateAndPhoneContactsCannotBeIgnored)
{
    appframe::MenuItem item(QStringLiteral("Ignore"), "ignoreSelection:");
    // The fixture made pal a friend, and a friend cannot be ignored until removed, so that is
    // undone first.
    pal->setIsFriend(false);
    EXPECT_TRUE(talkView->validateMenuItem(item));
    EXPECT_EQ(item.title(), "Ignore");
    account.setIgnoredUsers({pal});
    EXPECT_TRUE(talkView->validateMenuItem(item));
    EXPECT_EQ(item.title(), "Unignore");
    account.setIgnoredUsers({});
    // The represented user takes precedence over the conversation's contact: the item is refused
    // for the phone number although pal could be ignored.
    item.setRepresentedObject(QVariant::fromValue(user(QStringLiteral("+15551234"))));
    EXPECT_FALSE(talkView->validateMenuItem(item));

    // Ignoring from the conversation is about its contact.
    appframe::MenuItem ignore(QStringLiteral("Ignore"), "ignoreSelection:");
    // The item has no represented object. The plain discussion view does nothing in that case; the
    // conversation view falls back to its contact.
    talkView->ignoreSelection(&ignore);
    EXPECT_EQ(services.calls, QStringList{"ignore pal"});
}

// Receiving the buzz message and shaking the window are separate steps, so the message alone must
// leave the window's calls empty.
TEST_F(ConversationViewTest, ABuzzShakesTheWindowAndTheToolbarIsTheConversations)
{
    FakeTabWindow window;
    talkView->setWindowController(&window);
    auto buzz = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::BuzzMessage);
    buzz->setSender(pal);
    buzz->setSource(PrlDiscussionMessage::RemoteSource);
    // The message alone does not shake; the event actions call for it when the user chose so.
    talk->addNewIncomingMessage(buzz);
    EXPECT_TRUE(window.calls.isEmpty());
    talk->receivedBuzz();
    EXPECT_EQ(window.calls, QStringList{"shake"});
    EXPECT_EQ(talkView->toolbarIdentifier(), "Conversation3");
    talkView->setWindowController(nullptr);
}

} // namespace

// The services behind the contact's actions, recording what they were asked.
struct FakeContactServices : PrlConversationViewServices {
    // Holds the requests in the order they were made, so tests can check sequence as well as
    // content.
    QStringList calls;
    // Stands for a running call. Only its address matters: tests compare it with the call the
    // conversation holds.
    QObject call;
    // These decide what the queries answer. Placing a call does not set inCall, so a test has to
    // change the state itself.
    bool inCall = false, broadcasting = false, inviting = false, card = false;
    void viewProfile(PrlUserPtr const& u) override { calls << "profile " + idOf(u); }
    void addNewFriend(PrlUserPtr const& u, PrlUserPtr const& as) override { calls << QStringLiteral("add %1 as %2").arg(idOf(u), idOf(as)); }
    void sendMail(PrlUserPtr const& u) override { calls << "mail " + idOf(u); }
    bool canShowContactDetails(PrlUserPtr const&) override { return card; }
    void showContactDetails(PrlUserPtr const& u) override { calls << "details " + idOf(u); }
    void showUserInformation(PrlUserPtr const& u) override { calls << "info " + idOf(u); }
    // Two groups, so that deleting a contact has to show one removal for each of them.
    QStringList groupsForFriend(PrlUserPtr const&) override { return {QStringLiteral("Friends"), QStringLiteral("Work")}; }
    void removeFriend(PrlUserPtr const& u, QString const& group, PrlUserPtr const& as) override
    {
        calls << QStringLiteral("remove %1 from %2 as %3").arg(idOf(u), group, idOf(as));
    }
    void reportSpam(PrlConversation& c) override { calls << "spam " + idOf(c.targetUser()); }
    void placePhoneCall(appframe::MenuItem& item) override { calls << QStringLiteral("phone call %1").arg(item.tag()); }
    void newTextMessage() override { calls << "new text message"; }
    QObject* activeCall(PrlUserPtr const&, PrlUserPtr const&) override { return inCall ? &call : nullptr; }
    QObject* placeCall(PrlUserPtr const& as, PrlUserPtr const& u) override
    {
        calls << QStringLiteral("call %1 as %2").arg(idOf(u), idOf(as));
        return &call;
    }
    void acceptCall(QObject*) override { calls << "accept"; }
    void declineCall(QObject*) override { calls << "decline"; }
    bool isBroadcastingToPeer(PrlUserPtr const&) override { return broadcasting; }
    bool isInvitingPeer(PrlUserPtr const&) override { return inviting; }
    void stopBroadcastingTo(PrlUserPtr const& u) override { calls << "stop webcam to " + idOf(u); }
    void removeInvite(PrlUserPtr const& u) override { calls << "withdraw webcam invitation to " + idOf(u); }
    // Returns the record and leaves it empty, so each check covers only what happened since the
    // one before.
    QStringList take() { return std::exchange(calls, {}); }
};

// Tries the contact's actions with the recording services shared in place of the program's.
// Actions and validation go through the view with a menu item, the way a real menu would reach
// them.
class ContactActionsTest : public ConversationViewTest {
protected:
    ContactActionsTest() { PrlConversationViewServices::setShared(&contactServices); }
    // The shared pointer refers to a member of this fixture, so it is cleared before that member
    // goes. The view is destroyed later, by the base fixture, and by then no services are shared.
    ~ContactActionsTest() override { PrlConversationViewServices::setShared(nullptr); }
    // The result says whether the view handled the action, not whether anything was asked of the
    // services; tests check that separately through take.
    bool perform(std::string const& action, int tag = 0)
    {
        appframe::MenuItem item(QStringLiteral("item"), action);
        item.setTag(tag);
        return talkView->tryToPerform(action, &item);
    }
    bool enabled(std::string const& action, int tag = 0)
    {
        appframe::MenuItem item(QStringLiteral("item"), action);
        item.setTag(tag);
        return talkView->validateMenuItem(item);
    }
    FakeContactServices contactServices;
};

// Contact details are asked for here although canShowContactDetails answers false, so that answer
// does not stop the action itself.
TEST_F(ContactActionsTest, TheContactsActionsReachTheServicesBehindThem)
{
    struct Case {
        std::string action;
        QStringList asked;
    } const cases[] = {
        {"doViewProfile:", {"profile pal"}},
        {"doContactDetails:", {"details pal"}},
        {"doMail:", {"mail pal"}},
        {"addNewFriend:", {"add pal as me"}},
        {"displayUserInformation:", {"info pal"}},
        {"reportSpam:", {"spam pal"}},
        // A contact with no phone: the application asks for a number.
        {"sendSMSTo:", {"new text message"}},
    };
    for (Case const& c : cases) {
        EXPECT_TRUE(perform(c.action)) << c.action;
        EXPECT_EQ(contactServices.take(), c.asked) << c.action;
    }
}

TEST_F(ContactActionsTest, ACallIsPlacedOnlyWhenNoneRunsAndPhoneItemsGoToTheApplication)
{
    // The computer call, tag 10, needs this capability on the contact. The phone item, tag 21,
    // does not depend on it.
    pal->setCapabilityMatrix(PrlConversationView::IM_NEW_VOICE);
    EXPECT_TRUE(enabled("doNewCall:", 10));
    EXPECT_TRUE(perform("doNewCall:", 10));
    EXPECT_EQ(contactServices.take(), QStringList{"call pal as me"});
    // The conversation keeps the call that the services returned.
    EXPECT_EQ(talk->call(), &contactServices.call);
    perform("acceptIncomingCall:");
    perform("declineIncomingCall:");
    EXPECT_EQ(contactServices.take(), (QStringList{"accept", "decline"}));

    // With a call running, neither the computer call nor a phone number is called.
    contactServices.inCall = true;
    EXPECT_FALSE(enabled("doNewCall:", 10));
    // The phone item stays enabled during a call, yet choosing it does nothing. The running call
    // is checked again in the action, so an enabled item is no promise that a call is placed.
    EXPECT_TRUE(enabled("doNewCall:", 21));
    perform("doNewCall:", 10);
    perform("doNewCall:", 21);
    EXPECT_TRUE(contactServices.take().isEmpty());
    contactServices.inCall = false;
    perform("doNewCall:", 21);
    EXPECT_EQ(contactServices.take(), QStringList{"phone call 21"});

    // The media layer's removal of the call clears it.
    appframe::NotificationCenter::defaultCenter().post(PrlConversationView::kPrlMediaConversationControllerWillRemoveCall,
                                                       QVariant::fromValue<QObject*>(&contactServices.call));
    // The notification names the call that is going away. The conversation must drop it, since its
    // pointer would otherwise outlive the call.
    EXPECT_EQ(talk->call(), nullptr);
    pal->setCapabilityMatrix(PrlUser::NEW_FT);
    EXPECT_FALSE(enabled("doNewCall:", 10));
}

TEST_F(ContactActionsTest, DeletingAContactAsksFirstAndRemovesItFromEachGroup)
{
    // The percent sign checks that the name reaches the question unchanged and is not read as part
    // of a format.
    pal->setPrettyName(QStringLiteral("100% Pal"));
    for (bool const confirm : {false, true}) {
        perform("doRemoveFriend:");
        auto* const alert = talkView->view()->findChild<appframe::Alert*>(QStringLiteral("deleteContact"));
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->informativeText(), "Are you sure you want to delete 100% Pal from your Parlane List?");
        // The first button confirms and the second cancels. The cancelled round comes first and
        // must ask for no removal.
        alert->buttons().at(confirm ? 0 : 1)->click();
        // Deletes the closed alert now, so that the second round's search by name finds the new
        // alert and not the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList const removals{"remove pal from Friends as me", "remove pal from Work as me"};
        EXPECT_EQ(contactServices.take(), confirm ? removals : QStringList()) << confirm;
    }
}

// One action with three outcomes: a running broadcast is stopped, an open invitation is withdrawn,
// and with neither the webcam engine starts a broadcast to the contact. The first two go to the
// services, the last to the engine.
TEST_F(ContactActionsTest, TheWebcamItemStopsWithdrawsOrInvites)
{
    struct Case {
        bool broadcasting, inviting;
        QStringList asked;
        QStringList engine;
    } const cases[] = {
        {true, false, {"stop webcam to pal"}, {}},
        {false, true, {"withdraw webcam invitation to pal"}, {}},
        {false, false, {}, {"broadcast me to pal"}},
    };
    for (Case const& c : cases) {
        contactServices.broadcasting = c.broadcasting;
        contactServices.inviting = c.inviting;
        webcam.calls.clear();
        perform("inviteParticipantsToWebcam:");
        EXPECT_EQ(contactServices.take(), c.asked);
        EXPECT_EQ(webcam.calls, c.engine);
    }
}

TEST_F(ContactActionsTest, TheTabsMenuIsTheContactsAndTheConferenceSheetTakesTheContact)
{
    appframe::Menu* const menu = talkView->menu();
    ASSERT_NE(menu, nullptr);
    QStringList actions;
    for (appframe::MenuItem* item : menu->items())
        actions << QString::fromStdString(item->action());
    EXPECT_TRUE(actions.contains("viewParticipantProfile:")) << actions.join(' ').toStdString();

    pal->setCapabilityMatrix(PrlUser::CLIENT_CONFERENCE);
    perform("doInviteToConference:");
    // The cast gives null if no sheet was opened or if it is of another type, and the next line
    // stops the test in both cases.
    auto* const sheet = dynamic_cast<FakeInviteWindow*>(talkView->inviteSheet());
    ASSERT_NE(sheet, nullptr);
    // Reading with value gives an empty string when nothing was recorded, so a missing call fails
    // the comparison instead of going out of bounds.
    EXPECT_EQ(sheet->calls.value(0), "users pal");
}

// The item's button carries the contact's phone menu, and its computer call must work when
// triggered directly, without the view being asked to perform the action first.
TEST_F(ContactActionsTest, TheVoiceAndSMSItemPopsUpTheContactsPhoneMenu)
{
    FakeTabWindow window(QStringLiteral("Conversation3"));
    talkView->setWindowController(&window);
    // Configured twice (the tab selected again): each time a menu of its own.
    for (int round = 0; round < 2; ++round)
        talkView->configureToolbar(window.bar);
    UnifiedToolbarPopUpItem* call = nullptr;
    for (appframe::ToolbarItem* item : window.bar.items())
        if (item->itemIdentifier() == QLatin1String("CallItem"))
            call = qobject_cast<UnifiedToolbarPopUpItem*>(item);
    ASSERT_NE(call, nullptr);
    ASSERT_NE(call->button(), nullptr) << "a button also without the picture";
    ASSERT_NE(call->button()->menu(), nullptr);
    appframe::MenuItem* const computer = call->button()->menu()->itemWithTag(PrlContactMenus::ComputerCall);
    ASSERT_NE(computer, nullptr);
    EXPECT_EQ(computer->action(), "doNewCall:");
    // Chosen, whichever window has the keyboard, it calls the contact.
    pal->setCapabilityMatrix(PrlConversationView::IM_NEW_VOICE);
    // Empties the record before the trigger, so that the expected call is the only entry.
    contactServices.take();
    computer->trigger();
    EXPECT_EQ(contactServices.take(), QStringList{"call pal as me"});
    talkView->setWindowController(nullptr);
}

// The toolbar's Send File and Webcam items answer a click on their buttons: Send File opens the
// conversation's file panel, and the file chosen goes to the contact; Webcam pops up the contact
// menu's webcam items, which invite the contact to view one's webcam (with a camera) and view the
// contact's.
TEST_F(ContactActionsTest, TheSendFileAndWebcamItemsOpenTheFilePanelAndTheWebcamMenu)
{
    // Always reports a webcam and never a phone number, so the differences between the rows below
    // come from the services' camera and broadcasting flags alone.
    struct Sources : PrlContactMenuSources {
        bool hasWebcam() override { return true; }
        QString firstPhoneNumberWithLabel(PrlUser const&, int) override { return {}; }
    } sources;
    PrlContactMenuSources::setShared(&sources);
    pal->setCapabilityMatrix(PrlUser::NEW_FT | PrlUser::WEBCAM);
    showAlone();
    FakeTabWindow window(QStringLiteral("Conversation3"));
    talkView->setWindowController(&window);
    talkView->configureToolbar(window.bar);
    // Gives null both for a missing item and for one of another type, so callers check the result
    // before using it.
    auto const itemNamed = [&](QString const& identifier) -> UnifiedToolbarItem* {
        for (appframe::ToolbarItem* item : window.bar.items())
            if (item->itemIdentifier() == identifier)
                return qobject_cast<UnifiedToolbarItem*>(item);
        return nullptr;
    };

    UnifiedToolbarItem* const sendFile = itemNamed(QStringLiteral("SendFileItem"));
    ASSERT_NE(sendFile, nullptr);
    // Brings the item up to date with the contact's capabilities set above; the enabled state is
    // read only after that.
    sendFile->validate();
    EXPECT_TRUE(sendFile->isEnabledForSegment(0));
    UnifiedToolbarItemView& button = sendFile->itemView();
    button.show();
    // The button has to be shown with a real size, as the click is aimed at the middle of its row.
    button.resize(sendFile->minSize());
    QTest::mouseClick(&button.buttonRow(), Qt::LeftButton, {}, button.buttonRow().rect().center());
    auto* const panel = talkView->view()->window()->findChild<appframe::OpenPanel*>();
    ASSERT_NE(panel, nullptr) << "no file panel";
    EXPECT_EQ(panel->windowTitle(), "Send File");
    QFile file(scratch.path("photo.jpg"));
    // The file must really exist with content, and it is closed before it is chosen so that its
    // bytes are on disk.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("jpeg") == 4);
    file.close();
    requests.take();
    panel->selectFile(file.fileName());
    static_cast<QDialog*>(panel)->done(QDialog::Accepted);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(requests.take().isEmpty()) << "the file is not offered to the contact";

    auto* const webcamItem = qobject_cast<UnifiedToolbarPopUpItem*>(itemNamed(QStringLiteral("WebcamItem")));
    ASSERT_NE(webcamItem, nullptr);
    ASSERT_NE(webcamItem->button(), nullptr);
    appframe::Menu* menu = nullptr;
    // Catches the menu instead of popping it up. Updating it validates its items, so their enabled
    // state and titles are current when the loop below reads them.
    webcamItem->button()->setMenuPresenter([&](appframe::Menu& popped, QPoint, QWidget*) { (menu = &popped)->update(); });
    QStringList const both{"inviteParticipantToViewMyWebcam:", "viewWebcamOfParticipant:"};
    // Viewing the contact's webcam is possible in every row. Without a camera the invitation is
    // disabled, but while broadcasting the same item becomes the stop item and must stay enabled.
    struct Case {
        bool camera, broadcasting;
        QStringList enabled;  // the enabled items' actions
        QString first;        // the first item's title
    } const cases[] = {
        {false, false, {"viewWebcamOfParticipant:"}, "Invite to View My Webcam"},  // a friend's webcam needs no camera
        {false, true, both, "Stop Webcam Broadcast"},
        {true, false, both, "Invite to View My Webcam"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera " << c.camera << ", broadcasting " << c.broadcasting);
        services.camera = c.camera;
        contactServices.broadcasting = c.broadcasting;
        webcamItem->validate();
        EXPECT_TRUE(webcamItem->isEnabledForSegment(0));
        // Cleared before each click, so a click that pops up nothing cannot pass with the menu of
        // the previous row.
        menu = nullptr;
        QTest::mouseClick(webcamItem->button(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_NE(menu, nullptr) << "no webcam menu";
        QStringList enabled;
        for (appframe::MenuItem* item : menu->items())
            if (item->isEnabled())
                enabled << QString::fromStdString(item->action());
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(menu->items().value(0)->title(), c.first);
    }
    webcam.calls.clear();
    // Uses the menu from the last row, with a camera and no broadcast, so the first item invites
    // instead of stopping. Both items reach the webcam engine, in menu order.
    for (appframe::MenuItem* item : menu->items())
        item->trigger();
    EXPECT_EQ(webcam.calls, (QStringList{"broadcast me to pal", "view me with pal"}));
    talkView->setWindowController(nullptr);
    // The sources are a local of this test, so the shared pointer is cleared before they go out of
    // scope.
    PrlContactMenuSources::setShared(nullptr);
}

TEST_F(ContactActionsTest, AChosenSmileyGoesIntoTheInputInTheContactsSet)
{
    FakeTabWindow window(QStringLiteral("Conversation3"));
    // Starts from the other network's set, so that the change to 0 proves that displaying the view
    // chose it.
    window.smileys.setCloudType(2);
    talkView->setWindowController(&window);
    talkView->didDisplayView();
    EXPECT_EQ(window.smileys.cloudType(), 0);
    // Another network's contact gets that network's set.
    PrlConversationView other(conversationWith(user(QStringLiteral("live"), 2)));
    // Both views use the same window and so the same chooser; whichever was displayed last decides
    // the set.
    other.setWindowController(&window);
    other.didDisplayView();
    EXPECT_EQ(window.smileys.cloudType(), 2);
    EXPECT_NE(window.smileys.smileys(), (PrlSmileyController().smileys()));
    other.setWindowController(nullptr);
    // Every cell of either network's set shows its picture; so does the chooser's button.
    EXPECT_FALSE(talkView->smileyButton()->icon().isNull());
    for (int cloudType : {0, 2}) {
        window.smileys.setCloudType(cloudType);
        window.smileys.showWindowWithParent(&window.widget, talkView->smileyButton(), talkView);
        for (int cell = 0; cell < 12; ++cell) {
            // Twelve cells in rows of four: cell 11, for example, is row 2, column 3.
            PrlTrackingCell* const button = window.smileys.matrix()->cellAtRow(cell / 4, cell % 4);
            EXPECT_FALSE(button->icon().isNull()) << button->toolTip().toStdString();
            EXPECT_TRUE(button->text().isEmpty());
        }
    }
    // The loop left the other network's set in place, so the contact's own set is restored before
    // a smiley is chosen.
    window.smileys.setCloudType(0);
    talkView->textInput()->setString(QStringLiteral("hi "));
    talkView->smileyButton()->click();
    ASSERT_NE(qobject_cast<PrlMenuWindow*>(window.smileys.chooser()), nullptr) << "a menu window";
    PrlTrackingMatrix& matrix = *window.smileys.matrix();
    EXPECT_TRUE(matrix.isTrackingEnabled());
    // The position counts along the rows, so row 2, column 3 is 2 × 4 + 3 = 11, the last smiley.
    // Row 3 lies outside the matrix and gives null.
    EXPECT_EQ(matrix.cellAtRow(2, 3)->toolTip(), window.smileys.smileys().at(11));
    EXPECT_EQ(matrix.cellAtRow(3, 0), nullptr);
    // A click in the matrix chooses the smiley under the pointer; the chooser goes.
    QTest::mouseClick(&matrix, Qt::LeftButton, {}, matrix.cellFrameAtRow(0, 1).center());
    // Row 0, column 1 is smiley 1. It is added after the text already typed and does not replace
    // it.
    EXPECT_EQ(talkView->textInput()->string(), "hi " + window.smileys.smileys().at(1));
    // The chooser may close only in a later event, so its disappearance is waited for.
    EXPECT_TRUE(pumpUntil([&] { return window.smileys.chooser() == nullptr; }));
    talkView->setWindowController(nullptr);
}
