#include "platform/appframe/Application.h"

#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QKeyEvent>
#include <QEventLoop>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWindow>

#include <algorithm>
#include <csignal>

#include "platform/appframe/Alert.h"
#include "platform/appframe/CrossCast.h"
#include "platform/appframe/WindowController.h"

namespace appframe {

namespace {

// The modality that a window which was modal while shown takes back once it hides.
char const s_modalityAfterHiding[] = "appframe.modalityAfterHiding";

// Responders attached to widgets of Qt's own classes; a widget's entry goes with it. (A hash:
// the chain is read before every menu opens, and a property lookup searches every declared
// property of the widget's class first.)
QHash<QObject const*, Responder*>& attachedResponders()
{
    static QHash<QObject const*, Responder*> responders;
    return responders;
}

// Set on a window shown before the window manager framed it: it is placed again once framed.
char const s_placedUnframed[] = "appframe.placedUnframed";

// The desktop's Quit keys; Ctrl+Q also where the platform's scheme has none.
bool isQuitKey(QKeyEvent const& key)
{
    return key.matches(QKeySequence::Quit) || key.keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Q);
}

// A panel, dialog or pop-up never becomes the main window.
bool canBecomeMain(QWidget const* window)
{
    Qt::WindowType const type = window->windowType();
    return type == Qt::Window;
}

} // namespace

struct Application::ModalSession {
    QPointer<QWidget> window;
    QEventLoop loop;
    int code = ModalResponseAbort;
    bool stopped = false;
    void stop(int answer)
    {
        code = answer;
        stopped = true;
        loop.exit();
    }
};

Application& Application::shared()
{
    static Application* const application = new Application;
    return *application;
}

Application::Application() : QObject(QCoreApplication::instance())
{
    std::signal(SIGPIPE, SIG_IGN);
    qApp->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_leaving = false; });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (!m_delegate)
            return;
        if (state == Qt::ApplicationActive)
            m_delegate->applicationDidBecomeActive();
        else
            m_delegate->applicationDidResignActive();
    });
}

void Application::finishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;
    if (m_delegate)
        m_delegate->applicationWillFinishLaunching();
    setUpTray();
    if (m_delegate)
        m_delegate->applicationDidFinishLaunching();
}

ActionTableBase const* Application::actionTable() const
{
    static ActionTable<Application> const actions{{"terminate:", &Application::terminateAction}};
    return &actions;
}

bool Application::terminate(Sender)
{
    if (m_terminating || m_leaving)
        return true;
    if (m_asking)
        return false;  // a second Quit while the delegate asks: the question stands
    m_asking = true;
    bool const cancelled = m_delegate && m_delegate->applicationShouldTerminate() == TerminateReply::Cancel;
    m_asking = false;
    if (cancelled)
        return false;
    terminateNow();
    return true;
}

void Application::terminateNow()
{
    if (m_terminating || m_leaving)
        return;
    m_terminating = true;
    // The alerts are answered before the program signs off (their callers act on the answer as
    // the loops of their sessions return), each with its refusal (Alert::endAtQuit).
    QList<QPointer<Alert>> alerts;
    for (QWidget* const window : QApplication::topLevelWidgets())
        if (auto* const alert = qobject_cast<Alert*>(window); alert && alert->isVisible())
            alerts << alert;
    for (QPointer<Alert> const& alert : alerts)
        if (alert && alert->isVisible())
            alert->endAtQuit();
    if (m_delegate)
        m_delegate->applicationWillTerminate();
    // Every session not answered above is aborted: each leaves its loop as the loops inside it
    // return (a session ends only when its loop returns, so waiting here for the list to empty
    // would never end).
    for (ModalSession* const session : m_sessions)
        if (!session->stopped)
            session->stop(ModalResponseAbort);
    QCoreApplication::quit();  // reaches the event filter only while the main loop runs
    m_terminating = false;
}

// The application's quit event, ours or the window system's. Qt's own handling would ask every
// window to close and keep running when one refuses (a dialog whose only button is OK ignores
// its close): the windows are asked, and the loop ends whatever they answer.
bool Application::leaveMainLoop()
{
    if (!m_terminating) {
        terminateNow();  // tells the delegate first, and comes back here
        return true;
    }
    m_leaving = true;
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
    return true;
}

