/*
 * Holds one contact's state and derives from it what the windows show: names, pictures, overlay
 * names, tooltips, profile pages and sort order. Setters store the new value first and then emit
 * the signals of the properties computed from it, so a listener that reads back sees the new
 * state. Seldom-used values sit in a lazily made block that details() reads and editDetails()
 * creates. Whatever depends on the account or on other users is asked of the shared controllers
 * and preferences at call time. Several methods obtain their own shared pointer through
 * weak_from_this(), which works only for users held by one.
 */
#include "app/Users/PrlUser.h"

#include "app/Conversations/Controllers/PrlMessageArchiveController.h"
#include "app/FriendList/PrlDisplayImage.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/desktop/Workspace.h"
#include "app/Services/PrlWebPages.h"

#include <algorithm>

QString const PrlUser::archiveName APPFRAME_CONSTANT = QStringLiteral("PrlUser");

namespace {


QString localized(QString const& key)
{
    return appframe::Bundle::main().localizedString(key, {});
}

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

// The identity must not be null, because the accessors dereference it without a test;
// initWithIdentity does that screening.
PrlUser::PrlUser(PrlIdentityPtr identity) : m_identity(std::move(identity)) {}

PrlUser::Details const& PrlUser::details() const
{
    // One empty block serves all users without details, so reading never allocates. A reference
    // taken from here does not follow a later editDetails(), which gives the user a block of its
    // own.
    static Details const none;
    return m_details ? *m_details : none;
}

PrlUser::Details& PrlUser::editDetails()
{
    if (!m_details)
        m_details = std::make_unique<Details>();
    return *m_details;
}

PrlUserPtr PrlUser::initWithIdentity(PrlIdentityPtr const& identity)
{
    // Makes a separate user that is not looked up in the registry, unlike userWithIdentity.
    return identity && identity->hasNormalForm() ? std::make_shared<PrlUser>(identity) : nullptr;
}

PrlUserPtr PrlUser::initWithID(QString const& userID, int cloudType)
{
    return initWithIdentity(PrlIdentity::identityWithUserID(userID, cloudType));
}

PrlUserPtr PrlUser::userWithIdentity(PrlIdentityPtr const& identity)
{
    return PrlUserController::sharedController().userWithIdentity(identity);
}

int PrlUser::stealthFlag() const
{
    return PrlUserController::sharedController().stealthFlag(*this);
}

bool PrlUser::isSelf() const
{
    return isSelf(PrlAppUser::currentAppUser());
}

bool PrlUser::isSelf(PrlAppUser const& account) const
{
    // Compares identities, not pointers, so a second user object for one of the account's profiles
    // counts as self too.
    return std::ranges::any_of(account.profiles(), [this](PrlUserPtr const& profile) { return profile && isEqual(*profile); });
}

bool PrlUser::isLinkedToAddressBook() const
{
    return isLinkedToAddressBook(PrlPreferences::sharedPreferences());
}

bool PrlUser::isLinkedToAddressBook(PrlPreferences& preferences) const
{
    std::optional<QString> const recordID = preferences.addressBookIDForUser(*this);
    // A missing record ID and an empty one both mean that no card is linked.
    return recordID && !recordID->isEmpty();
}

bool PrlUser::shouldUseAddressBookImage() const
{
    return shouldUseAddressBookImage(PrlPreferences::sharedPreferences());
}

bool PrlUser::shouldUseAddressBookImage(PrlPreferences& preferences) const
{
    std::optional<QString> const recordID = preferences.addressBookIDForUser(*this);
    return recordID && !recordID->isEmpty() && preferences.useAddressBookPictureForID(*recordID);
}

QString PrlUser::description() const
{
    return QStringLiteral("<PrlUser:0x%1 %2>").arg(quintptr(this), 0, 16).arg(m_identity->description());
}

void PrlUser::setStatus(PrlStatus const& status)
{
    // There is no test for an unchanged status, so setting the same one again still emits all
    // three signals.
    m_status = status;
    emit statusChanged();
    emit stateDisplayStringChanged();
    emit statusModifierImageChanged();
}

void PrlUser::setPrettyName(QString const& name)
{
    m_prettyName = name;
    // The mobile user takes the name before this user announces it, so a listener to the signals
    // below finds both names alike.
    if (PrlUserPtr const mobile = mobileUser())
        mobile->setPrettyName(name);
    emit prettyNameChanged();
    emit displayNameChanged();
}

void PrlUser::setMobileUser(PrlUserPtr const& user)
{
    setDetail(&Details::mobileUser, user);
    if (user && user.get() != this)
        user->setPrettyName(m_prettyName);
}

void PrlUser::setIsFriend(bool isFriend)
{
    m_isFriend = isFriend;
    // A matrix of 0 means "not reported" to isCapableOf, so bits received earlier are dropped
    // here. A caller that has new bits must set them after this call, not before.
    if (!isFriend)
        m_capabilityMatrix = 0;
    emit isFriendChanged();
}

void PrlUser::setIsOnline(bool isOnline)
{
    m_isOnline = isOnline;
    if (!isOnline)
        m_capabilityMatrix = 0;
    emit isOnlineChanged();
    emit statusModifierImageChanged();
}

void PrlUser::setDeviceType(int type)
{
    m_deviceType = type;
    // Only type 1 clears the reported bits; other types keep them, although isCapableOf disregards
    // them for an Orvane contact with a nonzero type.
    if (type == 1)
        m_capabilityMatrix = 0;
    emit deviceTypeChanged();
    emit statusModifierImageChanged();
}

QString PrlUser::displayName() const
{
    if (!m_prettyName.isEmpty())
        return m_prettyName;
    QString const nickname = details().nickname;
    return nickname.isEmpty() ? userID() : nickname;
}

QString PrlUser::prettyNameWithUserID() const
{
    if (m_prettyName.isEmpty() || m_prettyName == userID())
        return userID();
    // Both arguments go in with one call, so a name that itself contains "%2" is not expanded
    // again. The name "Ann" with the ID "ann1" gives "Ann (ann1)".
    return QStringLiteral("%1 (%2)").arg(m_prettyName, userID());
}

QString PrlUser::stateDisplayString() const
{
    if (m_status.isDisplayStringSignificant())
        return m_status.displayString();
    return localized(m_isOnline ? QStringLiteral("Available") : QStringLiteral("Offline"));
}

void PrlUser::setDisplayImage(std::shared_ptr<PrlDisplayImage> image)
{
    // Clearing the picture of a user that has none returns here too, so no details block is made
    // for it.
    if (image == details().displayImage)
        return;
    Details& own = editDetails();
    // The old picture may live on with other owners; without the disconnect its changes would
    // still be announced for this user.
    disconnect(own.displayImageObserver);
    own.displayImage = std::move(image);
    if (own.displayImage)
        own.displayImageObserver = connect(own.displayImage.get(), &PrlDisplayImage::imageChanged, this, &PrlUser::displayImageChanged);
    emit imIconChanged();
}

void PrlUser::displayImageChanged()
{
    emit imIconChanged();
    // Null when no shared pointer owns the user; the notification then goes out with an empty
    // object.
    PrlUserPtr const self = weak_from_this().lock();
    appframe::NotificationCenter::defaultCenter().post(kUC_FriendIconChanged, self ? QVariant::fromValue(self) : QVariant(),
                                                       {{kUC_FriendDataChangeInfo, 2}});
}

QImage PrlUser::icon() const
{
    std::shared_ptr<PrlDisplayImage> const& image = details().displayImage;
    return image ? image->image() : QImage();
}

QImage PrlUser::friendIconOfSize(int size) const
{
    std::shared_ptr<PrlDisplayImage> const& image = details().displayImage;
    if (details().isChatUser)
        return image && !image->image().isNull() ? image->imageOfSize(size) : QImage();
    // The isEqual test ends the recursion: the current profile, asked in turn, fails it and goes
    // on to its own picture.
    if (PrlUserPtr const current = PrlAppUser::currentAppUser().currentUser(); current && !isEqual(*current) && isSelf())
        return current->friendIconOfSize(size);
    if (m_identity->isPhoneNumber())
        return PrlDisplayImage::resizeImage(appframe::imageNamed(QStringLiteral("media_pstn_icon")), size);
    QImage const own = image ? image->imageOfSize(size) : QImage();
    return own.isNull() ? PrlDisplayImage().imageOfSize(size) : own;
}

std::unique_ptr<appframe::Menu> PrlUser::menu() const
{
    // Falls back to the registry's user of the same identity when no shared pointer owns this one.
    PrlUserPtr const self = std::const_pointer_cast<PrlUser>(weak_from_this().lock());
    return PrlUserController::sharedController().menuForUser(self ? self : PrlUser::userWithIdentity(m_identity));
}

QString PrlUser::statusModifierImage() const
{
    // Tested before the online flag, so a phone contact keeps the mobile overlay while offline.
    if (m_deviceType != 0 || isSMS())
        return QStringLiteral("mobile_modifier");
    if (!m_isOnline)
        return QStringLiteral("offline_modifier");
    return m_status.modifierImage();
}

QUrl PrlUser::profileURL() const
{
    if (!canViewProfile())
        return {};
    auto const page = [](QString const& address) {
        return QUrl(appframe::Bundle::main().localizedString(address, {}, QStringLiteral("URLs")));
    };
    // Encoding keeps reserved characters of the ID from acting as URL syntax: "a/b&c" becomes
    // "a%2Fb%26c", which stays one path segment below and one query value further down.
    QString const escaped = QString::fromLatin1(QUrl::toPercentEncoding(userID()));
    // The ID is resolved as a relative reference, which replaces whatever follows the last slash
    // of the base path; a localized address therefore has to end in a slash.
    if (isOrvane())
        return page(QStringLiteral("https://profiles.orvane.net/")).resolved(QUrl(escaped, QUrl::StrictMode));
    QUrl member = page(QStringLiteral("https://members.msn.invalid/default.msnw"));
    member.setQuery(QStringLiteral("pgmarket=en-US&mem=") + escaped, QUrl::StrictMode);
    return member;
}

void PrlUser::viewProfile() const
{
    QUrl const page = profileURL();
    if (page.isEmpty())
        return;
    // Null for a contact of another network or when there is no main controller; either way the
    // page opens through the workspace.
    PrlMainControllerServices* const main = isOrvane() ? PrlMainControllerServices::shared() : nullptr;
    if (main)
        main->launchOrvaneURLWithLogin(page);
    else
        platform::desktop::Workspace::shared().openUrl(page);
}

double PrlUser::idleTime() const
{
    // The start date counts only while the status is idle, so a date left from an earlier idle
    // spell does no harm. A start 90,500 ms ago gives 90.5.
    if (!m_isOnline || !m_status.isIdle() || !m_idleStartDate.isValid())
        return 0;
    return m_idleStartDate.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
}

QString PrlUser::sexWord() const
{
    Details const& own = details();
    // Both flags together have to be tested first, since the next test would answer for isMale
    // alone.
    if (own.isMale && own.isFemale)
        return localized(QStringLiteral("Transgender"));
    if (own.isMale || own.isFemale)
        return localized(own.isMale ? QStringLiteral("Male") : QStringLiteral("Female"));
    return {};
}

QString PrlUser::aslString() const
{
    QString text = sexWord();
    // Puts the comma only between parts that exist: no sex word, age 30 and location "Rome" give
    // "30, Rome". An age of 0 counts as unknown.
    auto const add = [&](QString const& part) {
        if (part.isEmpty())
            return;
        text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + part;
    };
    Details const& own = details();
    add(own.age ? QString::number(own.age) : QString());
    add(own.location);
    return text;
}

QString PrlUser::toolTipString() const
{
    QString text = displayName();
    if (QString const sex = sexWord(); !sex.isEmpty())
        text += u'\n' + sex;
    Details const& own = details();
    // The localized texts carry the placeholders %lu and %@, which QString::arg does not know,
    // hence the plain replacement.
    if (own.age)
        text += u'\n' + localized(QStringLiteral("Age: %lu")).replace(QStringLiteral("%lu"), QString::number(own.age));
    if (!own.location.isEmpty())
        text += u'\n' + localized(QStringLiteral("Location: %@")).replace(QStringLiteral("%@"), own.location);
    return text;
}

bool PrlUser::isCapableOf(quint64 capability) const
{
    // Without a usable report the contact gets the benefit of the doubt: in the general branch
    // below, 0 bits, a non-friend or an offline contact counts as capable unless ignored.
    bool const unreported = m_capabilityMatrix == 0 || !m_isFriend || !m_isOnline;
    bool const ignored = PrlAppUser::currentAppUser().userWillBeIgnored(*this);
    bool capable = false;
    if (isOrvane() && m_deviceType != 0)
        capable = !ignored && (capability == IM_SMILEYS || capability == IS_ORVANE_ID);
    else if (isSMS())
        capable = capability == IM_SMILEYS || capability == SMS;
    else
        capable = !ignored && (unreported || (m_capabilityMatrix & capability) == capability);
    // Applied last, so it overrules both the reported bits and the benefit of the doubt. With a
    // matrix of 0x8002, NEW_FT (0x8000) passes the mask test for any online friend of the general
    // branch, but only an Orvane contact keeps it.
    bool const ownNetworkOnly = capability == CLIENT_CONFERENCE || capability == WEBCAM || capability == NEW_FT ||
                                capability == IM_NEW_VOICE;
    return capable && !(ownNetworkOnly && !isOrvane());
}

int PrlUser::statusAndNameCompare(PrlUser const& other) const
{
    if (m_isOnline != other.m_isOnline)
        return m_isOnline ? -1 : 1;
    if (int const byStatus = m_status.compare(other.m_status))
        return byStatus;
    // The cast drops fractions, so idle times less than a second apart go on to the name. 60 s
    // against 300 s gives -240, which puts the shorter idle time first; callers should rely on the
    // sign, not on -1 or 1.
    if (int const byIdle = static_cast<int>(idleTime() - other.idleTime()))
        return byIdle;
    return nameCompare(other);
}

int PrlUser::nameCompare(PrlUser const& other) const
{
    return sign(displayName().compare(other.displayName(), Qt::CaseInsensitive));
}

int PrlUser::userIDCompare(PrlUser const& other) const
{
    return sign(userID().compare(other.userID(), Qt::CaseInsensitive));
}

void PrlUser::encode(appframe::KeyedArchiver& archiver) const
{
    archiver.encode(QStringLiteral("identity"), appframe::CodablePtr(m_identity));
    archiver.encode(QStringLiteral("prettyName"), m_prettyName.isEmpty() ? userID() : m_prettyName);
}

PrlUserPtr PrlUser::decode(appframe::KeyedUnarchiver& unarchiver)
{
    // Yields the registry's user, so the live state of a contact already known is not overwritten
    // from the archive.
    return userWithIdentity(unarchiver.decodeObject<PrlIdentity>(QStringLiteral("identity")));
}

appframe::KeyedUnarchiver::AllowedClasses const& PrlUser::archiveClasses()
{
    // PrlIdentity belongs here because encode nests the identity as an object inside the user.
    static appframe::KeyedUnarchiver::AllowedClasses const classes =
        appframe::KeyedUnarchiver::AllowedClasses().add<PrlUser>().add<PrlIdentity>();
    return classes;
}

QList<std::shared_ptr<QObject>> PrlUser::discussions() const
{
    // The returned list owns its entries, so they stay alive while the caller walks it. Ended ones
    // are skipped here but stay stored until addDiscussion or a replacement of the list removes
    // them.
    QList<std::shared_ptr<QObject>> live;
    for (std::weak_ptr<QObject> const& entry : details().discussions)
        if (std::shared_ptr<QObject> discussion = entry.lock())
            live.append(std::move(discussion));
    return live;
}

void PrlUser::addDiscussion(std::shared_ptr<QObject> const& discussion)
{
    // The null test has to come first: an expired entry locks to null and would match a null
    // pointer in containsDiscussion.
    if (!discussion || containsDiscussion(discussion.get()))
        return;
    QList<std::weak_ptr<QObject>>& discussions = editDetails().discussions;
    discussions.removeIf([](std::weak_ptr<QObject> const& entry) { return entry.expired(); });
    discussions.append(discussion);
    emit discussionsChanged();
    // Uses an archive controller only if one exists already; adding a discussion does not create
    // it.
    if (PrlMessageArchiveController* const archive = PrlMessageArchiveController::existingController())
        archive->addDiscussionForAll(discussion);
}

void PrlUser::removeDiscussion(QObject const* discussion)
{
    // Announces a change only if an entry was removed, and makes no details block for a user
    // without one.
    if (m_details && m_details->discussions.removeIf([discussion](std::weak_ptr<QObject> const& entry) { return entry.lock().get() == discussion; }))
        emit discussionsChanged();
}

void PrlUser::setDiscussions(QList<std::shared_ptr<QObject>> const& discussions)
{
    QList<std::weak_ptr<QObject>>& kept = editDetails().discussions;
    kept.clear();
    for (std::shared_ptr<QObject> const& discussion : discussions)
        kept.append(discussion);
    emit discussionsChanged();
}

bool PrlUser::containsDiscussion(QObject const* discussion) const
{
    return std::ranges::any_of(details().discussions, [discussion](std::weak_ptr<QObject> const& entry) { return entry.lock().get() == discussion; });
}

void PrlUser::clearDiscussions()
{
    if (m_details)
        m_details->discussions.clear();
    // Both signals go out even when the list was already empty.
    emit discussionsCleared();
    emit discussionsChanged();
}
