// The voxclip catalogue caches: the menu tree, the sets and the revoked sets read from their feed
// elements, the movies fetched from nginx into the voxclip folder and checked against their
// digests, revocation by prefix, and the feed client's registration of the three per account.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpServer>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlVoxclipCache.h"
#include "app/ContentFeeds/PrlVoxclipMenuCache.h"
#include "app/ContentFeeds/PrlVoxclipRevokedCache.h"
#include "app/tests/ContentFeedFixture.h"
#include "app/tests/ModelFixture.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/HttpPeers.h"

using appframe::test::pumpUntil;

namespace {

// The tree as text: an entry is its title (or "-" for a separator, "?" for none), "[id]" for its
// set, "+" when new, "!" for the picture flag, then its children in parentheses.
QString dump(VoxclipMenuItem const& item)
{
    // Only the children of the item passed in are printed, so the root's own title never shows.
    // Siblings are joined by one space, and each nested call adds its parentheses: a menu Fun
    // holding set A with id a gives "Fun(A[a])".
    QStringList children;
    for (auto const& child : item.children()) {
        // The test is for null, not empty: a title that was never set prints "?", while an empty
        // one prints nothing. Separators are decided first, so a title on one would not be seen
        // here.
        QString text = child->separator() ? QStringLiteral("-") : child->text().isNull() ? QStringLiteral("?") : child->text();
        if (!child->voxclipSetID().isNull())
            text += "[" + child->voxclipSetID() + "]";
        text += QString(child->newItem() ? "+" : "") + (child->imgItem() ? "!" : "");
        if (!child->children().empty())
            text += "(" + dump(*child) + ")";
        children << text;
    }
    return children.join(' ');
}

// toHex writes lower-case digits, so a test that wants an upper-case digest has to convert the
// result itself.
QString sha1(QByteArray const& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

class VoxclipCaches : public ::testing::Test, public ContentFeedFixture {
protected:
    // Callers append a file name straight to this path, so it has to end with a slash.
    QString folder() const { return PrlVoxclips::voxclipFolder(); }
    // Hidden files are listed too, so that a leftover temporary file fails the comparison.
    // Subfolders are not listed, the order is by name, and a folder that does not exist gives an
    // empty list.
    QStringList movies() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // Makes the folders on the way, so a call for a path in the voxclip folder also creates that
    // folder. An existing file is overwritten. A failed ASSERT here is recorded and leaves only
    // this helper; the calling test runs on.
    void put(QString const& path, QByteArray const& bytes = "x") const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Wraps the sets in the root element the cache accepts. The result tells whether the element
    // was accepted, not whether a set in it was kept or a movie arrived.
    bool loadSets(PrlVoxclipCache& cache, QString const& sets) const
    {
        return cache.loadFromXML(PrlContent::parse("<getvoxclips>" + sets + "</getvoxclips>"), {});
    }
};

TEST_F(VoxclipCaches, TheMenuTreeFollowsTheElementsAtEveryDepth)
{
    // In the row on new, atoi skips leading blanks and a sign and stops at the first other
    // character: "1abc" and " +1" give 1, "yes" gives 0, and "2" gives 2, which is not 1. The two
    // spaces before "+1+" are the join's space and the title's own leading one; the last plus is
    // the flag.
    struct Case {
        char const* what;
        QString children;
        QString tree;
    } const cases[] = {
        {"a submenu, a separator and a set",
         "<Menu text=\"Fun\"><set text=\"A\" id=\"a\"/><set text=\"B\" id=\"b\"/></Menu><separator/><set text=\"C\" id=\"c\"/>",
         "Fun(A[a] B[b]) - C[c]"},
        {"the recently used entry is left out with its children",
         "<Menu text=\"Recently used Voxclips\"><set text=\"R\" id=\"r\"/></Menu><set text=\"K\" id=\"k\"/>", "K[k]"},
        {"new reads as C's atoi, exactly 1",
         "<set text=\"1\" new=\"1\"/><set text=\"2\" new=\"2\"/><set text=\"yes\" new=\"yes\"/><set text=\"1abc\" new=\"1abc\"/>"
         "<set text=\" +1\" new=\" +1\"/><set text=\"none\"/>",
         "1+ 2 yes 1abc+  +1+ none"},
        {"img sets the picture flag", "<Menu text=\"P\" img=\"1\"/><Menu text=\"Q\" img=\"0\"/>", "P! Q"},
        {"another element is an untitled entry with no flags, even with attributes",
         "<item text=\"T\" id=\"t\" new=\"1\"><set text=\"in\"/></item>", "?(in)"},
        {"a separator takes no attributes", "<separator text=\"S\" new=\"1\"/>", "-"},
        {"text between elements is ignored", "junk<set text=\"A\"/>more", "A"},
    };
    for (Case const& c : cases) {
        // Each case gets a cache of its own, so no tree is compared with entries left by the case
        // before.
        PrlVoxclipMenuCache cache;
        ASSERT_TRUE(cache.loadFromXML(PrlContent::parse("<voxclipmenu>" + c.children + "</voxclipmenu>"), {})) << c.what;
        EXPECT_EQ(dump(cache.menuRoot()), c.tree) << c.what;
        // The root keeps this fixed title whatever was loaded; dump does not print it, so it is
        // checked apart.
        EXPECT_EQ(cache.menuRoot().text(), "parent");
    }
}

TEST_F(VoxclipCaches, AnElementOfAnotherNameLeavesEachCacheAsItWas)
{
    // Both caches are filled first, because on an empty cache a refused element could not be told
    // from one that cleared it.
    PrlVoxclipMenuCache menu;
    ASSERT_TRUE(menu.loadFromXML(PrlContent::parse("<voxclipmenu><set text=\"A\"/></voxclipmenu>"), {}));
    PrlVoxclipCache sets;
    ASSERT_TRUE(loadSets(sets, "<set id=\"s\" name=\"S\"/>"));
    PrlVoxclipRevokedCache revoked;
    // The second element holds a voxclipmenu only as a child, which shows that the name of the
    // element itself decides. The accepted voxclipmenu comes last, as it may change the tree the
    // earlier rounds compare with "A".
    for (QString const& other : QStringList{"<getvoxclips/>", "<content><voxclipmenu/></content>", "<voxclipmenu/>"}) {
        NyxSharedPtr<NyxXMLNode> const element = PrlContent::parse(other);
        EXPECT_EQ(menu.loadFromXML(element, {}), other == u"<voxclipmenu/>") << other.toStdString();
        if (other != u"<voxclipmenu/>") {
            EXPECT_EQ(dump(menu.menuRoot()), "A");
        }
        EXPECT_EQ(sets.loadFromXML(element, {}), other == u"<getvoxclips/>");
        EXPECT_FALSE(revoked.loadFromXML(element, {}));
    }
    // A null element is refused like one of a wrong name. The set "s" is still there although an
    // empty getvoxclips was accepted in the loop, since loading never removes sets.
    EXPECT_FALSE(menu.loadFromXML({}, {}));
    EXPECT_FALSE(sets.loadFromXML({}, {}));
    EXPECT_EQ(sets.voxclipSetIdentifiers(), QStringList{"s"});
}

TEST_F(VoxclipCaches, SetsAreUpdatedAndNeverRemoved)
{
    PrlVoxclipCache cache;
    ASSERT_TRUE(loadSets(cache, "<set name=\"no id\"><voxclip id=\"x\" hash=\"1\"/></set>"));
    EXPECT_TRUE(cache.voxclipSetIdentifiers().isEmpty()) << "a set without id is ignored";

    ASSERT_TRUE(loadSets(cache, "<set id=\"a\" name=\"A\" signature=\"sig\" url=\"http://h/a\" ver=\"1\">"
                                "<voxclip id=\"a.1\" hash=\"h1\"/><other id=\"o\"/><voxclip id=\"a.2\"/></set>"
                                "<set id=\"b\" name=\"B\"/>"));
    // The pointer is kept across the later loads to show that they change this same object instead
    // of putting a new one in its place.
    PrlVoxclipSetPtr const a = cache.voxclipSetForIdentifier("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(QStringList({a->name(), a->signature(), a->url(), a->version()}), QStringList({"A", "sig", "http://h/a", "1"}));
    // The "other" child between the two voxclips is not counted. A voxclip without a hash is kept,
    // and its hash compares equal to the empty string.
    ASSERT_EQ(a->voxclips().size(), 2u);
    EXPECT_EQ(a->voxclips()[0]->hash(), "h1");
    EXPECT_EQ(a->voxclips()[1]->hash(), "");
    EXPECT_EQ(a->voxclipForIdentifier("a.2"), a->voxclips()[1]);
    EXPECT_EQ(a->voxclipForIdentifier("a.3"), nullptr);

    // The same identifier twice: the second one's attributes and voxclips win, absent ones stay.
    ASSERT_TRUE(loadSets(cache, "<set id=\"a\" name=\"first\"><voxclip id=\"a.9\"/></set>"
                                "<set id=\"a\" ver=\"2\"><voxclip id=\"a.3\" hash=\"h3\"/></set>"));
    EXPECT_EQ(cache.voxclipSetForIdentifier("a"), a) << "the same set, updated";
    // The name comes from the first of the two elements, the version from the second, and the
    // address still from the load before, as neither element carries one. Voxclips are replaced as
    // a whole, not merged: a.1, a.2 and a.9 are gone and only a.3 is left.
    EXPECT_EQ(QStringList({a->name(), a->url(), a->version()}), QStringList({"first", "http://h/a", "2"}));
    ASSERT_EQ(a->voxclips().size(), 1u);
    EXPECT_EQ(a->voxclips()[0]->identifier(), "a.3");
    EXPECT_TRUE(cache.voxclipSetForIdentifier("b")) << "a set the later element omits stays";
    // The identifiers are sorted before the comparison, so the test does not depend on the order
    // the cache returns them in.
    QStringList identifiers = cache.voxclipSetIdentifiers();
    identifiers.sort();
    EXPECT_EQ(identifiers, QStringList({"a", "b"}));
    EXPECT_EQ(cache.voxclipSets().size(), 2u);
}

// A voxclip's identifier names its movie's file in the voxclip folder.
TEST_F(VoxclipCaches, AVoxclipWhoseIdentifierIsNotAPlainFileNameIsSkipped)
{
    PrlVoxclipCache cache;
    ASSERT_TRUE(loadSets(cache, "<set id=\"s\"><voxclip hash=\"h\"/><voxclip id=\"\"/><voxclip id=\".\"/><voxclip id=\"..\"/>"
                                "<voxclip id=\"../../escape\"/><voxclip id=\"a/b\"/><voxclip id=\"s.ok\"/><voxclip id=\"s..dots\"/></set>"));
    QStringList kept;
    for (auto const& voxclip : cache.voxclipSetForIdentifier("s")->voxclips())
        kept << voxclip->identifier();
    // Dots within a name are allowed, even two in a row; refused are a missing or empty
    // identifier, the whole names "." and "..", and names with a slash, which would lead out of
    // the folder or into a subfolder.
    EXPECT_EQ(kept, QStringList({"s.ok", "s..dots"}));
    // XML cannot carry a NUL character, so this case is put to the check directly instead of going
    // through a feed element.
    EXPECT_FALSE(PrlVoxclipCache::isPlainIdentifier(QString("a") + QChar(0) + "b"));
}

TEST_F(VoxclipCaches, RevokingDeletesTheSetsMoviesByPrefixInTheFolderOnly)
{
    // The files differ from a match in one way each: another ending, another prefix, a place in a
    // subfolder, or a place outside the voxclip folder.
    QString const parent = PrlContentCache::pathForCacheFiles();
    for (QString const& name : QStringList{"base.us.hello.one.swf", "base.us.helloworld.swf", "base.us.hello.txt", "other.swf",
                                "base.us.hello.sub/base.us.hello.two.swf"})
        put(folder() + name);
    put(parent + "base.us.hello.outside.swf");
    PrlVoxclipRevokedCache cache;
    // An empty identifier is a prefix of every name, so acting on it would delete all the movies.
    // The element is still accepted; only its entries are passed over.
    ASSERT_TRUE(cache.loadFromXML(PrlContent::parse("<voxcliprevoked><set/><set id=\"\"/><item id=\"other\"/></voxcliprevoked>"), {}));
    EXPECT_EQ(movies(), QStringList({"base.us.hello.one.swf", "base.us.hello.txt", "base.us.helloworld.swf", "other.swf"}))
        << "an empty identifier, a set without one and other elements revoke nothing";

    ASSERT_TRUE(cache.loadFromXML(PrlContent::parse("<voxcliprevoked><set id=\"base.us.hello\"/></voxcliprevoked>"), {}));
    // The prefix is compared as plain text, not up to a dot, so "base.us.hello" also takes
    // base.us.helloworld.swf. The .txt file has the prefix too but stays, because it is not a
    // movie.
    EXPECT_EQ(movies(), QStringList({"base.us.hello.txt", "other.swf"}));
    EXPECT_TRUE(QFile::exists(folder() + "base.us.hello.sub/base.us.hello.two.swf"));
    EXPECT_TRUE(QFile::exists(parent + "base.us.hello.outside.swf"));
}

// Adds a local nginx that serves the movies and a loader for the cache to fetch them with. A test
// calls serve first, then loads sets whose url is built on base(), then waits in settle before it
// looks at the folder.
class VoxclipDownloads : public VoxclipCaches {
protected:
    void SetUp() override
    {
        // The folder has to be made here, since the cache does not create it and writes no movie
        // without it.
        QDir().mkpath(folder());
        cache.setLoader(&loader);
    }
    // Paths are relative to the served root, and their folders are made before the files. False
    // means that nginx did not start, on which the tests skip.
    bool serve(std::initializer_list<std::pair<char const*, QByteArray>> files)
    {
        for (auto const& [path, bytes] : files) {
            std::filesystem::create_directories((web.path() / "root" / path).parent_path());
            web.write(std::string("root/") + path, bytes.toStdString());
        }
        return nginx.start(web, web.file("root"));
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(nginx.port); }
    // Runs the event loop until no set is downloading; false means that pumpUntil gave up first. A
    // cache without sets, or one whose load started nothing, settles at once.
    bool settle()
    {
        return pumpUntil([&] {
            for (auto const& set : cache.voxclipSets())
                if (set->isDownloading())
                    return false;
            return true;
        });
    }
    // A missing file and an empty one both read as no bytes, so tests compare with contents that
    // are not empty.
    QByteArray movie(QString const& name) const
    {
        QFile file(folder() + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Members are destroyed in reverse order, and the cache holds a pointer to the loader. Keep
    // the cache declared after it, so that it goes first.
    peer_test::TempDir web;
    peer_test::NginxServer nginx;
    platform::urlloading::UrlLoader loader;
    PrlVoxclipCache cache;
};

TEST_F(VoxclipDownloads, MoviesAreFetchedIntoTheFolderOnlyWhenTheirDigestMatches)
{
    // The address of a movie is the set's url, a slash, the identifier and ".swf": s.good in a set
    // at base()/s is served from root/s/s.good.swf. For s.wrong the server has bytes that do not
    // fit the digest, and for s.missing it has no file.
    QByteArray const good = "movie one", upper = "movie two", other = "not the movie";
    if (!serve({{"s/s.good.swf", good}, {"s/s.upper.swf", upper}, {"s/s.wrong.swf", other}}))
        GTEST_SKIP() << "nginx (Debian package nginx-light) missing";
    // An older movie is put in place so that a failed digest check can be seen to leave it alone,
    // not just to write nothing.
    put(folder() + "s.wrong.swf", "old bytes");
    ASSERT_TRUE(loadSets(cache, QStringLiteral("<set id=\"s\" url=\"%1/s\"><voxclip id=\"s.good\" hash=\"%2\"/>"
                                               "<voxclip id=\"s.upper\" hash=\"%3\"/><voxclip id=\"s.wrong\" hash=\"%4\"/>"
                                               "<voxclip id=\"s.missing\" hash=\"%4\"/></set>")
                                    .arg(base(), sha1(good), sha1(upper).toUpper(), sha1("the real one"))));
    ASSERT_TRUE(settle());
    EXPECT_EQ(movies(), QStringList({"s.good.swf", "s.upper.swf", "s.wrong.swf"})) << "no side files stay";
    EXPECT_EQ(movie("s.good.swf"), good);
    EXPECT_EQ(movie("s.upper.swf"), upper) << "the digest is compared ignoring case";
    EXPECT_EQ(movie("s.wrong.swf"), "old bytes") << "other bytes never take the movie's place";

    // A movie that is there and matches is not fetched again.
    PrlVoxclipSetPtr const set = cache.voxclipSetForIdentifier("s");
    EXPECT_TRUE(set->verifyVoxclipValidOnDisk(*set->voxclipForIdentifier("s.upper")));
    put(folder() + "s.good.swf", good);
    // With the served copy gone, a new fetch could not succeed. isDownloading is asked before the
    // event loop runs again, so it shows that the load itself started nothing.
    QFile::remove(web.file("root/s/s.good.swf").c_str());
    ASSERT_TRUE(loadSets(cache, QStringLiteral("<set id=\"s\"><voxclip id=\"s.good\" hash=\"%1\"/></set>").arg(sha1(good))));
    EXPECT_FALSE(set->isDownloading());
    EXPECT_EQ(movie("s.good.swf"), good);
}

TEST_F(VoxclipDownloads, WithoutTheFolderNothingIsWrittenAndTheChainEnds)
{
    QByteArray const good = "movie";
    if (!serve({{"v.swf", good}}))
        GTEST_SKIP() << "nginx (Debian package nginx-light) missing";
    // Undoes what SetUp made. The movie is served and its digest fits, so the missing folder is
    // the only thing that can stop it.
    QDir(folder()).removeRecursively();
    ASSERT_TRUE(loadSets(cache, QStringLiteral("<set id=\"s\" url=\"%1\"><voxclip id=\"v\" hash=\"%2\"/></set>").arg(base(), sha1(good))));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(QDir(folder()).exists()) << "the caches never make the voxclip folder";
}

// One chain per set: a set loaded again while its download runs queues behind it, and a stalled
// answer ends at the time limit and lets the chain move on.
TEST_F(VoxclipDownloads, ASetLoadedTwiceRunsOneChainAndAStalledAnswerEnds)
{
    // The server listens but never writes an answer, so every request sent to it hangs until the
    // loader's time limit.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Time for the limit moves only through advance, so the test does not wait a real minute for
    // each stalled request.
    appframe::test::ManualClock clock;
    QString const set = QStringLiteral("<set id=\"s\" url=\"http://127.0.0.1:%1\"><voxclip id=\"v\" hash=\"%2\"/></set>")
                            .arg(silent.serverPort())
                            .arg(sha1("v"));
    ASSERT_TRUE(loadSets(cache, set));
    ASSERT_TRUE(loadSets(cache, set));
    int connections = 0;
    // The count covers all connections since the start, not those of one call, so "at least 2"
    // means that a second request was made at some point.
    auto const accept = [&] {
        while (silent.hasPendingConnections())
            silent.nextPendingConnection(), ++connections;
        return connections;
    };
    ASSERT_TRUE(pumpUntil([&] { return accept() >= 1; }));
    EXPECT_FALSE(pumpUntil([&] { return accept() >= 2; }, std::chrono::milliseconds(300)))
        << "two chains would fetch the same movie at once";
    clock.advance(std::chrono::seconds(61));
    ASSERT_TRUE(pumpUntil([&] { return accept() >= 2; })) << "the chain goes on with the queued copy";
    // The queued copy stalls as well and needs its own step past the limit before the set stops
    // downloading.
    clock.advance(std::chrono::seconds(61));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(movies().isEmpty());
}

TEST_F(VoxclipCaches, TheFeedClientKeepsTheThreeCachesPerAccount)
{
    REQUIRE_SIGNER();
    ModelFixture model;
    PrlAppUser& account = PrlAppUser::currentAppUser();
    // The user's identifier becomes part of the cache file names, as in getvoxclips.me.xml, and
    // this keeps the files of different accounts apart.
    account.setPrimaryUser(PrlUser::initWithID("me", 0));
    OrvContentController controller(model.prefs, account);
    ASSERT_TRUE(controller.voxclipCache());
    ASSERT_TRUE(controller.voxclipMenu());
    ASSERT_TRUE(controller.cache("voxcliprevoked"));
    // Matches the prefix "gone" revoked below, and also makes the voxclip folder.
    put(folder() + "gone.1.swf");
    for (QString const& feed : {signedElement("getvoxclips", "<set id=\"s\" name=\"S\"/>"),
                                signedElement("voxclipmenu", "<set text=\"S\" id=\"s\"/>"),
                                signedElement("voxcliprevoked", "<set id=\"gone\"/>")})
        controller.updateContentWithData(envelope(feed).toUtf8());
    EXPECT_TRUE(controller.voxclipCache()->voxclipSetForIdentifier("s"));
    EXPECT_EQ(dump(controller.voxclipMenu()->menuRoot()), "S[s]");
    EXPECT_TRUE(movies().isEmpty());
    QString const caches = PrlContentCache::pathForCacheFiles();
    // Has to come before the files are looked for, as saves may still be under way. The third file
    // is named voxclipsrevoked, with an s that its element and its cache key do not have.
    PrlContentCache::finishWrites();
    for (char const* file : {"getvoxclips.me.xml", "voxclipmenu.me.xml", "voxclipsrevoked.me.xml"})
        EXPECT_TRUE(QFile::exists(caches + file)) << file;

    // The next session reads them back at login.
    OrvContentController next(model.prefs, account);
    put(folder() + "gone.2.swf");
    next.refreshLoginContent();
    EXPECT_TRUE(next.voxclipCache()->voxclipSetForIdentifier("s"));
    EXPECT_EQ(dump(next.voxclipMenu()->menuRoot()), "S[s]");
    EXPECT_TRUE(movies().isEmpty()) << "revocation runs again when its file is read back";
    // The account is shared by the whole process; the user is taken off again so that later tests
    // do not find it signed in.
    account.setPrimaryUser(nullptr);
}

} // namespace
