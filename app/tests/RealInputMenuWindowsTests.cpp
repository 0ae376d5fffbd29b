// The program's other windows driven with real mouse and key events: the message archive's
// search, the address book and its card editor, a contact's details, the chat room browser, a
// text message and the conversation toolbar's Send File and Webcam.

#include "app/tests/RealInputFixture.h"

#include <QDirIterator>

#include "platform/appframe/PropertyList.h"

namespace {

using namespace std::chrono_literals;
using parlane_test::RealInput;

class RealInputMenuWindows : public RealInput {
protected:
    // Starts the service and the program, and waits for the friend list's rows.
    void startWithFriends()
    {
        start();
        ASSERT_FALSE(HasFatalFailure());
        friends = rows(3, 0);
        ASSERT_TRUE(friends.contains(QStringLiteral("echo")) && friends.contains(QStringLiteral("wanderer"))) << "the friend list never showed";
    }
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
        ASSERT_TRUE(chooseMenuItemOf(QStringLiteral("Friends"), menu, item)) << menu.toStdString() << " ▸ " << item.toStdString();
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

    // Quits the program with the keyboard and starts it again on the same profile (with these
    // arguments), then waits for the friend list.
    void restart(QStringList const& arguments = {})
    {
        activate(QStringLiteral("Friends"));
        key(QStringLiteral("ctrl+q"));
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return program.state() == QProcess::NotRunning; }, 30s)) << "Ctrl+Q did not quit";
        EXPECT_EQ(program.exitCode(), 0);
        programArguments = arguments;
        startProgram();
        ASSERT_FALSE(HasFatalFailure());
        friends = rows(3, 0);
        ASSERT_TRUE(friends.contains(QStringLiteral("wanderer"))) << "the friend list never showed again";
    }
    // How often demo's server address book was read whole, as the demo service says.
    int addressBookReads()
    {
        service.write("address-book-reads\n");
        QRegularExpression const answer(QStringLiteral("^demo service: demo's address book read (\\d+) times$"));
        int reads = -1;
        appframe::test::pumpUntil(
            [&] {
                service.waitForReadyRead(20);
                while (reads < 0 && service.canReadLine())
                    if (auto const match = answer.match(QString::fromUtf8(service.readLine()).trimmed()); match.hasMatch())
                        reads = match.captured(1).toInt();
                return reads >= 0 || service.state() != QProcess::Running;
            },
            20s);
        EXPECT_GE(reads, 0) << "the demo service did not say how often its address book was read";
        return reads;
    }
    // Opens Window ▸ Address Book; the report's length before it.
    qsizetype openAddressBook()
    {
        qsizetype const opened = lines.size();
        choose(QStringLiteral("Window"), QStringLiteral("Address Book"));
        EXPECT_TRUE(waitFor(QStringLiteral("toolbar \"Add Contact\" .*"), opened).hasMatch()) << "no address book";
        return opened;
    }
    // Waits until the address book lists these names, in any order, after the first `from`
    // lines; the names it listed last.
    QStringList listedCards(QStringList wanted, qsizetype from)
    {
        wanted.sort();
        QRegularExpression const listed(QStringLiteral("^listed \"(.*)\" -?\\d+ -?\\d+ \\d+ \\d+$"));
        QStringList last;
        reported(
            [&] {
                for (qsizetype at = from; at < lines.size(); ++at) {
                    if (!lines[at].startsWith(u"cards "))
                        continue;
                    qsizetype const count = lines[at].mid(6).toInt();
                    if (at + count >= lines.size())
                        break;  // the names are on their way
                    QStringList names;
                    for (qsizetype each = at + 1; each <= at + count; ++each)
                        names << listed.match(lines[each]).captured(1);
                    names.sort();
                    last = names;
                }
                return last == wanted;
            },
            30s);
        return last;
    }
    // Friends ▸ Contact Details on the friend; the report's length before it.
    qsizetype contactDetails(QString const& name)
    {
        activate(QStringLiteral("Friends"));
        click(friends.value(name));
        qsizetype const mark = lines.size();
        choose(QStringLiteral("Friends"), QStringLiteral("Contact Details"));
        return mark;
    }
    // Contact Details on a friend without a card: the offer of one (its picture taken), made with
    // Return and shown.
    void makeCardWithContactDetails(QString const& name, QString const& shot)
    {
        qsizetype const mark = contactDetails(name);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitFor(QStringLiteral("focus \"QPushButton [^\"]*\" .*"), mark).hasMatch()) << "no offer of a card for " << name.toStdString();
        screenshot(shot);
        key(QStringLiteral("Return"));
        EXPECT_TRUE(waitFor(QStringLiteral("card \"") + name + QStringLiteral("\" .*"), mark).hasMatch())
            << name.toStdString() << "'s new card is not shown";
    }

    // The friend list's rows as its last report placed them, by name.
    QHash<QString, QPoint> lastRows()
    {
        QHash<QString, QPoint> centres;
        QRegularExpression const row(QStringLiteral("^row \"(.*)\" (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"));
        readLines();
        for (QString const& line : std::as_const(lines))
            if (QRegularExpressionMatch const m = row.match(line); m.hasMatch())
                centres.insert(m.captured(1),
                               QRect(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt()).center());
        return centres;
    }
    // Remove Contact on the card shown: the question (its picture taken), answered with Return.
    void removeShownCard(qsizetype opened, QString const& shot)
    {
        qsizetype const mark = lines.size();
        click(placedItem(QStringLiteral("Address Book"), QStringLiteral("toolbar"), QStringLiteral("Remove Contact"), opened));
        ASSERT_TRUE(waitFor(QStringLiteral("focus \"QPushButton [^\"]*\" .*"), mark).hasMatch()) << "Remove Contact did not ask";
        screenshot(shot);
        key(QStringLiteral("Return"));
    }

    QHash<QString, QPoint> friends;
};

