// Friends' pictures: fetched from nginx standing in for the icon host, kept in the cache folder
// under their checksums and read back by the next run; oversized, broken, slow and refused
// pictures dropped with the user keeping its picture; the index read as outside input.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include "app/FriendList/PrlCachingDisplayImageArbitrator.h"
#include "app/tests/ModelFixture.h"
#include "platform/appframe/PropertyList.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/HttpPeers.h"

namespace {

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

class DisplayImageCacheTest : public ::testing::Test {
public:
    DisplayImageCacheTest()
    {
        QDir().mkpath(folder());
        account.setPrimaryUser(model.registry.userWithID("alice", 0));
    }
    QString folder() const { return model.scratch.path("Display Images"); }
    QString indexFile() const { return folder() + "/ImageCache.plist"; }
    std::unique_ptr<PrlCachingDisplayImageArbitrator> arbitrator(bool allowed = true)
    {
        return std::make_unique<PrlCachingDisplayImageArbitrator>(indexFile(), model.registry, account, nullptr,
                                                                  [allowed](QUrl const& url) {
                                                                      return allowed && url.host() == "127.0.0.1";
                                                                  });
    }
    PrlIdentityPtr ann() const { return PrlIdentity::identityWithUserID("ann", 0); }
    bool settle(PrlCachingDisplayImageArbitrator& images)
    {
        return appframe::test::pumpUntil([&] { return !images.isFetching(); });
    }

    ModelFixture model;
    PrlAppUser account{model.prefs, model.registry, false};
};

TEST_F(DisplayImageCacheTest, PicturesFromTheIconHostAreCachedAndBadOnesDroppedKeepingThePicture)
{
    peer_test::TempDir dir;
    peer_test::NginxServer nginx;
    std::filesystem::create_directories(dir.path() / "root");
    dir.write("root/good.png", pngOf(Qt::red).toStdString());
    dir.write("root/big.png", (pngOf(Qt::blue) + QByteArray(300 * 1024, 'x')).toStdString());
    dir.write("root/broken.png", "<html>not a picture</html>");
    if (!nginx.start(dir, dir.file("root")))
        GTEST_SKIP() << "nginx missing";
    auto const at = [&](char const* path) { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(nginx.port).arg(path)); };

    auto images = arbitrator();
    QByteArray const checksum = QByteArray::fromHex("01ab00ff");
    PrlDisplayImagePtr const good = images->displayImageWithChecksum(checksum, ann(), at("good.png"));
    ASSERT_TRUE(settle(*images));
    ASSERT_EQ(images->displayImageForIdentity(ann()), good);
    EXPECT_EQ(model.registry.userWithIdentity(ann())->displayImage(), good);
    EXPECT_EQ(good->image().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(good->mode(), PrlDisplayImage::completeMode);
    EXPECT_TRUE(QFile::exists(folder() + "/01ab00ff"));  // named by the checksum's bytes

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
        auto refusing = c.allowed ? nullptr : arbitrator(false);
        PrlCachingDisplayImageArbitrator& used = refusing ? *refusing : *images;
        PrlDisplayImagePtr const fetched = used.displayImageWithChecksum({}, ann(), c.url);
        ASSERT_TRUE(settle(used));
        EXPECT_TRUE(fetched->image().isNull());
        EXPECT_NE(used.displayImageForIdentity(ann()), fetched);
    }
    EXPECT_EQ(images->displayImageForIdentity(ann()), good);
    EXPECT_EQ(model.registry.userWithIdentity(ann())->displayImage(), good);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"01ab00ff"});

    images->cleanupForLogout();
    auto const restarted = arbitrator();
    PrlDisplayImagePtr const cached = restarted->cachedDisplayImageForIdentity(ann());
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->checksum(), checksum);
    EXPECT_EQ(cached->image().pixelColor(0, 0), QColor(Qt::red));
    // A known checksum comes from the cache, with no fetch.
    EXPECT_EQ(restarted->displayImageWithChecksum(checksum, ann(), at("none.png"))->image().pixelColor(0, 0),
              QColor(Qt::red));
    EXPECT_FALSE(restarted->isFetching());
}

