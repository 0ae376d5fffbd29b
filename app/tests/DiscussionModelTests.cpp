// The discussion model: its lists, delegate and observable keys, notifiers, file offers, and the
// archive file with its names and its refusals.

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include "app/Conversations/Model/PrlDiscussion.h"
#include "app/Conversations/Model/PrlDiscussionArchive.h"
#include "app/tests/DiscussionFixture.h"
#include "platform/appframe/Observation.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"

using namespace Qt::StringLiterals;

namespace {

// The fixture's view records what the delegate is told, and requests records what would go to the
// engine. take() hands over the entries gathered since the last take(), so the order of the checks
// within a test matters: a take() left out would make the next one return older entries too.
class DiscussionModelTests : public DiscussionFixture {
protected:
    PrlUserPtr alice = user(QStringLiteral("alice"));

    // 5 March 2007, 14:07 local time, plus the seconds.
    static qint64 march5(int seconds = 0)
    {
        // A QDateTime built from a date and a time counts as local time, so the archive names,
        // which show local time, come out the same in every time zone. Keep seconds within 0 to
        // 59: beyond that the QTime is invalid and Qt silently uses midnight.
        return QDateTime(QDate(2007, 3, 5), QTime(14, 7, seconds)).toSecsSinceEpoch();
    }
    // Archives lie under the user's own ID and then the peer's, here with ".0" after the name.
    // Tests that bring their own logs folder spell out the same two levels.
    QString aliceFolder() const { return scratch.path("Logs/me/alice.0"); }
};

TEST_F(DiscussionModelTests, ReceivedMessageTellsTheDelegateFirstAndCountsAsUnreadOnlyWhenItSaysSo)
{
    auto const conversation = conversationWith(alice);
    QStringList changes;
    // Both observers write to one list, so the order of the two kinds of change can be checked as
    // well as their values. They capture it by reference, so it has to live as long as they can be
    // called.
    appframe::observe(conversation.get(), "objectCount", [&](QVariant const& count) { changes << "count " + count.toString(); });
    appframe::observe(conversation.get(), "history", [&](QVariant const& history) { changes << QStringLiteral("history %1").arg(history.toList().size()); });

    conversation->addNewIncomingMessage(incoming(alice, "one", march5()));
    // From here the delegate answers that a message is not unread: "two" still enters the lists,
    // but the count stays at 1.
    view.unread = false;
    conversation->addNewIncomingMessage(incoming(alice, "two", march5(30)));
    // A null message is dropped before the delegate hears of it; the checks below find no third
    // entry in the view, the changes or the lists.
    conversation->addNewIncomingMessage(nullptr);

    EXPECT_EQ(view.take(), QStringList({"message one", "message two"}));
    // The value comes from the second message: when the delegate heard of "two", just "one" was in
    // the lists, hence 1 and not 2.
    EXPECT_EQ(view.messagesWhenTold, 1) << "the delegate hears of a message before it enters the lists";
    // For "one" the count changes before the history does. For "two" the count stays the same and
    // so sends no notice, which leaves "history 2" alone.
    EXPECT_EQ(changes, QStringList({"count 1", "history 1", "history 2"}));
    EXPECT_EQ(conversation->messages().size(), 2);
    EXPECT_EQ(conversation->objectCount(), 1);
    EXPECT_EQ(conversation->lastMessageDate().toSecsSinceEpoch(), march5()) << "the time the discussion began";
    EXPECT_EQ(conversation->description(), "one, 2 messages");

    conversation->markAllMessagesRead();
    EXPECT_EQ(changes.last(), "count 0");
    conversation->clearDiscussion();
    EXPECT_TRUE(conversation->isEmpty());
    EXPECT_FALSE(conversation->lastMessageDate().isValid());
    // Clearing reaches the delegate as a replaced history, a will set and did set pair, and not as
    // a removal for each message.
    EXPECT_EQ(view.take(), QStringList({"will set ", "did set "}));
}

TEST_F(DiscussionModelTests, SendingBuildsATextMessageForThePeerAndAddsItLikeAReceivedOne)
{
    alice->setIsFriend(true);
    alice->setIsOnline(true);
    // This capability decides the format flag of the request: with it "hello" goes out as fmt 1,
    // and after the change to IM_SMILEYS below "plain" goes out as fmt 0.
    alice->setCapabilityMatrix(PrlUser::IM_PRETTY_TEXT);
    auto const conversation = conversationWith(alice);
    // Set before sending, so that the send has a typing state to clear. The peer gets "typing 1"
    // from this line, and no "typing 0" follows.
    conversation->setLocalUserIsTyping(true);
    conversation->sendTextMessage(*document("hello"));
    // An empty document makes neither a request nor a message, so it leaves no trace in the lists
    // checked below.
    conversation->sendTextMessage(*document(""));
    alice->setCapabilityMatrix(PrlUser::IM_SMILEYS);
    conversation->sendTextMessage(*document("plain"));

    EXPECT_EQ(requests.take(), QStringList({"typing 1 alice as me", "im alice hello type 0 fmt 1", "im alice plain type 0 fmt 0"}));
    EXPECT_FALSE(conversation->localUserIsTyping()) << "cleared without a notice";
    EXPECT_EQ(view.take(), QStringList({"message hello", "message plain"}));
    EXPECT_EQ(conversation->objectCount(), 0) << "a sent message is never unread";

    // A conversation without a participant has nobody to address, so sending ends without a
    // request instead of failing.
    auto const nobody = std::make_shared<PrlConversation>();
    nobody->sendTextMessage(*document("lost"));
    EXPECT_TRUE(requests.take().isEmpty());
}

TEST_F(DiscussionModelTests, AMessageToAnOfflineFriendSaysOnceThatItWaitsForTheSignIn)
{
    alice->setIsFriend(true);
    alice->setIsOnline(false);
    auto const conversation = conversationWith(alice);
    // The message still enters the transcript while alice is offline, and the notice comes after
    // it. The second message adds no further notice, and the empty one adds nothing at all.
    conversation->sendTextMessage(*document("are you there"));
    conversation->sendTextMessage(*document("hello?"));
    conversation->sendTextMessage(*document(""));
    EXPECT_EQ(view.take(), QStringList({"message are you there", "notifier alice is offline", "message hello?"}));
    // The notice is entry 1, right behind the first message. value() gives a null entry when the
    // history is too short, so a missing notice fails the assertion below instead of reading out
    // of range.
    auto const notifier = std::dynamic_pointer_cast<PrlNotifier>(conversation->history().value(1));
    ASSERT_TRUE(notifier);
    EXPECT_EQ(notifier->message(), "Your messages will be delivered when alice signs in.");

    // A message sent while alice is online ends the offline spell: the next one sent after she
    // leaves brings the notice again, behind its own message.
    alice->setIsOnline(true);
    conversation->sendTextMessage(*document("there you are"));
    alice->setIsOnline(false);
    conversation->sendTextMessage(*document("gone again"));
    EXPECT_EQ(view.take(), QStringList({"message there you are", "message gone again", "notifier alice is offline"}));
}

TEST_F(DiscussionModelTests, ActionAndModalNotifiersAreBarsOnlyWhilePlainOnesJoinTheTranscript)
{
    auto const conversation = conversationWith(alice);
    PrlNotifierPtr const plain = PrlNotifier::notifierWithFamily(kPrlNotifierAlert, "Plain", "text");
    // The button title is what sets this one apart from the plain notifier; the modal one below
    // has no button and is kept out of the transcript by its flag alone.
    PrlNotifierPtr const action = PrlNotifier::notifierWithFamily(kPrlNotifierAlert, "Action", "?", "OK", "ok:", nullptr);
    PrlNotifierPtr const modal = PrlNotifier::notifierWithFamily(kPrlNotifierAlert, "Modal");
    modal->setModalNotifier(true);
    for (PrlNotifierPtr const& notifier : {plain, action, modal})
        conversation->addNotifier(notifier);

    EXPECT_EQ(view.take(), QStringList({"notifier Plain", "notifier Action", "notifier Modal"}));
    ASSERT_EQ(conversation->history().size(), 1);
    EXPECT_EQ(conversation->history().first(), plain);
    // The manager holds the three of them, the plain one included, so a plain notifier is both a
    // bar and a transcript entry.
    EXPECT_EQ(conversation->notifierManager().count(), 3);
    conversation->notifierManager().removeNotifier(action);
    EXPECT_EQ(view.take(), QStringList({"removing Action"}));
}

TEST_F(DiscussionModelTests, AnOfferBecomesANotifierWhoseAcceptRenamesAroundExistingFiles)
{
    ScratchFolder downloads;
    // With "photo.jpg" and "photo 2.jpg" taken, the first free name for an offered photo.jpg is
    // "photo 3.jpg". Opening the files for writing is enough to create them.
    for (char const* taken : {"photo.jpg", "photo 2.jpg"}) {
        QFile file(downloads.path(taken));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    view.folder = downloads.path("");
    auto const conversation = conversationWith(alice);
    conversation->addFTInvitation("ft-7", {{"photo.jpg", 2048}, {"notes.txt", 10}});

    PrlNotifierPtr const offer = conversation->notifierManager().currentNotifier();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->title(), "File Transfer Offer");
    // The files are not listed as offered: notes.txt comes first here. Sizes below a kilobyte are
    // given in bytes, and 2048 is shown as 2048 / 1024 = 2.0K.
    EXPECT_EQ(offer->message(), "alice would like to send you 2 files, notes.txt (10 bytes)\nphoto.jpg (2.0K).");
    EXPECT_EQ(offer->defaultActionText(), "Accept");
    // An offer counts as unread just like a message, although it adds nothing to the history.
    EXPECT_EQ(conversation->objectCount(), 1);
    EXPECT_TRUE(conversation->history().isEmpty()) << "an offer with buttons is a bar only";

    offer->doDefaultAction();
    // The answer lists the files that get another name. notes.txt was free in the folder and keeps
    // its name, so it is left out of the brackets.
    EXPECT_EQ(requests.take(), QStringList({"ft answer 1 ft-7 folder [photo.jpg->photo 3.jpg]"}));

    conversation->addFTInvitation("ft-8", {{"one.txt", 1}});
    EXPECT_EQ(conversation->notifierManager().currentNotifier()->message(), "alice would like to send you 1 file, one.txt (1 bytes).");
    // With no folder from the delegate there is nowhere to save, so the default action, Accept,
    // sends answer 0, the same as the alternate action does for ft-9.
    view.folder.clear();
    conversation->notifierManager().currentNotifier()->doDefaultAction();
    conversation->addFTInvitation("ft-9", {{"two.txt", 1}});
    conversation->notifierManager().currentNotifier()->doAlternateAction();
    EXPECT_EQ(requests.take(), QStringList({"ft answer 0 ft-8 - []", "ft answer 0 ft-9 - []"})) << "no folder declines";
}

TEST_F(DiscussionModelTests, AnOfferOfAPathOrOfANameThatIsNoFileIsDeclined)
{
    struct Case {
        QString offered;
        QString safe;
    };
    // An empty second column means the name is refused. Both kinds of slash end a folder part, so
    // the last component counts: "folder/." gives "." and is refused. Invisible format characters
    // are taken out before that judgement: a dot, U+200D and a dot become "..", which is refused
    // too. U+E0041 takes two QChars, so the removal has to work on whole code points.
    Case const cases[] = {
        {"../../.ssh/authorized_keys", "authorized_keys"},
        {"C:\\Users\\x\\evil.exe", "evil.exe"},
        {"/etc/passwd", "passwd"},
        {"..", {}},
        {"folder/.", {}},
        {"folder/", {}},
        {QString("a") + QChar(0) + "b", {}},
        {"", {}},
        {u"invoice\u202Etxt.exe"_s, "invoicetxt.exe"},
        {u"\u2066zero\u200Bwidth\uFEFF.txt\u2069"_s, "zerowidth.txt"},
        {"tag" + QString::fromUcs4(U"\U000E0041") + ".txt", "tag.txt"},
        {u"\u202E"_s, {}},
        {u".\u200D."_s, {}},
    };
    // QString treats null and empty as equal, so this check does not tell which of the two a
    // refused name gives.
    for (Case const& c : cases)
        EXPECT_EQ(PrlDiscussion::safeFileName(c.offered), c.safe) << c.offered.toStdString();

    auto const conversation = conversationWith(alice);
    // One refused name declines the whole offer: fine.txt is not offered on its own, and no
    // notifier appears.
    conversation->addFTInvitation("ft-1", {{"fine.txt", 1}, {"..", 1}});
    EXPECT_EQ(requests.take(), QStringList({"ft answer 0 ft-1 - []"}));
    EXPECT_EQ(conversation->notifierManager().count(), 0);

    // A name with folders is offered by its last component, and reported renamed on acceptance.
    ScratchFolder downloads;
    view.folder = downloads.path("");
    conversation->addFTInvitation("ft-2", {{"../../x.txt", 1}});
    EXPECT_EQ(conversation->notifierManager().currentNotifier()->message(), "alice would like to send you 1 file, x.txt (1 bytes).");
    conversation->notifierManager().currentNotifier()->doDefaultAction();
    // The left side is the name exactly as the peer sent it, so that the peer's file can be
    // identified; the right side is the local name. An entry appears although x.txt was free,
    // because the two differ.
    EXPECT_EQ(requests.take(), QStringList({"ft answer 1 ft-2 folder [../../x.txt->x.txt]"}));

    conversation->addFTInvitation("ft-3", {{u"invoice\u202Etxt.exe"_s, 1}});
    // The user reads the same cleaned name that the file will be saved under. With U+202E left in,
    // the end of the name would be displayed backwards, as "invoiceexe.txt".
    EXPECT_EQ(conversation->notifierManager().currentNotifier()->message(), "alice would like to send you 1 file, invoicetxt.exe (1 bytes).");
    conversation->notifierManager().currentNotifier()->doDefaultAction();
    EXPECT_EQ(requests.take(), QStringList({u"ft answer 1 ft-3 folder [invoice\u202Etxt.exe->invoicetxt.exe]"_s}));
}

TEST_F(DiscussionModelTests, SendingFilesRefusesFoldersAndEmptyFilesAndOffersTheRest)
{
    ScratchFolder files;
    QDir().mkpath(files.path("folder"));
    QFile empty(files.path("empty.txt")), full(files.path("report.pdf"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly) && full.open(QIODevice::WriteOnly) && full.write("data") == 4);
    // Closing writes out the buffered four bytes; until then the file could still look empty on
    // disk and be refused like empty.txt.
    full.close();
    auto const conversation = conversationWith(alice);

    // One file that can be sent is enough for true. The folder is refused with a notifier of its
    // own and does not hold back report.pdf.
    EXPECT_TRUE(conversation->sendFiles({files.path("folder"), files.path("report.pdf")}));
    EXPECT_EQ(requests.take(), QStringList({"ft offer alice report.pdf"}));
    EXPECT_EQ(view.take(), QStringList({"notifier File can not be sent", "notifier Starting File Transfer"}));
    QList<PrlHistoryEntry> const history = conversation->history();
    // Two notifiers were shown but one is in the transcript: the refusal is plain, while the
    // waiting notice has a button to cancel and stays a bar.
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<PrlNotifier>(history[0])->message(),
              "The file \"folder\" can not be transferred.  Folders, symbolic links, and bundles (including applications) cannot be transferred.");
    PrlNotifierPtr const waiting = conversation->notifierManager().currentNotifier();
    // The waiting notice carries the transfer's ID as its action object, which is how it is found
    // again here and for the cancelling below.
    EXPECT_EQ(conversation->notifierManager().notifiersWithActionObject("ft-1").value(0)->message(), "Waiting for alice to accept 1 file.");

