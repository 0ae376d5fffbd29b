#pragma once
// The application object over QApplication: the delegate's life cycle, the key and the main
// window, modal sessions over a nested event loop, attention requests, the application icon, the
// dock menu, and the end of the responder chain (the application, then its delegate).
//
// A modal session keeps every event and timer of the main thread flowing, the protocol's
// keep-alives among them: code that runs one from inside an event handler must expect to be
// re-entered while it waits.

#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <string_view>
#include <vector>

#include "platform/appframe/Responder.h"

class QMenu;


namespace appframe {

class MenuItem;

// Answers of modal sessions and of the application delegate.
enum ModalResponse : int { ModalResponseStop = -1000, ModalResponseAbort = -1001, ModalResponseContinue = -1002 };
enum class TerminateReply { Now, Cancel };

// The application's delegate; every call is optional, the defaults do what a program without a
// delegate does. It takes part in the responder chain after the application.
class ApplicationDelegate : public Responder {
public:
    virtual void applicationWillFinishLaunching() {}
    virtual void applicationDidFinishLaunching() {}
    virtual TerminateReply applicationShouldTerminate() { return TerminateReply::Now; }
    virtual void applicationWillTerminate() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationDidResignActive() {}
    // The user asked for the program again (a second start, the tray icon); false when the
    // delegate handled it itself. By default the application shows its main window.
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) { return !hasVisibleWindows; }
    // The menu of the dock (the tray icon's menu); null for none. Asked each time it opens.
    virtual QMenu* applicationDockMenu() { return nullptr; }
};

class Application : public QObject, public Responder {
    Q_OBJECT
public:
    // The one application object, made on first use over the running QApplication. Making it
    // ignores SIGPIPE, so that a peer that closes a socket never ends the program.
    static Application& shared();

    // Not retained: whoever sets it clears it before it goes.
    void setDelegate(ApplicationDelegate* delegate) { m_delegate = delegate; }
    ApplicationDelegate* delegate() const { return m_delegate; }

    // Tells the delegate that launching will and did finish; once.
    void finishLaunching();
    // The user's quit: asks the delegate, then ends the program (terminateNow); false when the
    // delegate cancelled.
    bool terminate(Sender sender = nullptr);
    // Ends the program without asking (a signal, the end of the desktop session): every open alert
    // and sheet is answered (Alert::endAtQuit), the delegate is told, every modal session is aborted,
    // the windows are closed and the main event loop is left, whatever a window answers. A quit
    // of the window system (the session manager's) comes here too. A request while one is under
    // way, or once the loop is leaving, changes nothing.
    void terminateNow();
    void reopen();

    // The window that takes keyboard input, and the document-like window that is in front (the
    // key window unless that is a panel or a dialog).
    QWidget* keyWindow() const;
    QWidget* mainWindow() const;
    bool isActive() const;

    // Runs a modal session for the window: shows it application-modal and runs a nested event
    // loop until stopModal or abortModal; the code given to stopModal (ModalResponseStop by
    // default), ModalResponseAbort for an abort. A window closed during the session stops it with
    // ModalResponseAbort. Sessions nest; stop and abort end the innermost.
    int runModalForWindow(QWidget* window);
    void stopModal(int code = ModalResponseStop);
    // Ends the session of that window, inner sessions or not; nothing when it runs none.
    void stopModalForWindow(QWidget* window, int code);
    void abortModal() { stopModal(ModalResponseAbort); }
    QWidget* modalWindow() const;

    // Asks the window system for the user's attention (the urgency hint of the window, the main
    // window by default); a no-op while the application is active.
    void requestUserAttention(QWidget* window = nullptr);

    void setApplicationIconImage(QImage const& image);
    QImage applicationIconImage() const { return m_icon; }

    // The tray icon that stands for the dock where the desktop has a tray; its menu is the
    // delegate's dock menu, its activation a reopen. Null where there is no tray.
    QSystemTrayIcon* trayIcon() const { return m_tray; }

    // Sends the action to the target, or along the responder chain from the key window's focus
    // widget when the target is null; false when no one performed it.
    bool sendAction(std::string_view selector, Responder* target, Sender sender);
    // Who would perform it: the target when it has the action, else the first responder of the
    // chain that has it; null when none.
    Responder* targetForAction(std::string_view selector, Responder* target = nullptr) const;

signals:
    void mainWindowChanged(QWidget* previous, QWidget* current);

protected:
    ActionTableBase const* actionTable() const override;

private:
    Application();
    void terminateAction(Sender sender) { terminate(sender); }
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool leaveMainLoop();
    void placeWindow(QWidget* window, QEvent::Type type);
    void updateMainWindow(QWidget* window);
    void setUpTray();

    struct ModalSession;
    void activateEnclosingSession();
    ApplicationDelegate* m_delegate = nullptr;
    std::vector<ModalSession*> m_sessions;
    QPointer<QWidget> m_mainWindow;
    QImage m_icon;
    QPointer<QSystemTrayIcon> m_tray;
    bool m_launched = false;
    bool m_asking = false;       // while terminate asks the delegate
    bool m_terminating = false;  // while terminateNow runs
    bool m_leaving = false;      // the main loop is told to end, until it has returned
};

// The responder that a widget is: the widget itself when its class derives from Responder, else
// the responder attached to it; null when none.
Responder* responderOf(QObject* widget);
// Attaches a responder to a widget of a class of Qt's own; not retained (the owner of both
// detaches it or outlives the widget).
void setResponder(QObject* widget, Responder* responder);

// Calls `visit` for each responder of the chain from the key window's focus widget: the focus
// widget and its parent widgets, the window's controller and its delegate, then, when the main
// window is another window, the same for it, then the application and its delegate. The chain
// is read afresh at each call, so a widget that was deleted is never visited. Stops when `visit`
// answers true, and answers that.
bool walkResponderChain(std::function<bool(Responder&)> const& visit);
// The responders of that chain as it stands now, in order.
std::vector<Responder*> currentResponderChain();

} // namespace appframe
