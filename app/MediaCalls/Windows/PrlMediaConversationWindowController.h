#pragma once
// The window of call views ("MediaConversationWindow", a PrlMediaWindow): it shows its current
// view as its content, takes its title from the view's participant, hands typed dial keys to the
// view, closes only when all its views agree, and reports its moves, drags and minimising to the
// docking controller. Its views leave the view registry when it goes.

#include "app/MediaCalls/Windows/PrlMediaWindow.h"
#include "platform/appframe/WindowController.h"

#include <QList>

#include <memory>

class PrlMediaConversationView;
class PrlMediaWindowsController;

class PrlMediaConversationWindowController : public appframe::WindowController,
                                             public appframe::WindowDelegate,
                                             public PrlMediaWindowDelegate {
    Q_OBJECT
public:
    // The 26 letters in both cases, the ten digits, "*" and "#".
    static bool isDialCharacter(QChar c);

    explicit PrlMediaConversationWindowController(PrlMediaWindowsController& docking);
    ~PrlMediaConversationWindowController() override;

    PrlMediaWindow* mediaWindow() { return static_cast<PrlMediaWindow*>(window()); }
    void addMediaView(PrlMediaConversationView& view);
    void removeMediaView(PrlMediaConversationView& view) { m_mediaViews.removeAll(&view); }
    QList<PrlMediaConversationView*> mediaViews() const { return m_mediaViews; }
    PrlMediaConversationView* currentView() const { return m_currentView; }
    void setCurrentView(PrlMediaConversationView* view) { m_currentView = view; }
    // Titles the window after the view's participant (else the caller's ID, else "Unknown
    // Caller") and brings it to the front as the key window.
    void bringMediaViewToFront(PrlMediaConversationView& view);
    // Closes the window without asking its views (the session's tidy-up); their calls end.
    void closeWithoutAsking();
    // A key typed in the window: dial characters go to the current view; false for the others.
    bool keyDown(QKeyEvent const& event);

    // appframe::WindowDelegate
    bool windowShouldClose(QWidget* window) override;
    void windowWillClose(QWidget* window) override;
    // PrlMediaWindowDelegate
    void windowDragged() override;

private:
    // Keys, moves and minimising of the window.
    class WindowEvents;

    PrlMediaWindowsController& m_docking;
    std::unique_ptr<WindowEvents> m_events;
    QList<PrlMediaConversationView*> m_mediaViews;
    PrlMediaConversationView* m_currentView = nullptr;
    bool m_closingWithoutAsking = false;
};
