#pragma once
// The built-in icon addresses of the transcript: "x-orvaneIcon" pictures of contacts
// ("user/<size>/<cloud type>/<user ID>[/<picture key>/<user ID>]"), of notifier bars
// ("notifier/<family>/<notifier ID>[/<cloud type>]") and of chat members ("chatUser/<user ID>",
// sent on to the avatar lookup server), and the program's smileys ("smiley/<name>", SVG data).
// "x-systemIcon" addresses are claimed and always fail. Schemes, hosts and size words are
// compared without regard to case. Answers are PNG data unless said otherwise; a failure reads as
// a not-found request, and the page shows no picture.

#include <QImage>
#include <QString>
#include <QUrl>

#include <memory>

#include "platform/appframe/WebView.h"

inline QString const kPrlOrvaneIconScheme = QStringLiteral("x-orvaneIcon");
inline QString const kPrlSystemIconScheme = QStringLiteral("x-systemIcon");

// The friend pictures at the four friend-icon sizes.
class PrlFriendPictures {
public:
    enum Size { Small = 0, Medium = 1, Large = 2, Full = 3 };
    virtual ~PrlFriendPictures() = default;
    // Null when the user has none.
    virtual QImage friendIcon(QString const& userID, int cloudType, Size size) const = 0;
};

// What the addresses name.
class PrlIconSource : public PrlFriendPictures {
public:
    virtual QImage notifierIcon(QString const& family) const = 0;
    virtual QImage partnerIcon(int cloudType) const = 0;
    // Null for an unknown network.
    virtual QString partnerDisplayName(int cloudType) const = 0;
};

class PrlSystemIconProtocol {
public:
    // The application's pictures: friend pictures from the source given (the users' own friend
    // icons until one is), the notifier families' icons and the partner cache's networks.
    static PrlIconSource& applicationSource();
    static void setFriendPictures(std::shared_ptr<PrlFriendPictures> pictures);

    static bool canInitWithURL(QUrl const& url);
    // The answer to a request for the address.
    static appframe::SchemeAnswer answer(QUrl const& url, PrlIconSource const& source = applicationSource());
    // The text that stands for the picture (the user ID, the family or the network's name); null
    // when the address names none.
    static QString stringRepresentationForURL(QUrl const& url, PrlIconSource const& source = applicationSource());
    // The avatar lookup address of a chat member; the ID is percent-encoded into the query.
    static QUrl avatarURL(QString const& userID);

    // The user behind a "user" or "chatUser" address; false for any other.
    static bool userForURL(QUrl const& url, QString* userID, int* cloudType);

    // Serves both schemes on the web views' profile (their declaration happens as the program
    // loads).
    static void install();

    // The addresses the transcript writes.
    static QUrl userIconURL(QString const& userID, int cloudType, QString const& size = QStringLiteral("small"));
    static QUrl chatUserIconURL(QString const& userID);
    static QUrl notifierIconURL(QString const& family, int notifierID, int cloudType = -1);
};
