#pragma once
// The chat room browser: the service's chat categories in the first column, the rooms of the
// selected category in the next (downloaded when the category is clicked) and the numbered
// lobbies of the selected room after that, each room and lobby with its counts of users, webcams
// and voice users. Joining hands the room or lobby to the chat controller under the chosen
// profile, records the room among the recent chat rooms and hides the window.

#include <QObject>
#include <QPointer>

#include <memory>

#include "app/ContentFeeds/PrlChatCategoriesCache.h"
#include "app/Users/PrlUser.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/ItemViews.h"
#include "platform/appframe/Responder.h"

class OrvContentController;
class PrlAppUser;
class PrlPreferences;
class PrlURLButton;
class PrlUserController;
class QWidget;

// Draws a directory entry: its icon, its name and, for rooms and lobbies, a line of counts;
// branch arrows for everything but lobbies.
class PrlChatBrowserCell {
public:
    static constexpr int height = 32;
    static constexpr int minimumColumnWidth = 210;

    // The width a cell needs to show the text whole.
    static int sizeToFitString(QString const& text);
    static void draw(QPainter& painter, QRect const& frame, appframe::BrowserCellState state, PrlChatBrowserNode const& node,
                     bool leaf);
    // The pictures of categories (the icon theme's folder, else the bundle's) and of rooms.
    static QImage categoryImage();
    static QImage roomImage();
};

class QLabel;

class PrlChatBrowserWindowController : public QObject,
                                       public appframe::Responder,
                                       public PrlChatRoomsDelegate,
                                       private appframe::BrowserDelegate {
    Q_OBJECT
public:
    // Made on the first call over the application's shared objects; lives until exit.
    static PrlChatBrowserWindowController& sharedController();
    PrlChatBrowserWindowController(OrvContentController& content, PrlAppUser& account, PrlUserController& users,
                                   PrlPreferences& preferences);
    ~PrlChatBrowserWindowController() override;

    QWidget* window() const { return m_window.get(); }
    appframe::Browser* roomBrowser() const { return m_roomBrowser; }
    appframe::PopUpButton* profilePopUp() const { return m_profilePopUp; }
    appframe::Button* joinButton() const { return m_joinButton; }
    PrlURLButton* chatRulesButton() const { return m_chatRulesButton; }
    // Shown while the directory lists no category.
    QLabel* directoryNotice() const { return m_directoryNotice; }

    // Refreshes the categories feed and brings the window up, its profiles afresh when it was
    // hidden.
    void show();
    void doJoinRoom(appframe::Sender sender);
    // Joins a room or lobby; nothing for a category.
    void joinRoomNode(PrlChatBrowserNodePtr const& node);
    void doCancel(appframe::Sender sender);
    void doRoomBrowserClick(appframe::Sender sender);
    void addAlias(appframe::Sender sender);

    void chatRoomsCacheDownloaded(PrlChatRoomCache& cache) override;

protected:
    appframe::ActionTableBase const* actionTable() const override;

private:
    int numberOfRowsInColumn(appframe::Browser& browser, int column) override;
    void willDisplayCell(appframe::Browser& browser, appframe::BrowserCell& cell, int row, int column) override;
    int widthOfColumn(appframe::Browser& browser, int column) override;

    void buildWindow();
    void rebuildProfilePopUp();
    void loadCategories();
    QList<PrlChatBrowserNodePtr> nodesOfColumn(int column) const;
    PrlChatBrowserNodePtr selectedNode(int column = -1) const;
    void onFeedLoaded(PrlContentCache const* cache);
    void hide();

    OrvContentController& m_content;
    PrlAppUser& m_account;
    PrlUserController& m_users;
    PrlPreferences& m_preferences;
    std::unique_ptr<QWidget> m_window;
    QWidget* m_profileView = nullptr;
    QWidget* m_browserView = nullptr;
    appframe::Browser* m_roomBrowser = nullptr;
    appframe::Button* m_joinButton = nullptr;
    appframe::Button* m_cancelButton = nullptr;
    appframe::PopUpButton* m_profilePopUp = nullptr;
    PrlURLButton* m_chatRulesButton = nullptr;
    QLabel* m_directoryNotice = nullptr;
};
