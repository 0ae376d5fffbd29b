// The program's other windows driven with real mouse and key events: the message archive's
// search, the address book, a contact's details, the chat room browser and a text message.

#include "app/tests/RealInputFixture.h"

#include <QDirIterator>

namespace {

using namespace std::chrono_literals;
using parlane_test::RealInput;

class RealInputMenuWindows : public RealInput {
protected:
    // A double click on the friend's row opens its conversation; the line typed there is sent.
    void say(QString const& name, QString const& text)
    {
        activate(QStringLiteral("Friends"));
        qsizetype mark = lines.size();
        click(friends.value(name), 1, 2);
        ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlAutoResizingTextInput [^\"]*") + name + QStringLiteral("[^\"]*\" .*"), mark).hasMatch())
            << "no conversation with " << name.toStdString();
        mark = lines.size();
        type(text);
        key(QStringLiteral("Return"));
        ASSERT_TRUE(waitFor(QStringLiteral("message \"demo\" ") + QRegularExpression::escape(text), mark).hasMatch())
            << "the line to " << name.toStdString() << " was not sent";
    }
    // Chooses the item of a menu of the friend list's menu bar.
    void choose(QString const& menu, QString const& item)
    {
        activate(QStringLiteral("Friends"));
        ASSERT_TRUE(chooseMenuItem(menu, item)) << menu.toStdString() << " ▸ " << item.toStdString();
    }
    // The number of entries the message archive listed last, after the first `from` lines.
    int archivedAfter(qsizetype from)
    {
        int listed = -1;
        for (qsizetype at = from; at < lines.size(); ++at)
            if (lines[at].startsWith(u"archived "))
                listed = lines[at].mid(9).toInt();
        return listed;
    }

    QHash<QString, QPoint> friends;
};

TEST_F(RealInputMenuWindows, TheMessageArchiveListsOnlyTheConversationsThatHoldTheWordsTyped)
{
    programArguments = {QStringLiteral("-ArchiveMessages"), QStringLiteral("1")};
    start();
    ASSERT_FALSE(HasFatalFailure());
    friends = rows(3, 0);
    ASSERT_TRUE(friends.contains(QStringLiteral("wanderer"))) << "the friend list never showed";
    say(QStringLiteral("echo"), QStringLiteral("zebrafish swim"));
    ASSERT_FALSE(HasFatalFailure());
    say(QStringLiteral("wanderer"), QStringLiteral("hello there"));
    ASSERT_FALSE(HasFatalFailure());

    // Window ▸ Message Archive lists both, with the keyboard in its search field.
    qsizetype mark = lines.size();
    choose(QStringLiteral("Window"), QStringLiteral("Message Archive"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlSearchField Message Archive\" .*"), mark).hasMatch()) << "no archive window";
    ASSERT_TRUE(waitFor(QStringLiteral("archived 2"), mark).hasMatch()) << "the archive does not list both conversations";
    screenshot(QStringLiteral("windows-1-archive"));

    // Each word typed filters the list: only echo's conversation holds "zebrafish".
    struct Case {
        QString words;
        int listed;
        QString only;  // the one listed
    } const cases[] = {{QStringLiteral("zebrafish"), 1, QStringLiteral("echo")},
                       {QStringLiteral("hello"), 1, QStringLiteral("wanderer")},
                       {QStringLiteral("qwertyuiop"), 0, {}}};
    for (Case const& c : cases) {
        key(QStringLiteral("ctrl+a"));
        key(QStringLiteral("BackSpace"));
        mark = lines.size();
        type(c.words);
        QString const shown = c.only.isEmpty() ? QStringLiteral("archived 0") : QStringLiteral("entry \"") + c.only + QStringLiteral("\" .*");
        EXPECT_TRUE(waitFor(shown, mark).hasMatch()) << c.words.toStdString();
        // The list after the last letter: what the whole text finds.
        appframe::test::pumpUntil([&] { return program.waitForReadyRead(50), readLines(), archivedAfter(mark) == c.listed; }, 10s);
        EXPECT_EQ(archivedAfter(mark), c.listed) << c.words.toStdString();
        screenshot(QStringLiteral("windows-2-search-") + c.words);
    }
    QDirIterator indexes(profile.path(), {QStringLiteral("Search.index")}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_TRUE(indexes.hasNext()) << "no search index was written in the account's archive folder";
}

TEST_F(RealInputMenuWindows, TheAddressBookAContactsDetailsAndTheChatRoomsOpenFromTheirMenuItems)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    friends = rows(3, 0);
    ASSERT_TRUE(friends.contains(QStringLiteral("echo"))) << "the friend list never showed";

    qsizetype mark = lines.size();
    choose(QStringLiteral("Window"), QStringLiteral("Address Book"));
    EXPECT_TRUE(waitFor(QStringLiteral("window \"Address Book\" .*"), mark).hasMatch()) << "no address book";
    screenshot(QStringLiteral("windows-3-address-book"));

    // echo has no card yet: Contact Details offers one, and Return makes it and shows it.
    activate(QStringLiteral("Friends"));
    click(friends.value(QStringLiteral("echo")));
    mark = lines.size();
    choose(QStringLiteral("Friends"), QStringLiteral("Contact Details"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"QPushButton [^\"]*\" .*"), mark).hasMatch()) << "no offer of a card";
    screenshot(QStringLiteral("windows-4-no-card-yet"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(waitFor(QStringLiteral("card \"echo\" .*"), mark).hasMatch()) << "echo's new card is not shown";
    screenshot(QStringLiteral("windows-5-contact-details"));

    mark = lines.size();
    choose(QStringLiteral("File"), QStringLiteral("Join a Chat Room…"));
    EXPECT_TRUE(waitFor(QStringLiteral("window \"Chat Rooms\" .*"), mark).hasMatch()) << "no chat room browser";
    screenshot(QStringLiteral("windows-6-chat-rooms"));
}

TEST_F(RealInputMenuWindows, ATextToANumberIsSentAndItsAnswerComesToTheSameWindow)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(rows(3, 0).isEmpty()) << "the friend list never showed";

    qsizetype mark = lines.size();
    choose(QStringLiteral("File"), QStringLiteral("New Text Message…"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlSearchField Send a Text Message\" .*"), mark).hasMatch()) << "no number window";
    mark = lines.size();
    type(QStringLiteral("4085551234"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlAutoResizingTextInput \\+14085551234\" .*"), mark).hasMatch())
        << "no conversation with the number as texts reach it";

    mark = lines.size();
    type(QStringLiteral("sms test"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(waitFor(QStringLiteral("message \"demo\" sms test"), mark).hasMatch()) << "the text was not sent";
    EXPECT_TRUE(waitFor(QStringLiteral("message \"\\+14085551234\" sms test"), mark).hasMatch()) << "the phone's answer was not shown";
    EXPECT_TRUE(waitFor(QStringLiteral("transcript 2"), mark).hasMatch()) << "the transcript never showed the text and its answer";
    screenshot(QStringLiteral("windows-7-text-message"));
    EXPECT_FALSE(lines.contains(QRegularExpression(QStringLiteral("^window \"4085551234\" .*"))))
        << "the number as typed got a window of its own";
}

} // namespace
