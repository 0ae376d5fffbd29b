/*
 * Feeds a search field with contacts and turns the objects it hands back into text and icons.
 * users() builds the candidate list and allObjects() wraps it, while temporaryObjects() makes
 * entries from the typed text. The two kinds have different shapes, a PrlUserPtr and a map holding
 * an identity, but "identity.userID" is spelled the same for both. The constructor registers the
 * key readers first, since the search template names its fields by such paths. The limit flags are
 * read at each query, so a change shows in the next one.
 */
#include "app/PrlSearchField/PrlUserSearchController.h"

#include "app/Preferences/PrlPreferences.h"
#include "app/UI/PrlCloudPopUpButtonCell.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Drawing.h"

namespace {

QString const identityKey = QStringLiteral("identity");
QString const prettyNameField = QStringLiteral("prettyName");
QString const userIDField = QStringLiteral("identity.userID");

// An invalid QVariant means the text gives no identity for that cloudType; temporaryObjects()
// drops such results with its isValid() test.
QVariant identityEntry(QString const& text, int cloudType)
{
    PrlIdentityPtr const identity = PrlIdentity::identityWithUserID(text, cloudType);
    return identity ? QVariant(QVariantMap{{identityKey, QVariant::fromValue(identity)}}) : QVariant();
}

// Anything other than such a map ends as a null pointer, because each conversion falls back to an
// empty value, so callers test the result.
PrlIdentityPtr identityOfEntry(QVariant const& entry)
{
    return entry.toMap().value(identityKey).value<PrlIdentityPtr>();
}

} // namespace

void registerUserKeyPaths()
{
    // The static's initialiser runs once however many controllers are built; later calls find it
    // done.
    static bool const registered = [] {
        registerKeyReader(QMetaType::fromType<PrlUserPtr>(), [](QVariant const& object, QString const& key) -> QVariant {
            PrlUserPtr const user = object.value<PrlUserPtr>();
            if (!user)
                return {};
            if (key == QLatin1String("prettyName"))
                return user->prettyName();
            if (key == QLatin1String("displayName"))
                return user->displayName();
            if (key == QLatin1String("userID"))
                return user->userID();
            // Hands over the identity object itself, so the reader registered below can answer the
            // "userID" step of "identity.userID".
            if (key == QLatin1String("identity"))
                return QVariant::fromValue(user->identity());
            return {};
        });
        registerKeyReader(QMetaType::fromType<PrlIdentityPtr>(), [](QVariant const& object, QString const& key) -> QVariant {
            PrlIdentityPtr const identity = object.value<PrlIdentityPtr>();
            if (!identity)
                return {};
            if (key == QLatin1String("userID"))
                return identity->userID();
            if (key == QLatin1String("cloudType"))
                return identity->cloudType();
            if (key == QLatin1String("cloudIcon"))
                return cloudIcon(identity->cloudType());
            return {};
        });
        return true;
    }();
    (void)registered;
}

PrlUserSearchController::PrlUserSearchController()
    : PrlUserSearchController(PrlPreferences::sharedPreferences(), PrlUserController::sharedController())
{
}

PrlUserSearchController::PrlUserSearchController(PrlPreferences& preferences, PrlUserController& users)
    : m_preferences(preferences), m_registry(users)
{
    registerUserKeyPaths();
}

