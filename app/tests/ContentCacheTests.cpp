// The content cache store on disk (atomic files, signature check, cipher, time stamps) and the
// servers cache's element format and the answers that sign-in takes from it.

#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QRegularExpression>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

#include <sys/stat.h>

#include "app/ContentFeeds/PrlContentCache.h"
#include "app/ContentFeeds/PrlServersCache.h"
#include "app/Users/PrlAppUser.h"
#include "app/tests/ContentFeedFixture.h"
#include "app/tests/ModelFixture.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace std::chrono_literals;

namespace {

// Accepts an "addressbook" element, kept enciphered and unsigned.
struct CipheredCache : PrlContentCache {
    // The file lies beside servers.xml in the shared cache folder, so the tests that put that
    // folder on a small file system affect both.
    QString cacheFilePath() const override { return pathForCacheFiles() + QStringLiteral("ciphered.cache"); }
    bool useCipher() const override { return true; }
    // With no signature to check, the tests that use only this cache need no signer and can store
    // any "addressbook" text they like.
    bool verifyCacheSignature() const override { return false; }
    // Takes v before the name is checked, so the member counts only when the call returned true;
    // loaded() in the fixture reads it under that condition.
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const&) override
    {
        loaded = PrlContent::attribute(element, "v");
        return PrlContent::isNamed(element, "addressbook");
    }
    // Counts the reports that reach this object. The full-disk test reads the count on a cache
    // that stored nothing itself, so a report has to reach other live caches of the same file too.
    void cacheFileNotKept(QString const&) override { ++notKept; }
    QString loaded;
    int notKept = 0;
};

