// The message input on its own (Return, the needed height, paging, dropped files) and the byte
// limits of a message with the cut that keeps whole characters.

#include <gtest/gtest.h>

#include <QTest>

#include "app/Conversations/Views/PrlAutoResizingTextInput.h"
#include "app/Conversations/Views/PrlMessageLimit.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/Dropping.h"
#include "platform/appframe/testing/ScratchFolder.h"

namespace {

// Records what the message input reports, so that a test can press keys or drop files and then
// compare the log. The same object is the input's delegate and the target of its action: actions,
// paging and file drops go to calls in the order they arrive, wanted heights to heights. InputTest
// wires a fresh pair for each test and shows the input before any key is sent. The message limit
// tests need no widget; they run tables of cases through PrlMessageLimit.
struct InputDelegate : appframe::Responder, PrlAutoResizingTextInputDelegate {
    QStringList calls;
    QList<int> heights;
    // The answer given to a file drop. The drop is logged before answering, so a refused one still
    // leaves an entry in calls.
    bool takeFiles = true;
    void textInputNeedsHeight(PrlAutoResizingTextInput&, int height) override { heights << height; }
    void textInputScrollPageUp(PrlAutoResizingTextInput&) override { calls << "page up"; }
    void textInputScrollPageDown(PrlAutoResizingTextInput&) override { calls << "page down"; }
    bool textInputAcceptFilesDropped(PrlAutoResizingTextInput&, QStringList const& files) override
    {
        calls << "files " + files.join(u',');
        return takeFiles;
    }
    void send(appframe::Sender) { calls << "send"; }
    // The name here must match the one the fixture passes to setAction, since the action is found
    // by that string.
    static inline appframe::ActionTable<InputDelegate> const actions{{"send:", &InputDelegate::send}};
    appframe::ActionTableBase const* actionTable() const override { return &actions; }
};

struct InputTest : ::testing::Test {
    InputTest()
    {
        input.setInputDelegate(&delegate);
        input.setTarget(&delegate);
        input.setAction("send:");
        input.resize(300, 40);
        input.show();
    }
    // Declared before the input, so it is destroyed after it; the input is handed its address in
    // the constructor.
    InputDelegate delegate;
    PrlAutoResizingTextInput input;
};

TEST_F(InputTest, ReturnSendsTheActionAndClearsTheUndoHistoryWithoutBreakingTheLine)
{
    QTest::keyClicks(&input, "hello");
    // Without something to undo at this point, the later check that nothing can be undone would
    // prove nothing.
    ASSERT_TRUE(input.document()->isUndoAvailable());
    QTest::keyClick(&input, Qt::Key_Return);
    EXPECT_EQ(delegate.calls, QStringList{"send"});
    // The input leaves its text in place on Return; emptying it after a send is up to whoever
    // receives the action.
    EXPECT_EQ(input.string(), "hello");
    EXPECT_FALSE(input.document()->isUndoAvailable());
    // Option-Return still breaks the line.
    QTest::keyClick(&input, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(input.string(), "hello\n");
}

TEST_F(InputTest, EveryChangeAsksForTheLaidOutHeightPlusTenAndMoreLinesAskForMore)
{
    QTest::keyClicks(&input, "one");
    ASSERT_FALSE(delegate.heights.isEmpty());
    int const oneLine = delegate.heights.last();
    // The laid-out height is a fraction and is rounded up before the extra is added: with an extra
    // of 10, a document 16.5 high asks for 17 + 10 = 27.
    EXPECT_EQ(oneLine, int(std::ceil(input.document()->size().height())) + PrlAutoResizingTextInput::extraHeight);
    QTest::keyClick(&input, Qt::Key_Return, Qt::AltModifier);
    QTest::keyClicks(&input, "two");
    QTest::keyClick(&input, Qt::Key_Return, Qt::AltModifier);
    QTest::keyClicks(&input, "three");
    // The right side is twice the bare height of one line. If one line asked for 27 with an extra
    // of 10, the bound is 54 - 20 = 34, and three lines must ask for more.
    EXPECT_GT(delegate.heights.last(), oneLine * 2 - PrlAutoResizingTextInput::extraHeight * 2);
    input.setString(QString());
    // Text set by code reports a height as typing does, and an empty document is still as tall as
    // one line.
    EXPECT_EQ(delegate.heights.last(), oneLine);
}

TEST_F(InputTest, PageKeysGoToTheDelegate)
{
    QTest::keyClick(&input, Qt::Key_PageUp);
    QTest::keyClick(&input, Qt::Key_PageDown);
    EXPECT_EQ(delegate.calls, (QStringList{"page up", "page down"}));
}

TEST_F(InputTest, DroppedFilesArePathsAndOtherDropsAreText)
{
    ScratchFolder scratch;
    QString const a = scratch.path("a.txt"), b = scratch.path("b c.png");
    appframe::Pasteboard files;
    files.setFileNames({a, b});
    // An accepting delegate turns the drop into a Move; the refusal further down gives None.
    EXPECT_EQ(appframe::test::dropOn(input.viewport(), {5, 5}, files), appframe::DragOperation::Move);
    EXPECT_EQ(delegate.calls, QStringList{"files " + a + "," + b});
    EXPECT_TRUE(input.string().isEmpty());

    delegate.takeFiles = false;
    // Cleared so that the last check sees only the refused drop.
    delegate.calls.clear();
    EXPECT_EQ(appframe::test::dropOn(input.viewport(), {5, 5}, files), appframe::DragOperation::None);

    // A web address is no file: the input takes it as text, the delegate hears nothing more.
    appframe::Pasteboard link;
    link.setUrls({QUrl("https://example.org/x")});
    EXPECT_TRUE(PrlAutoResizingTextInput::droppedFiles(link.contents().get()).isEmpty());
    EXPECT_EQ(delegate.calls, QStringList{"files " + a + "," + b});
}

TEST(MessageLimit, ByRecipientInTheTablesOrder)
{
    auto person = [](int cloud, bool sms, int device) {
        // Only the form of the ID marks a phone number: that case has cloud 0 and device type 0,
        // yet its limit is 139.
        PrlUserPtr const u = PrlUser::initWithID(sms ? QStringLiteral("+15551234567") : QStringLiteral("pal"), cloud);
        u->setDeviceType(device);
        return u;
    };
    // The partner network is decided before the device: cloud 2 with device type 1 gives 400,
    // while device type 1 with cloud 0 gives 139. A null recipient gets the same 800 as the own
    // network.
    struct Case {
        char const* name;
        PrlUserPtr recipient;
        qsizetype limit;
    } const cases[] = {
        {"none", nullptr, 800},
        {"own network", person(0, false, 0), 800},
        {"partner network", person(2, false, 0), 400},
        {"partner network on a phone", person(2, false, 1), 400},
        {"mobile device", person(0, false, 1), 139},
        {"phone number", person(0, true, 0), 139},
    };
    for (Case const& c : cases)
        EXPECT_EQ(PrlMessageLimit::bytesForRecipient(c.recipient), c.limit) << c.name;
}

TEST(MessageLimit, CutsOnlyBetweenWholeCharacters)
{
    QString const face = QString::fromUtf8("\xF0\x9F\x98\x80");  // 4 bytes, a surrogate pair
    QString const eAcute = QString::fromUtf8("e\xCC\x81");     // 3 bytes, a base and its mark
    // Sizes are UTF-8 bytes. In "a", e with its mark, "b", three bytes would hold "ae", but that
    // would part the e from its mark, so the cut falls back to "a"; four bytes hold both.
    struct Case {
        QString text;
        qsizetype bytes;
        QString expected;
    } const cases[] = {
        {"abcdef", 4, "abcd"},
        {"abc", 10, "abc"},
        {QString::fromUtf8("\xC3\xA9\xC3\xA9"), 3, QString::fromUtf8("\xC3\xA9")},
        {QString::fromUtf8("\xC3\xA9"), 1, ""},
        {"a" + face, 4, "a"},
        {"a" + face, 5, "a" + face},
        {"a" + eAcute + "b", 3, "a"},
        {"a" + eAcute + "b", 4, "a" + eAcute},
        {"", 5, ""},
    };
    for (Case const& c : cases) {
        QString const cut = PrlMessageLimit::fittingPrefix(c.text, c.bytes);
        EXPECT_EQ(cut, c.expected) << c.text.toStdString() << " in " << c.bytes;
        // Checks the limit on the result itself, apart from the expected text in the table.
        EXPECT_LE(cut.toUtf8().size(), c.bytes);
    }
}

} // namespace