    // Nothing is left to offer once the empty file is refused, so the result is false and no
    // request goes out.
    EXPECT_FALSE(conversation->sendFiles({files.path("empty.txt")}));
    EXPECT_TRUE(requests.take().isEmpty());

    // To a peer of another network nothing is offered; the refusal says why.
    auto const elsewhere = conversationWith(user("bob@live", 2));
    EXPECT_FALSE(elsewhere->sendFiles({files.path("report.pdf")}));
    EXPECT_TRUE(requests.take().isEmpty());
    EXPECT_EQ(elsewhere->notifierManager().count(), 1);

    // The alternate action of the waiting notice cancels the transfer by its ID.
    conversation->notifierManager().notifiersWithActionObject("ft-1").value(0)->doAlternateAction();
    EXPECT_EQ(requests.take(), QStringList({"ft cancel ft-1"}));
    (void)waiting;
}

TEST_F(DiscussionModelTests, ArchiveNamesFollowTheFirstEntryAndNeverReuseAFile)
{
    auto const first = conversationWith(alice);
    first->addNewIncomingMessage(incoming(alice, "hi", march5(12)));
    // The name is the first message's time to the minute: 14:07:12 becomes "14.07", with a dot in
    // place of the colon.
    QString const name = aliceFolder() + "/2007-03-05 14.07.orvchat";
    EXPECT_EQ(first->archiveFileName(), name);
    // The file is there without a flush, because the first message both names and writes it.
    EXPECT_TRUE(QFileInfo::exists(name));
    first->addNewIncomingMessage(incoming(alice, "again", march5(40)));
    EXPECT_EQ(first->archiveFileName(), name) << "the name is kept for the discussion's lifetime";

    auto const second = conversationWith(alice);
    second->addNewIncomingMessage(incoming(alice, "later", march5(50)));
    // 14:07:50 falls in the same minute as the first discussion, so the plain name is taken and "
    // #2" is added.
    EXPECT_EQ(second->archiveFileName(), aliceFolder() + "/2007-03-05 14.07 #2.orvchat");

    auto const conference = std::make_shared<PrlConference>(PrlRoomIdentity::identityWithRoomName("r1"), me);
    conference->setIdentity(me);
    conference->addUser(alice);
    conference->addMessage(incoming(alice, "in the room", march5()));
    // Conferences share one folder instead of one per peer. The same minute needs no number here,
    // since names are compared within the folder.
    EXPECT_EQ(conference->archiveFileName(), scratch.path("Logs/me/Group Chats/2007-03-05 14.07.orvchat"));

    auto const none = std::make_shared<PrlConversation>();
    EXPECT_TRUE(none->generateArchiveFileName().isNull()) << "no participant, no name";
    EXPECT_FALSE(none->writeToArchive());
}

