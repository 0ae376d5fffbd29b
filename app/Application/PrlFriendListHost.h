#pragma once
// What the main controller asks of the friend list and sign-in window: showing it, its status
// menu, the sign-in pane and the display switches. The window is a responder: the status menu,
// the dock menu's read-mail item and the forwarded webcam command name it as their target.

#include <QMainWindow>

#include "app/Users/PrlUser.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/Responder.h"

class PrlFriendListHost : public appframe::Responder {
public:
    virtual QMainWindow* window() const = 0;
    // The broadcast view, whose context menu is the main menu's webcam menu; null when none.
    virtual QWidget* webcamView() const { return nullptr; }
    // Makes the window key and brings it to the front.
    virtual void showFriendList() = 0;
    // Fills the sign-in pane for the account, or empties it for none.
    virtual void updateLoginScreenForUser(PrlUserPtr const& user) = 0;
    // Not retained: the main controller keeps the menu it builds.
    virtual appframe::Menu* statusMenu() const = 0;
    virtual void setStatusMenu(appframe::Menu* menu) = 0;
    virtual void setShowDisplayImages(bool show) = 0;
    virtual void setShowOfflineFriends(bool show) = 0;
    virtual void setShowGroups(bool show) = 0;
    virtual void setShowEmptyGroups(bool show) = 0;
    virtual void setDisplayOrder(int order) = 0;
    virtual bool showOfflineUsers() const = 0;
    virtual bool showGroups() const = 0;
    // The friend of the selected row, where a new message starts; null when none.
    virtual PrlUserPtr selectedFriend() const { return nullptr; }
};
