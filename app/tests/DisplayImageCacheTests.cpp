// Friends' pictures: fetched from nginx standing in for the icon host and the avatar service,
// kept in the cache folder under the digests of their bytes and read back by the next run; a
// hostile peer's checksums and unasked answers; oversized,
// broken, slow and refused pictures dropped with the user keeping its picture; the index read as
// outside input; pictures asked of peers, the own picture's exchange, address-book pictures and
// the registry's picture steps.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include "app/FriendList/PrlCachingDisplayImageArbitrator.h"
#include "app/Network/PrlService.h"
#include "app/Services/PrlAddressBook.h"
#include "app/tests/ModelFixture.h"
#include "platform/appframe/PropertyList.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/DeepPlists.h"
#include "testing/HttpPeers.h"

namespace {

// One flat colour, so a single pixel tells which picture is shown. The same arguments give the
// same bytes, and the tests rely on that when they call it again to work out a checksum or a file
// name.
QByteArray pngOf(QColor color, int side = 40)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The checksum a picture is announced with: the first four bytes of its MD5.
QByteArray checksumOf(QByteArray const& bytes)
{
    // Four bytes make eight hex digits, the width that hex() below prints. For the bytes "hello",
    // whose MD5 starts 5d41402abc, the checksum is 5d41402a.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).left(4);
}

// The exchange's requests, one line each.
struct RecordingExchange : PrlDisplayImageExchange {
    QStringList sent;
    // Pads to eight digits so that the text equals the hex of the checksum's bytes: 0x01ab00ff
    // gives "01ab00ff", where an unpadded number would lose the leading zero.
    static QString hex(quint32 checksum) { return QStringLiteral("%1").arg(checksum, 8, 16, QChar(u'0')); }
    void sendIconToUser(PrlUserPtr const& user, PrlUserPtr const& as, quint32 checksum, bool applyToAll) override
    {
        // The user may be null, as when the icon goes to everyone; it is then written as "-".
        sent << QStringLiteral("icon %1 as %2 %3%4").arg(user ? user->userID() : "-", as->userID(), hex(checksum),
                                                        applyToAll ? " to all" : "");
    }
    void sendIconDownloadRequestToUser(PrlUserPtr const& user, PrlUserPtr const& as) override
    {
        sent << QStringLiteral("request %1 as %2").arg(user->userID(), as->userID());
    }
    void sendIconDownloadResponseToUser(PrlUserPtr const& user, PrlUserPtr const& as, QString const& url, quint32 checksum) override
    {
        sent << QStringLiteral("response %1 as %2 %3 %4").arg(user->userID(), as->userID(), url, hex(checksum));
    }
    void sendFriendIconFileTransferFromData(QByteArray const& data, PrlUserPtr const&, QString const&, PrlUserPtr const& as) override
    {
        // Checks only the PNG signature at the start of the data, which tells an encoded picture
        // from other bytes without comparing the content.
        sent << QStringLiteral("upload %1 as %2").arg(data.startsWith("\x89PNG") ? "PNG" : "?", as->userID());
    }
    // Empties the list as it returns it, so each check sees only the requests made since the last
    // one.
    QStringList take() { return std::exchange(sent, {}); }
};

// Holds what an arbitrator needs, while each test makes the arbitrators itself. They share one
// cache folder, so dropping one and making another plays a restart of the program with the files
// left in place.
class DisplayImageCacheTest : public ::testing::Test {
public:
    DisplayImageCacheTest()
    {
        // The folder has to exist before a test writes a picture or an index into it by hand.
        // Alice as primary user is the one the requests go out as.
        QDir().mkpath(folder());
        account.setPrimaryUser(alice);
    }
    QString folder() const { return model.scratch.path("Display Images"); }
    QString indexFile() const { return folder() + "/ImageCache.plist"; }
    // With allowed false the address check refuses every address; with true it passes the local
    // host alone. The avatar address is a pattern in which %@ stands for the hash, and it is let
    // through apart from this check.
    std::unique_ptr<PrlCachingDisplayImageArbitrator> arbitrator(bool allowed = true,
                                                                 QString avatars = PrlCachingDisplayImageArbitrator::defaultAvatarAddress())
    {
        return std::make_unique<PrlCachingDisplayImageArbitrator>(
            indexFile(), model.registry, account, exchange,
            [allowed](QUrl const& url) { return allowed && url.host() == "127.0.0.1"; }, avatars);
    }
    // Makes a new object at each call; lookups go by the identity's value, so what was stored
    // under one is found with another.
    PrlIdentityPtr ann() const { return PrlIdentity::identityWithUserID("ann", 0); }
    // True says only that no fetch is left running; whether the picture was taken or dropped is
    // for the caller to check.
    bool settle(PrlCachingDisplayImageArbitrator& images)
    {
        return appframe::test::pumpUntil([&] { return !images.isFetching(); });
    }