TEST_F(DiscussionModelTests, AUserIDThatIsNoPlainFolderNameKeepsTheDiscussionOutOfTheArchive)
{
    for (QString const& id : {QString("."), QString(".."), QString("a/b")}) {
        // The primary user's ID names the folder below Logs, so each round signs in somebody whose
        // ID is the case at hand.
        account.resetInfo();
        PrlUserPtr const own = PrlUser::initWithID(id, 0);
        account.setProfiles({own});
        account.setPrimaryUser(own);
        auto const conversation = conversationWith(alice);
        conversation->addNewIncomingMessage(incoming(alice, "hi"));
        EXPECT_TRUE(conversation->archiveFileName().isEmpty()) << id.toStdString();
    }
    // Not even a folder may be left behind. The list is also empty when Logs was never created.
    EXPECT_TRUE(QDir(scratch.path("Logs")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // A dot inside the ID is fine; it is the whole name "." or ".." that cannot be a folder of its
    // own.
    EXPECT_EQ(PrlDiscussion::folderNameForUserID("alice.0"), "alice.0");
    EXPECT_TRUE(PrlDiscussion::folderNameForUserID("").isNull());
}

TEST_F(DiscussionModelTests, ArchivePreferencesAndTheArchivableFlagDecideWhatIsWritten)
{
    auto const sample = conversationWith(alice);
    // This has to come before the first message, since that message would already name and write
    // the file.
    sample->setArchivable(false);
    sample->addMessage(incoming(alice, "sample"));
    EXPECT_TRUE(sample->archiveFileName().isEmpty());

    // The first flag is for conversations and the second for chats: the chat stays unwritten with
    // (true, false), the conversation below with (false, true).
    setArchiving(true, false);
    auto const chat = std::make_shared<PrlChat>();
    chat->setIdentity(me);
    chat->setTargetRoomIdentity(PrlChatRoomIdentity::identityWithJoinName("Lounge", 0));
    chat->addMessage(incoming(alice, "chat line"));
    EXPECT_TRUE(chat->archiveFileName().isEmpty());

    setArchiving(false, true);
    auto const conversation = conversationWith(alice);
    conversation->addMessage(incoming(alice, "private"));
    EXPECT_TRUE(conversation->archiveFileName().isEmpty());
    // A discussion without a file leaves the key out of its index instead of storing an empty
    // name.
    EXPECT_FALSE(conversation->index().contains("archiveFileName")) << "never written";
}

TEST_F(DiscussionModelTests, AnArchiveFileReadsBackWithItsTranscriptButIsNeverWrittenAgain)
{
    auto const conversation = conversationWith(alice);
    conversation->addNewIncomingMessage(incoming(alice, "first", march5()));
    auto const buzz = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::BuzzMessage);
    buzz->setTimestamp(march5(5));
    conversation->addMessage(buzz);
    conversation->addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierContactStatus, "Offline", "alice went offline"));
    // The first message was written at once, but the buzz and the notifier wait for the next
    // batch. Without the flush the file would hold one entry instead of three.
    archive.flush();
    QString const path = conversation->archiveFileName();
    ASSERT_FALSE(path.isEmpty());

    QString error;
    PrlDiscussionPtr const read = PrlDiscussion::discussionWithContentsOfFile(path, &error);
    ASSERT_TRUE(read) << error.toStdString();
    auto const back = std::dynamic_pointer_cast<PrlConversation>(read);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->archiveFileName(), path);
    EXPECT_EQ(idsOf(back->participants()), "alice");
    EXPECT_EQ(idOf(back->identity()), "me");
    ASSERT_EQ(back->history().size(), 3);
    EXPECT_EQ(back->messages().size(), 2) << "notifiers are no messages";
    EXPECT_EQ(std::dynamic_pointer_cast<PrlNotifier>(back->history()[2])->message(), "alice went offline");
    EXPECT_FALSE(back->localUserIsTyping());
    // Reading back turns archiving off for the object, and this is what keeps the file unchanged
    // when a message is added below.
    EXPECT_FALSE(back->isArchivable());
    QVariantMap const index = back->index();
    EXPECT_EQ(index.value("history").toString(), "first");
    EXPECT_EQ(index.value("archiveFileName").toString(), path);

    // The lambda lets its QFile go out of scope at once, so the file is closed again before the
    // message is added.
    QByteArray const before = [&] { QFile f(path); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }();
    back->addMessage(incoming(alice, "not written"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);

    EXPECT_TRUE(before.contains("displayName")) << "kept for the readers that list archives";
}

