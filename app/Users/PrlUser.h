#pragma once
// One contact: an identity with what the friend list, the conversations and the menus show of it.
// There is one user per identity (the user registry hands out the shared instance), so users are
// shared pointers compared by identity. Properties announce their changes through their NOTIFY
// signals, which the windows observe and bind to.

#include <QDateTime>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include "app/Users/PrlIdentity.h"
#include "app/Users/PrlStatus.h"
#include "platform/appframe/KeyedArchive.h"

namespace appframe {
class Menu;
}
class PrlAppUser;
class PrlDisplayImage;
class PrlPreferences;
class PrlUser;
using PrlUserPtr = std::shared_ptr<PrlUser>;
// Two pointers that may move as bytes: lists of users move them as such, and a variant (one for
// each row of the friend outline) holds one in place rather than in an allocation of its own.
Q_DECLARE_TYPEINFO(PrlUserPtr, Q_RELOCATABLE_TYPE);

class PrlUser : public QObject, public appframe::Codable, public std::enable_shared_from_this<PrlUser> {
    Q_OBJECT
    Q_PROPERTY(QString prettyName READ prettyName WRITE setPrettyName NOTIFY prettyNameChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(bool isOnline READ isOnline WRITE setIsOnline NOTIFY isOnlineChanged)
    Q_PROPERTY(bool isFriend READ isFriend WRITE setIsFriend NOTIFY isFriendChanged)
    Q_PROPERTY(int deviceType READ deviceType WRITE setDeviceType NOTIFY deviceTypeChanged)
    Q_PROPERTY(QString stateDisplayString READ stateDisplayString NOTIFY stateDisplayStringChanged)
    Q_PROPERTY(QString statusModifierImage READ statusModifierImage NOTIFY statusModifierImageChanged)
    Q_PROPERTY(int discussionCount READ discussionCount NOTIFY discussionsChanged)
    Q_PROPERTY(QImage imIcon READ imIcon NOTIFY imIconChanged)

public:
    // Capability bits that the class tests.
    enum Capability : quint64 {
        IM_PRETTY_TEXT = 1,
        IM_SMILEYS = 2,
        CLIENT_CONFERENCE = 8,
        WEBCAM = 0x100,
        SMS = 0x200,
        NEW_FT = 0x8000,
        IM_NEW_VOICE = 0x10000,
        IS_ORVANE_ID = 0x40000,
    };
    static QString const archiveName;

    // Null for a null identity and for one that normalises to nothing.
    static PrlUserPtr initWithIdentity(PrlIdentityPtr const& identity);
    static PrlUserPtr initWithID(QString const& userID, int cloudType);
    explicit PrlUser(PrlIdentityPtr identity);

    // The user registry's shared user of an identity.
    static PrlUserPtr userWithIdentity(PrlIdentityPtr const& identity);

    PrlIdentityPtr identity() const { return m_identity; }
    QString userID() const { return m_identity->userID(); }
    int cloudType() const { return m_identity->cloudType(); }
    QString cloudName() const { return m_identity->cloudName(); }
    QImage cloudIcon() const { return m_identity->cloudIcon(); }
    appframe::AttributedString attributedStringValue() const { return m_identity->attributedStringValue(); }
    // The identity's protocol form, a new one on every call.
    NyxSharedPtr<::KALOIdentity> KALOIdentity() const { return m_identity->KALOIdentity(); }
    bool isOrvane() const { return m_identity->isOrvane(); }
    bool isMSN() const { return m_identity->isMSN(); }
    bool isLCS() const { return m_identity->isLCS(); }
    bool isSMS() const { return m_identity->isSMS(); }

    // The same object, or a user of an equal identity; the hash follows it.
    bool isEqual(PrlUser const& other) const { return m_identity->isEqual(*other.m_identity); }
    size_t hash() const { return m_identity->hash(); }
    QString description() const;

    PrlStatus status() const { return m_status; }
    void setStatus(PrlStatus const& status);
    QString prettyName() const { return m_prettyName; }
    void setPrettyName(QString const& name);
    PrlUserPtr mobileUser() const { return details().mobileUser; }
    void setMobileUser(PrlUserPtr const& user);
    bool isFriend() const { return m_isFriend; }
    void setIsFriend(bool isFriend);
    bool isOnline() const { return m_isOnline; }
    void setIsOnline(bool isOnline);
    bool isUnauth() const { return m_isUnauth; }
    void setIsUnauth(bool unauth) { m_isUnauth = unauth; }
    int deviceType() const { return m_deviceType; }
    void setDeviceType(int type);
    quint64 capabilityMatrix() const { return m_capabilityMatrix; }
    void setCapabilityMatrix(quint64 matrix) { m_capabilityMatrix = matrix; }
    QDateTime idleStartDate() const { return m_idleStartDate; }
    void setIdleStartDate(QDateTime const& date) { m_idleStartDate = date; }
    int userImageDisplayMode() const { return details().userImageDisplayMode; }
    void setUserImageDisplayMode(int mode) { setDetail(&Details::userImageDisplayMode, mode); }
    bool preferAddressBookImage() const { return details().preferAddressBookImage; }
    void setPreferAddressBookImage(bool prefer) { setDetail(&Details::preferAddressBookImage, prefer); }
    QString nickname() const { return details().nickname; }
    void setNickname(QString const& nickname) { setDetail(&Details::nickname, nickname.isEmpty() ? QString() : nickname); }
    QString location() const { return details().location; }
    void setLocation(QString const& location) { setDetail(&Details::location, location); }
    quint32 age() const { return details().age; }
    void setAge(quint32 age) { setDetail(&Details::age, age); }
    bool isChatUser() const { return details().isChatUser; }
    void setIsChatUser(bool chat) { setDetail(&Details::isChatUser, chat); }
    bool isMale() const { return details().isMale; }
    void setIsMale(bool male) { setDetail(&Details::isMale, male); }
    bool isFemale() const { return details().isFemale; }
    void setIsFemale(bool female) { setDetail(&Details::isFemale, female); }
    // The picture the display-image arbitrator gave the contact; null for none. A new picture of
    // it announces "imIcon" and posts "UCFriendIconChanged" (pictures only) for the contact.
    std::shared_ptr<PrlDisplayImage> displayImage() const { return details().displayImage; }
    void setDisplayImage(std::shared_ptr<PrlDisplayImage> image);
    // The picture at the sizes 0 to 3: a chat member's own (null without one), the current
    // profile's for the account's other profiles, the phone picture for numbers, else the
    // display image's or the stand-in.
    QImage friendIconOfSize(int size) const;
    QImage smallFriendIcon() const { return friendIconOfSize(0); }
    QImage mediumFriendIcon() const { return friendIconOfSize(1); }
    QImage largeFriendIcon() const { return friendIconOfSize(2); }
    QImage fullFriendIcon() const { return friendIconOfSize(3); }
    QImage imIcon() const { return fullFriendIcon(); }
    // The display image's own picture, unsized; null without one.
    QImage icon() const;
    // The contact menu of the registry.
    std::unique_ptr<appframe::Menu> menu() const;
    bool isBroadcastingWebcam() const { return details().isBroadcastingWebcam; }
    void setIsBroadcastingWebcam(bool broadcasting) { setDetail(&Details::isBroadcastingWebcam, broadcasting); }

    QString displayName() const;
    QString prettyNameWithUserID() const;
    QString stateDisplayString() const;
    QString statusModifierImage() const;
    // Seconds since the idle start while online and idle, else 0; read on the interval clock's
    // wall-clock counterpart (the current time).
    double idleTime() const;
    bool canViewProfile() const { return (isOrvane() || isMSN()) && !isSMS(); }
    // The contact's page: the service's profile page opened signed in, the member page of the
    // other network in the browser; nothing for other contacts.
    void viewProfile() const;
    // The address of that page; empty for other contacts.
    QUrl profileURL() const;
    QString aslString() const;
    QString toolTipString() const;

    // Asks the signed-in account whether it ignores the contact.
    bool isCapableOf(quint64 capability) const;
    // 1 on the registry's visible-to list, 2 on its invisible-to list, else 0.
    int stealthFlag() const;
    // One of the signed-in account's profiles (of the given account).
    bool isSelf() const;
    bool isSelf(PrlAppUser const& account) const;
    // The settings (the shared ones, or those given) link an address-book card to the contact;
    // and say to show that card's picture.
    bool isLinkedToAddressBook() const;
    bool isLinkedToAddressBook(PrlPreferences& preferences) const;
    bool shouldUseAddressBookImage() const;
    bool shouldUseAddressBookImage(PrlPreferences& preferences) const;
    // The archive entries and live discussions with the contact, in order; not retained, so a
    // discussion that ends drops out of the list.
    QList<std::shared_ptr<QObject>> discussions() const;
    int discussionCount() const { return static_cast<int>(discussions().size()); }
    // Appends it unless listed, announcing "discussions", and hands it to the archive
    // (addDiscussionForAll).
    void addDiscussion(std::shared_ptr<QObject> const& discussion);
    void removeDiscussion(QObject const* discussion);
    // The list replaced by these, announcing "discussions"; the archive is not told.
    void setDiscussions(QList<std::shared_ptr<QObject>> const& discussions);
    bool containsDiscussion(QObject const* discussion) const;
    // Sign-out drops the user from the registry; its conversations let go of it.
    void clearDiscussions();
    // Online before offline, then the statuses' order, then the shorter idle time, then the
    // display name ignoring case.
    int statusAndNameCompare(PrlUser const& other) const;
    int nameCompare(PrlUser const& other) const;
    int userIDCompare(PrlUser const& other) const;

    QString archiveClassName() const override { return archiveName; }
    // "identity" and "prettyName" (the user ID when there is none).
    void encode(appframe::KeyedArchiver& archiver) const override;
    // The shared user of the archived identity (userWithIdentity); "prettyName" is not read back.
    static PrlUserPtr decode(appframe::KeyedUnarchiver& unarchiver);
    // The classes that an archive of users may hold.
    static appframe::KeyedUnarchiver::AllowedClasses const& archiveClasses();

signals:
    void prettyNameChanged();
    void displayNameChanged();
    void isOnlineChanged();
    void isFriendChanged();
    void deviceTypeChanged();
    void statusChanged();
    void stateDisplayStringChanged();
    void statusModifierImageChanged();
    void discussionsCleared();
    void discussionsChanged();
    void imIconChanged();

private:
    // What most friends of a long list never have: held apart, made at the first value other than
    // the default, so that such a friend costs one empty pointer for all of it.
    struct Details {
        PrlUserPtr mobileUser;
        QString nickname;
        QString location;
        quint32 age = 0;
        int userImageDisplayMode = 0;
        bool preferAddressBookImage = false;
        bool isChatUser = false;
        bool isMale = false;
        bool isFemale = false;
        bool isBroadcastingWebcam = false;
        QList<std::weak_ptr<QObject>> discussions;
        std::shared_ptr<PrlDisplayImage> displayImage;
        QMetaObject::Connection displayImageObserver;
    };
    Details const& details() const;
    Details& editDetails();
    template <typename T>
    void setDetail(T Details::*field, T const& value)
    {
        if (m_details || !(value == T{}))
            editDetails().*field = value;
    }
    QString sexWord() const;
    void displayImageChanged();

    PrlIdentityPtr const m_identity;
    PrlStatus m_status;
    QString m_prettyName;
    QDateTime m_idleStartDate;
    quint64 m_capabilityMatrix = 0;
    int m_deviceType = 0;
    bool m_isFriend = false;
    bool m_isOnline = false;
    bool m_isUnauth = false;
    std::unique_ptr<Details> m_details;
};
