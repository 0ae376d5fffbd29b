/*
 * Tracks the game a report names and, if the preferences allow, lends its status to the account.
 * setGameLinkData() drives everything: a playing report builds the status and may save the
 * account's own, a stop report puts that back, and both post a notification last, so observers see
 * the finished state.
 */
#include "app/Services/PrlGameStatusController.h"

#include "app/Network/PrlService.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlWebPages.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"

QString const kPrlGameStatusUpdated APPFRAME_CONSTANT = QStringLiteral("PrlGameStatusUpdated");

PrlGameStatusController& PrlGameStatusController::sharedController()
{
    return PrlService::sharedService().gameStatusController();
}

PrlGameStatusController::PrlGameStatusController(PrlAppUser& account, PrlPreferences& preferences)
    : m_account(account), m_preferences(preferences)
{
    appframe::NotificationCenter::defaultCenter().addObserver(this, kPrlNetworkLogoffCompleted, {},
                                                              [this](appframe::Notification const&) { clearGameStatus(); });
}

PrlGameStatusController::~PrlGameStatusController()
{
    // The observer captured this, so it must be gone before the object is.
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
}

void PrlGameStatusController::setGameLinkData(QString const& linkData, unsigned int flag)
{
    auto& center = appframe::NotificationCenter::defaultCenter();
    // The link data is not read for a stop.
    if (flag == Stopped) {
        clearGameStatus();
        restoreUserStatus();
        center.post(kPrlGameStatusUpdated);
        return;
    }
    if (flag != Playing)
        return;
    PrlStatus status = PrlStatus::statusWithCode(PrlStatus::Custom);
    QStringList const parts = linkData.split(u'\t');
    // The sixth field carries the message, and only its first line is kept: "Chess" followed by a
    // newline and "Level 2" gives "Chess". With fewer fields the status gets neither message nor
    // link data.
    if (parts.size() > 5) {
        status.setMessage(parts[5].section(u'\n', 0, 0), PrlStatus::GameLink);
        status.setLinkData(linkData);
    }
    m_gameStatus = status;
    // Only the first report of a game saves and replaces the account's status. A second would
    // otherwise save the game's status over the user's own. Later reports still update
    // m_gameStatus and are posted.
    if (!m_savedStatus && m_preferences.gamesAutoStatus()) {
        m_savedStatus = m_account.status();
        m_account.modifyStatus(status);
        if (PrlMainControllerServices* const main = PrlMainControllerServices::shared())
            main->rebuildStatusMenuForAppUser(m_account);
    }
    center.post(kPrlGameStatusUpdated, QVariant::fromValue(status));
}

void PrlGameStatusController::restoreUserStatus()
{
    // If the user chose another status during the game, it no longer has a game link and is left
    // alone. The saved one is dropped either way, so the next game can save afresh.
    if (m_account.status().linkType() == PrlStatus::GameLink)
        m_account.modifyStatus(m_savedStatus.value_or(PrlStatus::statusWithCode(PrlStatus::Available)));
    m_savedStatus.reset();
}