// The history of every archive file of the folder, in the order of the files' names.
static QStringList archivedTexts(QString const& folder, int* files = nullptr)
{
    QStringList texts;
    // The first part's name is the shortest, then " #2", " #3" and so on.
    QStringList names = QDir(folder).entryList({"*.orvchat"}, QDir::Files, QDir::Name);
    // By name alone " #2" would come before the first part, as a space sorts before a dot. By
    // length the first part leads, and " #9" stays ahead of " #10". The sort is stable, so names
    // of equal length keep their order by name.
    std::ranges::stable_sort(names, {}, &QString::size);
    if (files)
        *files = static_cast<int>(names.size());
    for (QString const& name : names) {
        QString error;
        PrlDiscussionPtr const part = PrlDiscussion::discussionWithContentsOfFile(QDir(folder).filePath(name), &error);
        EXPECT_TRUE(part) << name.toStdString() << ": " << error.toStdString();
        // An unreadable part counts as empty, so the remaining parts are still read. Eight
        // characters suffice for the callers: "m0" to "m299" fit whole, and the rollover test
        // starts its texts with eight digits.
        for (PrlDiscussionMessagePtr const& message : part ? part->messages() : QList<PrlDiscussionMessagePtr>{})
            texts << message->text().left(8);
    }
    return texts;
}

