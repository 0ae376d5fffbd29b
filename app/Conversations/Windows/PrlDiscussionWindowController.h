#pragma once
// One discussion window: a tab per discussion view (the tab bar hidden with a single tab unless
// messaging is tabbed), one toolbar per kind of view with the selected view as its delegate, the
// title of the selected discussion, the unread badge lowered when a discussion is looked at, tab
// moves, the buzz shake, text entry on and off, and the sheet that declines a conference. Its
// frame is kept under "Discussion Window"; a new window cascades away from the open ones.

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

#include "app/Conversations/Views/PrlDiscussionView.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/RunLoop.h"
#include "platform/appframe/WindowController.h"

class QMainWindow;
class QTabWidget;
class PrlDiscussionWindowsController;

// The call windows docked to discussion windows, as the tabs carry them along and as they follow
// their window.
class PrlMediaWindows : public PrlInstalled<PrlMediaWindows> {
public:
    enum class WindowChange { Close, Move, Resize, Miniaturize, Deminiaturize };
    virtual ~PrlMediaWindows() = default;
    virtual QList<QWidget*> mediaWindowsForDiscussionView(PrlDiscussionView& view) = 0;
    virtual void dockMediaWindows(QList<QWidget*> const& windows, QWidget* window) = 0;
    // Keeps the call windows docked to the discussion window in place: undocked when it closes
    // or is minimised, docking checked again when it is restored.
    virtual void processWindowChange(QWidget* /*window*/, WindowChange /*change*/) {}
    // Places the view's call windows beside its new window.
    virtual void positionDiscussionView(PrlDiscussionView& /*view*/) {}
};

// The window's controller is its selected view's next responder: the commands it does not take
// itself go on to that view, and the menu items it does not validate are the view's to validate.
class PrlDiscussionWindowController : public appframe::WindowController,
                                      public PrlDiscussionViewWindow,
                                      public appframe::MenuValidation {
    Q_OBJECT
public:
    static QString const frameAutosaveName;
    // What a dragged tab carries: the registry's token of its view.
    static QString const tabDragType;

    // The shake: at most this many steps within this time, each a move of −10 to 9 points.
    static constexpr int shakeSteps = 100;
    static constexpr appframe::Duration shakeDuration = std::chrono::milliseconds(200);
    static QString const declineDefaultText;

    explicit PrlDiscussionWindowController(PrlDiscussionWindowsController& registry);
    ~PrlDiscussionWindowController() override;

    QWidget* window() override;
    QMainWindow* mainWindow() const { return m_window; }
    QTabWidget* tabView() const { return m_tabs; }
    QList<PrlDiscussionView*> discussionViews() const { return m_views; }
    PrlDiscussionView* currentDiscussionView() override { return m_current; }
    bool isKeyAndMain() override;

    void addDiscussionView(PrlDiscussionView& view);
    // Removes the view's tab and has the view registry drop it (which ends the discussion).
    void removeDiscussionView(PrlDiscussionView& view) override { removeDiscussionView(view, true); }
    void removeDiscussionView(PrlDiscussionView& view, bool dispose);
    // Takes the view out of this window without ending it.
    void detachDiscussionView(PrlDiscussionView& view);
    void bringDiscussionViewToFront(PrlDiscussionView& view) override;
    // A tab dragged into another window's tab bar, or out of every tab bar into a new window
    // whose top-left corner is the point; its docked call windows follow. The discussion goes on;
    // a window left without tabs closes.
    void moveDiscussionView(PrlDiscussionView& view, PrlDiscussionWindowController& destination);
    PrlDiscussionWindowController* tearOffDiscussionView(PrlDiscussionView& view, QPoint topLeft);
    int indexOfDiscussionView(PrlDiscussionView const& view) const;
    // A conversation with the user first, else the last conference or chat that holds the user.
    PrlDiscussionView* discussionViewForUser(PrlUserPtr const& user) const;

    appframe::Toolbar* toolbarWithIdentifier(QString const& identifier) override;
    void setToolbar(appframe::Toolbar* toolbar);
    appframe::Toolbar* shownToolbar() const { return m_shownToolbar; }
    void updateWindowTitle();
    void shakeWindow() override;
    PrlSmileyController& smileyController() override { return m_smileys; }
    bool isShaking() const { return m_shakeTimer != nullptr; }
    void setShowTextEntry(bool show);
    void selectNextDiscussion(appframe::Sender = nullptr);
    void selectPreviousDiscussion(appframe::Sender = nullptr);
    void doShowToolbar(appframe::Sender = nullptr);
    // The menu item's trait (its tag) is added to the input's font when the item is off, else taken
    // away; the item's state follows.
    void addFontTrait(appframe::Sender sender);
    // Next and previous need two tabs; the toolbar item shows its state; the selected view
    // decides the rest.
    bool validateMenuItem(appframe::MenuItem& item) override;
    // The view of the tab at the index; null when none.
    PrlDiscussionView* discussionViewForTab(int index) const;
    // The context menu of the tab at the index: its view's menu (none for the base view).
    appframe::Menu* menuForTab(int index) const;
    // Closes the window and ends its views.
    void closeWindow();
    // The File menu's Close Window: closes as the window's close button does.
    void performClose(appframe::Sender) { closeWindow(); }
    // Whether the window may close now. With several tabs it asks first when the preference
    // says so (Shift inverts it); the sheet's "Close Tabs" then closes it.
    bool windowShouldClose(bool shiftHeld);
    void updateTabBarVisibility();

    // The sheet whose text declines the conference; a blank text declines with the default one.
    void showDeclineWindowForDiscussion(PrlDiscussion& discussion);
    static QString declineTextFrom(QString const& typed);

protected:
    static inline appframe::ActionTable<PrlDiscussionWindowController> const actions{
        {"selectNextDiscussion:", &PrlDiscussionWindowController::selectNextDiscussion},
        {"selectPreviousDiscussion:", &PrlDiscussionWindowController::selectPreviousDiscussion},
        {"doShowToolbar:", &PrlDiscussionWindowController::doShowToolbar},
        {"addFontTrait:", &PrlDiscussionWindowController::addFontTrait},
        {"performClose:", &PrlDiscussionWindowController::performClose},
    };
    appframe::ActionTableBase const* actionTable() const override { return &actions; }

private:
    class Delegate;
    class TabBarDragging;
    void didSelectTab(int index);
    void windowBecameKey();
    void windowWillClose();
    void lowerBadgeFor(PrlDiscussionView& view) const;

    PrlDiscussionWindowsController& m_registry;
    QMainWindow* const m_window;
    std::unique_ptr<Delegate> m_delegate;
    std::unique_ptr<TabBarDragging> m_tabDragging;
    QTabWidget* m_tabs = nullptr;
    QList<PrlDiscussionView*> m_views;
    PrlDiscussionView* m_current = nullptr;
    std::map<QString, appframe::Toolbar*> m_toolbars;
    appframe::Toolbar* m_shownToolbar = nullptr;
    std::shared_ptr<appframe::Timer> m_shakeTimer;
    PrlSmileyController m_smileys;
    bool m_closing = false;
    bool m_placed = false;
};