void Application::reopen()
{
    bool visible = false;
    for (QWidget* window : QApplication::topLevelWidgets())
        visible = visible || (window->isVisible() && canBecomeMain(window));
    if (m_delegate && !m_delegate->applicationShouldHandleReopen(visible))
        return;
    if (QWidget* const window = mainWindow()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

QWidget* Application::keyWindow() const
{
    return QApplication::activeWindow();
}

QWidget* Application::mainWindow() const
{
    return m_mainWindow;
}

bool Application::isActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void Application::updateMainWindow(QWidget* window)
{
    if (!window || !canBecomeMain(window) || window == m_mainWindow)
        return;
    QPointer<QWidget> const previous = m_mainWindow;
    m_mainWindow = window;
    emit mainWindowChanged(previous, window);
}

int Application::runModalForWindow(QWidget* window)
{
    if (!window)
        return ModalResponseAbort;
    ModalSession session;
    session.window = window;
    m_sessions.push_back(&session);
    Qt::WindowModality const modality = window->windowModality();
    window->setWindowModality(Qt::ApplicationModal);
    // A window run modally is a dialog: Escape closes it, which ends the session. A QDialog
    // answers Escape itself (an alert with its Cancel button).
    bool const escapes = !qobject_cast<QDialog*>(window) && !windowClosesOnEscape(window);
    if (escapes)
        setWindowClosesOnEscape(window);
    window->show();
    window->raise();
    window->activateWindow();
    session.loop.exec(QEventLoop::DialogExec);
    std::erase(m_sessions, &session);
    if (escapes && session.window)
        setWindowClosesOnEscape(session.window, false);
    // A window still shown keeps its modality until it is hidden: Qt lets go of a modal window
    // only when it hides as one, and would otherwise block every other window for good.
    if (session.window && session.window->isVisible())
        session.window->setProperty(s_modalityAfterHiding, int(modality));
    else if (session.window)
        session.window->setWindowModality(modality);
    activateEnclosingSession();
    return session.code;
}

// A session run inside another (a notice over a panel) hands the keys back to the window of the
// one around it: the window system would give them to any window, one that the session around
// blocks, and the panel would take no Escape.
void Application::activateEnclosingSession()
{
    if (m_sessions.empty() || m_terminating)
        return;
    QWidget* const enclosing = m_sessions.back()->window;
    if (enclosing && enclosing->isVisible() && !m_sessions.back()->stopped) {
        enclosing->raise();
        enclosing->activateWindow();
    }
}

void Application::stopModal(int code)
{
    if (!m_sessions.empty())
        stopModalForWindow(m_sessions.back()->window, code);
}

void Application::stopModalForWindow(QWidget* window, int code)
{
    auto const found = std::find_if(m_sessions.begin(), m_sessions.end(), [window](ModalSession* each) { return each->window == window; });
    if (found != m_sessions.end())
        (*found)->stop(code);
}

QWidget* Application::modalWindow() const
{
    return m_sessions.empty() ? nullptr : m_sessions.back()->window.data();
}

// Every window lies inside the screen's available area: placed when it shows, when its size
// changes (a pane of another height) and once the window manager has framed it, when the frame
// is known for the first time. A window that the program did not move is the window manager's
// to place first.
void Application::placeWindow(QWidget* window, QEvent::Type type)
{
    bool const framed = !window->windowHandle() || !window->windowHandle()->frameMargins().isNull() ||
                        window->windowFlags().testFlag(Qt::FramelessWindowHint);
    switch (type) {
    case QEvent::Show:
        window->setProperty(s_placedUnframed, framed ? QVariant() : QVariant(true));
        if (window->testAttribute(Qt::WA_Moved))
            keepWindowOnScreen(window);
        break;
    case QEvent::Resize:
        if (window->isVisible())
            keepWindowOnScreen(window);
        break;
    case QEvent::Move:
        if (framed && window->property(s_placedUnframed).isValid()) {
            window->setProperty(s_placedUnframed, {});
            keepWindowOnScreen(window);
        }
        break;
    default:
        break;
    }
}

bool Application::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == qApp)
        return leaveMainLoop();
    // The Quit keys from any window, a modal alert's or a sheet's too, whose menus are out of reach.
    if (event->type() == QEvent::KeyPress && isQuitKey(*static_cast<QKeyEvent*>(event))) {
        terminate();
        return true;
    }
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType())
        updateMainWindow(static_cast<QWidget*>(watched)->window());
    if ((event->type() == QEvent::Show || event->type() == QEvent::Resize || event->type() == QEvent::Move) && watched->isWidgetType() &&
        isPlacedWindow(static_cast<QWidget*>(watched)))
        placeWindow(static_cast<QWidget*>(watched), event->type());
    // A modal window that is closed (or hidden) ends its session.
    if (event->type() == QEvent::Hide && !m_sessions.empty() && watched == m_sessions.back()->window)
        stopModal(ModalResponseAbort);
    if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
        QVariant const modality = watched->property(s_modalityAfterHiding);
        if (modality.isValid()) {
            watched->setProperty(s_modalityAfterHiding, {});
            static_cast<QWidget*>(watched)->setWindowModality(Qt::WindowModality(modality.toInt()));
        }
    }
    return false;
}