TEST_F(RealInputMenuWindows, TheMessageArchiveListsOnlyTheConversationsThatHoldTheWordsTyped)
{
    programArguments = {QStringLiteral("-ArchiveMessages"), QStringLiteral("1")};
    startWithFriends();
    ASSERT_FALSE(HasFatalFailure());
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
    startWithFriends();
    ASSERT_FALSE(HasFatalFailure());

    qsizetype mark = lines.size();
    choose(QStringLiteral("Window"), QStringLiteral("Address Book"));
    EXPECT_TRUE(waitFor(QStringLiteral("window \"Address Book\" .*"), mark).hasMatch()) << "no address book";
    screenshot(QStringLiteral("windows-3-address-book"));

    // echo has no card yet: Contact Details offers one, and Return makes it and shows it.
    makeCardWithContactDetails(QStringLiteral("echo"), QStringLiteral("windows-4-no-card-yet"));
    ASSERT_FALSE(HasFatalFailure());
    screenshot(QStringLiteral("windows-5-contact-details"));

    mark = lines.size();
    choose(QStringLiteral("File"), QStringLiteral("Join a Chat Room…"));
    EXPECT_TRUE(waitFor(QStringLiteral("window \"Chat Rooms\" .*"), mark).hasMatch()) << "no chat room browser";
    screenshot(QStringLiteral("windows-6-chat-rooms"));
    // Escape closes it, as its Cancel button does.
    activate(QStringLiteral("Chat Rooms"));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(appframe::test::pumpUntil([] { return windowNamed(QStringLiteral("Chat Rooms")).isNull(); }, 10s)) << "Escape left Chat Rooms open";
    screenshot(QStringLiteral("windows-6-chat-rooms-escaped"));
}