QList<PrlUserPtr> PrlUserSearchController::users()
{
    // A fixed list wins before any flag is looked at. Even an empty one counts, because the
    // optional is tested and not the list.
    if (m_cachedUsers)
        return *m_cachedUsers;
    QList<PrlUserPtr> list;
    if (m_preferences.enableRecentUserSearches() && !m_onlyShowsMobile)
        list = m_preferences.recentUserSearches();
    QList<PrlUserPtr> const friends = m_registry.allFriends();
    // Recents that equal a friend go, so each such contact appears once, at the friend's place:
    // recents A, B and friends B, C give A, B, C. Null recents go too, which the unguarded
    // isOrvane() call below depends on.
    if (!m_onlyShowsMobile) {
        list.removeIf([&friends](PrlUserPtr const& user) {
            return !user || std::ranges::any_of(friends, [&user](PrlUserPtr const& each) { return each->isEqual(*user); });
        });
        list += friends;
    }
    // Returns before the mobile contacts are added. With both limits set the result is empty.
    if (m_onlyShowsOrvane) {
        list.removeIf([this](PrlUserPtr const& user) { return m_onlyShowsMobile || !user->isOrvane(); });
        return list;
    }
    // With the mobile limit on, the list is still empty here, so only the friends' mobile contacts
    // are returned.
    for (PrlUserPtr const& each : friends) {
        if (PrlUserPtr const mobile = each->mobileUser())
            list << mobile;
    }
    return list;
}

QVariantList PrlUserSearchController::allObjects(PrlSearchField&)
{
    QVariantList objects;
    for (PrlUserPtr const& user : users())
        objects << QVariant::fromValue(user);
    return objects;
}

PrlSearchTemplatePtr PrlUserSearchController::searchTemplate(PrlSearchField&)
{
    auto searchTemplate = std::make_shared<PrlSearchTemplate>();
    // userIDField must be the same constant that objectValueForFilteredObject() compares with, or
    // a match on the ID would be shown like a match on the name.
    searchTemplate->setFields({prettyNameField, userIDField});
    searchTemplate->setShowsIcon(true);
    return searchTemplate;
}

QVariantList PrlUserSearchController::temporaryObjects(PrlSearchField&, QString const& text)
{
    QVariantList entries;
    auto const add = [&entries, &text](int cloudType) {
        if (QVariant const entry = identityEntry(text, cloudType); entry.isValid())
            entries << entry;
    };
    // Under the mobile limit the text counts only if its identity is an SMS one, so there is one
    // entry or none.
    if (m_onlyShowsMobile) {
        PrlIdentityPtr const identity = PrlIdentity::identityWithUserID(text, 0);
        if (identity && identity->isSMS())
            add(0);
        return entries;
    }
    add(0);
    // Text with an @ gives up to four entries, in the order 0, 2, 1, 9; without one, or under the
    // Orvane limit, at most one.
    if (!m_onlyShowsOrvane && text.contains(QLatin1Char('@'))) {
        for (int const cloud : {2, 1, 9})
            add(cloud);
    }
    return entries;
}

QVariant PrlUserSearchController::objectValueForFilteredObject(PrlSearchField&, QVariant const& object, QString const& matchedField)
{
    PrlUserPtr const user = object.value<PrlUserPtr>();
    if (!user)
        return QString();
    // The matched text comes first: ID "ann7" with pretty name "Ann" gives "ann7 (Ann)", and
    // without a pretty name just "ann7". The two-argument arg() fills both places in one pass, so
    // a percent sign in a name is not taken for a placeholder.
    if (matchedField == userIDField)
        return user->prettyName().isEmpty() ? user->userID() : QStringLiteral("%1 (%2)").arg(user->userID(), user->prettyName());
    if (user->isSMS())
        return QStringLiteral("%1 (%2)").arg(user->prettyName(), user->userID());
    return user->displayName();
}

QVariant PrlUserSearchController::objectValueForTemporaryObject(PrlSearchField&, QVariant const& object)
{
    PrlIdentityPtr const identity = identityOfEntry(object);
    return identity ? identity->userID() : QString();
}

QImage PrlUserSearchController::iconForFilteredObject(PrlSearchField&, QVariant const& object)
{
    PrlUserPtr const user = object.value<PrlUserPtr>();
    return user ? appframe::imageNamed(user->statusModifierImage()) : QImage();
}

QImage PrlUserSearchController::iconForTemporaryObject(PrlSearchField&, QVariant const& object)
{
    PrlIdentityPtr const identity = identityOfEntry(object);
    if (!identity)
        return {};
    return identity->isSMS() ? appframe::imageNamed(QStringLiteral("mobile_modifier")) : cloudIcon(identity->cloudType());
}
