#pragma once
// What the main controller asks of the friend list and sign-in window: showing it, its status
// menu, the sign-in pane and the display switches. The friend list controller answers it; until
// it joins, PrlPlainFriendList stands in with a plain window.

#include <QPointer>
#include <QWidget>

#include "app/Users/PrlUser.h"
#include "platform/appframe/Menu.h"

class PrlFriendListHost {
public:
    virtual ~PrlFriendListHost() = default;
    virtual QWidget* window() = 0;
    // Makes the window key and brings it to the front.
    virtual void showFriendList() = 0;
    // Fills the sign-in pane for the account, or empties it for none.
    virtual void updateLoginScreenForUser(PrlUserPtr const& user) = 0;
    virtual appframe::Menu* statusMenu() const = 0;
    virtual void setStatusMenu(appframe::Menu* menu) = 0;
    virtual void setShowDisplayImages(bool) {}
    virtual void setShowOfflineFriends(bool show) = 0;
    virtual void setShowGroups(bool show) = 0;
    virtual void setShowEmptyGroups(bool) {}
    virtual void setDisplayOrder(int) {}
    virtual bool showOfflineUsers() const = 0;
    virtual bool showGroups() const = 0;
};

// A main window titled "Parlane" that keeps the switches and names the account of its pane.
class PrlPlainFriendList : public PrlFriendListHost {
public:
    PrlPlainFriendList();
    ~PrlPlainFriendList() override;
    QWidget* window() override { return m_window; }
    void showFriendList() override;
    void updateLoginScreenForUser(PrlUserPtr const& user) override;
    appframe::Menu* statusMenu() const override { return m_statusMenu; }
    void setStatusMenu(appframe::Menu* menu) override { m_statusMenu = menu; }
    void setShowOfflineFriends(bool show) override { m_showOffline = show; }
    void setShowGroups(bool show) override { m_showGroups = show; }
    bool showOfflineUsers() const override { return m_showOffline; }
    bool showGroups() const override { return m_showGroups; }

private:
    QPointer<QWidget> m_window;
    QPointer<appframe::Menu> m_statusMenu;
    bool m_showOffline = false;
    bool m_showGroups = true;
};
