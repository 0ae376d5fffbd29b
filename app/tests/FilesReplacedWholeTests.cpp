// Every writer that replaces a file whole, on a small file system that refuses the write (full,
// read-only): the folder keeps what it held, the failure is reported, and a failed archive write
// is logged and written again.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>

#include <functional>

#include "app/ContentFeeds/PrlContentCache.h"
#include "app/Conversations/Model/PrlDiscussionArchive.h"
#include "app/FriendList/PrlDisplayImageCache.h"
#include "app/tests/ArchiveFixture.h"
#include "app/tests/EverythingLogged.h"
#include "platform/addressbook/PersonStore.h"
#include "platform/appframe/PropertyList.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/secrets/SecretStore.h"
#include "testing/SmallFileSystem.h"

namespace ab = platform::addressbook;

namespace {

// Runs file writers against a small mounted file system that is first made to refuse writes and
// then to accept them again, comparing the folder's bytes before and after. In the table-driven
// test a writer is called twice on the same folder: round 0 must succeed and round 1 must fail,
// with state kept between the rounds in locals the lambdas capture. The two archive tests instead
// link the Logs folder to the mounted file system, so the archive's own writes meet the full disk.
// Cache writes are waited for with finishWrites before a file system is replaced. A file that
// cannot be opened reads as "(unreadable)", so a comparison notices it.
QByteArray contents(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Every file of the folder and below, by path, with its bytes.
QMap<QString, QByteArray> filesIn(QString const& folder)
{
    QMap<QString, QByteArray> files;
    // The Hidden and System filters also list a hidden temporary file that a failed write might
    // leave, so two equal maps show that nothing was added as well as that nothing changed.
    for (QFileInfo const& entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir()) {
            // Inserting a map merges it. The keys are paths that include the folder, so files of
            // the same name in different folders stay apart; an empty folder leaves no entry.
            files.insert(filesIn(entry.filePath()));
            continue;
        }
        files.insert(entry.filePath(), contents(entry.filePath()));
    }
    return files;
}

// A cache whose file is where the test says.
struct PlacedCache : PrlContentCache {
    // In the initializer the inner path is the parameter, which hides the member, so the argument
    // is what gets moved.
    explicit PlacedCache(QString path) : path(std::move(path)) {}
    QString cacheFilePath() const override { return path; }
    bool verifyCacheSignature() const override { return false; }
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const&, QString const&) override { return true; }
    bool storeText(QString const& text) { return store(PrlContent::parse(text), text); }
    QString const path;
};

class FilesReplacedWhole : public MessageArchiveTest {
protected:
    // This body runs before the member fs is destroyed, so cache writes still waiting reach a file
    // system that is still mounted.
    ~FilesReplacedWhole() override { PrlContentCache::finishWrites(); }

    // A file system of its own for each case; false (with the test skipped) where none may be
    // mounted.
    bool mount()
    {
        // emplace destroys the file system of the previous case before it makes the new one. After
        // a failed mount fs still holds an object, which is what lets the callers read refusal()
        // for the skip message.
        fs.emplace();
        return fs->mounted();
    }
    // Dereferences fs, so mount() must have been called first.
    QString root() const { return QString::fromStdString(fs->root()); }

    // As a member of the derived class it is destroyed before the members of MessageArchiveTest.
    std::optional<parlane_test::SmallFileSystem> fs;
};

// A writer writes its round's text into the folder and answers whether it says it wrote it.
struct Writer {
    char const* name;
    // Round 0 sets up whatever the writer needs in the folder and must succeed; a later round
    // reuses that state and writes different content, so a write that got through would show in
    // the bytes.
    std::function<bool(FilesReplacedWhole&, QString const& folder, int round)> write;
};