void Application::requestUserAttention(QWidget* window)
{
    if (isActive())
        return;
    if (QWidget* const target = window ? window : mainWindow())
        QApplication::alert(target);
}

void Application::setApplicationIconImage(QImage const& image)
{
    m_icon = image;
    QIcon const icon(QPixmap::fromImage(image));
    QApplication::setWindowIcon(icon);
    if (m_tray)
        m_tray->setIcon(icon);
}

void Application::setUpTray()
{
    if (m_tray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
    auto* const menu = new QMenu;  // refilled from the delegate each time it opens
    connect(this, &QObject::destroyed, menu, &QObject::deleteLater);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        if (QMenu* const dock = m_delegate ? m_delegate->applicationDockMenu() : nullptr)
            menu->addActions(dock->actions());
    });
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            reopen();
    });
    m_tray->show();
}

Responder* responderOf(QObject* widget)
{
    if (!widget)
        return nullptr;
    if (auto* const responder = crossCast<Responder>(widget))
        return responder;
    return attachedResponders().value(widget);
}

void setResponder(QObject* widget, Responder* responder)
{
    auto& responders = attachedResponders();
    if (!responder) {
        responders.remove(widget);
        return;
    }
    if (!responders.contains(widget))
        QObject::connect(widget, &QObject::destroyed, [widget] { attachedResponders().remove(widget); });
    responders.insert(widget, responder);
}

namespace {

// The window itself in the chain, after its controller: every window closes with the Close
// Window command. Made when the window is first asked, it goes with the window.
class WindowCommands final : public QObject, public Responder {
public:
    static WindowCommands& of(QWidget* window)
    {
        static QHash<QWidget const*, WindowCommands*> byWindow;
        WindowCommands*& commands = byWindow[window];
        if (!commands) {
            commands = new WindowCommands(window);
            QObject::connect(commands, &QObject::destroyed, [window] { byWindow.remove(window); });
        }
        return *commands;
    }

protected:
    ActionTableBase const* actionTable() const override
    {
        static ActionTable<WindowCommands> const actions{{"performClose:", &WindowCommands::performClose}};
        return &actions;
    }

private:
    explicit WindowCommands(QWidget* window) : QObject(window), m_window(window) {}
    void performClose(Sender) { m_window->close(); }
    QWidget* const m_window;  // the parent
};

// The window's part of the chain: the focus widget (the window itself when none) and its parent
// widgets, then the window's controller and its delegate, then the window's own commands.
bool walkWindow(QWidget* window, std::function<bool(Responder&)> const& visit)
{
    QWidget* widget = window->focusWidget() ? window->focusWidget() : window;
    for (; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        if (Responder* const responder = responderOf(widget); responder && visit(*responder))
            return true;
    }
    if (WindowController* const controller = windowControllerOf(window)) {
        if (visit(*controller))
            return true;
        if (Responder* const delegate = controller->delegate(); delegate && delegate != controller && visit(*delegate))
            return true;
    }
    return visit(WindowCommands::of(window));
}

} // namespace

bool walkResponderChain(std::function<bool(Responder&)> const& visit)
{
    Application& application = Application::shared();
    QWidget* const key = application.keyWindow();
    QWidget* const main = application.mainWindow();
    if (key && walkWindow(key, visit))
        return true;
    if (main && main != key && walkWindow(main, visit))
        return true;
    if (visit(application))
        return true;
    return application.delegate() && visit(*application.delegate());
}

std::vector<Responder*> currentResponderChain()
{
    std::vector<Responder*> chain;
    walkResponderChain([&chain](Responder& responder) {
        chain.push_back(&responder);
        return false;
    });
    return chain;
}

Responder* Application::targetForAction(std::string_view selector, Responder* target) const
{
    if (target)
        return target->respondsToSelector(selector) ? target : nullptr;
    Responder* found = nullptr;
    walkResponderChain([&](Responder& responder) {
        if (responder.respondsToSelector(selector))
            found = &responder;
        return found != nullptr;
    });
    return found;
}

bool Application::sendAction(std::string_view selector, Responder* target, Sender sender)
{
    Responder* const performer = targetForAction(selector, target);
    return performer && performer->performAction(selector, sender);
}

} // namespace appframe
