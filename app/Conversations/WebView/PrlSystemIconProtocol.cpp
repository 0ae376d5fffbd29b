/*
 * Answers requests for icon addresses and also builds such addresses for the transcript. An
 * address is split into an IconAddress, whose host and part count decide its form; the form then
 * leads to a smiley file, a redirect, or an image from a PrlIconSource that goes out as PNG. The
 * same parsing finds the text and the user behind a picture, so the builders at the end and the
 * form checks must agree on the order of the parts.
 */
#include "app/Conversations/WebView/PrlSystemIconProtocol.h"

#include <QCoreApplication>
#include <QFile>

#include "app/Alerts/PrlNotifier.h"
#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlPartnerCache.h"
#include "app/Conversations/Model/PrlSmileys.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Drawing.h"

namespace {

appframe::UrlSchemeRegistration const orvaneIconScheme(kPrlOrvaneIconScheme.toUtf8());
appframe::UrlSchemeRegistration const systemIconScheme(kPrlSystemIconScheme.toUtf8());

// The avatar lookup address; the strings table "URLs" may give another for this key.
QString const avatarLookup = QStringLiteral("http://avatars.parlane.invalid/images?orvid=%@&size=medium&type=png");

// An address read as host and path parts: part 0 is empty (the path begins with a slash), the
// others are the segments, each decoded. Not valid for another scheme or an empty segment.
struct IconAddress {
    QString host;
    QStringList parts;
    bool valid = false;

