// The message archive: the store as the discussions' own writer makes it, the archive entries and
// users, the search index, the export and the load cycle.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "app/Conversations/Model/PrlArchiveUser.h"
#include "app/Conversations/Model/PrlDiscussionArchive.h"
#include "app/Conversations/Model/PrlDiscussionIndex.h"
#include "app/tests/ArchiveFixture.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/AddressSpaceCap.h"
#include "testing/DeepPlists.h"
#include "testing/ExpandingArchives.h"

namespace {


// The variable is changed between the calls, so the root must be worked out anew each time. A
// relative value is not accepted as a base folder and gives the same root as the default below the
// home folder.
TEST_F(MessageArchiveTest, TheRootIsTheDesktopsDataFolder)
{
    QByteArray const saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(PrlMessageArchiveController::defaultArchiveRoot(), QStringLiteral("/data/home/Parlane/Logs"));
    qputenv("XDG_DATA_HOME", "relative");
    EXPECT_EQ(PrlMessageArchiveController::defaultArchiveRoot(), QDir::home().filePath(".local/share/Parlane/Logs"));
    qputenv("XDG_DATA_HOME", saved);
}

TEST_F(MessageArchiveTest, FilesOfOneMinuteAreTwoEntriesAndOtherFilesAreIgnored)
{
    // The two conversations begin 20 seconds apart within one minute, and file names carry only
    // the minute, so the second file gets the suffix " #2" instead of overwriting the first.
    archived(anna, {"first"});
    archived(anna, {"second"}, firstMinute + 20);
    QString const folder = peerFolder(anna);
    // Each of these files breaks one condition for being listed: a different extension, the
    // extension in capitals, a place directly in the account folder, and a place one folder too
    // deep.
    writeFile(folder + "/notes.txt");
    writeFile(folder + "/2007-03-05 15.00.ORVCHAT");
    writeFile(accountFolder() + "/2007-03-05 15.01.orvchat");
    writeFile(folder + "/deeper/2007-03-05 15.02.orvchat");
    // A link to a folder outside the account, and a link to a file: neither is followed.
    ScratchFolder outside;
    writeFile(outside.path("2007-03-05 15.03.orvchat"));
    ASSERT_TRUE(QFile::link(outside.path(), accountFolder() + "/carl.0"));
    ASSERT_TRUE(QFile::link(outside.path("2007-03-05 15.03.orvchat"), folder + "/2007-03-05 15.04.orvchat"));
    // This link leads back to an ancestor folder, so a listing that followed it would come round
    // to the same files again.
    ASSERT_TRUE(QFile::link(accountFolder(), folder + "/loop"));

    QString const minute = QDateTime::fromSecsSinceEpoch(firstMinute).toString("yyyy-MM-dd HH.mm");
    PrlAllUsers& all = archive.allUsers();
    // Archiving has already put entries for the two live discussions into this list. Without the
    // clear, the checks below could pass on those instead of on what was read from the folder.
    all.clear();  // of the live discussions
    all.loadArchives(accountFolder());
    EXPECT_EQ(pathsOf(all.discussions()), (QStringList{minute + " #2.orvchat", minute + ".orvchat"}));
    for (PrlDiscussionArchivePtr const& entry : all.discussions()) {
        // Date and participant are taken from the names alone: both entries carry the start of the
        // minute, although the second message came 20 seconds later, and the user comes from the
        // folder's name.
        EXPECT_EQ(entry->lastMessageDate(), QDateTime::fromSecsSinceEpoch(firstMinute));
        EXPECT_FALSE(entry->discussion()) << "listing all users opens no file";
        ASSERT_EQ(entry->participants().size(), 1);
        EXPECT_TRUE(entry->participants()[0]->identity()->isEqual(*anna->identity()));
    }

    PrlArchiveContact contact(anna);
    QList<PrlDiscussionArchivePtr> const listed = contact.archiveDiscussions();
    EXPECT_EQ(pathsOf(listed), pathsOf(all.discussions()));
    ASSERT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed[0]->discussion()) << "a contact's files are loaded";
    EXPECT_EQ(listed[0]->plainText(), "anna: second\n");
}

TEST_F(MessageArchiveTest, AClosedDiscussionsEntryLetsGoOfItAndLoadsItsFile)
{
    // The weak pointer shows whether anything still holds the discussion. The block drops the
    // test's own strong reference, and the flush comes first so that the file is written by the
    // time the entry has to read it back.
    std::weak_ptr<PrlDiscussion> gone;
    {
        auto const conversation = archived(anna, {"hello", "again"});
        gone = conversation;
        conversation->setDelegate(nullptr);
        archive.flush(*conversation);  // its window closed
    }
    EXPECT_TRUE(gone.expired()) << "the archive does not keep a closed discussion";
    ASSERT_EQ(archive.allUsers().discussions().size(), 1);
    PrlDiscussionArchivePtr const entry = archive.allUsers().discussions()[0];
    EXPECT_EQ(entry->participants().size(), 1);
    // With the discussion gone, this text can only come from the file, which the entry loads when
    // asked for it.
    EXPECT_EQ(entry->plainText(), "anna: hello\nanna: again\n");
}

// A name that cannot be read as a minute leaves the entry with its path only. The participants
// stay empty even though the file lies in a contact's folder, and the entry can still be found by
// its path.
TEST_F(MessageArchiveTest, AFileNameThatIsNoMinuteGivesAnEntryByPath)
{
    QString const path = accountFolder() + "/anna.0/notes of the day.orvchat";
    writeFile(path);
    archive.allUsers().loadArchives(accountFolder());
    ASSERT_EQ(archive.allUsers().discussions().size(), 1);
    PrlDiscussionArchivePtr const entry = archive.allUsers().discussions()[0];
    EXPECT_EQ(entry->archiveFileName(), path);
    EXPECT_FALSE(entry->lastMessageDate().isValid());
    EXPECT_TRUE(entry->participants().isEmpty());
    EXPECT_TRUE(entry->isEqual(path));
    // The file is no archive: loading it gives nothing, and the text is empty.
    EXPECT_FALSE(entry->loadDiscussion());
    EXPECT_EQ(entry->plainText(), "");
}

