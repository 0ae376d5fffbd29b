// A conversation end to end over the loopback service: alice's program (the service bridge, the
// discussion controllers and the discussion windows) signed in, and bob a protocol client that
// answers each instant message with its text. The conversation is opened as the friend list opens
// one, a line is typed into its input and sent with Return; bob receives it, and his answer is
// read back from the transcript's page below the sent line.

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include "app/Conversations/Views/PrlConversationView.h"
#include "app/tests/web/WindowsOverServiceFixture.h"
#include "app/tests/web/WebModuleViews.h"
#include "platform/appframe/testing/AppTesting.h"

namespace {

using appframe::test::pumpUntil;

// Answers every instant message the client receives with "echo: " and the message's text.
struct EchoingFriend {
    EchoingFriend(kalo_test::KaloTestClient& client, std::string from) : client(client), from(std::move(from)) {}
    kalo_test::KaloTestClient& client;
    std::string const from;
    std::size_t seen = 0;
    QStringList heard;

    void answer()
    {
        std::string const heading = "im bob from " + from + ": ";
        auto const& events = client.recorder->events;
        for (; seen < events.size(); ++seen) {
            if (events[seen].rfind(heading, 0) != 0)
                continue;
            // The line comes with its font markup; the answer is its text.
            QString const text = QString::fromStdString(events[seen].substr(heading.size())).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
            heard << text;
            client.sendIM(from, "echo: " + text.toStdString());
        }
    }
};

class ConversationOverServiceTest : public WindowsOverServiceFixture {
protected:
    // The transcript page's text, asked of the page through the web view's script bridge.
    QString transcriptText(OrvIMHTMLView& transcript)
    {
        bool done = false;
        QString text;
        transcript.page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"), [&](QVariant const& value) {
            text = value.toString();
            done = true;
        });
        pumpUntil([&] { return done; });
        return text;
    }
};

TEST_F(ConversationOverServiceTest, TheTypedLineReachesTheFriendAndTheAnswerShowsBelowIt)
{
    ASSERT_TRUE(signInBoth());
    EchoingFriend friendBob(*bob, "alice");

    // As the friend list opens a conversation with a friend: made, placed in a window, in front.
    PrlUserPtr const bobUser = registry.userWithID(QStringLiteral("bob"), 0);
    bobUser->setIsFriend(true);
    PrlConversationPtr const talk = PrlConversationController::sharedController().getConversationAs(nullptr, bobUser);
    ASSERT_TRUE(talk);
    auto* const view = dynamic_cast<PrlConversationView*>(windows.viewForDiscussion(talk, false));
    ASSERT_NE(view, nullptr);
    PrlDiscussionWindowController& window = *windows.defaultWindowController();
    EXPECT_EQ(window.currentDiscussionView(), view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    ASSERT_TRUE(pumpUntil([&] { return webView(*view->messageView()).isPageReady(); }, std::chrono::seconds(20)));

    QTest::keyClicks(view->textInput(), QStringLiteral("hello bob"));
    EXPECT_EQ(view->textInput()->string(), "hello bob");
    QTest::keyClick(view->textInput(), Qt::Key_Return);
    EXPECT_TRUE(view->textInput()->string().isEmpty()) << "Return sends and clears the input";

    ASSERT_TRUE(pumpUntil([&] {
        friendBob.answer();
        return talk->messages().size() == 2 && webView(*view->messageView()).isPageReady() && webView(*view->messageView()).messagesOnPage() == 2;
    }, std::chrono::seconds(20))) << talk->messages().size() << " messages, " << webView(*view->messageView()).messagesOnPage() << " on the page, bob heard "
                                   << friendBob.heard.join('|').toStdString() << "; bob saw " << bob->recorder->events.size();
    EXPECT_EQ(friendBob.heard, QStringList{"hello bob"});
    EXPECT_EQ(talk->messages().last()->sender()->userID(), "bob");

    QString const page = transcriptText(webView(*view->messageView()));
    qsizetype const sent = page.indexOf(QStringLiteral("hello bob"));
    qsizetype const answered = page.indexOf(QStringLiteral("echo: hello bob"));
    EXPECT_GE(sent, 0) << page.toStdString();
    EXPECT_GT(answered, sent) << page.toStdString();

    // The page paints the answer a moment after taking it: the picture waits for that (it checks
    // nothing).
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    QImage const shot = window.window()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Kept beside the test's output.
    EXPECT_TRUE(shot.save(QDir(appframe::test::screenshotFolder()).filePath(QStringLiteral("ConversationOverService.png"))));
}

} // namespace