// A new card edited with the keyboard: each value committed with Tab, with Return or by a click on
// another of its fields lands in the card (the name list shows it), and the program stays alive.
TEST_F(RealInputMenuWindows, ANewCardEditedWithTabReturnAndAClickElsewhereKeepsItsValues)
{
    startWithFriends();
    ASSERT_FALSE(HasFatalFailure());

    qsizetype const opened = lines.size();
    choose(QStringLiteral("Window"), QStringLiteral("Address Book"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor(QStringLiteral("toolbar \"Add Contact\" .*"), opened).hasMatch()) << "no address book";
    // The value's editor, as it takes the keyboard.
    QString const editing = QStringLiteral("focus \"Q\\w*LineEdit Address Book\" (-?\\d+) (-?\\d+) (\\d+) (\\d+)");
    QRect editor;
    auto const editorOpened = [&](qsizetype from) {
        QRegularExpressionMatch const match = waitFor(editing, from);
        editor = QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
        return match.hasMatch();
    };
    qsizetype mark = lines.size();
    click(placedItem(QStringLiteral("Address Book"), QStringLiteral("toolbar"), QStringLiteral("Add Contact"), opened));
    ASSERT_TRUE(editorOpened(mark)) << "the new card's ID is not being edited";

    // Each step: keys to the value's editor (none: it is open), the text, its commit, the card's name after.
    struct Step {
        QStringList keys;
        QString typed;
        std::function<void()> commit;
        QString card;
    } const steps[] = {
        {{}, QStringLiteral("echo"), [] { key(QStringLiteral("Tab")); }, QStringLiteral("echo")},  // the ID; on to First Name
        {{}, QStringLiteral("Echo"), [] { key(QStringLiteral("Return")); }, QStringLiteral("Echo")},  // typed where Tab went
        {{QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("F2")}, QStringLiteral("Lane"),
         [&] { click(editor.center() - QPoint(0, 2 * editor.height())); }, QStringLiteral("Echo Lane")},  // Last Name; a click higher
    };
    int shot = 0;
    for (Step const& step : steps) {
        SCOPED_TRACE(step.typed.toStdString());
        mark = lines.size();
        for (QString const& each : step.keys)
            key(each);
        if (!step.keys.isEmpty()) {
            ASSERT_TRUE(editorOpened(mark)) << "no editor opened";
        }
        type(step.typed);
        mark = lines.size();
        step.commit();
        EXPECT_TRUE(waitFor(QStringLiteral("card \"") + QRegularExpression::escape(step.card) + QStringLiteral("\" .*"), mark).hasMatch())
            << "the card does not show the value committed";
        ASSERT_EQ(program.state(), QProcess::Running) << "the program ended on the edit";
        screenshot(QStringLiteral("card-%1-").arg(++shot) + step.typed);
    }
    EXPECT_EQ(program.state(), QProcess::Running);
}

// Cards made one after another all stay: a new contact with echo's ID, a card made for wanderer
// from Contact Details and a third; Contact Details on echo then opens echo's card. They are
// there when the program is started again, and a card removed is gone at the next start; that
// last start reaches no address-book server, so what it lists comes from the cache alone.
TEST_F(RealInputMenuWindows, CardsMadeOneAfterAnotherStayAcrossStartsAndARemovedOneIsGone)
{
    startWithFriends();
    ASSERT_FALSE(HasFatalFailure());
    qsizetype const opened = openAddressBook();
    QString const editing = QStringLiteral("focus \"Q\\w*LineEdit Address Book\" .*");
    // Add Contact, the ID typed into the editor it opens, then each further field as the keys say.
    auto const addContact = [&](QString const& id, std::vector<std::pair<QStringList, QString>> const& fields, QString const& card) {
        qsizetype mark = lines.size();
        click(placedItem(QStringLiteral("Address Book"), QStringLiteral("toolbar"), QStringLiteral("Add Contact"), opened));
        ASSERT_TRUE(waitFor(editing, mark).hasMatch()) << "the new card's ID is not being edited";
        type(id);
        key(QStringLiteral("Return"));
        for (auto const& [keys, text] : fields) {
            mark = lines.size();
            for (QString const& each : keys)
                key(each);
            ASSERT_TRUE(waitFor(editing, mark).hasMatch()) << "no editor for " << text.toStdString();
            type(text);
            key(QStringLiteral("Return"));
        }
        EXPECT_TRUE(waitFor(QStringLiteral("card \"") + QRegularExpression::escape(card) + QStringLiteral("\" .*"), mark).hasMatch())
            << "the card does not show " << card.toStdString();
    };
    addContact(QStringLiteral("echo"), {{{QStringLiteral("Down"), QStringLiteral("F2")}, QStringLiteral("Echo")},
                                        {{QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("F2")}, QStringLiteral("Tester")}},
               QStringLiteral("Echo Tester"));
    ASSERT_FALSE(HasFatalFailure());
    screenshot(QStringLiteral("cards-1-echo"));

    makeCardWithContactDetails(QStringLiteral("wanderer"), QStringLiteral("cards-2-no-card-for-wanderer"));
    ASSERT_FALSE(HasFatalFailure());

    activate(QStringLiteral("Address Book"));
    addContact(QStringLiteral("sleeper"), {}, QStringLiteral("sleeper"));
    ASSERT_FALSE(HasFatalFailure());
    // With the account's own card, which the program adds at sign-in.
    QStringList const made = {QStringLiteral("Echo Tester"), QStringLiteral("demo"), QStringLiteral("sleeper"), QStringLiteral("wanderer")};
    EXPECT_EQ(listedCards(made, opened), made) << "a card made threw another away";
    screenshot(QStringLiteral("cards-3-all-made"));

    qsizetype mark = contactDetails(QStringLiteral("echo"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitFor(QStringLiteral("card \"Echo Tester\" .*"), mark).hasMatch()) << "Contact Details on echo did not open echo's card";
    EXPECT_FALSE(lines.mid(mark).contains(QRegularExpression(QStringLiteral("^focus \"QPushButton .*")))) << "echo was offered a card again";
    screenshot(QStringLiteral("cards-4-echo-details"));

    restart();
    ASSERT_FALSE(HasFatalFailure());
    qsizetype const reopened = openAddressBook();
    EXPECT_EQ(listedCards(made, reopened), made) << "not every card came back";
    screenshot(QStringLiteral("cards-5-after-a-start"));
    mark = contactDetails(QStringLiteral("wanderer"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor(QStringLiteral("card \"wanderer\" .*"), mark).hasMatch()) << "Contact Details on wanderer did not open its card";
    removeShownCard(reopened, QStringLiteral("cards-5-remove-wanderer"));
    ASSERT_FALSE(HasFatalFailure());
    QStringList const left = {QStringLiteral("Echo Tester"), QStringLiteral("demo"), QStringLiteral("sleeper")};
    EXPECT_EQ(listedCards(left, mark), left) << "the removed card is still listed";

    // The profile's file names the demo's server; the argument sends this start elsewhere.
    QVariantMap const file =
        appframe::readPlistFile(profile.path(QStringLiteral("config/Parlane/Preferences/net.parlane.Parlane.plist"))).toMap();
    ASSERT_TRUE(file.value(QStringLiteral("DefaultAddressBookServer")).toString().startsWith(QStringLiteral("127.0.0.1:")))
        << "the profile's file names no address-book server";
    int const read = addressBookReads();
    restart({QStringLiteral("-DefaultAddressBookServer"), QStringLiteral("127.0.0.1:9")});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(listedCards(left, openAddressBook()), left) << "the cache does not hold the cards as they were left";
    screenshot(QStringLiteral("cards-6-from-the-cache"));
    EXPECT_EQ(addressBookReads(), read) << "the start reached the server the file names, not the one the argument does";
}

// The conversation toolbar's Send File opens the file panel and its Webcam pops up what the
// friend's menu offers of webcams.
TEST_F(RealInputMenuWindows, TheConversationToolbarsSendFileAndWebcamOpenThePanelAndTheMenu)
{
    startWithFriends();
    ASSERT_FALSE(HasFatalFailure());
    qsizetype mark = lines.size();
    click(friends.value(QStringLiteral("echo")), 1, 2);
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlAutoResizingTextInput [^\"]*echo[^\"]*\" .*"), mark).hasMatch()) << "no conversation with echo";
    // Where the window manager put the window: the window first shows at its own place.
    QPoint const sendFile = placedItem(QStringLiteral("echo"), QStringLiteral("toolbar"), QStringLiteral("Send File"), mark);
    ASSERT_FALSE(HasFailure()) << "no Send File item";

    mark = lines.size();
    click(sendFile);
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"[^\"]* Send File\" .*"), mark).hasMatch()) << "no file panel";
    screenshot(QStringLiteral("toolbar-1-send-file"));
    mark = lines.size();
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"[^\"]* echo\" .*"), mark).hasMatch()) << "the file panel did not close";

    mark = lines.size();
    click(centreOf(QStringLiteral("toolbar"), QStringLiteral("Webcam")));
    EXPECT_TRUE(waitFor(QStringLiteral("menu \"View Webcam…\" .*"), mark).hasMatch()) << "no webcam menu";
    EXPECT_TRUE(waitFor(QStringLiteral("menu \"Invite to View My Webcam\" .*"), mark).hasMatch()) << "no invitation in the webcam menu";
    screenshot(QStringLiteral("toolbar-2-webcam"));
    key(QStringLiteral("Escape"));
    EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(RealInputMenuWindows, ATextToANumberIsSentAndItsAnswerComesToTheSameWindow)
{
    startWithFriends();
    ASSERT_FALSE(HasFatalFailure());

    // Types the number into File ▸ New Text Message…; the mark of the lines after it.
    auto const textTo = [this](QString const& number) {
        qsizetype const asked = lines.size();
        choose(QStringLiteral("File"), QStringLiteral("New Text Message…"));
        EXPECT_TRUE(waitFor(QStringLiteral("focus \"PrlSearchField Send a Text Message\" .*"), asked).hasMatch()) << "no number window";
        qsizetype const typed = lines.size();
        type(number);
        key(QStringLiteral("Return"));
        return typed;
    };
    qsizetype mark = textTo(QStringLiteral("4085551234"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlAutoResizingTextInput \\+1 \\(408\\) 555-1234\" .*"), mark).hasMatch())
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

    // A national number of another country is no number of the home country: the notice asks
    // for the country, and no window opens for it.
    mark = textTo(QStringLiteral("0612345678"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitFor(QStringLiteral("alert \"Text Message Not Sent\" .*"), mark).hasMatch()) << "no notice";
    EXPECT_TRUE(waitFor(QStringLiteral("focus \"QPushButton [^\"]*\" .*"), mark).hasMatch()) << "the notice has not come up";
    screenshot(QStringLiteral("windows-8-text-not-sent"));
    qsizetype const noticed = lines.size();
    key(QStringLiteral("Return"));
    EXPECT_FALSE(lines.mid(mark).contains(QRegularExpression(QStringLiteral("^(window|focus) \"[^\"]*(061|0612345678)[^\"]*\" .*"))))
        << "the number got a window";

    // A refused number stays in the panel, to be corrected: a "+" number too short to be one, then
    // completed there ("(0)", the national prefix, is no digit of the number).
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlSearchField Send a Text Message\" .*"), noticed).hasMatch())
        << "the panel went away with the refused number";
    key(QStringLiteral("ctrl+a"));
    mark = lines.size();
    type(QStringLiteral("+44 (0)20 79"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor(QStringLiteral("alert \"Text Message Not Sent\" .*"), mark).hasMatch()) << "a number too short was taken";
    EXPECT_TRUE(waitFor(QStringLiteral("focus \"QPushButton [^\"]*\" .*"), mark).hasMatch()) << "the notice has not come up";
    screenshot(QStringLiteral("windows-9-plus-number-not-sent"));
    mark = lines.size();
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlSearchField Send a Text Message\" .*"), mark).hasMatch()) << "the panel went away";
    screenshot(QStringLiteral("windows-10-number-kept"));
    mark = lines.size();
    type(QStringLiteral("46 0000"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(waitFor(QStringLiteral("focus \"PrlAutoResizingTextInput \\+44 20 7946 0000\" .*"), mark).hasMatch())
        << "the corrected number opened no conversation";
    screenshot(QStringLiteral("windows-11-corrected-number"));
}

} // namespace