TEST_F(DisplayImageCacheTest, ASlowPictureIsDroppedAfterThirtySeconds)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    appframe::test::ManualClock clock;
    auto images = arbitrator();
    PrlDisplayImagePtr const fetched = images->displayImageWithChecksum(
        {}, ann(), QUrl(QStringLiteral("http://127.0.0.1:%1/slow.png").arg(silent.serverPort())));
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return silent.hasPendingConnections(); }));
    clock.advance(std::chrono::seconds(29));
    EXPECT_TRUE(images->isFetching());
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(settle(*images));
    EXPECT_TRUE(fetched->image().isNull());
    EXPECT_EQ(images->displayImageForIdentity(ann()), nullptr);
}

TEST_F(DisplayImageCacheTest, TheIndexIsOutsideInputAndAMalformedOneIsReplaced)
{
    QFile::remove(indexFile());
    {
        QFile picture(folder() + "/0a0b");
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write(pngOf(Qt::green));
    }
    ASSERT_TRUE(appframe::writePlistFile(indexFile(), QVariantMap{{"ann:0", "0a0b"},
                                                                  {"bob:0", "../../Preferences/x"},
                                                                  {"carl:0", "0A0B"},
                                                                  {"dan:0", QVariantList{"0a0b"}}}));
    auto images = arbitrator();
    EXPECT_NE(images->cachedDisplayImageForIdentity(ann()), nullptr);
    for (char const* other : {"bob", "carl", "dan"})
        EXPECT_EQ(images->cachedDisplayImageForIdentity(PrlIdentity::identityWithUserID(other, 0)), nullptr) << other;

    for (QByteArray const& malformed : {QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a"), QByteArray("\0\1\2", 3),
                                        appframe::plistBytes(QVariantList{"ann:0"}, appframe::PlistFormat::Binary)}) {
        QFile index(indexFile());
        ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        index.write(malformed);
        index.close();
        PrlDisplayImageCache cache(indexFile());
        EXPECT_FALSE(cache.load());
        EXPECT_TRUE(cache.checksumForIdentity("ann:0").isEmpty());
        ASSERT_TRUE(cache.save());
        EXPECT_EQ(appframe::readPlistFile(indexFile()), QVariant(QVariantMap{}));
    }
}

TEST_F(DisplayImageCacheTest, ThumbnailsAreSquaresOfTheFourSizesWithTheProportionsKept)
{
    QImage wide(200, 100, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    for (auto [size, side] : {std::pair{0, 16}, {1, 32}, {2, 48}, {3, 96}}) {
        QImage const thumbnail = PrlDisplayImage::resizeImage(wide, size);
        EXPECT_EQ(thumbnail.size(), QSize(side, side)) << size;
        EXPECT_EQ(thumbnail.pixelColor(side / 2, side / 2), QColor(Qt::red));
        EXPECT_EQ(thumbnail.pixelColor(side / 2, 0).alpha(), 0);  // letterboxed
    }
    EXPECT_TRUE(PrlDisplayImage::resizeImage(wide, 4).isNull());
    EXPECT_TRUE(PrlDisplayImage::resizeImage({}, 0).isNull());
    EXPECT_EQ(PrlDisplayImage().imageOfSize(1).size(), QSize(32, 32));  // the stand-in
}

TEST_F(DisplayImageCacheTest, ThePersonalPictureIsStoredResizedAsPng)
{
    auto images = arbitrator();
    QImage big(400, 400, QImage::Format_ARGB32);
    big.fill(Qt::blue);
    images->setPersonalDisplayImage(big);
    ASSERT_NE(images->personalDisplayImage(), nullptr);
    EXPECT_EQ(images->personalDisplayImage()->image().size(), QSize(96, 96));
    QString const file = images->cache().pathForChecksum(images->personalDisplayImage()->checksum());
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.read(8).startsWith("\x89PNG"));
    EXPECT_EQ(images->displayImageForIdentity(account.primaryUser()->identity()), images->personalDisplayImage());
}

} // namespace