TEST_F(MessageArchiveTest, RefusedFilesAreListedByTheirNamesOnly)
{
    auto const conversation = archived(anna, {"hello"});
    QFile written(conversation->archiveFileName());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QByteArray const whole = written.readAll();
    QString const folder = peerFolder(anna);
    // The files cover different grounds for refusal: an archive cut in half, a well-formed archive
    // whose root is a user instead of a discussion, a file one byte over the size limit, and three
    // with 200,000 nested levels hidden behind quotes or comments.
    writeFile(folder + "/2001-01-01 10.00.orvchat", whole.left(whole.size() / 2));
    writeFile(folder + "/2001-01-01 10.01.orvchat", appframe::KeyedArchiver::archivedData(appframe::CodablePtr(anna)));
    writeFile(folder + "/2001-01-01 10.02.orvchat", QByteArray(appframe::PlistLimits{}.maximumBytes + 1, 'x'));
    writeFile(folder + "/2001-01-01 10.03.orvchat", QByteArray::fromStdString(deep_plists::quotedDocumentTypeArrays(200'000)));
    writeFile(folder + "/2001-01-01 10.04.orvchat", QByteArray::fromStdString(deep_plists::quotedAttributeArrays(200'000)));
    writeFile(folder + "/2001-01-01 10.05.orvchat", QByteArray::fromStdString(deep_plists::commentListArrays(200'000)));
    QList<PrlDiscussionArchivePtr> const listed = PrlArchiveContact(anna).archiveDiscussions();
    ASSERT_EQ(listed.size(), 7);
    // The refused files bear dates in 2001 and come before the readable one in the list, so the
    // first six entries are the refused ones and the seventh shows that they do not stop a valid
    // file from loading.
    for (PrlDiscussionArchivePtr const& entry : listed.first(6)) {
        EXPECT_FALSE(entry->discussion()) << entry->archiveFileName().toStdString();
        EXPECT_TRUE(entry->participants().isEmpty());
        EXPECT_EQ(entry->plainText(), "");
    }
    EXPECT_TRUE(listed[6]->discussion());
}

// A file whose references stand for more than its reader takes is refused; one whose messages
// share a long text gives a text cut at its bound. The writer itself shares no participant or entry.
TEST_F(MessageArchiveTest, CraftedFilesThatStandForTooMuchAreRefusedAndTheirTextsCut)
{
    // The limits act one after another: 200,000 references pass the bound of 1,000,000 values,
    // while 100,000 stay below it and are refused because an object appears twice. 20,000 messages
    // of 1,000 characters are read, but their 20 million characters of text are cut at
    // maximumPlainTextLength.
    struct Case {
        char const* what;
        QByteArray bytes;
        char const* refusal;  // none when read
    } const cases[] = {
        {"one message 200,000 times", expanding_archives::conversation(200'000, true), "more than 1000000 values"},
        {"one message 100,000 times", expanding_archives::conversation(100'000, true), "twice"},
        {"20,000 messages sharing one text", expanding_archives::conversation(20'000, false, QString(1000, u'w')), nullptr},
        {"200,000 levels after a quoted \"[\"", QByteArray::fromStdString(deep_plists::quotedDocumentTypeArrays(200'000)), "not a property list"},
        {"200,000 levels of tags with a quoted \"/>\"", QByteArray::fromStdString(deep_plists::quotedAttributeArrays(200'000)), "deeper than 64"},
        {"200,000 levels of \"<!-->\" comments holding \"</>\"", QByteArray::fromStdString(deep_plists::commentListArrays(200'000)), "deeper than 64"},
    };
    for (Case const& c : cases) {
        QString error;
        PrlDiscussionPtr const read = PrlDiscussion::discussionWithData(c.bytes, &error);
        // The outcome is compared in both directions, so a file accepted by mistake fails as well
        // as one refused by mistake. The refusal text is then checked to make sure the intended
        // limit stopped the file and not an earlier one.
        EXPECT_EQ(bool(read), !c.refusal) << c.what << ": " << error.toStdString();
        if (c.refusal) {
            EXPECT_TRUE(error.contains(c.refusal)) << c.what << ": " << error.toStdString();
        } else if (read) {
            EXPECT_EQ(PrlDiscussionArchive::initWithDiscussion(read)->plainText().size(), PrlDiscussionArchive::maximumPlainTextLength);
        }
    }

    // The same message object is added twice, not two equal ones. The archive file must bring back
    // two entries, while archiving the conversation directly writes the object once, and the
    // repeated participant once too.
    auto const conversation = conversationWith(anna);
    auto const twice = incoming(anna, "said twice");
    conversation->addNewIncomingMessage(twice);
    conversation->addNewIncomingMessage(twice);
    archive.flush();
    QString error;
    PrlDiscussionPtr const back = PrlDiscussion::discussionWithContentsOfFile(conversation->archiveFileName(), &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->history().size(), 2) << "the archive file holds a copy of the message at each entry";
    conversation->setParticipants({anna, anna});
    PrlDiscussionPtr const exported =
        PrlDiscussion::discussionWithData(appframe::KeyedArchiver::archivedData(appframe::CodablePtr(conversation)), &error);
    ASSERT_TRUE(exported) << "an export writes each participant and entry once: " << error.toStdString();
    EXPECT_EQ(exported->participants().size(), 1);
    EXPECT_EQ(exported->history().size(), 1);
}

// A file of 1.4 MB whose 2,000 messages name one text of 1.2 million characters: the program's
// reader and the index's open it within 1 GB of address space (a copy at every message took
// 4.8 GB), and the messages share the text's one copy.
TEST_F(MessageArchiveTest, MessagesNamingOneLongTextShareItsOneCopy)
{
    // The file is small because the text is stored once: 1.2 million characters take 2.4 MB in
    // memory as UTF-16, and 2,000 separate copies would take 4.8 GB.
    QString const path = peerFolder(anna) + "/2001-01-01 10.00.orvchat";
    writeFile(path, expanding_archives::conversation(2000, false, QString(1'200'000, u'w')));
    ASSERT_LT(QFileInfo(path).size(), 1'500'000);
    // The limit is 2 to the power of 30 bytes. The capped run yields only a yes or no, so the file
    // is read once more below, without the cap, for the error text and the comparison of the
    // messages.
    ASSERT_TRUE(address_space::answerWithin(1ull << 30, [&] {
        PrlDiscussionPtr const read = PrlDiscussion::discussionWithContentsOfFile(path);
        PrlDiscussionArchivePtr const indexed = PrlDiscussionArchive::initWithContentsOfFile(path);
        return read && read->messages().size() == 2000 && indexed->discussion() &&
               indexed->plainText().size() == PrlDiscussionArchive::maximumPlainTextLength;
    }));
    QString error;
    PrlDiscussionPtr const read = PrlDiscussion::discussionWithContentsOfFile(path, &error);
    ASSERT_TRUE(read) << error.toStdString();
    ASSERT_EQ(read->messages().size(), 2000);
    // Equal addresses, not equal contents, prove the sharing. constData() does not detach a shared
    // QString, so asking for the address makes no copy.
    for (PrlDiscussionMessagePtr const& message : read->messages())
        ASSERT_EQ(message->text().constData(), read->messages().first()->text().constData());
}

TEST_F(MessageArchiveTest, AnAccountIDThatNamesNoFolderReadsAndWritesNothing)
{
    // As a folder name, "." would mean the archive root itself, ".." its parent and "a/b" a folder
    // inside another one. The empty ID stands for an account without a primary user. In each case
    // the account folder must be empty text, which switches off both reading and writing.
    for (QString const id : {"", ".", "..", "a/b"}) {
        SCOPED_TRACE(id.toStdString());
        account.setPrimaryUser(id.isEmpty() ? nullptr : user(id));
        EXPECT_EQ(archive.accountFolder(), "");
        auto const conversation = conversationWith(anna);
        conversation->addNewIncomingMessage(incoming(anna, "hello"));
        EXPECT_EQ(conversation->archiveFileName(), "");
        EXPECT_TRUE(PrlArchiveContact(anna).archiveFileNames().isEmpty());
    }
    // Checked once after the loop: none of the four accounts may have left a file or folder in the
    // root.
    EXPECT_EQ(QDir(archive.archiveRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Terminal escape sequences are dropped from the text, also the odd second one. A system message
// is named "System" whatever its sender, and a notifier is marked by a star, with its title and a
// colon only when the title is not empty.
TEST_F(MessageArchiveTest, PlainTextNamesSystemMessagesAndRendersNotifiers)
{
    auto const conversation = conversationWith(anna);
    conversation->addNewIncomingMessage(incoming(anna, "\x1b[1mbold\x1b[x1m words"));
    auto const system = incoming(anna, "Anna is away");
    system->setSource(PrlDiscussionMessage::SystemSource);
    conversation->addMessage(system);
    conversation->addNotifier(PrlNotifier::notifierWithFamily("Alert", "", "untitled news"));
    conversation->addNotifier(PrlNotifier::notifierWithFamily("Alert", "Title", "titled news"));
    PrlDiscussionArchivePtr const entry = PrlDiscussionArchive::initWithDiscussion(conversation);
    EXPECT_EQ(entry->plainText(), "anna: bold words\nSystem: Anna is away\n* untitled news\n* Title: titled news\n");
}

TEST_F(MessageArchiveTest, AnIndexInStringFormGivesUsersAndComesBack)
{
    // An identity in string form is the user ID, a colon and the cloud type, so "bert:2" gives the
    // user bert of type 2. It must come back as the same string, since the index is stored in this
    // form.
    QStringList const identities{"anna:0", "bert:2"};
    PrlDiscussionArchivePtr const entry = PrlDiscussionArchive::initWithFileIndex(
        {{"participants", identities}, {"archiveFileName", "/a/b.orvchat"}, {"history", "hi"}});
    QList<PrlUserPtr> const users = entry->participants();
    ASSERT_EQ(users.size(), 2);
    EXPECT_EQ(users[1]->userID(), "bert");
    EXPECT_EQ(users[1]->cloudType(), 2);
    EXPECT_EQ(entry->fileIndex().value("participants").toStringList(), identities);
    EXPECT_EQ(entry->fileIndex().value("history").toString(), "hi");
    // Users, identities and texts mixed; other values dropped.
    entry->setIndex({{"participants", QVariantList{QVariant::fromValue(anna), QVariant::fromValue(bert->identity()), 7, "carl:0"}}});
    EXPECT_EQ(entry->fileIndex().value("participants").toStringList(), (QStringList{"anna:0", "bert:2", "carl:0"}));
}

// An entry keeps its values in its own index until its discussion is loaded, and from then on
// reads and writes go to the discussion. That is why "custom", set before the load, is no longer
// found after it.
TEST_F(MessageArchiveTest, KeyValueAccessGoesToTheDiscussionOnceLoaded)
{
    auto const conversation = archived(anna, {"hello"});
    PrlDiscussionArchivePtr const entry = PrlDiscussionArchive::initWithFileIndex({{"archiveFileName", conversation->archiveFileName()}});
    entry->setValue("custom", 5);
    EXPECT_EQ(entry->value("custom").toInt(), 5);
    ASSERT_TRUE(entry->loadDiscussion());
    EXPECT_FALSE(entry->value("custom").isValid());
    EXPECT_EQ(entry->value("messages").toList().size(), 1);
    EXPECT_EQ(entry->lastMessageDate(), QDateTime::fromSecsSinceEpoch(firstMinute));
    // A value of the wrong type must leave the path alone, because the path decides which file is
    // read.
    entry->setValue("archiveFileName", 3);  // not a text: ignored
    EXPECT_EQ(entry->archiveFileName(), conversation->archiveFileName());
    entry->setValue("archiveFileName", "/elsewhere.orvchat");
    EXPECT_EQ(entry->discussion()->archiveFileName(), "/elsewhere.orvchat");
    // The identity string is turned into a user on its way to the discussion, which holds users
    // and not strings.
    entry->setValue("participants", QVariantList{"bert:2"});
    EXPECT_EQ(idsOf(entry->discussion()->participants()), "bert");
}

// isEqual compares by whatever both sides have: a held discussion by itself, otherwise the file
// name, and the date when one of the two entries has no file. Two sides that both lack a file name
// do not match on that ground.
TEST_F(MessageArchiveTest, EntriesFindOneAnother)
{
    auto const conversation = archived(anna, {"hello"});
    QString const path = conversation->archiveFileName();
    QDateTime const date = QDateTime::fromSecsSinceEpoch(firstMinute);
    PrlDiscussionArchivePtr const live = PrlDiscussionArchive::initWithDiscussion(conversation);
    PrlDiscussionArchivePtr const listed = PrlDiscussionArchive::initWithFileIndex({{"archiveFileName", path}, {"lastMessageDate", date}});
    // Same path but a date one day later: it must still match, which shows that the dates are not
    // looked at once both entries have files.
    PrlDiscussionArchivePtr const sameFileOtherDate =
        PrlDiscussionArchive::initWithFileIndex({{"archiveFileName", path}, {"lastMessageDate", date.addDays(1)}});
    PrlDiscussionArchivePtr const unwritten = PrlDiscussionArchive::initWithFileIndex({{"lastMessageDate", date}});
    auto const other = conversationWith(anna);

    EXPECT_TRUE(live->isEqual(*conversation));
    EXPECT_FALSE(live->isEqual(*other));
    EXPECT_TRUE(listed->isEqual(*conversation)) << "no discussion held: by the file name";
    EXPECT_FALSE(unwritten->isEqual(*other)) << "neither has a file";
    EXPECT_TRUE(listed->isEqual(path));
    EXPECT_FALSE(listed->isEqual(QString()));
    EXPECT_TRUE(listed->isEqual(date));
    EXPECT_FALSE(listed->isEqual(date.addSecs(60)));
    EXPECT_TRUE(listed->isEqual(QUrl::fromLocalFile(path)));
    // The address carries the date as seconds with six decimals in the place of the host. The
    // right number under another scheme, or a host that is no number, must not match.
    EXPECT_TRUE(listed->isEqual(QUrl(QStringLiteral("prlarchive://%1.000000").arg(firstMinute))));
    EXPECT_FALSE(listed->isEqual(QUrl(QStringLiteral("https://%1").arg(firstMinute))));
    EXPECT_FALSE(listed->isEqual(QUrl("prlarchive://yesterday")));
    EXPECT_TRUE(listed->isEqual(*sameFileOtherDate)) << "both with files: by the names";
    EXPECT_TRUE(unwritten->isEqual(*listed)) << "one without a file: by the dates";
    EXPECT_FALSE(unwritten->isEqual(*PrlDiscussionArchive::initWithFileIndex({})));
    // The casts choose the overload for a plain QObject, which has to find out at run time whether
    // it was given a discussion.
    EXPECT_TRUE(listed->isEqual(static_cast<QObject const*>(conversation.get())));
    EXPECT_FALSE(listed->isEqual(static_cast<QObject const*>(anna.get())));
}

// With archiving off there is no file to point to, so the URL is built from the date. Such a URL
// is resolved by comparing it with the entries in All Users, so it works only while the discussion
// is listed there.
TEST_F(MessageArchiveTest, AnUnwrittenDiscussionHasAnArchiveURLThatResolvesInAllUsers)
{
    setArchiving(false, false);
    auto const conversation = conversationWith(anna);
    conversation->addNewIncomingMessage(incoming(anna, "hello"));
    PrlDiscussionArchivePtr const entry = archive.archiveForDiscussion(conversation);
    QUrl const url = entry->archiveURL();
    EXPECT_EQ(url.toString(), QStringLiteral("prlarchive://%1.000000").arg(firstMinute));
    EXPECT_EQ(archive.archiveForURL(url), entry) << "the participant handed it to All Users";
    EXPECT_FALSE(archive.archiveForURL(QUrl("prlarchive://12.000000")));
    EXPECT_FALSE(archive.archiveForURL(QUrl("https://example.org/")));
    EXPECT_FALSE(archive.archiveForURL(QUrl::fromLocalFile(accountFolder() + "/missing.orvchat")));
    // An entry with neither a file nor a date has nothing to build an address from and gives an
    // invalid URL.
    EXPECT_FALSE(PrlDiscussionArchive::initWithFileIndex({})->archiveURL().isValid());
}

// The kind of entry counts before the name: All Users, then Group Chats, then the contacts by
// name. By name alone, "adam" would come before "Group Chats". User IDs are compared without
// regard to case.
TEST_F(MessageArchiveTest, TheUsersListPutsArchiveUsersFirst)
{
    PrlArchiveContact zoe(user("zoe")), adam(user("adam"));
    PrlAllUsers& all = archive.allUsers();
    PrlGroupChat& groups = archive.groupChats();
    EXPECT_LT(all.compareArchiveSort(groups), 0);
    EXPECT_LT(groups.compareArchiveSort(adam), 0);
    EXPECT_GT(zoe.compareArchiveSort(groups), 0);
    EXPECT_LT(adam.compareArchiveSort(zoe), 0);
    EXPECT_TRUE(PrlArchiveContact(user("ADAM")).isEqual(adam));
    EXPECT_FALSE(adam.isEqual(all));
    EXPECT_TRUE(PrlGroupChat().isEqual(groups));
}

// ---- the load cycle, search and deletion


TEST_F(LoadedArchiveTest, ALoadListsTheContactFoldersAndTakesWhatWasQueued)
{
    archived(bert, {"from bert"});
    archived(anna, {"from anna"});
    // The folder for group chats lies beside the contacts' folders but must not be listed as a
    // contact; the expected names hold "Group Chats" once.
    QDir().mkpath(accountFolder() + "/Group Chats");
    archive.setWindowVisible(true);
    QSignalSpy users(&archive, &PrlMessageArchiveController::usersChanged);
    archive.startLoading();
    // Archived while loading: waits for the load.
    auto const late = conversationWith(user("carl"));
    late->addNewIncomingMessage(incoming(late->participants()[0], "late words", firstMinute + 3600));
    EXPECT_TRUE(archive.isLoading());
    archive.waitForLoading();
    // One announcement covers the whole load, the user from the queued discussion included, so a
    // view rebuilds its list once.
    EXPECT_EQ(users.count(), 1);
    QStringList names;
    for (PrlArchiveUser* listed : archive.users())
        names << listed->displayName();
    EXPECT_EQ(names, (QStringList{"All Users", "Group Chats", "anna", "bert", "carl"}));
    EXPECT_EQ(archive.allUsers().discussions().size(), 3) << "two from the file names, one queued";
    EXPECT_TRUE(QFileInfo::exists(accountFolder() + "/Search.index"));
}

// The first two conversations are known to the index only through their files, the third only
// through the queue that fills up during the load. The search has to find all three, so neither
// source may replace the other. The last case expects an empty result, not the lack of one.
TEST_F(LoadedArchiveTest, AMissingIndexIsBuiltFromTheArchiveFilesAndTakesWhatIsArchivedWhileLoading)
{
    // Archived before any load: in files, not in an index.
    archived(anna, {"zebrafish at dawn"});
    archived(bert, {"hello there"}, firstMinute + 600);
    ASSERT_FALSE(QFileInfo::exists(accountFolder() + "/Search.index"));
    archive.startLoading();
    auto const late = conversationWith(user("carl"));
    late->addNewIncomingMessage(incoming(late->participants()[0], "latecomers welcome", firstMinute + 3600));
    archive.waitForLoading();
    archive.setSelectedUser(&archive.allUsers());
    struct Case {
        char const* words;
        int found;
    } const cases[] = {{"zebrafish", 1}, {"hello", 1}, {"latecomers", 1}, {"qwertyuiop", 0}};
    for (Case const& c : cases) {
        archive.searchChanged(c.words);
        ASSERT_TRUE(archive.searchResults()) << c.words;
        EXPECT_EQ(archive.searchResults()->size(), c.found) << c.words;
    }
}

// Holds the loader before the file `at` of a rebuild until it is let go, for ten seconds at the
// most (a main thread that waits for the loader fails the test, not hangs it); keeps the files a
// rebuild came to, in order. The gate lets go and waits for the load when it goes.
class RebuildGate {
public:
    explicit RebuildGate(PrlMessageArchiveController& archive, int at = 0) : m_archive(archive)
    {
        archive.setRebuildProbe([this, at](QString const& path) {
            qsizetype reached = 0;
            {
                // The lock covers the list only and is given up before the wait on the semaphore.
                // Held any longer, it would block reachedFiles() in the test for as long as the
                // loader is stopped.
                std::lock_guard const hold(m_lock);
                m_reachedFiles << path;
                reached = m_reachedFiles.size();
            }
            if (reached == at) {
                m_reached.release();
                m_open.tryAcquire(1, 10'000);
            }
        });
    }
    // The order matters: the loader must be released before it can be waited for, and the probe,
    // which uses this object, may be taken away only once the load has ended.
    ~RebuildGate()
    {
        letGo();
        m_archive.waitForLoading();
        m_archive.setRebuildProbe({});
    }
    bool reached() { return m_reached.tryAcquire(1, 60'000); }
    // Releasing far more than one permit makes repeated calls harmless: a test lets go itself and
    // the destructor does so again.
    void letGo() { m_open.release(1'000); }

    // The files the rebuild has reached. (The lock, not the semaphores, orders the loader's writes
    // before the test's reads for the thread checker, which does not see into Qt's semaphores.)
    QStringList reachedFiles() const
    {
        std::lock_guard const hold(m_lock);
        return m_reachedFiles;
    }

private:
    PrlMessageArchiveController& m_archive;
    QSemaphore m_reached, m_open;
    mutable std::mutex m_lock;
    QStringList m_reachedFiles;
};

// Two texts a rebuild reads, and an index of the first one alone: a rebuild cut short.
TEST_F(LoadedArchiveTest, ARebuildCutShortIsFinishedAtTheNextLoadAndAFinishedOneKept)
{
    auto const withAnna = archived(anna, {"zebrafish at dawn"});
    QString const withBert = archived(bert, {"hello there"}, firstMinute + 600)->archiveFileName();
    agePast(withAnna->archiveFileName());
    agePast(withBert);
    {
        // The block closes this index before the controller opens the same file. Adding a
        // discussion does not mark the index as complete, and that mark is what the next load goes
        // by.
        PrlDiscussionIndex partial(accountFolder() + "/Search.index");
        ASSERT_TRUE(partial.addDiscussion(*PrlDiscussionArchive::initWithContentsOfFile(withAnna->archiveFileName())));
        ASSERT_FALSE(partial.isComplete());
    }
    RebuildGate const gate(archive);
    load();
    // Both files are read, also the one the partial index already held: an index that is not
    // complete is built from the start.
    EXPECT_EQ(gate.reachedFiles().size(), 2);
    EXPECT_TRUE(archive.index().isComplete());
    archive.setSelectedUser(&archive.allUsers());
    archive.searchChanged("hello");
    ASSERT_TRUE(archive.searchResults());
    EXPECT_EQ(archive.searchResults()->size(), 1) << "the file the rebuild had not reached";

    load();
    // The gate's list grows over both loads, so a count that stays at 2 means the second load read
    // no file.
    EXPECT_EQ(gate.reachedFiles().size(), 2) << "a complete index is not built again";
    archive.searchChanged("zebrafish");
    EXPECT_EQ(archive.searchResults()->size(), 1);
}

// A file written after the index's last commit (by a session that ended before its next one) is
// indexed at the next load, and only such files are read again.
TEST_F(LoadedArchiveTest, FilesWrittenAfterTheIndexsLastCommitAreIndexedAtTheNextLoad)
{
    agePast(archived(anna, {"zebrafish at dawn"})->archiveFileName());
    load();
    ASSERT_TRUE(archive.index().isComplete());
    // With archiving off, the file is named and written by hand, so it appears on disk without the
    // controller putting it into the index. Archiving is switched on again before the load that
    // has to discover it.
    setArchiving(false, false);  // the file is written by the discussion alone, and no index knows it
    auto const unindexed = conversationWith(bert);
    unindexed->addNewIncomingMessage(incoming(bert, "a quokka on the quay"));
    unindexed->setArchiveFileName(unindexed->generateArchiveFileName());
    ASSERT_TRUE(unindexed->writeToArchive());
    setArchiving(true, true);

    RebuildGate const gate(archive);
    load();
    // The comparison covers the whole list: the new file must be read, and the older one, already
    // in the index, must not be read again.
    EXPECT_EQ(gate.reachedFiles(), QStringList{unindexed->archiveFileName()});
    EXPECT_EQ(foundInAll("quokka"), 1);
    EXPECT_EQ(foundInAll("zebrafish"), 1);
}

// A session of its own process, run by the test below: archives a conversation through the first
// write and a batch, says so, and waits to be killed.
TEST_F(LoadedArchiveTest, KilledSessionArchivesAndWaits)
{
    // In an ordinary run the variable is not set and the test is skipped. The parent test passes
    // its own archive root here, so both processes work on the same files and the same index.
    QString const root = qEnvironmentVariable("PARLANE_TEST_KILLED_ARCHIVE");
    if (root.isEmpty())
        GTEST_SKIP() << "runs only as the session ASessionKilledAfterABatchIsFoundAtTheNextStart kills";
    appframe::test::ManualClock clock;
    PrlMessageArchiveController session(prefs, account, root);
    PrlMessageArchiveController::setShared(&session);
    session.startLoading();
    session.waitForLoading();
    auto const conversation = conversationWith(anna);
    // The first message is written at once, the second waits for the interval. Advancing the
    // manual clock by writeInterval sets the batch off, and flush() makes sure it is done before
    // the parent is told.
    conversation->addNewIncomingMessage(incoming(anna, "wombats first"));
    conversation->addNewIncomingMessage(incoming(anna, "numbats in the batch", firstMinute + 1));
    clock.advance(PrlMessageArchiveController::writeInterval);
    session.flush();  // the writer done with the batch
    std::fputs("archived\n", stdout);
    // Standard output is a pipe here and therefore buffered. Without the flush the parent would
    // not see the word while this process waits.
    std::fflush(stdout);
    std::fgetc(stdin);  // until killed, or the test goes
    // If the parent goes away, reading its closed pipe returns and the process ends. _Exit runs no
    // destructors, so this way out does not close the archive in an orderly manner either.
    std::_Exit(1);
}

// The program killed after its archive's batch: the next start finds the session's words.
TEST_F(LoadedArchiveTest, ASessionKilledAfterABatchIsFoundAtTheNextStart)
{
    QProcess session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PARLANE_TEST_KILLED_ARCHIVE", archive.archiveRoot());
    // Its scratch folders, which its kill leaves behind, go with this test's (a short name: its
    // private bus's socket is made below it).
    ASSERT_TRUE(QDir().mkpath(scratch.path("t")));
    environment.insert("TMPDIR", scratch.path("t"));
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    session.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LoadedArchiveTest.KilledSessionArchivesAndWaits"});
    ASSERT_TRUE(session.waitForStarted(30'000));
    QByteArray said;
    // The loop ends when the word has arrived, or when a minute passes without output or the
    // process ends. The output is collected across reads because the word may come in pieces.
    while (!said.contains("archived\n") && session.waitForReadyRead(60'000))
        said += session.readAllStandardOutput();
    // On Unix this kill cannot be caught, so the session gets no chance to commit anything more.
    // Waiting for its end comes before the load, which then finds the index file no longer in use
    // by the other process.
    session.kill();
    ASSERT_TRUE(session.waitForFinished(30'000));
    ASSERT_TRUE(said.contains("archived\n")) << said.toStdString();

    load();
    EXPECT_EQ(foundInAll("wombats"), 1) << "the first write's";
    EXPECT_EQ(foundInAll("numbats"), 1) << "the batch's";
}

// The loader is held half-way through a rebuild of 60 files of some 600 KB: the main thread
// neither waits for it to search nor to delete; the search finds nothing and says it waits, and
// when the load ends it runs again without what was deleted meanwhile (a file the rebuild had
// indexed and one it had not reached).
TEST_F(LoadedArchiveTest, ASearchAndADeleteDuringARebuildReturnAtOnceAndTakeEffectWhenItEnds)
{
    ScratchFolder trash;
    QByteArray const data = qgetenv("XDG_DATA_HOME");
    // Deleted files go to the trash below the data folder, so the variable is pointed at a scratch
    // folder to keep them out of the user's own trash. The guard restores it even when an ASSERT
    // leaves the test early.
    qputenv("XDG_DATA_HOME", trash.path().toUtf8());
    auto const restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", data); });
    QStringList lines;
    for (int line = 0; line < 2500; ++line)
        lines << QStringLiteral("line %1 of the kangaroo's long report, %2").arg(line).arg(QString(160, u'x'));
    QString const first = archived(anna, lines)->archiveFileName();
    ASSERT_GT(QFileInfo(first).size(), 500'000);
    QStringList files{first};
    // The original counts as the first, and the copies are numbered 2 to 60, which makes 60 files.
    // The size check before shows that reading each of them is real work.
    for (int copy = 2; copy <= 60; ++copy) {
        files << QFileInfo(first).path() + QStringLiteral("/2007-03-05 14.07 #%1.orvchat").arg(copy);
        ASSERT_TRUE(QFile::copy(first, files.last()));
    }
    archive.setSelectedUser(&archive.allUsers());
    ASSERT_FALSE(QFileInfo::exists(accountFolder() + "/Search.index"));

    // The loader stops before reading its thirtieth file, so 29 are in the index and 30 are left.
    RebuildGate gate(archive, 30);
    archive.startLoading();
    ASSERT_TRUE(gate.reached());
    // Position 10 is the eleventh file reached, well before the one the loader is held at, so it
    // has been read. The other is a file not reached yet; one exists because only 30 of the 60 are
    // in the list.
    QString const indexed = gate.reachedFiles()[10];
    QString const unread = *std::ranges::find_if(files, [&](QString const& path) { return !gate.reachedFiles().contains(path); });
    QElapsedTimer took;
    took.start();
    archive.searchChanged("kangaroo");
    // restart() returns the time so far and starts again, so the search and the deletion each have
    // their own 100 ms.
    EXPECT_LT(took.restart(), 100);
    EXPECT_TRUE(archive.searchWaitsForIndex());
    // The result is an empty list and not an absent one: the search is active and takes the place
    // of the normal list even though it has nothing to show yet.
    EXPECT_EQ(archive.searchResults(), QList<PrlDiscussionArchivePtr>()) << "nothing yet";
    archive.deleteDiscussions({PrlDiscussionArchive::initWithFileIndex({{"archiveFileName", indexed}}),
                               PrlDiscussionArchive::initWithFileIndex({{"archiveFileName", unread}})});
    EXPECT_LT(took.elapsed(), 100);
    EXPECT_FALSE(QFileInfo::exists(indexed));

    // The spy is set up before the loader is let go, so the signal cannot be sent unseen.
    QSignalSpy finished(&archive, &PrlMessageArchiveController::loadingFinished);
    gate.letGo();
    archive.waitForLoading();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(archive.searchWaitsForIndex());
    ASSERT_TRUE(archive.searchResults());
    QStringList const found = pathsOf(*archive.searchResults());
    // 60 files less the 2 deleted ones. The one indexed earlier must have been taken out again,
    // and the one not yet reached must not have been added.
    EXPECT_EQ(found.size(), 58) << "every file but the deleted ones";
    EXPECT_FALSE(found.contains(QFileInfo(indexed).fileName()));
    EXPECT_FALSE(found.contains(QFileInfo(unread).fileName()));
    EXPECT_TRUE(archive.index().isComplete());
}

// Quitting while the loader rebuilds the index from 600 files ends the rebuild at its next file
// rather than its last: the index is left incomplete, and the next start builds it whole (bert's
// file, which the rebuild reaches last, among it).
TEST_F(LoadedArchiveTest, QuittingDuringARebuildStopsItAndTheNextStartBuildsTheIndex)
{
    QString const first = archived(anna, {"wombats at the window"})->archiveFileName();
    int const copies = 600;  // of which the rebuild reads 100 before the quit
    for (int copy = 2; copy <= copies; ++copy)
        ASSERT_TRUE(QFile::copy(first, QFileInfo(first).path() + QStringLiteral("/2007-03-05 14.07 #%1.orvchat").arg(copy)));
    archived(bert, {"a platypus in the pond"});
    QString const indexFile = accountFolder() + "/Search.index";
    ASSERT_FALSE(QFileInfo::exists(indexFile));

    // The probe uses these by reference from the loader's thread, so they are declared before the
    // controller and outlive it. The counter is atomic because the test reads it from the main
    // thread.
    QSemaphore reached, quitting;
    std::atomic<int> read = 0;
    auto quitter = std::make_unique<PrlMessageArchiveController>(prefs, account, archive.archiveRoot());
    quitter->setRebuildProbe([&](QString const&) {
        if (++read == 100) {
            reached.release();
            quitting.tryAcquire(1, 10'000);
        }
    });
    quitter->startLoading();
    ASSERT_TRUE(reached.tryAcquire(1, 60'000));
    // The permit is given just before the controller is destroyed. Otherwise the loader could sit
    // in the probe for up to ten seconds while the quit is under way.
    quitting.release();
    quitter.reset();
    // Stopped at the next file, not after all of them (a few more may be read while the quit
    // comes, however slowly this machine runs).
    EXPECT_LT(read, copies) << "the rebuild went on after the quit";
    // The controller is gone by now, so the index file is opened on its own. It has to know that
    // it is unfinished, because the next start decides by this whether to build it again.
    EXPECT_FALSE(PrlDiscussionIndex(indexFile).isComplete());

    load();
    EXPECT_TRUE(archive.index().isComplete());
    // Bert's conversation is searched for because the words of all the other files are the same
    // and could not show whether the rebuild reached its end.
    archive.setSelectedUser(&archive.allUsers());
    archive.searchChanged("platypus");
    ASSERT_TRUE(archive.searchResults());
    EXPECT_EQ(archive.searchResults()->size(), 1);
}

TEST_F(LoadedArchiveTest, SearchResultsTakeThePlaceOfTheListUntilTheSearchEnds)
{
    load();
    archived(anna, {"we met at the harbour", "sailing tomorrow"});
    archived(bert, {"the harbour was closed"}, firstMinute + 600);
    archived(anna, {"nothing to see"}, firstMinute + 1200);
    PrlArchiveUser* const annasFolder = userNamed("anna");
    ASSERT_TRUE(annasFolder);

    archive.setSelectedUser(&archive.allUsers());
    archive.searchChanged("harbour");
    ASSERT_TRUE(archive.searchResults());
    EXPECT_EQ(archive.searchResults()->size(), 2);
    // Results belong to the selected user: its list is replaced by them while the other users keep
    // their own. Here All Users is selected, so its list and the results are the same.
    EXPECT_EQ(archive.allUsers().archiveDiscussions(), *archive.searchResults());
    EXPECT_EQ(archive.allUsers().archiveDiscussions().size(), 2);

    archive.setSelectedUser(annasFolder);
    QSignalSpy announced(annasFolder, &PrlArchiveUser::archiveDiscussionsChanged);
    // "harb" is only the beginning of "harbour", so a search also finds words by their start. The
    // selected user must announce the change exactly once.
    archive.searchChanged("harb");
    EXPECT_EQ(announced.count(), 1);
    QList<PrlDiscussionArchivePtr> const found = annasFolder->archiveDiscussions();
    ASSERT_EQ(found.size(), 1) << "only the discussions with anna";
    EXPECT_EQ(found[0]->plainText(), "anna: we met at the harbour\nanna: sailing tomorrow\n");
    EXPECT_EQ(archive.allUsers().archiveDiscussions().size(), 3) << "not the selected user: its list";

    // An empty search text ends the search: the results become absent, not empty, and the selected
    // user shows its full list of 2 again.
    archive.searchChanged("");
    EXPECT_FALSE(archive.searchResults());
    EXPECT_EQ(annasFolder->archiveDiscussions().size(), 2);
}

// A discussion moved to another room (its history cleared) within the write interval: the lines
// since the last write are in its file and in the index, also after the next load.
TEST_F(LoadedArchiveTest, LinesWrittenWhenAHistoryIsClearedAreFoundAlsoAfterTheNextLoad)
{
    load();
    auto const conversation = conversationWith(anna);
    qint64 time = firstMinute;
    for (QString const line : {"first words", "a wombat sighted", "a platypus too"})
        conversation->addNewIncomingMessage(incoming(anna, line, time++));
    // At this point only "first words" is on disk. The other two lines exist in memory alone, so
    // clearing the history has to write them out before it drops them.
    ASSERT_EQ(archive.writes(), 1) << "the first line at once, the others after the interval";
    QString const path = conversation->archiveFileName();
    conversation->clearDiscussion();
    ASSERT_EQ(PrlDiscussion::discussionWithContentsOfFile(path)->messages().size(), 3);
    // The first round searches the index as it was updated in the running session, the second
    // after a load has opened it again, which shows that the lines were committed to the file.
    for (char const* when : {"now", "after the next load"}) {
        archive.setSelectedUser(&archive.allUsers());
        for (char const* word : {"wombat", "platypus"}) {
            archive.searchChanged(word);
            ASSERT_TRUE(archive.searchResults()) << when;
            EXPECT_EQ(pathsOf(*archive.searchResults()), QStringList{QFileInfo(path).fileName()}) << word << " " << when;
        }
        load();
    }
}

TEST_F(LoadedArchiveTest, WithoutAnOpenIndexASearchFindsNothingAndTheListStays)
{
    archived(anna, {"hello there"});
    // 4,096 bytes of "x" are no database, so opening the index fails. The search then gives no
    // result at all instead of an empty one, and so the contact's list stays visible.
    writeFile(accountFolder() + "/Search.index", QByteArray(4096, 'x'));
    load();
    EXPECT_FALSE(archive.index().isOpen()) << "no FTS5 database";
    archive.setSelectedUser(userNamed("anna"));
    archive.searchChanged("hello");
    EXPECT_FALSE(archive.searchResults());
    EXPECT_EQ(userNamed("anna")->archiveDiscussions().size(), 1);
}

TEST_F(LoadedArchiveTest, DeletedDiscussionsGoToTheTrashAndOutOfListsAndIndex)
{
    ScratchFolder data;
    QByteArray const saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    load();
    auto const kept = archived(anna, {"keep these words"});
    auto const gone = archived(anna, {"drop these words"}, firstMinute + 600);
    archive.setSelectedUser(&archive.allUsers());
    archive.searchChanged("these");
    ASSERT_EQ(archive.searchResults()->size(), 2);

    // The entry is fetched by its file's URL, so the one deleted is the one the controller itself
    // lists.
    PrlDiscussionArchivePtr const entry = archive.archiveForURL(QUrl::fromLocalFile(gone->archiveFileName()));
    archive.deleteDiscussions({entry});
    EXPECT_FALSE(QFileInfo::exists(gone->archiveFileName()));
    // The trash keeps the deleted files in Trash/files below the data folder, and the file must be
    // there under its own name.
    EXPECT_EQ(QDir(data.path("Trash/files")).entryList(QDir::Files), QStringList{QFileInfo(gone->archiveFileName()).fileName()});
    // The shown results shrink at once, without a new search. The search repeated below goes back
    // to the index and shows that the text was taken out of there as well.
    EXPECT_EQ(archive.searchResults()->size(), 1);
    EXPECT_EQ(archive.allUsers().discussions().size(), 1);
    archive.searchChanged("these");
    EXPECT_EQ(pathsOf(*archive.searchResults()), QStringList{QFileInfo(kept->archiveFileName()).fileName()});
    qputenv("XDG_DATA_HOME", saved);
}

// ---- the index

class DiscussionIndexTest : public MessageArchiveTest {
protected:
    PrlDiscussionArchivePtr entryAt(QString const& path, QString const& text)
    {
        texts[path] = text;
        return PrlDiscussionArchive::initWithFileIndex({{"archiveFileName", path}});
    }
    // The index knows only URLs, and the callback turns each into an entry. A path that is not in
    // texts gives null and drops out, so tests must fill texts before they search. "none" marks a
    // search that could not run, as opposed to an empty list for one that found nothing.
    QStringList search(PrlDiscussionIndex& index, QString const& query, PrlUserPtr const& contact = nullptr)
    {
        auto const found = index.searchQuery(query, contact, [this](QUrl const& url) {
            return texts.contains(url.toLocalFile()) ? PrlDiscussionArchive::initWithFileIndex(
                                                           {{"archiveFileName", url.toLocalFile()}, {"participants", owners.value(url.toLocalFile())}})
                                                     : nullptr;
        });
        if (!found)
            return {"none"};
        QStringList paths;
        for (PrlDiscussionArchivePtr const& entry : *found)
            paths << entry->archiveFileName();
        return paths;
    }
    QHash<QString, QString> texts;
    QHash<QString, QStringList> owners;
    QString const file = scratch.path("Search.index");
};

TEST_F(DiscussionIndexTest, AddsReplacesRemovesAndReopens)
{
    PrlDiscussionIndex index(file);
    ASSERT_TRUE(index.isOpen());
    EXPECT_TRUE(index.addText(QUrl::fromLocalFile("/a"), "apples and pears"));
    EXPECT_TRUE(index.addText(QUrl::fromLocalFile("/b"), "pears only"));
    texts = {{"/a", ""}, {"/b", ""}};
    EXPECT_EQ(search(index, "pear"), (QStringList{"/b", "/a"}));
    // Adding a text under a URL that is already there replaces the old one: "apples" is no longer
    // found and "plums" is.
    EXPECT_TRUE(index.addText(QUrl::fromLocalFile("/a"), "plums now"));
    EXPECT_EQ(search(index, "apples"), QStringList());
    EXPECT_EQ(search(index, "plums"), QStringList{"/a"});
    index.removeDiscussion(*PrlDiscussionArchive::initWithFileIndex({{"archiveFileName", "/b"}}));
    EXPECT_EQ(search(index, "pears"), QStringList());
    EXPECT_FALSE(index.addText(QUrl(), "text")) << "no URL";

    // Clearing closes the index but leaves its file. Searching, writing and adding then fail, and
    // once the same file is set again the earlier content is back, without the "/c" that was
    // refused.
    index.clearIndex();
    EXPECT_FALSE(index.isOpen());
    EXPECT_EQ(search(index, "plums"), QStringList{"none"});
    EXPECT_FALSE(index.writeIndex());
    EXPECT_FALSE(index.addText(QUrl::fromLocalFile("/c"), "text"));
    EXPECT_TRUE(QFileInfo::exists(file));
    index.setIndexFile(file);
    EXPECT_EQ(search(index, "plums"), QStringList{"/a"});
}

TEST_F(DiscussionIndexTest, AnEntrysTextIsItsPlainTextAndAContactFiltersByParticipants)
{
    PrlDiscussionIndex index(file);
    auto const withAnna = archived(anna, {"the harbour at dawn"});
    auto const withBert = archived(bert, {"harbour lights"}, firstMinute + 600);
    for (auto const& conversation : {withAnna, withBert}) {
        PrlDiscussionArchivePtr const entry = PrlDiscussionArchive::initWithContentsOfFile(conversation->archiveFileName());
        // The plain text begins each line with the sender, so a search for "anna" finds her
        // conversation although she did not write the word herself.
        EXPECT_TRUE(index.addDiscussion(*entry));
        texts[conversation->archiveFileName()] = entry->plainText();
        owners[conversation->archiveFileName()] = entry->fileIndex().value("participants").toStringList();
    }
    EXPECT_EQ(search(index, "harbour").size(), 2);
    // Both files hold the word. The contact filter goes by the participants of the entry that the
    // callback returns, which is why owners is filled above.
    EXPECT_EQ(search(index, "harbour", anna), QStringList{withAnna->archiveFileName()});
    EXPECT_EQ(search(index, "anna"), QStringList{withAnna->archiveFileName()}) << "the names are in the text";
    EXPECT_FALSE(index.addDiscussion(*PrlDiscussionArchive::initWithFileIndex({{"archiveFileName", "/missing"}}))) << "no text";
}

TEST_F(DiscussionIndexTest, SearchTextsAreWordsAndNeverQuerySyntax)
{
    PrlDiscussionIndex index(file);
    index.addText(QUrl::fromLocalFile("/a"), "near the harbour, a text with quotes and stars");
    texts = {{"/a", ""}};
    // Punctuation only separates words, and each remaining word must occur in the text:
    // NEAR(harbour text) asks for near, harbour and text, which are all there. Operators are not
    // carried out, so the quoted OR does not widen the search. A query without a usable word, such
    // as "*" or the single letter "a", gives an empty list and no error.
    struct Case {
        char const* query;
        QStringList found;
    } const cases[] = {
        {"\"harbour", {"/a"}},
        {"harbour\" OR \"x", {}},  // every word must match: "or" and "x" ("x" too short, "or" absent)
        {"NEAR(harbour text)", {"/a"}},
        {"har*", {"/a"}},
        {"*", {}},
        {"text:harbour", {"/a"}},
        {"{text}: stars", {"/a"}},
        {"(quotes", {"/a"}},
        {"a", {}},
        {"- ^harbour", {"/a"}},
        {"'; DROP TABLE urls; --", {}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(search(index, QString::fromUtf8(c.query)), c.found) << c.query;
    EXPECT_EQ(search(index, "harbour"), QStringList{"/a"}) << "the index is intact";
}

// ---- export

class ArchiveExportTest : public MessageArchiveTest {
protected:
    // The marker text keeps a file that does not exist apart from an empty one, a difference the
    // writer test relies on for its empty text file.
    QString read(QString const& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(missing)");
    }
    PrlDiscussionArchivePtr entryWith(QList<PrlUserPtr> const& users)
    {
        auto const conversation = conversationWith(users.value(0));
        conversation->setParticipants(users);
        conversation->addNewIncomingMessage(incoming(users.value(0), "hello"));
        return PrlDiscussionArchive::initWithDiscussion(conversation);
    }
};

// The list is read backwards: anna, bert, carl becomes "carl, bert, and anna". The comma before
// "and" stays even with only two names.
TEST_F(ArchiveExportTest, TheTitleNamesTheParticipantsFromTheLast)
{
    struct Case {
        QList<PrlUserPtr> users;
        char const* title;
    } const cases[] = {
        {{anna}, "Conversation with anna"},
        {{anna, bert}, "Conversation with bert, and anna"},
        {{anna, bert, user("carl")}, "Conversation with carl, bert, and anna"},
    };
    for (Case const& c : cases)
        EXPECT_TRUE(entryWith(c.users)->html().contains(QStringLiteral("<title>%1</title>").arg(c.title))) << c.title;
}

TEST_F(ArchiveExportTest, ThePageHasItsBlocksAndClasses)
{
    auto const conversation = conversationWith(anna);
    conversation->addNewIncomingMessage(incoming(anna, "from anna"));
    auto const mine = incoming(me, "from me");
    mine->setSource(PrlDiscussionMessage::LocalSource);
    conversation->addMessage(mine);
    auto const system = incoming(anna, "away");
    system->setSource(PrlDiscussionMessage::SystemSource);
    conversation->addMessage(system);
    auto const odd = incoming(anna, "odd");
    // This number matches none of the sources the page has a name for. The block is still written,
    // with an empty class and an empty name before the colon, so the message is not lost.
    odd->setSource(7);
    conversation->addMessage(odd);
    conversation->addNotifier(PrlNotifier::notifierWithFamily("Alert", "", "plain news"));
    conversation->addNotifier(PrlNotifier::notifierWithFamily("Alert", "Title", "news"));
    QString const page = PrlDiscussionArchive::initWithDiscussion(conversation)->html();
    // The page is compared from both ends and the style sheet in between is left out, so the
    // styles can change without touching this test. White space is part of the comparison.
    EXPECT_TRUE(page.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                                "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
                                "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n\t<head>\n"));
    EXPECT_TRUE(page.endsWith("\t\t</style>\n\t</head>\n\t<body>\n"
                              "\t\t<div class=\"message\">\n\t\t\t<span class=\"remoteUser\">anna:</span> from anna\n\t\t</div>\n"
                              "\t\t<div class=\"message\">\n\t\t\t<span class=\"localUser\">me:</span> from me\n\t\t</div>\n"
                              "\t\t<div class=\"message\">\n\t\t\t<span class=\"localUser\">System:</span> away\n\t\t</div>\n"
                              "\t\t<div class=\"message\">\n\t\t\t<span class=\"\">:</span> odd\n\t\t</div>\n"
                              "\t\t<div class=\"notifier\">plain news</div>\n"
                              "\t\t<div class=\"notifier\">\n\t\t\t<span class=\"title\">Title:</span> news\n\t\t</div>\n"
                              "\t</body>\n</html>\n"))
        << page.toStdString();
}

TEST_F(ArchiveExportTest, HostileNamesAndNoticesComeOutAsTextInWellFormedXHTML)
{
    // The name holds markup, quotes, an entity that is already escaped and a control character.
    // Escaping must be applied once to the text as it stands, so "&amp;" becomes "&amp;amp;". The
    // control character may not appear in XML 1.0 and would make the check by xmllint fail.
    QString const hostile = QStringLiteral("<script>alert(\"x\")</script>&amp;\x01");
    auto const conversation = conversationWith(user(hostile));
    conversation->addNewIncomingMessage(incoming(conversation->participants()[0], "<b onclick=\"x()\">text</b> & more"));
    conversation->addNotifier(PrlNotifier::notifierWithFamily("Alert", hostile, hostile));
    conversation->addNotifier(PrlNotifier::notifierWithFamily("Alert", "", "<img src=x onerror=alert(1)>"));
    QString const path = scratch.path("export.html");
    ASSERT_TRUE(PrlDiscussionArchive::initWithDiscussion(conversation)->writeToFile(path));
    QString const page = read(path);
    EXPECT_FALSE(page.contains("<script")) << page.toStdString();
    EXPECT_FALSE(page.contains("<img"));
    EXPECT_TRUE(page.contains("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;amp;"));
    QProcess lint;
    // xmllint only reports errors here, and --nonet keeps it from fetching the document type named
    // at the top of the page.
    lint.start("xmllint", {"--noout", "--nonet", path});
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
}

TEST_F(ArchiveExportTest, TheExtensionChoosesTheWriter)
{
    auto const conversation = archived(anna, {"hello"});
    PrlDiscussionArchivePtr const entry = PrlDiscussionArchive::initWithFileIndex({{"archiveFileName", conversation->archiveFileName()}});
    // The extension is compared without regard to case. The entry starts with a path only, so each
    // writer depends on the conversation being loaded from its file.
    EXPECT_TRUE(entry->writeToFile(scratch.path("a.HTML")));
    EXPECT_TRUE(read(scratch.path("a.HTML")).startsWith("<?xml"));
    EXPECT_TRUE(entry->writeToFile(scratch.path("a.Txt")));
    EXPECT_EQ(read(scratch.path("a.Txt")), "anna: hello\n");
    EXPECT_TRUE(entry->writeToFile(scratch.path("copy.orvchat")));
    PrlDiscussionPtr const copy = PrlDiscussion::discussionWithContentsOfFile(scratch.path("copy.orvchat"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->messages().size(), 1);
    QString reason;
    // An extension without a writer is refused before a file is created, and the reason names a
    // format that would work.
    EXPECT_FALSE(entry->writeToFile(scratch.path("a.pdf"), &reason));
    EXPECT_FALSE(QFileInfo::exists(scratch.path("a.pdf")));
    EXPECT_TRUE(reason.contains(".html")) << reason.toStdString();
    reason.clear();
    EXPECT_FALSE(entry->writeToFile(scratch.path("no/such/folder/a.txt"), &reason));
    EXPECT_FALSE(reason.isEmpty()) << "the file's own error";

    PrlDiscussionArchivePtr const missing = PrlDiscussionArchive::initWithFileIndex({{"archiveFileName", scratch.path("gone.orvchat")}});
    // The page and the archive copy need the conversation itself and fail with a reason when it
    // cannot be read. The text writer needs only the plain text, which is empty in that case, so
    // it succeeds and leaves an empty file.
    for (char const* name : {"b.html", "b.orvchat"}) {
        reason.clear();
        EXPECT_FALSE(missing->writeToFile(scratch.path(name), &reason)) << name;
        EXPECT_EQ(reason, "The conversation could not be read.") << name;
    }
    EXPECT_TRUE(missing->writeToFile(scratch.path("b.txt")));
    EXPECT_EQ(read(scratch.path("b.txt")), "");
}

} // namespace
