// The built-in icon addresses answered by the scheme handler, as a table over a fake picture
// source, and their text forms.

#include <gtest/gtest.h>

#include <QImage>
#include <QUrlQuery>

#include "app/Conversations/WebView/PrlSystemIconProtocol.h"
#include "app/FriendList/PrlDisplayImage.h"
#include "app/Users/PrlUserController.h"

namespace {

// Pictures whose single pixel's colour tells which was served.
struct FakeIcons : PrlIconSource {
    static QImage picture(int red)
    {
        QImage image(1, 1, QImage::Format_RGB32);
        image.fill(QColor(red, 0, 0));
        return image;
    }
    QImage friendIcon(QString const& userID, int cloudType, Size size) const override
    {
        if (userID != u"ann" || (cloudType != 0 && cloudType != 2))
            return {};
        return picture(10 * (size + 1) + cloudType);
    }
    QImage notifierIcon(QString const& family) const override { return family == u"Alert" ? picture(100) : QImage(); }
    QImage partnerIcon(int cloudType) const override { return cloudType == 2 ? picture(200) : QImage(); }
    QString partnerDisplayName(int cloudType) const override { return cloudType == 2 ? QStringLiteral("Partner Net") : QString(); }
};

// The red value of the served picture; -1 when the request fails.
int served(char const* address)
{
    FakeIcons const icons;
    appframe::SchemeAnswer const answer = PrlSystemIconProtocol::answer(QUrl(QString::fromUtf8(address)), icons);
    if (answer.failed || answer.redirect.isValid())
        return -1;
    EXPECT_EQ(answer.mimeType, "image/png");
    QImage const image = QImage::fromData(answer.data, "PNG");
    return image.isNull() ? -2 : QColor(image.pixel(0, 0)).red();
}

} // namespace

TEST(IconAddresses, ServePicturesOrFail)
{
    struct Case {
        char const* address;
        int red;
    };
    Case const cases[] = {
        {"x-orvaneIcon://user/small/0/ann", 10},
        {"x-orvaneIcon://user/medium/0/ann", 20},
        {"x-orvaneIcon://user/large/2/ann", 32},
        {"x-orvaneIcon://user/tiny/0/ann", 40},            // any other word: the full picture
        {"X-ORVANEICON://USER/SMALL/0/ann", 10},           // scheme, host and size word in capitals
        {"x-orvaneIcon://user/small/0/ann/5f3a/ann", 10},  // the long form
        {"x-orvaneIcon://notifier/Alert/17", 100},
        {"x-orvaneIcon://notifier/Alert/17/2", 200},
        {"x-orvaneIcon://notifier/Contact/17/2", 200},
        {"x-orvaneIcon://user/small/0", -1},               // no user ID
        {"x-orvaneIcon://user/small/0/", -1},              // an empty one
        {"x-orvaneIcon://user/small/zero/ann", -1},        // a cloud type that is no number
        {"x-orvaneIcon://user/small/0/bob", -1},           // a user without picture
        {"x-orvaneIcon://user/small/0/ann/key", -1},       // a part too many for the short form
        {"x-orvaneIcon://user/small/0/ann/key/ann/more", -1},
        {"x-orvaneIcon://notifier/Alert", -1},
        {"x-orvaneIcon://notifier/Alert/x", -1},
        {"x-orvaneIcon://notifier/Alert/17/x", -1},
        {"x-orvaneIcon://notifier/Alert/17/9", -1},        // a network without icon
        {"x-orvaneIcon://notifier/Unknown/17", -1},
        {"x-orvaneIcon://notifier//17", -1},
        {"x-orvaneIcon://elsewhere/small/0/ann", -1},
        {"x-orvaneIcon://user", -1},
        {"x-orvaneIcon:", -1},
        {"x-systemIcon://user/small/0/ann", -1},           // claimed, never served
        {"http://user/small/0/ann", -1},
    };
    for (Case const& c : cases)
        EXPECT_EQ(served(c.address), c.red) << c.address;
    EXPECT_TRUE(PrlSystemIconProtocol::canInitWithURL(QUrl("X-SystemIcon://any")));
    EXPECT_FALSE(PrlSystemIconProtocol::canInitWithURL(QUrl("https://user/small/0/ann")));
}