// A file that can't be opened reads as an empty string, so a match with a non-empty text also
// shows that the file exists.
QString readAll(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ContentCacheStore : public ::testing::Test, public ContentFeedFixture {
protected:
    // A ciphered cache's value stored, its file's bytes, and the value a new cache loads.
    static bool storeValue(QString const& value)
    {
        // The value goes into the attribute without escaping, so callers must pass text free of
        // quotes, ampersands and angle brackets.
        QString const text = "<addressbook v=\"" + value + "\"/>";
        // This object is gone when the function returns, while its write may still be waiting. The
        // tests that read the value back before it lands thus rely on the waiting text outliving
        // the cache that stored it.
        CipheredCache cache;
        return cache.updateCacheFromXML(PrlContent::parse(text), text);
    }
    // Reads the enciphered bytes straight from the disk, past any text that still waits for the
    // writer. Tests compare these bytes with an earlier reading to tell whether a write has
    // landed; a missing file gives an empty array.
    static QByteArray stored()
    {
        QFile file(CipheredCache().cacheFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Uses a new cache for each call, so the value can't be left over from an earlier load. It
    // comes from the waiting text if there is one, else from the file, and is empty when the load
    // fails.
    static QString loaded()
    {
        CipheredCache cache;
        return cache.loadFromCache() ? cache.loaded : QString();
    }
};

TEST_F(ContentCacheStore, StoresAnAcceptedReplyAndReadsItBackWhenItsSignatureHolds)
{
    REQUIRE_SIGNER();
    QString const reply = envelope(signedServers("<vipServers><server address=\"v1\" type=\"socket\"/></vipServers>", "42"));
    PrlServersCache cache;
    EXPECT_FALSE(cache.loadFromCache()) << "no file yet";
    // The cache takes its values from the envelope's first child but is handed the whole reply as
    // text, and it is that whole text, envelope and signature included, which the file must hold
    // for a later load to check.
    ASSERT_TRUE(cache.updateCacheFromXML(firstChild(reply), reply));
    EXPECT_EQ(cache.timeStamp(), "42");
    // Storing only queues the text, so the file may be looked at only after the writer has
    // finished.
    PrlContentCache::finishWrites();
    QString const path = PrlContentCache::pathForCacheFiles() + "servers.xml";
    EXPECT_EQ(path, cacheHome.path("Parlane/servers.xml"));
    EXPECT_EQ(readAll(path), reply);
    // The mask keeps the nine permission bits, and the comparison is exact: mode 0600, with
    // nothing for group or others.
    EXPECT_EQ(std::filesystem::status(path.toStdString()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A second object starts without values, so what it answers after the load can only have come
    // through the store.
    PrlServersCache fresh;
    ASSERT_TRUE(fresh.loadFromCache());
    EXPECT_EQ(fresh.vipServers(), QStringList{"v1"});
    EXPECT_EQ(fresh.timeStamp(), "42") << "taken from the element";

    // Replaced whole: an update leaves no temporary beside it.
    QString const second = envelope(signedServers("", ""));
    // An accepted element sets the time stamp even when it carries none: "42" gives way to an
    // empty string instead of staying on beside newer content.
    ASSERT_TRUE(cache.updateCacheFromXML(firstChild(second), second));
    EXPECT_EQ(cache.timeStamp(), "") << "no time on the element";
    PrlContentCache::finishWrites();
    EXPECT_EQ(readAll(path), second);
    EXPECT_EQ(QDir(cacheHome.path("Parlane")).entryList(QDir::Files), QStringList{"servers.xml"});
}

TEST_F(ContentCacheStore, RefusesFilesThatDoNotHold)
{
    REQUIRE_SIGNER();
    QString const reply = envelope(signedServers("<vipServers><server address=\"v1\" type=\"socket\"/></vipServers>", "7"));
    QString const path = cacheHome.path("Parlane/servers.xml");
    // The test writes the file itself, before a cache has had reason to make the folder, and QFile
    // creates no folders.
    QDir().mkpath(cacheHome.path("Parlane"));
    struct Case {
        char const* what;
        QByteArray file;
    };
    // Each row spoils the file in one way: the signed bytes, the length, the encoding, the
    // signature, or the content itself. In the last row mid(9) drops nine characters, the length
    // of "<content>", so an unsigned partner element comes first and the signed servers element,
    // itself unchanged, is only the second child.
    Case const cases[] = {
        {"edited by hand", reply.toUtf8().replace("v1", "v2")},
        {"truncated", reply.toUtf8().left(reply.size() / 2)},
        {"not UTF-8", reply.toUtf8().replace("v1", "v\xff")},
        {"unsigned", "<content><servers/></content>"},
        {"an empty envelope", "<content/>"},
        {"empty", ""},
        {"another element first", ("<content><partner/>" + reply.mid(9)).toUtf8()},
    };
    for (Case const& c : cases) {
        QFile file(path);
        // Each row starts from an emptied file; bytes left from a longer row before it would
        // change both the case and the size compared below.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        file.close();
        // A new cache for each row, so that empty lists and an empty time stamp show that the
        // refused file set nothing.
        PrlServersCache cache;
        EXPECT_FALSE(cache.loadFromCache()) << c.what;
        EXPECT_TRUE(cache.vipServers().isEmpty()) << c.what;
        EXPECT_EQ(cache.timeStamp(), "") << c.what;
        EXPECT_EQ(QFile(path).size(), c.file.size()) << c.what << ": the file stays";
    }
}

TEST_F(ContentCacheStore, RejectedElementsWriteNothingAndKeepTheTimeStamp)
{
    PrlServersCache cache;
    // The stamp is set by hand so that a change would show: the element is named "server", not
    // "servers", and its time of 9 must not replace the 5, or the next request would claim content
    // that was never taken.
    cache.setTimeStamp("5");
    QString const text = "<server time=\"9\"/>";
    EXPECT_FALSE(cache.updateCacheFromXML(PrlContent::parse(text), text));
    EXPECT_EQ(cache.timeStamp(), "5");
    EXPECT_FALSE(QFile::exists(cacheHome.path("Parlane/servers.xml")));

    PrlContentCache base;
    EXPECT_TRUE(base.cacheFilePath().endsWith("/Parlane/base.xml"));
    EXPECT_FALSE(base.updateCacheFromXML(PrlContent::parse(text), text)) << "the base accepts nothing";
}

TEST_F(ContentCacheStore, EnciphersWhereTheCacheSaysAndReadsOnlyUnderTheSamePassphrase)
{
    PrlAppUser& user = PrlAppUser::currentAppUser();
    // The key belongs to the one current user that the whole process shares, so each test that
    // uses the cipher sets its own key first and doesn't depend on what ran before.
    user.setCacheCryptoKey("first");
    QString const text = "<addressbook v=\"secret\"/>";
    CipheredCache cache;
    ASSERT_TRUE(cache.updateCacheFromXML(PrlContent::parse(text), text));
    PrlContentCache::finishWrites();
    QByteArray const stored = [&] {
        QFile file(cache.cacheFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // The attribute's value must not be readable in the file, and the file's length is a whole
    // number of 16-byte blocks.
    EXPECT_FALSE(stored.contains("secret"));
    EXPECT_EQ(stored.size() % 16, 0);

    CipheredCache same;
    EXPECT_TRUE(same.loadFromCache());
    EXPECT_EQ(same.loaded, "secret");

    // The file is untouched and only the key differs, so the load has to fail and leave the value
    // empty instead of passing on badly deciphered text.
    user.setCacheCryptoKey("other");
    CipheredCache other;
    EXPECT_FALSE(other.loadFromCache());
    EXPECT_EQ(other.loaded, "");
}

// A reply that repeats the file's text is not written again, plain or enciphered; another text,
// or the same under another key, replaces the file.
TEST_F(ContentCacheStore, ARepeatedReplyLeavesTheFileAsItIs)
{
    // Tells files apart by inode number. A replaced file is a new one put in the old one's place,
    // so its number changes even if the text is equal, while a skipped write leaves the number
    // alone. Waiting writes are finished first so that they count, and 0 stands for a file that
    // can't be examined.
    auto const inode = [](QString const& path) {
        PrlContentCache::finishWrites();
        // The word struct is needed because the function stat hides the type of the same name.
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    REQUIRE_SIGNER();
    PrlAppUser::currentAppUser().setCacheCryptoKey("first");
    QString const text = "<addressbook v=\"1\"/>";
    CipheredCache ciphered;
    PrlServersCache plain;
    QString const reply = envelope(signedServers("<vipServers><server address=\"v1\" type=\"socket\"/></vipServers>", "7"));
    ASSERT_TRUE(ciphered.updateCacheFromXML(PrlContent::parse(text), text));
    ASSERT_TRUE(plain.updateCacheFromXML(firstChild(reply), reply));
    ino_t const cipheredFile = inode(ciphered.cacheFilePath());
    ino_t const plainFile = inode(plain.cacheFilePath());

    ASSERT_TRUE(ciphered.updateCacheFromXML(PrlContent::parse(text), text));
    EXPECT_EQ(inode(ciphered.cacheFilePath()), cipheredFile);
    ASSERT_TRUE(plain.updateCacheFromXML(firstChild(reply), reply));
    EXPECT_EQ(inode(plain.cacheFilePath()), plainFile);
    // Two zeros for a missing file would compare equal as well, so the text is read back to show
    // that the file is there.
    EXPECT_EQ(readAll(plain.cacheFilePath()), reply);

    QString const changed = "<addressbook v=\"2\"/>";
    ASSERT_TRUE(ciphered.updateCacheFromXML(PrlContent::parse(changed), changed));
    EXPECT_NE(inode(ciphered.cacheFilePath()), cipheredFile) << "another text";
    ino_t const changedFile = inode(ciphered.cacheFilePath());
    // The same cache object stores the same text again, so the key has to be part of what counts
    // as unchanged. Were the write skipped, the file would stay under "first" and the load below,
    // made under "second", would fail.
    PrlAppUser::currentAppUser().setCacheCryptoKey("second");
    ASSERT_TRUE(ciphered.updateCacheFromXML(PrlContent::parse(changed), changed));
    EXPECT_NE(inode(ciphered.cacheFilePath()), changedFile) << "the same text under another key";
    CipheredCache reread;
    EXPECT_TRUE(reread.loadFromCache());
    EXPECT_EQ(reread.loaded, "2");
}

// Storing a reply never waits on the disk: while the writer is held, the cache reads its latest
// text back, the file keeps the one before, and the replies stored meanwhile land as one write of
// the last, also when the last repeats what the file still holds.
TEST_F(ContentCacheStore, StoringWaitsOnNoDiskAndTheLastReplyLands)
{
    PrlAppUser::currentAppUser().setCacheCryptoKey("key");
    // Puts a known "1" on the disk before the writer is held; the last reply below repeats this
    // value on purpose.
    ASSERT_TRUE(storeValue("1"));
    PrlContentCache::finishWrites();
    QByteArray const first = stored();
    ASSERT_FALSE(first.isEmpty());

    std::mutex mutex;
    std::condition_variable changed;
    int writes = 0;
    bool released = false;
    // The hook runs on the writer's side and blocks there until the test sets the released flag.
    // Waiting on the condition gives up the mutex, so the test can meanwhile read the count and
    // set the flag; once the flag is set, a further call would pass straight through.
    PrlContentCache::holdWritesForTesting([&] {
        std::unique_lock lock(mutex);
        ++writes;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    ASSERT_TRUE(storeValue("2"));
    {
        std::unique_lock lock(mutex);
        // Goes on only when the writer is known to be inside the hook, as otherwise the next
        // replies could arrive before the write of "2" had begun. The limit of ten seconds makes a
        // writer that never starts fail the test instead of hanging it.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return writes > 0; }));
    }
    EXPECT_EQ(loaded(), "2");
    EXPECT_EQ(stored(), first) << "the write is held";
    ASSERT_TRUE(storeValue("3"));
    // The file still holds "1", yet "3" is waiting. Comparing the new reply with the file alone
    // would drop it as a repeat and let "3" land, so it must be compared with the latest text
    // stored.
    ASSERT_TRUE(storeValue("1"));
    EXPECT_EQ(loaded(), "1");
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Has to follow the release, because it waits for the writer, which can't leave the hook
    // before then.
    PrlContentCache::finishWrites();
    // The hook refers to locals of this test, so it is taken out before they go, and after
    // finishWrites so that the writer is no longer inside it.
    PrlContentCache::holdWritesForTesting({});
    // Three replies, one pass through the hook: "2" started it, and "3" and "1" came while it was
    // held.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(loaded(), "1") << "read from the file";
}

// A write the folder refuses keeps its text for reads, and is tried again at the next write of any
// cache file and at finishWrites, until it lands.
TEST_F(ContentCacheStore, AFailedWriteKeepsItsTextAndIsTriedAgainAtTheNextWriteAndAtTheEnd)
{
    // The cache folder has to be on a small file system of its own, which the test can make
    // read-only or fill; where that can't be set up, the test is skipped with the reason given.
    if (!useSmallCacheFolder())
        GTEST_SKIP() << smallCacheFolder->refusal();
    parlane_test::SmallFileSystem& fs = *smallCacheFolder;
    PrlAppUser::currentAppUser().setCacheCryptoKey("key");
    ASSERT_TRUE(storeValue("1"));
    ASSERT_TRUE(PrlContentCache::finishWrites());
    QByteArray first = stored();

    struct Retry {
        char const* name;
        std::function<bool()> retry;
    };
    // Two ways to bring a failed write back. The first stores into another cache, whose write must
    // carry the waiting address book along, and polls until that file's bytes change. It calls
    // store directly with a bare unsigned element, as all it has to do is cause a write. The
    // second only calls finishWrites.
    Retry const retries[] = {
        {"at the next write",
         [&] {
             QString const other = "<servers/>";
             PrlServersCache servers;
             return servers.store(PrlContent::parse(other), other) && appframe::test::pumpUntil([&] { return stored() != first; });
         }},
        {"at the end", [] { return PrlContentCache::finishWrites(); }},
    };
    for (Retry const& retry : retries) {
        SCOPED_TRACE(retry.name);
        ASSERT_TRUE(fs.setReadOnly(true));
        // Storing succeeds although the folder refuses the write: the result says that the reply
        // was accepted, and only finishWrites tells whether it reached the disk.
        ASSERT_TRUE(storeValue(retry.name));
        EXPECT_FALSE(PrlContentCache::finishWrites()) << "the write failed";
        EXPECT_EQ(stored(), first) << "the file keeps what it held";
        EXPECT_EQ(loaded(), retry.name) << "the text that waits answers reads";

        ASSERT_TRUE(fs.setReadOnly(false));
        EXPECT_TRUE(retry.retry());
        // True here means that nothing is left waiting, which in the first round includes the
        // servers file.
        EXPECT_TRUE(PrlContentCache::finishWrites());
        EXPECT_NE(stored(), first);
        EXPECT_EQ(loaded(), retry.name);
        // Puts "1" back and takes its bytes anew, so that the next round again starts from a file
        // that differs from the text it stores.
        ASSERT_TRUE(storeValue("1") && PrlContentCache::finishWrites());
        first = stored();
    }
}

// The writer's warnings while it lives, from any thread.
class WriterWarnings {
public:
    // Qt has one message handler for the whole process, a plain function without an object, which
    // is why the state is static. The earlier handler is kept here and put back by the destructor.
    WriterWarnings() { s_previous = qInstallMessageHandler(&WriterWarnings::take); }
    ~WriterWarnings() { qInstallMessageHandler(s_previous); }
    // The retries the failed writes announced, in order ("2 s", ...).
    static QStringList retries()
    {
        std::lock_guard lock(s_mutex);
        return s_retries;
    }

private:
    // Lines are not passed on to the earlier handler, so other messages stay silent while this
    // object lives. The lock is needed because the writer may log from its own thread while the
    // test reads the list.
    static void take(QtMsgType, QMessageLogContext const&, QString const& line)
    {
        // The group takes the number with its unit, so a line ending in "tried again in 2 s" adds
        // "2 s".
        static QRegularExpression const retry(QStringLiteral("not kept, and is tried again in ([0-9.]+ s)"));
        if (QRegularExpressionMatch const found = retry.match(line); found.hasMatch()) {
            std::lock_guard lock(s_mutex);
            s_retries << found.captured(1);
        }
    }
    static inline std::mutex s_mutex;
    static inline QStringList s_retries;
    static inline QtMessageHandler s_previous = nullptr;
};

// A write refused by a full disk is tried again on a timer, with no further write and no quit:
// each round that fails waits twice as long, and once the disk has room the text lands.
TEST_F(ContentCacheStore, AWriteRefusedByAFullDiskIsTriedAgainOnATimerThatWaitsLongerEachTime)
{
    if (!useSmallCacheFolder())
        GTEST_SKIP() << smallCacheFolder->refusal();
    // Time moves only through advance(), so the test needn't sit through the waits. It is made
    // before the writes so that the retry timer runs on it.
    appframe::test::ManualClock clock;
    PrlAppUser::currentAppUser().setCacheCryptoKey("key");
    ASSERT_TRUE(storeValue("1"));
    ASSERT_TRUE(PrlContentCache::finishWrites());
    QByteArray const first = stored();
    ASSERT_TRUE(smallCacheFolder->fill());

    WriterWarnings warnings;
    // Stores nothing itself and only counts the reports about the file it shares with the caches
    // inside storeValue.
    CipheredCache told;
    ASSERT_TRUE(storeValue("2"));
    // With a first wait of 2 s the rounds advance the clock by 2, 4 and 8 s, the same waits that
    // the warnings must announce.
    appframe::Duration wait = PrlContentCache::firstWriteRetry;
    for (int round = 1; round <= 3; ++round, wait *= 2) {
        SCOPED_TRACE(round);
        // The failure has to be reported before the clock moves, because the next wait starts from
        // it.
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return told.notKept == round; }));
        EXPECT_EQ(stored(), first);
        // Room is made after the third failure but before the clock moves on, so the fourth
        // attempt is the one that lands and the count of failures stays at 3.
        if (round == 3) {
            ASSERT_TRUE(smallCacheFolder->empty());
        }
        clock.advance(wait);
    }
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return stored() != first; }));
    EXPECT_EQ(loaded(), "2") << "read from the file";
    EXPECT_EQ(told.notKept, 3);
    EXPECT_EQ(warnings.retries(), QStringList({"2 s", "4 s", "8 s"}));
}

// ---- the servers cache

TEST(ServersCache, ReadsItsElement)
{
    struct Case {
        char const* what;
        char const* element;
        QStringList vip, httpVip;
        QString server, httpServer;
        int port;
    };
    // In the second row the lists run on over both vipServers elements and keep duplicates, while
    // "Socket" with a capital, an empty address and an element not named server are dropped. The
    // first connection server of each type wins, and the port is that of c1, which has none, so
    // neither 5050 nor 9 is taken. A port is read from its leading digits, " 443abc" giving 443;
    // letters, a negative number or one above 65535 give 0.
    Case const cases[] = {
        {"empty", "<servers/>", {}, {}, {}, {}, 0},
        {"lists and servers",
         "<servers><vipServers><server address=\"a\" type=\"socket\"/><server address=\"a\" type=\"socket\"/>"
         "<server address=\"h\" type=\"http\"/><server address=\"x\" type=\"Socket\"/><server address=\"\" type=\"http\"/>"
         "<other address=\"o\" type=\"socket\"/></vipServers>"
         "<connectionServers><server address=\"c1\" type=\"socket\"/><server address=\"c2\" type=\"socket\" port=\"5050\"/>"
         "</connectionServers><connectionServers><server address=\"hc\" type=\"http\" port=\"9\"/></connectionServers>"
         "<vipServers><server address=\"b\" type=\"socket\"/></vipServers></servers>",
         {"a", "a", "b"}, {"h"}, "c1", "hc", 0},
        {"port with letters", "<servers><connectionServers><server address=\"c\" type=\"socket\" port=\" 443abc\"/></connectionServers></servers>", {}, {}, "c", {}, 443},
        {"port of letters", "<servers><connectionServers><server address=\"c\" type=\"socket\" port=\"abc\"/></connectionServers></servers>", {}, {}, "c", {}, 0},
        {"port out of range", "<servers><connectionServers><server address=\"c\" type=\"socket\" port=\"70000\"/></connectionServers></servers>", {}, {}, "c", {}, 0},
        {"negative port", "<servers><connectionServers><server address=\"c\" type=\"socket\" port=\"-5\"/></connectionServers></servers>", {}, {}, "c", {}, 0},
        {"huge port", "<servers><connectionServers><server address=\"c\" type=\"socket\" port=\"99999999999999999999\"/></connectionServers></servers>", {}, {}, "c", {}, 0},
    };
    for (Case const& c : cases) {
        PrlServersCache cache;
        // Calls the parser directly, past the signature check and the file, so these tests need
        // neither a signer nor a cache folder.
        ASSERT_TRUE(cache.loadFromXML(PrlContent::parse(c.element), {})) << c.what;
        EXPECT_EQ(cache.vipServers(), c.vip) << c.what;
        EXPECT_EQ(cache.httpVipServers(), c.httpVip) << c.what;
        EXPECT_EQ(cache.connectionServer(), c.server) << c.what;
        EXPECT_EQ(cache.httpConnectionServer(), c.httpServer) << c.what;
        EXPECT_EQ(cache.connectionServerPort(), c.port) << c.what;
    }
}

TEST(ServersCache, ARefusedElementKeepsTheEarlierValues)
{
    PrlServersCache cache;
    ASSERT_TRUE(cache.loadFromXML(PrlContent::parse("<servers><vipServers><server address=\"a\" type=\"socket\"/></vipServers></servers>"), {}));
    // A wrong name and a null element are both turned down before the lists are cleared, so "a"
    // from the first load remains.
    EXPECT_FALSE(cache.loadFromXML(PrlContent::parse("<server/>"), {}));
    EXPECT_FALSE(cache.loadFromXML(NyxSharedPtr<NyxXMLNode>(), {}));
    EXPECT_EQ(cache.vipServers(), QStringList{"a"});
}

TEST(ServersCache, SignInTakesTheCacheElseThePreferences)
{
    ModelFixture model;
    model.prefs.setDefaultConnectionServer("pref-cs");
    model.prefs.setDefaultHTTPConnectionServer("pref-http");
    ASSERT_TRUE(model.prefs.setDefaultCSPort(5050));
    model.prefs.setColocationServers({"pref-colo"});
    model.prefs.setHttpColocationServers({"pref-http-colo"});
    using List = QList<QPair<QString, int>>;
    // Builds the answers anew on each call, so a change to the preferences between calls shows.
    // The port is cast to int because the expected tuples hold a plain int.
    auto answers = [&](PrlServersCache const* cache) {
        PrlServerAnswers const a{cache, model.prefs};
        return std::make_tuple(a.connectionServer(), int(a.connectionServerPort()), a.httpConnectionServer(), a.coloList(),
                               a.httpColoList());
    };
    // The preferences name the colocation servers without a port, and the answers pair each with
    // 80.
    auto const fromPreferences = std::make_tuple(QString("pref-cs"), 5050, QString("pref-http"),
                                                 List{{"pref-colo", 80}}, List{{"pref-http-colo", 80}});
    // This cache has accepted an element but holds no server, which must count the same as having
    // no cache at all.
    PrlServersCache empty;
    ASSERT_TRUE(empty.loadFromXML(PrlContent::parse("<servers/>"), {}));
    EXPECT_EQ(answers(nullptr), fromPreferences);
    EXPECT_EQ(answers(&empty), fromPreferences);

    PrlServersCache full;
    ASSERT_TRUE(full.loadFromXML(
        PrlContent::parse("<servers><vipServers><server address=\"v\" type=\"socket\"/><server address=\"v\" type=\"socket\"/>"
                          "<server address=\"hv\" type=\"http\"/></vipServers><connectionServers>"
                          "<server address=\"cs\" type=\"socket\" port=\"23\"/><server address=\"hcs\" type=\"http\"/>"
                          "</connectionServers></servers>"),
        {}));
    // Every answer now comes from the cache: port 23 is passed on as it stands, and the repeated
    // "v" stays twice in the list.
    EXPECT_EQ(answers(&full), std::make_tuple(QString("cs"), 23, QString("hcs"), List{{"v", 80}, {"v", 80}}, List{{"hv", 80}}));

    PrlServersCache noPort;
    ASSERT_TRUE(noPort.loadFromXML(
        PrlContent::parse("<servers><connectionServers><server address=\"cs\" type=\"socket\" port=\"0\"/>"
                          "<server address=\"cs2\" type=\"socket\" port=\"99\"/></connectionServers></servers>"),
        {}));
    EXPECT_EQ(std::get<1>(answers(&noPort)), 5050) << "the first socket server's port only, else the preference";

    // The same filled cache is asked again, so it is this preference alone that turns all five
    // answers back to the preferences.
    model.prefs.setObject(true, "DisableServersContentFeed", model.prefs.appDomain());
    EXPECT_EQ(answers(&full), fromPreferences);
}

} // namespace
