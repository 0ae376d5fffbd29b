#pragma once
// The bookkeeping of the discussion views and windows. The view registry makes one view per
// open discussion (a conversation view for a conversation, the base view for every other kind)
// and owns it; dropping a view ends its discussion unless the view is only moving. The window
// registry owns the windows, places a new view by the messaging mode (a tab of the first window
// when messaging is tabbed, else a window of its own), and gathers or splits the tabs when the
// mode changes. It keeps the File menu's close shortcuts and the Window menu's list of
// discussions, and serves the model's window hooks.

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/Conversations/Windows/PrlDiscussionWindowController.h"

class PrlDiscussionWindowsController : public QObject,
                                       public PrlDiscussionWindowHooks,
                                       public PrlDiscussionViews,
                                       public appframe::Responder,
                                       public appframe::MenuDelegate {
    Q_OBJECT
public:
    static QString const kTabbedMessagingModeChanged;
    // The tags of the File menu's close-tab and close-window commands, of the Window menu's
    // separator after which the discussions are listed, of its Conversations submenu, that
    // submenu's "No Conversations" and the discussions listed in it.
    enum MenuTag {
        CloseTabTag = 21,
        CloseWindowTag = 22,
        ConversationsMenuTag = 23,
        NoConversationsTag = 24,
        ConversationItemTag = 25,
        kPrlWindowsMenuSeparator = 999
    };

    PrlDiscussionWindowsController();
    ~PrlDiscussionWindowsController() override;

    // ---- views
    PrlDiscussionView* viewForDiscussion(PrlDiscussionPtr const& discussion, bool createIfNecessary = true);
    // Unbinds the view and, unless it is moving, ends its discussion; the view is freed.
    void removeDiscussionView(PrlDiscussionView& view);
    std::size_t viewCount() const { return m_views.size(); }
    // The token that stands for a listed view on a pasteboard, and the listed view of a token
    // (null for any other text).
    static QString tokenOfView(PrlDiscussionView const& view);
    PrlDiscussionView* viewWithToken(QString const& token) const;

    // ---- windows
    std::vector<PrlDiscussionWindowController*> discussionWindows() const;
    PrlDiscussionWindowController* defaultWindowController();
    // A new window at the end of the list.
    PrlDiscussionWindowController& newWindowController();
    // Puts a view that is in no window into its window by the mode; the window is shown.
    PrlDiscussionWindowController* discussionWindowForDiscussionView(PrlDiscussionView& view);
    void removeWindowController(PrlDiscussionWindowController& window);
    bool isTabbed() const;
    void updateForMessagingMode(bool tabbed);
    // Sign-out: the chat room is parted, every conference's participants leave and its room is
    // left; the windows stay open.
    void onLogoffStarted();

    // ---- the main menu
    // Makes the registry the delegate of the main menu's File and Window menus (not retained),
    // and disables the close-tab command until a discussion takes it.
    void attachMenus(appframe::Menu* fileMenu, appframe::Menu* windowsMenu);
    void menuNeedsUpdate(appframe::Menu& menu) override;
    // Command-W closes the tab while a discussion view takes "closeTab:", else the window.
    void updateFileMenu();
    // After the separator: "Message Window", then each window's tabs in order, the first nine
    // with Ctrl+1 to Ctrl+9 and the others with none; the Conversations submenu lists the same
    // (without shortcuts), or "No Conversations". Brought up to date as views come and go.
    void updateWindowsMenu();
    void windowsMenuItemClicked(appframe::Sender sender);

    // ---- the views as the callbacks and event actions reach them (a discussion's QObject)
    void bringToFront(QObject* discussion) override;
    bool hasWindowController(QObject* discussion) override;
    bool isInMainWindow(QObject* discussion) override;
    void updateWindowTitle(QObject* discussion) override;
    void setTextInputString(QObject* discussion, QString const& text) override;
    void promptForFileTransfer(QObject* discussion) override;
    std::optional<bool> shouldUpdateMessageHistory(QObject* discussion) override;
    // The chat's view (made when missing), which performs its join-error bar's actions.
    appframe::Responder* chatView(QObject* chat) override;

    // ---- the model's hooks
    void showDeclineWindowForDiscussion(PrlDiscussion& discussion) override;
    void showDiscussion(PrlDiscussion& discussion) override;
    void updateWindowTitleForDiscussion(PrlDiscussion& discussion) override;
    PrlDockIconBadge* messagesBadge() override { return m_badge; }
    void setMessagesBadge(PrlDockIconBadge* badge) { m_badge = badge; }
    PrlConferenceInviteWindow* defaultInviteController() override;
    std::unique_ptr<PrlConferenceInviteWindow> createInviteController() override;

protected:
    static inline appframe::ActionTable<PrlDiscussionWindowsController> const actions{
        {"windowsMenuItemClicked:", &PrlDiscussionWindowsController::windowsMenuItemClicked},
    };
    appframe::ActionTableBase const* actionTable() const override { return &actions; }

private:
    PrlDiscussionWindowController* windowOf(PrlDiscussion& discussion) const;
    // The item that brings the view to front, titled and pictured after its discussion.
    appframe::MenuItem* addDiscussionItem(appframe::Menu& menu, PrlDiscussionView& view, QKeySequence const& key);
    // The view of the discussion, made when it has none; null for what is no discussion.
    PrlDiscussionView* viewOf(QObject* discussion);

    std::vector<std::unique_ptr<PrlDiscussionView>> m_views;
    std::vector<std::unique_ptr<PrlDiscussionWindowController>> m_windows;
    // Windows closed while one of their own calls ran are freed later.
    std::vector<std::unique_ptr<PrlDiscussionWindowController>> m_closed;
    PrlDockIconBadge* m_badge = nullptr;
    QPointer<appframe::Menu> m_fileMenu;
    QPointer<appframe::Menu> m_windowsMenu;
};