TEST_F(FilesReplacedWhole, EveryWriterKeepsTheOldFileAndReportsAWriteThatIsRefused)
{
    std::shared_ptr<PrlConversation> conversation;
    // Round 0 starts a new conversation and adds five entries; round 1 adds five more to the same
    // one, so the second write has a longer text than the first.
    auto const say = [&](int round) {
        if (round == 0)
            conversation = conversationWith(anna);
        for (int line = 0; line < 5; ++line)
            conversation->addNewIncomingMessage(incoming(anna, QStringLiteral("round %1, line %2").arg(round).arg(line)));
    };
    // The file extension is all that differs between the three exports. The returned lambda copies
    // name, because the parameter is gone by the time the writer runs; the locals are captured by
    // reference and outlive the table.
    auto const exportTo = [&](QString const& name) {
        return [&, name](FilesReplacedWhole&, QString const& folder, int round) {
            say(round);
            return PrlDiscussionArchive::initWithDiscussion(conversation)->writeToFile(folder + "/" + name, nullptr);
        };
    };
    std::unique_ptr<ab::PersonStore> cards;
    // One person serves both refusals; round 0 adds it to a new store on the new folder.
    ab::PersonPtr const person = ab::Person::initSolitary();
    std::unique_ptr<PrlDisplayImageCache> pictures;
    std::unique_ptr<platform::secrets::SecretStore> secrets;
    std::unique_ptr<PlacedCache> cache;

    Writer const writers[] = {
        {"the message archive",
         [&](auto&, QString const& folder, int round) {
             say(round);
             PrlArchiveFile file{folder + "/2007-03-05 14.07.orvchat"};
             return file.write(conversation->archiveSnapshot());
         }},
        {"an exported text", exportTo("export.txt")},
        {"an exported page", exportTo("export.html")},
        {"an exported transcript", exportTo("export.orvchat")},
        {"a property list",
         [](auto&, QString const& folder, int round) {
             return appframe::writePlistFile(folder + "/list.plist", QVariantMap{{"round", round}, {"text", QString(200, 'p')}});
         }},
        {"an address book card",
         [&](auto&, QString const& folder, int round) {
             if (round == 0) {
                 cards = std::make_unique<ab::PersonStore>(folder);
                 cards->addRecord(person);
             }
             // The new name gives save a change to write in round 1 too.
             person->setValue(ab::property::firstName, QStringLiteral("Round %1").arg(round));
             return cards->save();
         }},
        {"a display image",
         [&](auto&, QString const& folder, int round) {
             if (round == 0)
                 pictures = std::make_unique<PrlDisplayImageCache>(folder + "/index.plist");
             // Round 0 stores 300 times 'a' and round 1 300 times 'b': equal sizes, so only the
             // comparison of bytes could tell a replaced picture from the old one.
             return pictures->storePicture("avatar", QByteArray(300, char('a' + round)));
         }},
        {"a desktop entry",
         [](auto&, QString const& folder, int round) {
             platform::desktop::DesktopEntry entry;
             entry.values.insert("Name", QStringLiteral("Round %1").arg(round));
             return entry.write(folder + "/entry.desktop");
         }},
        {"the secret file",
         [&](auto&, QString const& folder, int round) {
             if (round == 0)
                 secrets = platform::secrets::SecretStore::file(folder);
             return secrets->save("service", "account", QStringLiteral("secret %1").arg(round)).ok();
         }},
        {"a content cache file",
         [&](auto&, QString const& folder, int round) {
             cache = std::make_unique<PlacedCache>(folder + "/cache.xml");
             // The store's own answer is joined with that of finishWrites, which waits for the
             // write. When store already answers false, finishWrites is not reached here; the loop
             // calls it again once writing is allowed.
             return cache->storeText(QStringLiteral("<servers round=\"%1\"/>").arg(round)) && PrlContentCache::finishWrites();
         }},
    };
    struct Refusal {
        char const* name;
        std::function<bool(parlane_test::SmallFileSystem&)> refuse;
        std::function<bool(parlane_test::SmallFileSystem&)> allow;
    };
    // Each refusal comes with the action that undoes it; empty() here makes room on the disk again
    // and does not ask whether it is empty.
    Refusal const refusals[] = {
        {"on a full disk", [](auto& fs) { return fs.fill(); }, [](auto& fs) { return fs.empty(); }},
        {"in a read-only folder", [](auto& fs) { return fs.setReadOnly(true); }, [](auto& fs) { return fs.setReadOnly(false); }},
    };
    // Two refusals times ten writers make twenty cases, each on a file system mounted for it
    // alone.
    for (Refusal const& refusal : refusals)
        for (Writer const& writer : writers) {
            SCOPED_TRACE(std::string(writer.name) + " " + refusal.name);
            // The skip returns from the whole test, so one refused mount ends the remaining cases
            // too.
            if (!mount())
                GTEST_SKIP() << fs->refusal();
            QString const folder = root() + "/files";
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(writer.write(*this, folder, 0));
            QMap<QString, QByteArray> const before = filesIn(folder);
            // Without this a writer that put its file elsewhere would pass, as two empty maps are
            // equal.
            ASSERT_FALSE(before.isEmpty());

            ASSERT_TRUE(refusal.refuse(*fs));
            EXPECT_FALSE(writer.write(*this, folder, 1)) << "the failure is reported";
            EXPECT_EQ(filesIn(folder), before) << "the old files stay as they were";
            ASSERT_TRUE(refusal.allow(*fs));
            PrlContentCache::finishWrites();  // what waits lands before the file system goes
        }
}