    // An early return leaves valid false with parts perhaps half filled, so parts may be indexed
    // only after is() has said yes.
    explicit IconAddress(QUrl const& url)
    {
        if (url.scheme().compare(kPrlOrvaneIconScheme, Qt::CaseInsensitive) != 0)
            return;
        host = url.host().toLower();
        QString const path = url.path(QUrl::FullyEncoded);
        if (!path.startsWith(u'/'))
            return;
        // The path is split while still encoded and decoded afterwards, so an ID holding a slash
        // stays one part: "/a%2Fb" gives "" and "a/b".
        for (QString const& segment : path.split(u'/')) {
            parts << QUrl::fromPercentEncoding(segment.toUtf8());
            // The size test lets the empty part 0 through; a doubled or trailing slash is refused.
            if (parts.size() > 1 && parts.last().isEmpty())
                return;
        }
        valid = true;
    }
    bool is(char const* name, std::initializer_list<qsizetype> counts) const
    {
        // The host was lowered, so names passed here must be lower case, and counts include the
        // empty part 0: "/small/0/joe" has 4 parts.
        return valid && host == QLatin1String(name) && std::find(counts.begin(), counts.end(), parts.size()) != counts.end();
    }
    // A decimal part; false when it is not one.
    bool number(qsizetype index, int* value) const
    {
        // A missing index reads as an empty string, which fails to convert; value is then 0.
        bool ok = false;
        *value = parts.value(index).toInt(&ok, 10);
        return ok;
    }
};

// The long user form: size, cloud type, ID, picture key, ID again.
bool isUser(IconAddress const& address) { return address.is("user", {4, 6}); }
bool isNotifier(IconAddress const& address) { return address.is("notifier", {3, 4}); }
bool isChatUser(IconAddress const& address) { return address.is("chatuser", {2}); }
// The form is tested first, so parts[1] exists when it is looked up, and smileyAnswer gets just
// names that PrlSmileys knows.
bool isSmiley(IconAddress const& address) { return address.is("smiley", {2}) && PrlSmileys::isPicture(address.parts[1]); }

appframe::SchemeAnswer smileyAnswer(QString const& name)
{
    QFile file(PrlSmileys::pictureFile(name));
    if (!file.open(QIODevice::ReadOnly))
        return appframe::SchemeAnswer::failure();
    return appframe::SchemeAnswer::withData(file.readAll(), "image/svg+xml");
}

// An unknown word means the full size; it does not make the request fail.
PrlFriendPictures::Size sizeOfWord(QString const& word)
{
    QString const lower = word.toLower();
    if (lower == u"small")
        return PrlFriendPictures::Small;
    if (lower == u"medium")
        return PrlFriendPictures::Medium;
    if (lower == u"large")
        return PrlFriendPictures::Large;
    return PrlFriendPictures::Full;
}

// For notifiers the ID in part 2 has to be a number but is not used further: "/mail/7" asks for
// the icon of family "mail", while "/mail/7/2" asks for the partner icon of cloud type 2.
QImage pictureFor(IconAddress const& address, PrlIconSource const& source)
{
    int number = 0;
    if (isNotifier(address)) {
        if (!address.number(2, &number))
            return {};
        if (address.parts.size() == 4)
            return address.number(3, &number) ? source.partnerIcon(number) : QImage();
        return source.notifierIcon(address.parts[1]);
    }
    if (isUser(address) && address.number(2, &number))
        return source.friendIcon(address.parts[3], number, sizeOfWord(address.parts[1]));
    return {};
}

class ApplicationSource : public PrlIconSource {
public:
    // The pictures installed, else the user's own friend icon (its display image, or the
    // stand-in picture when it has none).
    QImage friendIcon(QString const& userID, int cloudType, Size size) const override
    {
        // Once set, this source is asked alone; a null picture from it does not fall back to the
        // user's own icon.
        if (friends)
            return friends->friendIcon(userID, cloudType, size);
        PrlUserPtr const user = PrlUserController::sharedController().userWithID(userID, cloudType);
        return user ? user->friendIconOfSize(int(size)) : QImage();
    }
    QImage notifierIcon(QString const& family) const override { return PrlNotifier::iconForNotifierOfFamily(family); }
    QImage partnerIcon(int cloudType) const override
    {
        PrlPartnerCache* const cache = OrvContentController::sharedController().partnerCache();
        QString const path = cache ? cache->iconForCloudType(cloudType) : QString();
        return path.isEmpty() ? QImage() : QImage(path);
    }
    QString partnerDisplayName(int cloudType) const override
    {
        PrlPartnerCache* const cache = OrvContentController::sharedController().partnerCache();
        return cache ? cache->displayNameForCloudType(cloudType) : QString();
    }
    std::shared_ptr<PrlFriendPictures> friends;
};

// Made on first use and not deleted, so references handed out stay valid until the program ends.
ApplicationSource& applicationPictures()
{
    static ApplicationSource* const source = new ApplicationSource;
    return *source;
}

// Encodes slashes and percent signs too, so that any text fills exactly one path segment and
// IconAddress decodes it back unchanged.
QString encodedSegment(QString const& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

PrlIconSource& PrlSystemIconProtocol::applicationSource()
{
    return applicationPictures();
}

// Passing null brings back the users' own friend icons.
void PrlSystemIconProtocol::setFriendPictures(std::shared_ptr<PrlFriendPictures> pictures)
{
    applicationPictures().friends = std::move(pictures);
}

bool PrlSystemIconProtocol::canInitWithURL(QUrl const& url)
{
    // QUrl keeps schemes in lower case while the constants contain capitals, so an exact
    // comparison would not match.
    return url.scheme().compare(kPrlOrvaneIconScheme, Qt::CaseInsensitive) == 0 ||
           url.scheme().compare(kPrlSystemIconScheme, Qt::CaseInsensitive) == 0;
}

appframe::SchemeAnswer PrlSystemIconProtocol::answer(QUrl const& url, PrlIconSource const& source)
{
    IconAddress const address(url);
    // Chat members and smileys are settled before pictureFor, which knows just the notifier and
    // user forms and gives a null image for the rest.
    if (isChatUser(address))
        return appframe::SchemeAnswer::redirectTo(avatarURL(address.parts[1]));
    if (isSmiley(address))
        return smileyAnswer(address.parts[1]);
    QImage const picture = pictureFor(address, source);
    QByteArray png = picture.isNull() ? QByteArray() : appframe::pngData(picture);
    if (png.isEmpty())
        return appframe::SchemeAnswer::failure();
    return appframe::SchemeAnswer::withData(std::move(png), "image/png");
}

QString PrlSystemIconProtocol::stringRepresentationForURL(QUrl const& url, PrlIconSource const& source)
{
    IconAddress const address(url);
    int cloudType = 0;
    // The longer notifier form comes first, because isNotifier accepts both; a bad cloud type
    // gives null and not the family.
    if (isNotifier(address) && address.parts.size() == 4)
        return address.number(3, &cloudType) ? source.partnerDisplayName(cloudType) : QString();
    if (isNotifier(address))
        return address.parts[1];
    if (isSmiley(address))
        return PrlSmileys::codeForPicture(address.parts[1]);
    QString userID;
    return userForURL(url, &userID, &cloudType) ? userID : QString();
}

// Use the results only after true: on false userID is untouched, but cloudType may already have
// been overwritten with 0.
bool PrlSystemIconProtocol::userForURL(QUrl const& url, QString* userID, int* cloudType)
{
    IconAddress const address(url);
    if (isChatUser(address)) {
        *userID = address.parts[1];
        *cloudType = 0;
        return true;
    }
    if (!isUser(address) || !address.number(2, cloudType))
        return false;
    *userID = address.parts[3];
    return true;
}

QUrl PrlSystemIconProtocol::avatarURL(QString const& userID)
{
    QString const format = appframe::Bundle::main().localizedString(avatarLookup, avatarLookup, QStringLiteral("URLs"));
    // The ID is encoded before it goes in, so "a&b" becomes "a%26b" and can't add a query item.
    // Strict mode gives an invalid address where the default mode would repair one.
    return QUrl(QString(format).replace(QLatin1String("%@"), encodedSegment(userID)), QUrl::StrictMode);
}

void PrlSystemIconProtocol::install()
{
    static bool const installed = [] {
        // The handlers are children of the application object, which must therefore exist by now.
        // The lambda is needed because answer takes a second, defaulted argument.
        for (QString const& scheme : {kPrlOrvaneIconScheme, kPrlSystemIconScheme})
            appframe::installSchemeHandler(scheme.toUtf8(), new appframe::SchemeHandler([](QUrl const& url) { return answer(url); },
                                                                                        QCoreApplication::instance()));
        return true;
    }();
    (void)installed;
}

QUrl PrlSystemIconProtocol::userIconURL(QString const& userID, int cloudType, QString const& size)
{
    // The three texts go in with a single arg call. Chained calls would take the "%20" of an
    // encoded ID for another place marker.
    return QUrl(QStringLiteral("x-orvaneIcon://user/%1/%2/%3").arg(encodedSegment(size), QString::number(cloudType), encodedSegment(userID)));
}

QUrl PrlSystemIconProtocol::chatUserIconURL(QString const& userID)
{
    return QUrl(QStringLiteral("x-orvaneIcon://chatUser/%1").arg(encodedSegment(userID)));
}

QUrl PrlSystemIconProtocol::notifierIconURL(QString const& family, int notifierID, int cloudType)
{
    QString const base = QStringLiteral("x-orvaneIcon://notifier/%1/%2").arg(encodedSegment(family), QString::number(notifierID));
    // A negative cloud type leaves the last part out: family "mail" and ID 7 end in "/mail/7" for
    // -1 and in "/mail/7/0" for 0.
    return QUrl(cloudType < 0 ? base : base + u'/' + QString::number(cloudType));
}
