/*
 * Shows one check box for each listed profile and passes every real change on to the service as an
 * activate or deactivate request. The window is made at the first showEditor and kept; its boxes
 * are rebuilt at each opening. The active profiles are read from the account when the window is
 * made, and from then on m_active is kept up to date by switchProfile.
 */
#include "app/FriendList/PrlProfilesManager.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/Network/PrlService.h"

namespace {

class ServiceProfiles : public PrlProfileRequests {
public:
    void activateProfile(PrlIdentityPtr const& profile) override { PrlService::sharedService().activateProfile(profile); }
    void deactivateProfile(PrlIdentityPtr const& profile) override { PrlService::sharedService().deactivateProfile(profile); }
};

bool listed(QList<PrlUserPtr> const& users, PrlUser const& user)
{
    return std::ranges::any_of(users, [&](PrlUserPtr const& listedUser) { return listedUser->isEqual(user); });
}

} // namespace

// m_requests may refer to the object in m_serviceRequests, so that member must stay declared
// before it. Requests passed in are not owned and must outlive the manager.
PrlProfilesManager::PrlProfilesManager(PrlAppUser& account, PrlProfileRequests* requests)
    : m_account(account),
      m_serviceRequests(requests ? nullptr : std::make_unique<ServiceProfiles>()),
      m_requests(requests ? *requests : *m_serviceRequests)
{
}

PrlProfilesManager::~PrlProfilesManager()
{
    delete m_window;
}

void PrlProfilesManager::showEditor(QObject*)
{
    if (!m_window) {
        m_active = m_account.activeProfiles();
        m_window = new QDialog;
        m_window->setObjectName(QStringLiteral("ProfilesEditor"));
        m_window->setWindowTitle(QObject::tr("Profiles"));
        auto* const layout = new QVBoxLayout(m_window);
        layout->addWidget(new QLabel(QObject::tr("Profiles that are on send and receive messages.")));
        layout->addStretch();
        auto* const close = new QPushButton(QObject::tr("Close"));
        layout->addWidget(close, 0, Qt::AlignRight);
        QObject::connect(close, &QPushButton::clicked, m_window, &QDialog::close);
    }
    refill();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void PrlProfilesManager::refill()
{
    // The list is emptied before the boxes are deleted, so switchForProfile cannot return a
    // deleted one. Deleting a box also takes it out of the layout.
    for (auto const& [profile, box] : std::exchange(m_switches, {}))
        delete box;
    auto* const layout = static_cast<QVBoxLayout*>(m_window->layout());
    int row = 1;  // below the explanation
    PrlUserPtr const primary = m_account.primaryUser();
    for (PrlUserPtr const& profile : m_account.listedProfiles()) {
        auto* const box = new QCheckBox(profile->userID());  // a check box's text is never markup
        bool const isPrimary = primary && primary->isEqual(*profile);
        // Checked before the signal is connected, so filling the editor sends no requests. The
        // primary profile shows as on even when m_active lacks it, and its box is disabled.
        box->setChecked(isPrimary || listed(m_active, *profile));
        box->setEnabled(!isPrimary);
        QObject::connect(box, &QCheckBox::toggled, m_window, [this, profile](bool on) { switchProfile(profile, on); });
        // The boxes take places 1, 2 and so on, which pushes the stretch and the Close button down
        // and keeps the account's order.
        layout->insertWidget(row++, box);
        m_switches.append({profile, box});
    }
}

void PrlProfilesManager::switchProfile(PrlUserPtr const& profile, bool on)
{
    // A switch to the state already recorded sends nothing and adds no duplicate to m_active.
    if (on == isActive(profile))
        return;
    if (on) {
        m_active.append(profile);
        m_requests.activateProfile(profile->identity());
    } else {
        // Removes by isEqual, since the account may hand out a different object for the same
        // profile.
        m_active.removeIf([&](PrlUserPtr const& active) { return active->isEqual(*profile); });
        m_requests.deactivateProfile(profile->identity());
    }
}

bool PrlProfilesManager::isActive(PrlUserPtr const& profile) const
{
    return profile && listed(m_active, *profile);
}

QCheckBox* PrlProfilesManager::switchForProfile(PrlUserPtr const& profile) const
{
    for (auto const& [listedProfile, box] : m_switches)
        if (profile && listedProfile->isEqual(*profile))
            return box;
    return nullptr;
}
