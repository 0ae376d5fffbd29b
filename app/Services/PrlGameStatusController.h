#pragma once
// The custom status that names the game the user plays. With "GamesAutoStatus" on it becomes the
// account's own status while the game lasts, and the status from before comes back when it ends.
// Posts "PrlGameStatusUpdated" (object the game status, none after a stop). Main thread only.

#include <QString>

#include <optional>

#include "app/Users/PrlStatus.h"

class PrlAppUser;
class PrlPreferences;

extern QString const kPrlGameStatusUpdated;

class PrlGameStatusController {
public:
    enum Flag { Playing = 1, Stopped = 2 };

    // The controller of the shared service bridge.
    static PrlGameStatusController& sharedController();
    // Drops the game status when the session ends.
    PrlGameStatusController(PrlAppUser& account, PrlPreferences& preferences);
    ~PrlGameStatusController();
    PrlGameStatusController(PrlGameStatusController const&) = delete;
    PrlGameStatusController& operator=(PrlGameStatusController const&) = delete;

    // The tab-separated link data of a game report; other flags are ignored.
    void setGameLinkData(QString const& linkData, unsigned int flag);
    void clearGameStatus() { m_gameStatus.reset(); }
    bool isPlayingGame() const { return m_gameStatus.has_value(); }
    std::optional<PrlStatus> gameStatus() const { return m_gameStatus; }

private:
    void restoreUserStatus();

    PrlAppUser& m_account;
    PrlPreferences& m_preferences;
    std::optional<PrlStatus> m_gameStatus;
    std::optional<PrlStatus> m_savedStatus;
};