// A write of the archive's writer that fails is logged, and the whole transcript is written
// with the next batch, also when no entry came since.
TEST_F(FilesReplacedWhole, AFailedArchiveWriteIsLoggedAndWrittenAgain)
{
    if (!mount())
        GTEST_SKIP() << fs->refusal();
    QString const logs = scratch.path("Logs");
    // The folder has to be gone before a link can take its name. From here on, what the archive
    // writes under Logs lands on the small file system.
    ASSERT_TRUE(QDir(logs).removeRecursively() && QFile::link(root(), logs));
    auto const conversation = archived(anna, {"first", "second"});
    QString const file = conversation->archiveFileName();
    ASSERT_TRUE(file.startsWith(logs)) << qPrintable(file);
    QByteArray const before = contents(file);
    ASSERT_FALSE(before.isEmpty());

    // Listening starts before the disk is filled, so the first failure's line is caught.
    NyxSharedPtr<EverythingLogged> const lines(new EverythingLogged);
    ASSERT_TRUE(fs->fill());
    conversation->addNewIncomingMessage(incoming(anna, "third", firstMinute + 2));
    archive.flush();
    // The line about writing again is awaited while events are processed, and listening stops
    // before the text is judged.
    bool const reported = appframe::test::pumpUntil([&] { return lines->text().contains("written again"); });
    lines->stop();
    EXPECT_TRUE(reported && lines->text().contains(QFileInfo(file).fileName() + " could not be written")) << qPrintable(lines->text());
    EXPECT_EQ(contents(file), before);

    // No entry is added between the failure and this flush, so the third line can come only from
    // what the archive still had to write.
    ASSERT_TRUE(fs->empty());
    archive.flush();
    EXPECT_EQ(PrlDiscussionArchive::initWithContentsOfFile(file)->plainText(), "anna: first\nanna: second\nanna: third\n");
}

// A conversation whose window closes (or whose history is cleared) while its write fails: the
// writer logs the failure and keeps what was to be written, and writes it once there is room, on
// its timer with no further entry, or at the quit's flush.
TEST_F(FilesReplacedWhole, AConversationClosedWhileItsWriteFailsIsWrittenOnceThereIsRoom)
{
    struct Case {
        char const* name;
        bool clearsTheHistory;  // else its window closes, and the discussion goes with it
        bool atQuit;            // else on the timer
    } const cases[] = {{"closed, on the timer", false, false}, {"closed, at the quit", false, true}, {"cleared, on the timer", true, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        if (!mount())
            GTEST_SKIP() << fs->refusal();
        // Put in place before the failing write, so that the retry can be brought on by advance()
        // instead of real waiting.
        appframe::test::ManualClock clock;
        QString const logs = scratch.path("Logs");
        ASSERT_TRUE(QDir(logs).removeRecursively() && QFile::link(root(), logs));
        auto conversation = archived(anna, {"first", "second"});
        QString const file = conversation->archiveFileName();
        QByteArray const before = contents(file);

        NyxSharedPtr<EverythingLogged> const lines(new EverythingLogged);
        ASSERT_TRUE(fs->fill());
        conversation->addNewIncomingMessage(incoming(anna, "third", firstMinute + 2));
        if (c.clearsTheHistory) {
            // No flush follows here: clearing the history must itself bring on the write whose
            // failure is checked below.
            conversation->clearDiscussion();
        } else {
            archive.flush(*conversation);
            std::weak_ptr<PrlConversation> const closed = conversation;
            conversation.reset();
            // Nothing else holds the conversation any more, so the text written later must come
            // from what the writer kept.
            ASSERT_TRUE(closed.expired());
        }
        lines->stop();
        EXPECT_TRUE(lines->text().contains(QFileInfo(file).fileName() + " could not be written")) << qPrintable(lines->text());
        EXPECT_EQ(contents(file), before);

        ASSERT_TRUE(fs->empty());
        QCoreApplication::sendPostedEvents();  // the writer's report
        if (c.atQuit) {
            archive.flush();
        } else {
            // Moves the clock by exactly one retry interval, then processes events until the
            // file's bytes differ from the old ones.
            clock.advance(PrlMessageArchiveController::retryInterval);
            ASSERT_TRUE(appframe::test::pumpUntil([&] { return contents(file) != before; }));
        }
        EXPECT_EQ(PrlDiscussionArchive::initWithContentsOfFile(file)->plainText(), "anna: first\nanna: second\nanna: third\n");
        archive.flush();
        // Removes the link and not the folder it leads to. The next case puts its own link at this
        // path, and removeRecursively accepts a folder that does not exist.
        ASSERT_TRUE(QFile::remove(logs));
    }
}

} // namespace