// Messages arriving ten a batch interval: the first names and writes the file, the rest are
// written in batches (counted), and what came last before quitting is in the file.
TEST_F(DiscussionModelTests, ArchiveWritesComeInBatchesAndQuittingWritesTheRest)
{
    // Time passes just when the test advances it, so the number of elapsed intervals is exact and
    // does not depend on how fast the machine runs.
    appframe::test::ManualClock clock;
    int const perInterval = 10;
    for (int const count : {1, 9, 10, 95, 300}) {
        SCOPED_TRACE(count);
        ScratchFolder logs;
        PrlMessageArchiveController batches(prefs, account, logs.path("Logs"));
        // Discussions write through the shared controller, so it is swapped for one that counts
        // from zero. It has to be swapped back before the end of the round, when batches is
        // destroyed and the shared pointer would dangle.
        PrlMessageArchiveController::setShared(&batches);
        auto const conversation = conversationWith(alice);
        QStringList sent;
        for (int i = 0; i < count; ++i) {
            sent << QStringLiteral("m%1").arg(i);
            conversation->addNewIncomingMessage(incoming(alice, sent.last(), march5()));
            clock.advance(PrlMessageArchiveController::writeInterval / perInterval);
        }
        // One write for the first message and at most one per full interval: 95 messages fill 9
        // intervals and allow 10 writes, 300 allow 31.
        EXPECT_LE(batches.writes(), 1 + count / perInterval);
        batches.flush();  // as at quit
        EXPECT_TRUE(archivedTexts(logs.path("Logs/me/alice.0")) == sent);
        int const written = batches.writes();
        batches.flush();
        EXPECT_EQ(batches.writes(), written) << "nothing new, nothing written";
        PrlMessageArchiveController::setShared(&archive);
    }
}