    // nginx serving the files under its root; false when it cannot run.
    bool serve(std::initializer_list<std::pair<char const*, QByteArray>> files)
    {
        for (auto const& [path, bytes] : files) {
            // Makes the folders of a nested path first, as for "avatars/ab12.png"; the write below
            // needs them.
            std::filesystem::create_directories((web.path() / "root" / path).parent_path());
            web.write(std::string("root/") + path, bytes.toStdString());
        }
        return nginx.start(web, web.file("root"));
    }
    // The port is known once serve() has started nginx, so addresses are built after it.
    QString at(QString const& path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(nginx.port).arg(path); }
    // The peer is asked for its picture, and answers with the address and the checksum.
    PrlDisplayImagePtr askAndAnswer(PrlCachingDisplayImageArbitrator& images, PrlIdentityPtr const& peer, QByteArray const& checksum,
                                    QUrl const& url)
    {
        // The call without a checksum or address is the question. An answer is fetched only for a
        // peer that was asked, so without this line the next one would do nothing.
        images.displayImageWithChecksum({}, peer);
        // Returned before the bytes have come. The fetch fills this same object, so after settle()
        // the caller's pointer shows the result, or stays empty on failure.
        PrlDisplayImagePtr const answered = images.displayImageWithChecksum(checksum, peer, url);
        settle(images);
        return answered;
    }
    // A stored picture's file name: the cache's digest of the bytes in lower-case hex.
    QString fileOf(QByteArray const& bytes) const { return QString::fromLatin1(PrlDisplayImageCache::digestOf(bytes).toHex()); }

    QStringList iconsPosted()
    {
        // Takes everything posted and keeps only the icon changes, so other notices posted up to
        // here are gone after the call.
        return model.takePosted().filter(QRegularExpression(QStringLiteral("^UCFriendIconChanged")));
    }

