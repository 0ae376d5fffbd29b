#pragma once
// The status menu of the main menu, the friend list's status picker and the dock: the plain and
// recent custom statuses, the music, webcam and game statuses, the busy statuses, invisible and
// offline, each item carrying its status as represented object.

#include <QString>

#include <optional>
#include <string>

#include "app/Users/PrlStatus.h"
#include "platform/appframe/Menu.h"

class PrlAppUser;
class PrlPreferences;
class PrlUserController;

// What the menu shows beside the account's own statuses.
struct PrlStatusMenuSources {
    PrlPreferences& preferences;        // the recent custom statuses
    PrlUserController const& registry;  // the visible-to list
    std::optional<QString> playingTrack;  // the music player's track while it plays
    bool webcamBroadcasting = false;
    std::optional<PrlStatus> gameStatus;  // while a game is played
};

namespace PrlStatusMenu {

inline constexpr qsizetype longestTitle = 40;

// The item of one status with the action and target (null: the first responder).
appframe::MenuItem* menuItemForStatus(PrlStatus const& status, appframe::Responder* target, std::string const& action,
                                      std::optional<QString> const& playingTrack, QObject* parent = nullptr);
// The menu for the account (null or without a current user: signed out); the caller owns it.
appframe::Menu* statusMenuForAppUser(PrlAppUser const* account, PrlStatusMenuSources const& sources,
                                     appframe::Responder* target, std::string const& action);
// Appends the same items to a menu (the menu owns them).
void addStatusItems(appframe::Menu& menu, PrlAppUser const* account, PrlStatusMenuSources const& sources,
                    appframe::Responder* target, std::string const& action);

} // namespace PrlStatusMenu