// A transcript that would pass the reader's limits goes on in the next file of the discussion's
// naming; every part reads back and together they hold the whole transcript in order.
TEST_F(DiscussionModelTests, ALongArchiveRollsOverAndEveryPartReadsBack)
{
    struct Case {
        char const* what;
        int messages;
        qsizetype textBytes;
        // 0 means no flush between messages, so what follows the first message is written in one
        // go at the end.
        int writtenEvery;  // messages, as batches would write them
        int files;
    };
    // The first case reaches the byte limit over several writes: 90 texts of 200 KiB are 18000
    // KiB, flushed 30 at a time. The second has tiny texts but one entry more than a file may
    // hold, so a single write has to split the transcript.
    Case const cases[] = {
        {"past the bytes", 90, 200 * 1024, 30, 2},
        {"past the entries", static_cast<int>(PrlDiscussion::maximumArchiveEntries) + 1, 8, 0, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder logs;
        PrlMessageArchiveController parts(prefs, account, logs.path("Logs"));
        PrlMessageArchiveController::setShared(&parts);
        auto const conversation = conversationWith(alice);
        QStringList sent;
        for (int i = 0; i < c.messages; ++i) {
            // Padding to eight digits, as in "00000042", gives each text a prefix that
            // archivedTexts can cut out again without the filler.
            sent << QStringLiteral("%1").arg(i, 8, 10, QChar(u'0'));
            conversation->addNewIncomingMessage(incoming(alice, sent.last() + QString(c.textBytes, u'x'), march5()));
            // With 30 this flushes after messages 30, 60 and 90 (i = 29, 59, 89). The test for 0
            // comes first, as a remainder by zero is undefined.
            if (c.writtenEvery && i % c.writtenEvery == c.writtenEvery - 1)
                parts.flush();
        }
        parts.flush();
        QString const folder = logs.path("Logs/me/alice.0");
        int files = 0;
        QStringList const texts = archivedTexts(folder, &files);
        EXPECT_EQ(texts.size(), sent.size());
        EXPECT_TRUE(texts == sent) << "the parts hold the transcript in order";
        EXPECT_EQ(files, c.files);
        EXPECT_TRUE(QFileInfo::exists(folder + "/2007-03-05 14.07 #2.orvchat"));
        for (QFileInfo const& file : QDir(folder).entryInfoList(QDir::Files))
            EXPECT_LE(file.size(), PrlDiscussion::maximumArchiveBytes) << file.fileName().toStdString();
        // The fixture's controller goes back in before parts is destroyed at the end of the round.
        PrlMessageArchiveController::setShared(&archive);
    }
}

TEST_F(DiscussionModelTests, AConferenceReadBackHasItsPeopleAndTranscriptButNoRoomAndIsNotJoined)
{
    auto const conference = std::make_shared<PrlConference>(PrlRoomIdentity::identityWithRoomName("r2"), me);
    conference->setIdentity(me);
    conference->setTopic("Plans");
    conference->addUser(alice);
    conference->addMessage(incoming(alice, "hello all", march5()));
    // No flush is needed before reading: the conference's one message is its first, and that is
    // written at once.
    ASSERT_FALSE(conference->archiveFileName().isEmpty());

    auto const back = std::dynamic_pointer_cast<PrlConference>(PrlDiscussion::discussionWithContentsOfFile(conference->archiveFileName()));
    ASSERT_TRUE(back);
    // The cast above would also accept a subclass; typeid checks that the object is a
    // PrlConference itself.
    EXPECT_EQ(typeid(*back), typeid(PrlConference));
    EXPECT_EQ(idsOf(back->participants()), "alice");
    EXPECT_EQ(back->messages().size(), 1);
    EXPECT_EQ(back->topic(), "");
    EXPECT_FALSE(back->targetRoomIdentity());
    EXPECT_FALSE(back->selfHasJoined());
}

TEST_F(DiscussionModelTests, FilesOfAnotherVersionOrClassOrCutShortAreRefused)
{
    auto const conversation = conversationWith(alice);
    conversation->addNewIncomingMessage(incoming(alice, "hi"));
    QFile file(conversation->archiveFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray const good = file.readAll();
    file.close();

    // The same archive with the root's version made 1.
    QVariantMap const tree = appframe::parsePlist(good).toMap();
    // A keyed archive keeps its objects in one flat table. The discussion is the entry with both a
    // "version" and a "history" key, which the loop below uses to find it.
    QVariantList const objects = tree.value("$objects").toList();
    QVariantList refused;
    for (qsizetype index = 0; index < objects.size(); ++index) {
        QVariantMap object = objects[index].toMap();
        if (object.contains("version") && object.contains("history")) {
            object.insert("version", 1);
            // toMap() gave a copy, so the altered object has to be put back into a copy of the
            // table, and that into a copy of the tree. The originals stay as they were for the
            // next round.
            QVariantList changed = objects;
            changed[index] = object;
            QVariantMap versioned = tree;
            versioned.insert("$objects", changed);
            refused << appframe::plistBytes(versioned, appframe::PlistFormat::Binary);
        }
    }
    // Exactly one object may match; otherwise the "version 1" case would test a changed entry that
    // is not the root, or nothing.
    ASSERT_EQ(refused.size(), 1);
    // A well-formed archive with the wrong class at its root, so the refusal has to come from the
    // class and not from the parsing.
    QByteArray const user = appframe::KeyedArchiver::archivedData(appframe::CodablePtr(alice));
    struct Case {
        char const* what;
        QByteArray data;
    };
    Case const cases[] = {
        {"version 1", refused[0].toByteArray()},
        {"a user at the root", user},
        {"cut short", good.left(good.size() / 2)},
        {"empty", {}},
        {"no archive", "<plist>not one</plist>"},
    };
    ScratchFolder folder;
    for (Case const& c : cases) {
        QString const path = folder.path("case.orvchat");
        QFile out(path);
        // The cases share one path, so the previous contents must go: the tail of a longer case
        // would otherwise remain behind a shorter one.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.data);
        out.close();
        // Declared anew in each round, so a message left by an earlier case cannot pass for this
        // one's.
        QString error;
        EXPECT_FALSE(PrlDiscussion::discussionWithContentsOfFile(path, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    EXPECT_FALSE(PrlDiscussion::discussionWithContentsOfFile(folder.path("missing.orvchat")));
}

// Whatever the IDs of the people in it, every discussion written reads back with the same
// participants and the whole transcript: an ID that normalises to nothing makes nobody to talk to,
// and every other one is a participant whose written ID names it again.
TEST_F(DiscussionModelTests, EveryDiscussionWrittenReadsBackWhateverTheParticipantsIDs)
{
    QString const withNul = QStringLiteral("x") + QChar(0) + QStringLiteral("y");
    struct Peer {
        QString id;
        // The cloud takes part in the outcome: "-" names nobody in cloud 0 but somebody in cloud
        // 9, and "( )" nobody in cloud 0 but somebody in cloud 1.
        int cloud;
    } const peers[] = {
        {u"\u00e9 "_s, 0}, {u"-"_s, 0}, {u"( )"_s, 0}, {u"\u00e91 2"_s, 0}, {u"Al!ce"_s, 0}, {u"+1 (555) 0100"_s, 0},
        {u"ann lee"_s, 0}, {u"\u00c9 "_s, 2}, {u"-"_s, 9}, {u"( )"_s, 1}, {withNul, 2}, {u"\U0001F600"_s, 2},
    };
    auto const conference = std::make_shared<PrlConference>(PrlRoomIdentity::identityWithRoomName("odd"), me);
    conference->setIdentity(me);
    QList<std::shared_ptr<PrlDiscussion>> written;
    QStringList nobody;
    // Every message gets its own second. Nine peers with three messages each run from 14:07:00 to
    // 14:07:26, so the discussions all begin in the same minute and their names differ by folder
    // or number alone.
    qint64 time = march5();
    for (Peer const& peer : peers) {
        // As a message from the peer meets it: through the registry.
        PrlUserPtr const user = PrlUser::userWithIdentity(PrlIdentity::identityWithUserID(peer.id, peer.cloud));
        // The registry gives null for an ID that normalises to nothing, so there is no participant
        // to build a discussion with.
        if (!user) {
            nobody << peer.id;
            continue;
        }
        conference->addUser(user);
        conference->addMessage(incoming(user, "in the room", time++));
        auto const conversation = conversationWith(user);
        conversation->addNewIncomingMessage(incoming(user, "hello", time++));
        conversation->addMessage(incoming(me, "hi", time++));
        written << conversation;
    }
    // Added after the loop, when the conference has its full set of participants and messages.
    written << conference;
    // Replies and later conference messages may still be waiting for a batch; the comparison below
    // needs them on disk.
    archive.flush();
    EXPECT_EQ(nobody, (QStringList{u"\u00e9 "_s, u"-"_s, u"( )"_s}));

    for (auto const& discussion : std::as_const(written)) {
        std::string const what = idsOf(discussion->participants()).toStdString();
        ASSERT_FALSE(discussion->archiveFileName().isEmpty()) << what;
        QString error;
        PrlDiscussionPtr const back = PrlDiscussion::discussionWithContentsOfFile(discussion->archiveFileName(), &error);
        ASSERT_TRUE(back) << what << ": " << error.toStdString();
        EXPECT_EQ(idsOf(back->participants()), idsOf(discussion->participants()));
        // Asserted, not just expected, because the loop below uses the index of one transcript on
        // the other and would run past the end if the written one were shorter.
        ASSERT_EQ(back->history().size(), discussion->history().size()) << what;
        for (qsizetype i = 0; i < back->messages().size(); ++i)
            EXPECT_EQ(idOf(back->messages()[i]->sender()), idOf(discussion->messages()[i]->sender())) << what;
    }
}

// A file written before IDs that normalise to nothing made nobody: its participant named " " is
// the one thing lost, the transcript reads back whole.
TEST_F(DiscussionModelTests, AParticipantThatNamesNobodyIsLostAloneFromAnOlderFile)
{
    auto const conversation = conversationWith(alice);
    conversation->addNewIncomingMessage(incoming(alice, "first", march5()));
    conversation->addMessage(incoming(me, "second", march5(1)));
    archive.flush();
    QFile file(conversation->archiveFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QVariantMap tree = appframe::parsePlist(file.readAll()).toMap();
    file.close();
    QVariantList objects = tree.value("$objects").toList();
    // Makes sure there is something to replace; if the names were stored differently, the loop
    // would change nothing and the test would check an ordinary file.
    ASSERT_TRUE(objects.contains("alice"));
    // The comparison takes whole strings, so the message texts and "me" stay untouched.
    for (QVariant& object : objects)  // the user ID, the pretty name and the display name
        if (object == "alice")
            object = " ";
    tree.insert("$objects", objects);
    ScratchFolder folder;
    QFile older(folder.path("older.orvchat"));
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write(appframe::plistBytes(tree, appframe::PlistFormat::Binary));
    older.close();

    QString error;
    PrlDiscussionPtr const back = PrlDiscussion::discussionWithContentsOfFile(older.fileName(), &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(idsOf(back->participants()), "");
    EXPECT_EQ(idOf(back->identity()), "me");
    ASSERT_EQ(back->messages().size(), 2);
    EXPECT_EQ(back->messages()[0]->text(), "first");
    // The sender is lost together with the participant, but the message keeps its text and its
    // place.
    EXPECT_FALSE(back->messages()[0]->sender());
    EXPECT_EQ(idOf(back->messages()[1]->sender()), "me");
    // A message without a sender gets an empty name before the colon, so the line starts with ":
    // ".
    EXPECT_EQ(PrlDiscussionArchive::initWithContentsOfFile(older.fileName())->plainText(), ": first\nme: second\n");
}

TEST_F(DiscussionModelTests, WebcamSharingAsksTheEngineForEveryParticipant)
{
    alice->setIsFriend(true);
    alice->setIsOnline(true);
    // Alice is made an online friend with a webcam so that she can be asked both to watch and to
    // show.
    alice->setCapabilityMatrix(PrlUser::WEBCAM);
    auto const conversation = conversationWith(alice);
    conversation->startBroadcastingWebcamForParticipants();
    conversation->stopBroadcastingWebcamToParticipants();
    conversation->startViewingWebcamForParticipants();
    // Broadcasting and viewing pass the user's own identity along with the peer; stopping needs
    // the peer alone.
    EXPECT_EQ(webcam.calls, QStringList({"broadcast me to alice", "stop alice", "view me with alice"}));
}

} // namespace