// A card whose ID differs from the friend's only in case is the friend's: made with the ID
// "Sleeper" and a first name, it names sleeper in the friend list and Contact Details on sleeper
// opens it. Remove Contact asks first; once the card is removed the friend list shows sleeper
// again and Contact Details offers a card.
TEST_F(RealInputMenuWindows, ACardWithTheFriendsIDInAnotherCaseIsTheFriendsUntilRemoved)
{
    startWithFriends();
    ASSERT_FALSE(HasFatalFailure());
    qsizetype mark = lines.size();
    choose(QStringLiteral("Friends"), QStringLiteral("Show Offline Friends"));
    ASSERT_FALSE(HasFatalFailure());
    friends = rows(4, mark);
    ASSERT_TRUE(friends.contains(QStringLiteral("sleeper"))) << "sleeper never appeared";
    qsizetype const opened = openAddressBook();
    QString const editing = QStringLiteral("focus \"Q\\w*LineEdit Address Book\" .*");
    mark = lines.size();
    click(placedItem(QStringLiteral("Address Book"), QStringLiteral("toolbar"), QStringLiteral("Add Contact"), opened));
    ASSERT_TRUE(waitFor(editing, mark).hasMatch()) << "the new card's ID is not being edited";
    type(QStringLiteral("Sleeper"));
    key(QStringLiteral("Return"));
    mark = lines.size();
    key(QStringLiteral("Down"));
    key(QStringLiteral("F2"));
    ASSERT_TRUE(waitFor(editing, mark).hasMatch()) << "no editor for the first name";
    type(QStringLiteral("Sleepy"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(waitFor(QStringLiteral("card \"Sleepy\" .*"), mark).hasMatch()) << "the card does not show its first name";
    EXPECT_TRUE(waitFor(QStringLiteral("row \"Sleepy\" .*"), mark).hasMatch()) << "the friend list does not show the card's name";
    screenshot(QStringLiteral("case-1-card-of-Sleeper"));

    friends = lastRows();
    mark = contactDetails(QStringLiteral("Sleepy"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitFor(QStringLiteral("card \"Sleepy\" .*"), mark).hasMatch()) << "Contact Details on sleeper did not open its card";
    EXPECT_FALSE(lines.mid(mark).contains(QRegularExpression(QStringLiteral("^focus \"QPushButton .*")))) << "sleeper was offered a card";
    screenshot(QStringLiteral("case-2-sleepers-details"));

    removeShownCard(opened, QStringLiteral("case-3-remove-the-card"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitFor(QStringLiteral("row \"sleeper\" .*"), mark).hasMatch()) << "the friend list keeps the removed card's name";
    friends = lastRows();
    activate(QStringLiteral("Friends"));
    screenshot(QStringLiteral("case-4-friends-after-the-removal"));
    mark = contactDetails(QStringLiteral("sleeper"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitFor(QStringLiteral("focus \"QPushButton [^\"]*\" .*"), mark).hasMatch()) << "no offer of a card for sleeper";
    screenshot(QStringLiteral("case-5-sleeper-has-no-card"));
}
