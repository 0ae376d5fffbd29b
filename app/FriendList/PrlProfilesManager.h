#pragma once
// The profile editor: the account's profiles, each switched on or off through the bridge. The
// primary profile stays on. Profile names are shown as plain text.

#include <QCheckBox>
#include <QDialog>
#include <QPointer>

#include <memory>

#include "app/Users/PrlAppUser.h"

// What the editor asks of the service.
class PrlProfileRequests {
public:
    virtual ~PrlProfileRequests() = default;
    virtual void activateProfile(PrlIdentityPtr const& profile) = 0;
    virtual void deactivateProfile(PrlIdentityPtr const& profile) = 0;
};

class PrlProfilesManager {
public:
    // Over the shared service bridge, or the requests given.
    explicit PrlProfilesManager(PrlAppUser& account, PrlProfileRequests* requests = nullptr);
    ~PrlProfilesManager();
    PrlProfilesManager(PrlProfilesManager const&) = delete;
    PrlProfilesManager& operator=(PrlProfilesManager const&) = delete;

    // Opens the editor (made on first use) with the account's profiles as they are now.
    void showEditor(QObject* sender = nullptr);
    QDialog* window() const { return m_window; }
    // The switch of the profile in the open editor; null when it lists no such profile.
    QCheckBox* switchForProfile(PrlUserPtr const& profile) const;
    bool isActive(PrlUserPtr const& profile) const;

private:
    void refill();
    void switchProfile(PrlUserPtr const& profile, bool on);

    PrlAppUser& m_account;
    std::unique_ptr<PrlProfileRequests> m_serviceRequests;
    PrlProfileRequests& m_requests;
    QPointer<QDialog> m_window;
    QList<std::pair<PrlUserPtr, QCheckBox*>> m_switches;
    QList<PrlUserPtr> m_active;  // as switched here, from the account's active profiles
};
