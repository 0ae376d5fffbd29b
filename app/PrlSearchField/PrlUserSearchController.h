#pragma once
// The data source and delegate of a search field that finds a contact: the recent contacts, the
// friends and the friends' mobile-phone contacts, searched by pretty name and then user ID, and
// the typed text itself as a new identity on each network. A chosen temporary entry is a
// QVariantMap whose "identity" holds a PrlIdentityPtr; a chosen match is a PrlUserPtr.

#include "app/PrlSearchField/PrlSearchField.h"
#include "app/Users/PrlUser.h"

class PrlPreferences;
class PrlUserController;

class PrlUserSearchController : public PrlSearchFieldDataSource, public PrlSearchFieldDelegate {
public:
    PrlUserSearchController();
    PrlUserSearchController(PrlPreferences& preferences, PrlUserController& users);

    // A fixed list to search instead of the friends (the limits do not apply to it).
    void setUsers(QList<PrlUserPtr> const& users) { m_cachedUsers = users; }
    void setOnlyShowsOrvane(bool only) { m_onlyShowsOrvane = only; }
    void setOnlyShowsMobile(bool only) { m_onlyShowsMobile = only; }

    QVariantList allObjects(PrlSearchField& field) override;
    PrlSearchTemplatePtr searchTemplate(PrlSearchField& field) override;
    QVariant objectValueForFilteredObject(PrlSearchField& field, QVariant const& object, QString const& matchedField) override;
    QVariant objectValueForTemporaryObject(PrlSearchField& field, QVariant const& object) override;
    QImage iconForFilteredObject(PrlSearchField& field, QVariant const& object) override;
    QImage iconForTemporaryObject(PrlSearchField& field, QVariant const& object) override;
    QVariantList temporaryObjects(PrlSearchField& field, QString const& text) override;

    // The users to search, as allObjects gives them.
    QList<PrlUserPtr> users();

private:
    PrlPreferences& m_preferences;
    PrlUserController& m_registry;
    std::optional<QList<PrlUserPtr>> m_cachedUsers;
    bool m_onlyShowsOrvane = false;
    bool m_onlyShowsMobile = false;
};

// Key paths into users ("prettyName", "displayName", "identity", "userID") and identities
// ("userID", "cloudType", "cloudIcon") for search templates; registered once.
void registerUserKeyPaths();