// A chat member's picture comes from the avatar lookup server; the ID stays one query value
// whatever it holds.
TEST(IconAddresses, ChatMembersAreRedirectedToTheAvatarServer)
{
    FakeIcons const icons;
    struct Case {
        char const* address;
        QString id;
    };
    Case const cases[] = {
        {"x-orvaneIcon://chatUser/ann", "ann"},
        {"X-ORVANEICON://CHATUSER/Ann.B", "Ann.B"},
        {"x-orvaneIcon://chatUser/a%26size%3Dhuge%23frag", "a&size=huge#frag"},
        {"x-orvaneIcon://chatUser/x%26orvid%3Dvictim", "x&orvid=victim"},
    };
    for (Case const& c : cases) {
        appframe::SchemeAnswer const answer = PrlSystemIconProtocol::answer(QUrl(QString::fromUtf8(c.address)), icons);
        ASSERT_TRUE(answer.redirect.isValid()) << c.address;
        QUrl const target = answer.redirect;
        EXPECT_EQ(target.scheme(), "http");
        EXPECT_EQ(target.path(), "/images");
        EXPECT_TRUE(target.fragment().isNull()) << c.address;
        QUrlQuery const query(target);
        QList<QPair<QString, QString>> const expected{{"orvid", c.id}, {"size", "medium"}, {"type", "png"}};
        EXPECT_EQ(query.queryItems(QUrl::FullyDecoded), expected) << c.address;
    }
    for (char const* broken : {"x-orvaneIcon://chatUser", "x-orvaneIcon://chatUser/", "x-orvaneIcon://chatUser/ann/more"})
        EXPECT_TRUE(PrlSystemIconProtocol::answer(QUrl(broken), icons).failed) << broken;
}

// With no pictures installed, a user's address serves the user's own friend icon: its display
// image, or the stand-in picture for a user without one.
TEST(IconAddresses, TheProgramsUserPicturesAreTheUsersFriendIcons)
{
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    PrlUserController::sharedController().userWithID("pictured", 0)->setDisplayImage(std::make_shared<PrlDisplayImage>(QByteArray(), red));
    auto const centre = [](char const* address) {
        appframe::SchemeAnswer const answer = PrlSystemIconProtocol::answer(QUrl(address));
        QImage const image = QImage::fromData(answer.data, "PNG");
        return image.isNull() ? QColor() : QColor(image.pixel(image.width() / 2, image.height() / 2));
    };
    EXPECT_EQ(centre("x-orvaneIcon://user/small/0/pictured"), QColor(Qt::red));
    QColor const standIn = centre("x-orvaneIcon://user/small/0/pictureless");
    EXPECT_TRUE(standIn.isValid()) << "the stand-in picture";
    EXPECT_NE(standIn, QColor(Qt::red));
}

// The smileys' pictures are the bundle's own drawings, served as they are; no other file is.
TEST(IconAddresses, SmileysAreTheProgramsOwnPictures)
{
    FakeIcons const icons;
    appframe::SchemeAnswer const smile = PrlSystemIconProtocol::answer(QUrl("X-ORVANEICON://SMILEY/smile"), icons);
    ASSERT_FALSE(smile.failed);
    EXPECT_EQ(smile.mimeType, "image/svg+xml");
    EXPECT_TRUE(smile.data.startsWith("<svg"));
    for (char const* other : {"x-orvaneIcon://smiley/nosuch", "x-orvaneIcon://smiley/Smile", "x-orvaneIcon://smiley/smile/more",
                              "x-orvaneIcon://smiley/..%2FInfo", "x-orvaneIcon://smiley/", "x-orvaneIcon://smiley"})
        EXPECT_TRUE(PrlSystemIconProtocol::answer(QUrl(other), icons).failed) << other;
}

TEST(IconAddresses, TextFormsNameTheUserFamilyOrNetwork)
{
    FakeIcons const icons;
    struct Case {
        char const* address;
        QString text;
    };
    Case const cases[] = {
        {"x-orvaneIcon://user/small/0/ann/5f3a/ann", "ann"},
        {"x-orvaneIcon://user/small/0/ann", "ann"},
        {"x-orvaneIcon://user/small/0/a%2Fb", "a/b"},
        {"x-orvaneIcon://notifier/Alert/17", "Alert"},
        {"x-orvaneIcon://notifier/Contact/17/2", "Partner Net"},
        {"x-orvaneIcon://chatUser/bob", "bob"},
        {"x-orvaneIcon://smiley/smile", ":)"},
        {"x-orvaneIcon://smiley/nosuch", {}},
        {"x-orvaneIcon://user/small/0", {}},
        {"x-orvaneIcon://other/a/b/c", {}},
        {"x-systemIcon://notifier/Alert/17", {}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(PrlSystemIconProtocol::stringRepresentationForURL(QUrl(QString::fromUtf8(c.address)), icons), c.text) << c.address;

    // The addresses the transcript writes read back to their user.
    QString userID;
    int cloudType = -1;
    ASSERT_TRUE(PrlSystemIconProtocol::userForURL(PrlSystemIconProtocol::userIconURL("a/b&c", 2), &userID, &cloudType));
    EXPECT_EQ(userID, "a/b&c");
    EXPECT_EQ(cloudType, 2);
    ASSERT_TRUE(PrlSystemIconProtocol::userForURL(PrlSystemIconProtocol::chatUserIconURL("room guy"), &userID, &cloudType));
    EXPECT_EQ(userID, "room guy");
    EXPECT_FALSE(PrlSystemIconProtocol::userForURL(PrlSystemIconProtocol::notifierIconURL("Alert", 3), &userID, &cloudType));
}