    peer_test::TempDir web;
    peer_test::NginxServer nginx;
    ModelFixture model;
    // Built from the model's preferences and registry, so the model has to be declared above it;
    // members are made in the order they are declared.
    PrlAppUser account{model.prefs, model.registry, false};
    PrlUserPtr const alice = model.registry.userWithID("alice", 0);
    // Shared by all the arbitrators of a test, so requests made before and after a restart land in
    // one record.
    std::shared_ptr<RecordingExchange> const exchange = std::make_shared<RecordingExchange>();
};

TEST_F(DisplayImageCacheTest, PicturesFromTheIconHostAreCachedAndBadOnesDroppedKeepingThePicture)
{
    // The big file starts with a whole PNG, and data after a PNG's end does not stop it from
    // decoding, so the 300 KiB of filler makes size the only reason to drop it.
    if (!serve({{"good.png", pngOf(Qt::red)}, {"big.png", pngOf(Qt::blue) + QByteArray(300 * 1024, 'x')},
                {"broken.png", "<html>not a picture</html>"}}))
        GTEST_SKIP() << "nginx (Debian package nginx-light) missing";
    // Hides the fixture's at() on purpose to give a QUrl, hence the this-> inside.
    auto const at = [&](char const* path) { return QUrl(this->at(path)); };

    auto images = arbitrator();
    // Chosen freely, not worked out from the picture: a peer's own picture is accepted under
    // whatever checksum the peer gives for it.
    QByteArray const checksum = QByteArray::fromHex("01ab00ff");
    PrlDisplayImagePtr const good = askAndAnswer(*images, ann(), checksum, at("good.png"));
    // The object handed out before the fetch is the one shown afterwards, both by the arbitrator
    // and by the registry's user below.
    ASSERT_EQ(images->displayImageForIdentity(ann()), good);
    EXPECT_EQ(model.registry.userWithIdentity(ann())->displayImage(), good);
    EXPECT_EQ(good->image().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(good->mode(), PrlDisplayImage::completeMode);
    EXPECT_TRUE(QFile::exists(folder() + "/" + fileOf(pngOf(Qt::red))));  // named by the digest of its bytes

    // One way for a fetch to fail. The url is what ann answers with, and allowed false swaps in an
    // arbitrator that refuses all addresses.
    struct Case {
        char const* what;
        QUrl url;
        bool allowed;
    };
    Case const cases[] = {
        {"oversized", at("big.png"), true},
        {"not an image", at("broken.png"), true},
        {"missing", at("none.png"), true},
        {"refused address", at("good.png"), false},
        {"refused scheme", QUrl("file:///etc/passwd"), true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the refused address needs its own arbitrator. It is null for the other cases, which
        // use the one that already shows the good picture and so can prove that it is kept.
        auto refusing = c.allowed ? nullptr : arbitrator(false);
        PrlCachingDisplayImageArbitrator& used = refusing ? *refusing : *images;
        PrlDisplayImagePtr const fetched = askAndAnswer(used, ann(), {}, c.url);
        ASSERT_TRUE(fetched);
        // A failed fetch leaves the returned object without an image, and the next check makes
        // sure that the empty object is not what ann shows.
        EXPECT_TRUE(fetched->image().isNull());
        EXPECT_NE(used.displayImageForIdentity(ann()), fetched);
    }
    EXPECT_EQ(images->displayImageForIdentity(ann()), good);
    EXPECT_EQ(model.registry.userWithIdentity(ann())->displayImage(), good);
    // The good picture is the only file, so the failures left nothing behind. The index is not on
    // disk yet either, which is why cleanupForLogout() has to come before the next arbitrator is
    // made.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{fileOf(pngOf(Qt::red))});

    images->cleanupForLogout();
    auto const restarted = arbitrator();
    PrlDisplayImagePtr const cached = restarted->cachedDisplayImageForIdentity(ann());
    ASSERT_NE(cached, nullptr);
    // The checksum comes back as ann announced it, so the index keeps it next to the digest that
    // names the file.
    EXPECT_EQ(cached->checksum(), checksum);
    EXPECT_EQ(cached->image().pixelColor(0, 0), QColor(Qt::red));
    // A known checksum comes from the cache, with no fetch.
    EXPECT_EQ(restarted->displayImageWithChecksum(checksum, ann(), at("none.png"))->image().pixelColor(0, 0),
              QColor(Qt::red));
    EXPECT_FALSE(restarted->isFetching());
}

// A hostile peer answers with its own picture under another friend's checksum and under the
// account's, and sends answers that nobody asked for: every user keeps its own picture, the
// account's picture is never the peer's, and so it stays after a restart of the cache.
TEST_F(DisplayImageCacheTest, APeerCannotPassItsPictureOffAsAnotherUsersOrTheAccounts)
{
    // Each party has its own colour: ann red, eve black and, further down, the account blue. The
    // colour shown therefore tells whose bytes were used.
    if (!serve({{"ann.png", pngOf(Qt::red)}, {"eve.png", pngOf(Qt::black)}}))
        GTEST_SKIP() << "nginx (Debian package nginx-light) missing";
    model.prefs.setCurrentUser(alice);
    PrlIdentityPtr const own = alice->identity();
    PrlIdentityPtr const eve = PrlIdentity::identityWithUserID("eve", 0);
    model.registry.userWithIdentity(eve);
    QByteArray const annSum = checksumOf(pngOf(Qt::red));
    auto images = arbitrator();

    // Before the account has a picture, the peer's claim of a checksum gives it none.
    QByteArray const claimed = QByteArray::fromHex("11223344");
    // Eve's picture is now stored under a checksum that does not match its bytes. Naming that
    // checksum as the account's own must then find nothing, since only eve vouched for it.
    askAndAnswer(*images, eve, claimed, at("eve.png"));
    images->setPersonalDisplayImageMode(2, own, claimed);
    EXPECT_EQ(images->personalDisplayImage(), nullptr);

    QImage picture(60, 60, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    images->setPersonalDisplayImage(picture);
    // Read back from the arbitrator, since it announces the checksum of the PNG it stored, not one
    // of the image passed in.
    QByteArray const ownSum = images->personalDisplayImage()->checksum();
    // The peer answers with its picture under the account's checksum (the account's picture is
    // the one of that checksum), then under ann's before ann's picture came.
    askAndAnswer(*images, eve, ownSum, at("eve.png"));
    // The false claim to ann's checksum is put in before ann's own answer, so the real picture has
    // to get past an entry that already uses its checksum.
    askAndAnswer(*images, eve, annSum, at("eve.png"));
    askAndAnswer(*images, ann(), annSum, at("ann.png"));
    exchange->take();

    // An answer nobody asked for fetches nothing.
    PrlIdentityPtr const mallory = PrlIdentity::identityWithUserID("mallory", 0);
    model.registry.userWithIdentity(mallory);
    // No question went to mallory first, which is why askAndAnswer() is not used here.
    EXPECT_EQ(images->displayImageWithChecksum(QByteArray::fromHex("deadbeef"), mallory, at("eve.png")), nullptr);
    EXPECT_FALSE(images->isFetching());
    EXPECT_EQ(images->displayImageForIdentity(mallory), nullptr);

    // No picture gives an invalid colour, which equals none of the expected ones, so a missing
    // picture fails the comparison and does not crash.
    auto const colour = [](PrlDisplayImagePtr const& shown) { return shown ? shown->image().pixelColor(0, 0) : QColor(); };
    struct Case {
        char const* what;
        PrlIdentityPtr announcer;
        QByteArray checksum;
        QColor shown;
    };
    // Eve under ann's checksum shows black, because that is what she answered with herself.
    // Mallory never delivered a picture, so for her a checksum finds only bytes that really match
    // it. The account's checksum gives the account's picture whoever announces it.
    Case const cases[] = {
        {"ann announces her picture", ann(), annSum, Qt::red},
        {"eve announces ann's checksum", eve, annSum, Qt::black},
        {"eve announces the account's checksum: the account's bytes, not hers claimed so", eve, ownSum, Qt::blue},
        {"mallory announces ann's checksum: the bytes that match it", mallory, annSum, Qt::red},
        {"mallory announces the account's checksum", mallory, ownSum, Qt::blue},
    };
    // The second pass repeats every case with a new arbitrator, so the same rules must hold for
    // entries read back from disk.
    for (bool const restarted : {false, true}) {
        if (restarted) {
            images->cleanupForLogout();
            // The new arbitrator is made before the old one is destroyed by the assignment, so the
            // cache has to be written by cleanupForLogout() first. The next line then names the
            // account's picture by checksum, as nothing else restores it.
            images = arbitrator();
            images->setPersonalDisplayImageMode(2, own, ownSum);
        }
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (restarted ? ", restarted" : ""));
            // Eve appears twice with different checksums, so each result is checked right after
            // its announcement, before the next one replaces it.
            images->updateDisplayImageAsIdentity(own, c.announcer, c.checksum);
            EXPECT_EQ(colour(images->displayImageForIdentity(c.announcer)), c.shown);
        }
        // Checked after all the announcements of the pass: none of them may have changed the
        // account's picture or the one cached for ann.
        EXPECT_EQ(colour(images->personalDisplayImage()), QColor(Qt::blue));
        EXPECT_EQ(colour(images->displayImageForIdentity(own)), QColor(Qt::blue));
        EXPECT_EQ(colour(images->cachedDisplayImageForChecksum(ownSum)), QColor(Qt::blue));
        EXPECT_EQ(colour(images->cachedDisplayImageForIdentity(ann())), QColor(Qt::red));
        EXPECT_FALSE(images->isFetching());
    }
}

TEST_F(DisplayImageCacheTest, ASlowPictureIsDroppedAfterThirtySeconds)
{
    // Takes connections but never answers, so the fetch can end only by its time limit.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Time for the limit is moved by hand, so half a minute passes without waiting for it.
    appframe::test::ManualClock clock;
    auto images = arbitrator();
    images->displayImageWithChecksum({}, ann());
    PrlDisplayImagePtr const fetched = images->displayImageWithChecksum(
        {}, ann(), QUrl(QStringLiteral("http://127.0.0.1:%1/slow.png").arg(silent.serverPort())));
    // Makes sure that the request has really gone out before the clock is moved.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return silent.hasPendingConnections(); }));
    // 29 seconds is inside the limit of 30 and the fetch goes on; the 2 added below make 31 and
    // end it.
    clock.advance(std::chrono::seconds(29));
    EXPECT_TRUE(images->isFetching());
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(settle(*images));
    EXPECT_TRUE(fetched->image().isNull());
    // Ann had no picture before, so after the drop she still has none, not an empty one.
    EXPECT_EQ(images->displayImageForIdentity(ann()), nullptr);
}

TEST_F(DisplayImageCacheTest, TheIndexIsOutsideInputAndAMalformedOneIsReplaced)
{
    QFile::remove(indexFile());
    QString const digest = fileOf(pngOf(Qt::green));
    {
        // The inner block closes the file, so the picture is fully on disk before an arbitrator
        // looks for it.
        QFile picture(folder() + "/" + digest);
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write(pngOf(Qt::green));
    }
    // Takes variants so that a case can put a value of the wrong type into either field.
    auto const entry = [](QVariant checksum, QVariant digest) { return QVariantMap{{"checksum", checksum}, {"digest", digest}}; };
    // Only ann's entry is well formed. The others have a digest that is a path out of the folder,
    // a digest in upper case, a checksum that is a list, and a plain string where a dictionary
    // belongs.
    ASSERT_TRUE(appframe::writePlistFile(indexFile(), QVariantMap{{"ann:0", entry("0a0b0c0d", digest)},
                                                                  {"bob:0", entry("0a0b0c0d", "../../Preferences/x")},
                                                                  {"carl:0", entry("0a0b0c0d", digest.toUpper())},
                                                                  {"dan:0", entry(QVariantList{"0a0b"}, digest)},
                                                                  {"eve:0", digest}}));
    auto images = arbitrator();
    // Bad entries are dropped one by one: ann's picture survives although four of her neighbours
    // in the index are refused.
    EXPECT_NE(images->cachedDisplayImageForIdentity(ann()), nullptr);
    for (char const* other : {"bob", "carl", "dan", "eve"})
        EXPECT_EQ(images->cachedDisplayImageForIdentity(PrlIdentity::identityWithUserID(other, 0)), nullptr) << other;

    // Indexes that must be refused whole: XML cut off in a key, three raw bytes, a valid list
    // where a dictionary is expected, and the very large generated ones. The raw bytes need their
    // length given, as the first is a zero and would end the string.
    for (QByteArray const& malformed : {QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a"), QByteArray("\0\1\2", 3),
                                        appframe::plistBytes(QVariantList{"ann:0"}, appframe::PlistFormat::Binary),
                                        QByteArray::fromStdString(deep_plists::nestedXmlArrays(200'000)),
                                        QByteArray::fromStdString(deep_plists::quotedDocumentTypeArrays(200'000)),
                                        QByteArray::fromStdString(deep_plists::quotedAttributeArrays(200'000)),
                                        QByteArray::fromStdString(deep_plists::commentListArrays(200'000)),
                                        QByteArray::fromStdString(deep_plists::chainedBinaryArrays(100'000)),
                                        QByteArray::fromStdString(deep_plists::sharedBinaryText(16, 1000))}) {
        QFile index(indexFile());
        ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        index.write(malformed);
        // Closed by hand because the cache reads the same path next, while the file object lives
        // on to the end of the loop body.
        index.close();
        PrlDisplayImageCache cache(indexFile());
        EXPECT_FALSE(cache.load());
        // After a failed load the cache is empty but usable; an unknown identity gives an entry
        // with an empty digest.
        EXPECT_TRUE(cache.entryForIdentity("ann:0").digest.isEmpty());
        // Saving writes an empty dictionary over the bad index, so the next start finds one that
        // loads.
        ASSERT_TRUE(cache.save());
        EXPECT_EQ(appframe::readPlistFile(indexFile()), QVariant(QVariantMap{}));
    }
}

TEST_F(DisplayImageCacheTest, ThumbnailsAreSquaresOfTheFourSizesWithTheProportionsKept)
{
    // Twice as wide as high, so keeping the proportions has to leave bars. At side 96 the picture
    // becomes 96 by 48, with 24 clear rows above and 24 below.
    QImage wide(200, 100, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    for (auto [size, side] : {std::pair{0, 16}, {1, 32}, {2, 48}, {3, 96}}) {
        QImage const thumbnail = PrlDisplayImage::resizeImage(wide, size);
        EXPECT_EQ(thumbnail.size(), QSize(side, side)) << size;
        // The centre lies inside the picture at every size, while the top row checked next is in
        // the clear bar.
        EXPECT_EQ(thumbnail.pixelColor(side / 2, side / 2), QColor(Qt::red));
        EXPECT_EQ(thumbnail.pixelColor(side / 2, 0).alpha(), 0);  // letterboxed
    }
    // Sizes run from 0 to 3. One beyond them gives a null image, and so does an empty source on
    // the next line.
    EXPECT_TRUE(PrlDisplayImage::resizeImage(wide, 4).isNull());
    EXPECT_TRUE(PrlDisplayImage::resizeImage({}, 0).isNull());
    EXPECT_EQ(PrlDisplayImage().imageOfSize(1).size(), QSize(32, 32));  // the stand-in
}

TEST_F(DisplayImageCacheTest, ThePersonalPictureIsStoredResizedAsPng)
{
    auto images = arbitrator();
    // Larger than the biggest thumbnail, so it has to be scaled down, here from 400 to 96 a side.
    QImage big(400, 400, QImage::Format_ARGB32);
    big.fill(Qt::blue);
    images->setPersonalDisplayImage(big);
    ASSERT_NE(images->personalDisplayImage(), nullptr);
    EXPECT_EQ(images->personalDisplayImage()->image().size(), QSize(96, 96));
    // Goes the way the cache does: the identity's text finds the entry, the entry's digest finds
    // the file.
    QString const file = images->cache().pathForKey(images->cache().entryForIdentity(alice->identity()->stringValue()).digest);
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.read(8).startsWith("\x89PNG"));
    // The account's own identity gives the very object of the personal picture, not a second copy
    // from the cache.
    EXPECT_EQ(images->displayImageForIdentity(account.primaryUser()->identity()), images->personalDisplayImage());
}

TEST_F(DisplayImageCacheTest, AvatarsComeByTheirHashFromTheAvatarServiceAndStayCached)
{
    if (!serve({{"avatars/ab12.png", pngOf(Qt::green)}}))
        GTEST_SKIP() << "nginx (Debian package nginx-light) missing";
    // The arbitrator puts the hash in place of %@, so "ab12" asks for avatars/ab12.png.
    QString const service = at("avatars/%@.png");
    auto images = arbitrator(false, service);  // the icon host's check lets nothing through
    PrlUserPtr const ann = model.registry.userWithIdentity(this->ann());
    // Drops the notices posted so far, so the lists compared below hold only what the avatar
    // causes.
    model.takePosted();

    // Mode 1 selects the avatar, named by its hash; zoom and mood travel with it and are kept as
    // text.
    model.registry.updateInformation({{"avatar_show_in_list", 1}, {"avatar_hash", "ab12"}, {"avatar_zoom", "2"}, {"avatar_mood", "glad"}},
                                     ann);
    // The avatar is set at once with its details, before any of its bytes have come.
    auto const avatar = std::dynamic_pointer_cast<PrlDisplayImageAvatar>(ann->displayImage());
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->hashString(), "ab12");
    EXPECT_EQ(avatar->zoom(), "2");
    EXPECT_EQ(avatar->mood(), "glad");
    // The first of two announcements, for the new picture object that is still empty. The second
    // follows when the fetch fills it and carries "+info".
    EXPECT_EQ(iconsPosted(), QStringList{"UCFriendIconChanged ann"});
    ASSERT_TRUE(settle(*images));
    EXPECT_EQ(avatar->image().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(iconsPosted(), QStringList{"UCFriendIconChanged ann +info"});  // the user announces its new picture
    // The same hash gives the object already in use, so one avatar is not loaded twice.
    EXPECT_EQ(images->displayImageAvatarWithHash("ab12", this->ann()), avatar);

    // The file is named by a digest, not by the hash the peer sent; the next run needs no fetch.
    for (QString const& name : QDir(folder()).entryList(QDir::Files))
        EXPECT_TRUE(name == "ImageCache.plist" || QRegularExpression("^[0-9a-f]{32}$").match(name).hasMatch()) << name.toStdString();
    // The first arbitrator is gone before the second one reads the folder, so the avatar can come
    // only from disk.
    images.reset();
    auto const restarted = arbitrator(false, service);
    // Asked for bob although it was fetched for ann: avatars are cached by their hash, not by
    // user.
    PrlDisplayImagePtr const again = restarted->displayImageAvatarWithHash("ab12", PrlIdentity::identityWithUserID("bob", 0));
    EXPECT_FALSE(restarted->isFetching());
    EXPECT_EQ(again->image().pixelColor(0, 0), QColor(Qt::green));
    // The chat members' avatar lookup is let through; another host than the avatar services' is refused.
    EXPECT_TRUE(restarted->isAddressAllowed(PrlService::chatAvatarAddress("ann")));
    EXPECT_FALSE(restarted->isAddressAllowed(QUrl("http://avatars.example.invalid/avatars/ab12.png")));
    // Host and path are those of the avatar service and only the scheme differs, so the host alone
    // does not let an address through.
    EXPECT_FALSE(restarted->isAddressAllowed(QUrl(at("avatars/ab12.png").replace("http:", "ftp:"))));
}

TEST_F(DisplayImageCacheTest, TheRegistrysPictureStepsFollowTheModeTheContactPublishes)
{
    auto images = arbitrator();
    QByteArray const cachedSum = checksumOf(pngOf(Qt::green));  // another user may show it: the bytes match
    // Stored for a user who is not among the cases. The peers below may still show it, because its
    // checksum is that of its bytes.
    ASSERT_TRUE(images->cache().store("someone:0", cachedSum, pngOf(Qt::green)));
    // Stands for the picture a user already had. Its pixels are never filled, as it is compared by
    // pointer only.
    auto const earlier = std::make_shared<PrlDisplayImage>(QByteArray("e"), QImage(8, 8, QImage::Format_ARGB32));
    // What the update does to the user's picture: Kept leaves the earlier one, None clears it,
    // Cached takes the stored one, and Asked sets an empty one and asks the peer.
    enum Picture { Kept, None, Cached, Asked };
    // The info is what the contact publishes; the last three fields are the expected picture, the
    // expected mode, and whether an icon change is posted. A mode of -1 means that the update left
    // it alone.
    struct Case {
        char const* what;
        QVariantMap info;
        bool prefersCard;
        Picture picture;
        int mode;
        bool announced;
    };
    // Published mode 0 has exceptions. A user who is online, with no device type given and a
    // cached icon, is treated as mode 2 and shows that icon; being offline or having device type 1
    // gives no picture. A preferred card keeps the earlier picture. Without a published mode
    // neither the picture nor the mode changes.
    Case const cases[] = {
        {"avatar without a hash", {{"avatar_show_in_list", 1}, {"avatar_hash", ""}}, false, Kept, 1, false},
        {"cached icon", {{"avatar_show_in_list", 2}, {"icon_checksum", cachedSum}}, false, Cached, 2, true},
        {"icon not cached", {{"avatar_show_in_list", 2}, {"icon_checksum", QByteArray::fromHex("ffff")}}, false, Asked, 2, false},
        {"none, online computer user with a cached icon",
         {{"avatar_show_in_list", 0}, {"is_online", true}, {"icon_checksum", cachedSum}}, false, Cached, 2, true},
        {"none, offline user", {{"avatar_show_in_list", 0}, {"icon_checksum", cachedSum}}, false, None, 0, true},
        {"none, phone device", {{"avatar_show_in_list", 0}, {"is_online", true}, {"device_type", 1}, {"icon_checksum", cachedSum}},
         false, None, 0, true},
        {"none, card picture preferred", {{"avatar_show_in_list", 0}}, true, Kept, 0, false},
        {"no mode", {{"icon_checksum", cachedSum}}, false, Kept, -1, false},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new user for each case, peer1, peer2 and so on, so no mode or picture carries over.
        PrlUserPtr const user = model.registry.userWithID(QStringLiteral("peer%1").arg(++n), 0);
        user->setDisplayImage(earlier);
        user->setUserImageDisplayMode(-1);
        user->setPreferAddressBookImage(c.prefersCard);
        // Comes after the setup calls, so that anything they post is not counted as the update's.
        model.takePosted();
        model.registry.updateInformation(c.info, user);
        PrlDisplayImagePtr const picture = user->displayImage();
        switch (c.picture) {
        case Kept: EXPECT_EQ(picture, earlier); break;
        case None: EXPECT_EQ(picture, nullptr); break;
        case Cached:
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(picture->image().pixelColor(0, 0), QColor(Qt::green));
            break;
        case Asked:
            ASSERT_NE(picture, nullptr);
            // The picture is there but empty until the peer answers, and for that reason it is not
            // announced yet.
            EXPECT_TRUE(picture->image().isNull());
            break;
        }
        // Only the uncached icon may cause a request; taking the list also clears it for the next
        // case.
        EXPECT_EQ(exchange->take(), c.picture == Asked ? QStringList{"request " + user->userID() + " as alice"} : QStringList{});
        EXPECT_EQ(user->userImageDisplayMode(), c.mode);
        EXPECT_EQ(iconsPosted(), c.announced ? QStringList{"UCFriendIconChanged " + user->userID()} : QStringList{});
    }

    // A new friend gets the picture cached for it.
    PrlUserPtr const someone = model.registry.userWithID("someone", 0);
    // Adding a friend is enough to look into the cache: no information about someone has been
    // published in this test.
    model.registry.addFriend(someone);
    ASSERT_NE(someone->displayImage(), nullptr);
    EXPECT_EQ(someone->displayImage()->checksum(), cachedSum);
}

TEST_F(DisplayImageCacheTest, ThePublishedModeChoosesAmongTheAvatarTheCachedPictureAndNone)
{
    auto images = arbitrator(false, QString());  // no avatar service: nothing is fetched
    PrlUserPtr const ann = model.registry.userWithIdentity(this->ann());
    // Stored under ann's own identity, so it counts as hers although 0a0b is not a checksum of
    // these bytes.
    ASSERT_TRUE(images->cache().store("ann:0", QByteArray::fromHex("0a0b"), pngOf(Qt::green)));
    // With no avatar service nothing is fetched, so this avatar stays empty and is told by its
    // pointer.
    PrlDisplayImagePtr const avatar = images->displayImageAvatarWithHash("ab12", this->ann());
    struct Case {
        int mode;
        bool prefersCard;
        char const* picture;  // "avatar", "cached", "none" or "kept"
    };
    // The order matters, as all the cases use the same user: the third must keep the cached
    // picture that the second one set, and the last then removes it.
    Case const cases[] = {{1, false, "avatar"}, {2, false, "cached"}, {0, true, "kept"}, {0, false, "none"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.mode);
        ann->setPreferAddressBookImage(c.prefersCard);
        // Read before the mode changes, since the "kept" case has to end with this same object.
        PrlDisplayImagePtr const before = ann->displayImage();
        model.takePosted();
        images->setDisplayImageMode(c.mode, this->ann());
        EXPECT_EQ(ann->userImageDisplayMode(), c.mode);
        PrlDisplayImagePtr const picture = ann->displayImage();
        // Compared as QString because two char pointers would be compared by address, not by text.
        if (c.picture == QString("avatar"))
            EXPECT_EQ(picture, avatar);
        else if (c.picture == QString("cached"))
            EXPECT_EQ(picture ? picture->checksum() : QByteArray(), QByteArray::fromHex("0a0b"));
        else if (c.picture == QString("kept"))
            EXPECT_TRUE(picture && picture == before);
        else
            EXPECT_EQ(picture, nullptr);
        // Each real change is announced once; the kept picture is not announced.
        EXPECT_EQ(iconsPosted().size(), c.prefersCard ? 0 : 1);
    }
    // Nothing cached: the peer is asked.
    ann->setPreferAddressBookImage(false);
    images->setDisplayImageMode(2, PrlIdentity::identityWithUserID("bob", 0));
    EXPECT_EQ(exchange->take(), QStringList{"request bob as alice"});
}

TEST_F(DisplayImageCacheTest, APictureAskedOfAPeerIsFilledByItsAnswer)
{
    if (!serve({{"ann.png", pngOf(Qt::red)}}))
        GTEST_SKIP() << "nginx (Debian package nginx-light) missing";
    auto images = arbitrator();
    PrlUserPtr const ann = model.registry.userWithIdentity(this->ann());
    // Mode 2 with a checksum that is not cached: ann gets an empty picture and a request goes out
    // to her.
    model.registry.updateInformation({{"avatar_show_in_list", 2}, {"icon_checksum", QByteArray::fromHex("0102")}}, ann);
    PrlDisplayImagePtr const asked = ann->displayImage();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(exchange->take(), QStringList{"request ann as alice"});
    images->fetchDisplayImageWithChecksum({}, this->ann());  // asked once only
    EXPECT_TRUE(exchange->take().isEmpty());

    // The peer's answer, as the bridge hands it on.
    images->fetchDisplayImageWithChecksum(QByteArray::fromHex("0102"), this->ann(), QUrl(at("ann.png")));
    ASSERT_TRUE(settle(*images));
    // The answer fills the object set when asking and does not replace it, so whoever already
    // holds it sees the picture.
    EXPECT_EQ(ann->displayImage(), asked);
    EXPECT_EQ(asked->image().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(QFile::exists(folder() + "/" + fileOf(pngOf(Qt::red))));

    // A peer's refresh asks for its picture again; the address it sent is not fetched.
    images->refreshPersonalImageUsingIdentity(alice->identity(), this->ann());
    EXPECT_EQ(exchange->take(), QStringList{"request ann as alice"});
    EXPECT_FALSE(images->isFetching());
}

TEST_F(DisplayImageCacheTest, TheOwnPicturesAddressGoesToPeersThatAskAndIsRenewedOnceItLapsed)
{
    // Made before the arbitrator, so the address's lifetime is counted on the clock that the test
    // moves.
    appframe::test::ManualClock clock;
    model.prefs.setCurrentUser(alice);
    auto images = arbitrator();
    PrlIdentityPtr const own = alice->identity();
    auto const id = [](char const* name) { return PrlIdentity::identityWithUserID(name, 0); };
    images->provideIconDownloadResponseUsingIdentity(own, id("bob"));
    EXPECT_TRUE(exchange->take().isEmpty());  // no picture to give

    QImage picture(200, 200, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    images->setPersonalDisplayImage(picture);
    // Setting a picture uploads it at once, before any peer has asked.
    EXPECT_EQ(exchange->take(), QStringList{"upload PNG as alice"});
    QString const sum = QString::fromLatin1(images->personalDisplayImage()->checksum().toHex());
    // Four bytes in hex, the same form in which the exchange writes a checksum.
    ASSERT_EQ(sum.size(), 8);
    // Bob asks twice while the address is still unknown; the answers below show that he is kept on
    // the waiting list once.
    for (char const* peer : {"bob", "carl", "bob"})
        images->provideIconDownloadResponseUsingIdentity(own, id(peer));
    EXPECT_TRUE(exchange->take().isEmpty());  // they wait for the upload's address

    QString const address = "http://127.0.0.1/icons/x.png";
    // The server's answer to the upload: the address and a lifetime of 3600 seconds. The odd file
    // name has no effect on what is saved or sent below.
    images->receivePersonalDisplayImageURL(QUrl(address), own, "../../x", 3600);
    EXPECT_EQ(model.prefs.recentFriendIconURL(), address);
    EXPECT_EQ(RecordingExchange::hex(model.prefs.recentFriendIconChecksum()), sum);
    // Order of the sending: first the notice to everyone, written with "-" as it has no single
    // user, then one response to each waiting peer in the order they asked.
    EXPECT_EQ(exchange->take(), (QStringList{"icon - as alice " + sum + " to all", "response bob as alice " + address + " " + sum,
                                             "response carl as alice " + address + " " + sum}));
    images->provideIconDownloadResponseUsingIdentity(own, id("dan"));
    // Inside the lifetime the known address is given straight away, with no new upload.
    EXPECT_EQ(exchange->take(), QStringList{"response dan as alice " + address + " " + sum});
    // One second past the 3600 the address no longer counts, so dan's next question brings an
    // upload instead of a response.
    clock.advance(std::chrono::seconds(3601));
    images->provideIconDownloadResponseUsingIdentity(own, id("dan"));
    EXPECT_EQ(exchange->take(), QStringList{"upload PNG as alice"});

    // Dan is still waiting at this point, so an accepted address would be saved and sent on to
    // him. None of the three may do either.
    for (QUrl const& refused : {QUrl("file:///etc/passwd"), QUrl("http://elsewhere.invalid/x.png"), QUrl()}) {
        images->receivePersonalDisplayImageURL(refused, own, "x.png", 3600);
        EXPECT_EQ(model.prefs.recentFriendIconURL(), address) << refused.toString().toStdString();
        EXPECT_TRUE(exchange->take().isEmpty());
    }

    // The next run takes the picture the server names back from the cache.
    images->cleanupForLogout();
    images = arbitrator();
    // Clears the remembered address, so that the restarted arbitrator has a picture but no address
    // to give for it.
    model.prefs.setRecentFriendIconURL(QString());
    // The checksum alone finds the picture in the cache; what comes back is the stored one of 96 a
    // side, not the 200 that was set.
    images->setPersonalDisplayImageMode(2, own, QByteArray::fromHex(sum.toLatin1()));
    ASSERT_NE(images->personalDisplayImage(), nullptr);
    EXPECT_EQ(images->personalDisplayImage()->image().size(), QSize(96, 96));
    images->provideIconDownloadResponseUsingIdentity(own, id("bob"));
    // Without a known address, bob's question starts an upload, just as a lapsed one did above.
    EXPECT_EQ(exchange->take(), QStringList{"upload PNG as alice"});
}

TEST_F(DisplayImageCacheTest, AContactThatPrefersItsCardShowsTheCardsPicture)
{
    // An address book that has a record for every id but a picture for "card-1" only, so a card
    // without a picture can be tried as well.
    struct Book : PrlAddressBook {
        QList<Person> people() override { return {}; }
        QString displayNameWithUser(PrlUser const&) override { return {}; }
        PrlUserPtr mobileUserWithUser(PrlUser const&) override { return nullptr; }
        bool hasRecord(QString const&) override { return true; }
        QByteArray imageDataForRecord(QString const& id) override { return id == "card-1" ? pngOf(Qt::yellow) : QByteArray(); }
    } book;
    // The shared book points to a local object, so it has to be taken out again before the test
    // ends.
    PrlAddressBook::setShared(&book);
    model.prefs.setCurrentUser(alice);
    auto images = arbitrator();
    PrlUserPtr const ann = model.registry.userWithIdentity(this->ann());
    // The card is used when the user has both a record id, set here, and the preference for the
    // card, set on the next line.
    model.prefs.setAddressBookID("card-1", ann);
    ann->setPreferAddressBookImage(true);

    // The call carries a checksum and an address as a peer's answer does, yet the card wins and,
    // as checked below, the address is not fetched.
    auto const card = std::dynamic_pointer_cast<PrlDisplayImageAddressBook>(
        images->displayImageWithChecksum(QByteArray::fromHex("0a0b"), this->ann(), QUrl("http://127.0.0.1:1/x.png")));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->addressBookID(), "card-1");
    EXPECT_EQ(card->image().pixelColor(0, 0), QColor(Qt::yellow));
    EXPECT_EQ(ann->displayImage(), card);
    EXPECT_FALSE(images->isFetching());
    // A card without a picture still gives an object, with no image in it; an empty id gives no
    // object at all.
    EXPECT_TRUE(images->addressBookDisplayImageForID("card-2")->image().isNull());
    EXPECT_EQ(images->addressBookDisplayImageForID({}), nullptr);
    PrlAddressBook::setShared(nullptr);
}

TEST_F(DisplayImageCacheTest, AUsersIconsComeInFourSizesAndANewPictureIsAnnounced)
{
    PrlUserPtr const ann = model.registry.userWithIdentity(this->ann());
    auto const picture = std::make_shared<PrlDisplayImage>();
    ann->setDisplayImage(picture);
    EXPECT_EQ(ann->mediumFriendIcon().size(), QSize(32, 32));  // the stand-in
    EXPECT_TRUE(ann->icon().isNull());
    model.takePosted();
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // Changes the picture in place. The user showing it posts the change, although nothing was
    // called on the user.
    picture->setImage(red);
    EXPECT_EQ(iconsPosted(), QStringList{"UCFriendIconChanged ann +info"});
    for (auto [icon, side] : {std::pair{ann->smallFriendIcon(), 16}, {ann->mediumFriendIcon(), 32}, {ann->largeFriendIcon(), 48},
                              {ann->fullFriendIcon(), 96}}) {
        EXPECT_EQ(icon.size(), QSize(side, side));
        EXPECT_EQ(icon.pixelColor(side / 2, side / 2), QColor(Qt::red));
    }
    account.setCurrentUser(ann);  // the account shows the picture of the identity in use
    EXPECT_EQ(account.mediumFriendIcon().pixelColor(16, 16), QColor(Qt::red));
    // A picture the user no longer shows is not announced for it.
    ann->setDisplayImage(nullptr);
    // The picture lives on through the local pointer, so it can still change. The empty list below
    // also shows that taking it off the user posted no icon change.
    picture->setImage(red);
    EXPECT_TRUE(iconsPosted().isEmpty());
    // A chat member without a picture has none, not the stand-in.
    PrlUserPtr const member = model.registry.userWithID("member", 0);
    member->setIsChatUser(true);
    EXPECT_TRUE(member->mediumFriendIcon().isNull());
}

} // namespace
