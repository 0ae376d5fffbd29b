/*
 * Ties each top-level window to a controller that builds it on demand, passes its events to a
 * delegate and keeps its frame in the user defaults. The first call of window() runs the builder
 * registered under the controller's name, and adopt() then enters the window in a shared table and
 * filters its events, from which delegate calls, moves of child windows and delayed frame writes
 * follow. Free functions serve windows with or without a controller: they fit frames into a
 * screen's available area, and they attach shared event filters for Escape and Return. A restored
 * frame goes through the same fitting.
 */
#include "platform/appframe/WindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHash>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>

#include "platform/appframe/Application.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/UserDefaults.h"

namespace appframe {

namespace {

// Each window's controller (a hash, for the same reason as the attached responders).
QHash<QWidget const*, WindowController*>& controllers()
{
    static QHash<QWidget const*, WindowController*> byWindow;
    return byWindow;
}
constexpr int frameLimit = 100000;

// The table is made on first use, so a builder registered while static objects are still being set
// up finds it ready.
QHash<QString, WindowController::Builder>& builders()
{
    static QHash<QString, WindowController::Builder> registry;
    return registry;
}

QString frameKey(QString const& name)
{
    return QStringLiteral("WindowFrame ") + name;
}

} // namespace

void WindowController::registerBuilder(QString const& name, Builder builder)
{
    builders().insert(name, std::move(builder));
}

bool WindowController::hasBuilder(QString const& name)
{
    return builders().contains(name);
}

// The name is not looked up here; a missing builder shows only as a null answer from window().
WindowController::WindowController(QString builderName, QObject* parent)
    : QObject(parent), m_builderName(std::move(builderName))
{
}

// The load hooks are not called for a window handed over ready-made. The builder name stays empty,
// so window() answers null once that window is gone.
WindowController::WindowController(QWidget* window, QObject* parent) : QObject(parent)
{
    if (window)
        adopt(window);
}

WindowController::~WindowController()
{
    // The timer's callback holds a bare pointer to this controller, so it must not outlive it.
    if (m_saveTimer)
        m_saveTimer->invalidate();
    // The entry goes before the window does, so that nobody asking during the window's destruction
    // is given a controller that is itself going.
    if (m_window)
        controllers().remove(m_window);
    // The controller owns its window. If the window was destroyed earlier, the guarded pointer is
    // null and the delete does nothing.
    delete m_window.data();
}

// Builds at most when there is no window and a builder name is set. During windowWillLoad and the
// builder m_window is still null, so neither may call window(): it would start the build again.
// From awakeFromNib on, the window is adopted and window() simply returns it.
QWidget* WindowController::window()
{
    if (m_window || m_builderName.isEmpty())
        return m_window;
    auto const builder = builders().constFind(m_builderName);
    if (builder == builders().constEnd())
        return nullptr;
    windowWillLoad();
    QWidget* const window = (*builder)(*this);
    if (!window)
        return nullptr;
    adopt(window);
    awakeFromNib();
    windowDidLoad();
    return m_window;
}

void WindowController::adopt(QWidget* window)
{
    m_window = window;
    controllers().insert(window, this);
    // The raw pointer is captured because Qt clears guarded pointers before it emits destroyed;
    // m_window could no longer name the entry to remove.
    connect(window, &QObject::destroyed, this, [window] { controllers().remove(window); });
    window->installEventFilter(this);
    m_lastPosition = window->pos();
    // The signal covers the whole application, so each controller picks out its own window. Losing
    // main status is reported before gaining it.
    connect(&Application::shared(), &Application::mainWindowChanged, this, [this](QWidget* previous, QWidget* current) {
        if (!m_delegate || !m_window)
            return;
        if (previous == m_window)
            m_delegate->windowDidResignMain(m_window);
        if (current == m_window)
            m_delegate->windowDidBecomeMain(m_window);
    });
}

void WindowController::showWindow(Sender)
{
    QWidget* const window = this->window();
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

// Uses m_window rather than window(), so a window never built is not built just to be closed; the
// answer is then false.
bool WindowController::close()
{
    return m_window && m_window->close();
}

// Returns true only for a refused close, which keeps the event from the window; everything else is
// watched and passed on.
bool WindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    QWidget* const window = m_window;
    switch (event->type()) {
    case QEvent::Close:
        if (m_delegate && !m_delegate->windowShouldClose(window)) {
            event->ignore();
            return true;
        }
        if (m_delegate)
            m_delegate->windowWillClose(window);
        // Written at once, since the delayed write might come too late after a close; saveFrame
        // also cancels that pending write.
        saveFrame();
        break;
    case QEvent::WindowActivate:
        if (m_delegate)
            m_delegate->windowDidBecomeKey(window);
        break;
    case QEvent::WindowDeactivate:
        if (m_delegate)
            m_delegate->windowDidResignKey(window);
        break;
    case QEvent::WindowStateChange:
        if (m_delegate && window->isMinimized())
            m_delegate->windowDidMiniaturize(window);
        break;
    case QEvent::Move:
        // Children get the distance moved, not a position: from (100, 100) to (130, 90) moves each
        // by (30, -10).
        followParent(window->pos() - m_lastPosition);
        m_lastPosition = window->pos();
        [[fallthrough]];
    case QEvent::Resize:
        // Written once the frame rests: each step of a drag puts the writing off again.
        if (!m_autosaveName.isEmpty()) {
            if (m_saveTimer)
                m_saveTimer->invalidate();
            m_saveTimer = Timer::scheduled(frameSaveDelay, false, [this](Timer&) { saveFrame(); });
        }
        break;
    default:
        break;
    }
    return false;
}

// An empty name turns saving off and does not build the window; any other name builds it if
// needed, so that a stored frame can be applied.
void WindowController::setWindowFrameAutosaveName(QString const& name, UserDefaults* defaults)
{
    m_autosaveName = name;
    m_defaults = defaults ? defaults : &UserDefaults::standard();
    QRect frame;
    if (name.isEmpty() || !window() || !parseWindowFrame(m_defaults->string(frameKey(name)), &frame))
        return;
    m_window->setGeometry(frame);
    keepWindowOnScreen(m_window);  // a frame kept from a larger screen, or another arrangement
    // Qt holds back a hidden window's move event until it is shown. Taking the restored position
    // as the starting point keeps that event from shifting the children.
    m_lastPosition = m_window->pos();
}

void WindowController::saveFrame()
{
    if (m_saveTimer)
        m_saveTimer->invalidate();
    m_saveTimer.reset();
    if (m_autosaveName.isEmpty() || !m_window || !m_defaults)
        return;
    // geometry() leaves out the window manager's frame, as setGeometry() does on restoring, so the
    // window does not creep by a title bar's height with each save.
    m_defaults->setObject(frameKey(m_autosaveName), windowFrameText(m_window->geometry()));
}

QString windowFrameText(QRect const& frame)
{
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

// Leaves the output untouched on failure. Six digits at most keep toInt() from overflowing, and
// the limit then narrows the range: "120 -40 800 600" is read, while "0 0 100001 600" fits the
// pattern but is refused.
bool parseWindowFrame(QString const& text, QRect* frame)
{
    static QRegularExpression const format(QStringLiteral("^\\s*(-?\\d{1,6}) (-?\\d{1,6}) (\\d{1,6}) (\\d{1,6})\\s*$"));
    QRegularExpressionMatch const match = format.match(text);
    if (!match.hasMatch())
        return false;
    int const x = match.captured(1).toInt(), y = match.captured(2).toInt();
    int const width = match.captured(3).toInt(), height = match.captured(4).toInt();
    if (width < 1 || height < 1 || width > frameLimit || height > frameLimit || std::abs(x) > frameLimit ||
        std::abs(y) > frameLimit)
        return false;
    *frame = QRect(x, y, width, height);
    return true;
}

// A child already listed is not added again; a second entry would move it twice as far as its
// parent.
void WindowController::addChildWindow(QWidget* child)
{
    if (child && std::ranges::none_of(m_children, [child](QPointer<QWidget> const& each) { return each == child; }))
        m_children.emplace_back(child);
}

void WindowController::removeChildWindow(QWidget* child)
{
    // Entries whose window has since been destroyed are dropped along the way.
    std::erase_if(m_children, [child](QPointer<QWidget> const& each) { return !each || each == child; });
}

void WindowController::followParent(QPoint delta)
{
    if (delta.isNull())
        return;
    for (QPointer<QWidget> const& child : m_children) {
        if (child)
            child->move(child->pos() + delta);
    }
}

QPoint WindowController::cascadeTopLeftFromPoint(QPoint point)
{
    if (QWidget* const window = this->window())
        window->setGeometry(QRect(point, window->size()));  // the contents' corner, as the saved frame has it
    return point + QPoint(20, 20);
}

WindowController* windowControllerOf(QWidget const* window)
{
    return controllers().value(window);
}

namespace {

char const s_closesOnEscape[] = "appframe.closesOnEscape";
char const s_keepsReturn[] = "appframe.keepsReturn";

// Closes the window it watches on an Escape that reached the window: nothing inside took it.
class EscapeCloser final : public QObject {
public:
    // One stateless instance serves every window, so installing it needs no ownership per window.
    static EscapeCloser& shared()
    {
        static EscapeCloser closer;
        return closer;
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* const key = static_cast<QKeyEvent*>(event);
        auto* const window = static_cast<QWidget*>(watched);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !window->isWindow())
            return false;
        // This takes the usual close path, so a controller's delegate can still refuse. The key
        // counts as handled either way.
        window->close();
        return true;
    }
};

// Presses the default button of the window it watches on a Return or Enter that reached the
// window, as a dialog does: the focused push button, else the shown and enabled default one. A
// text field with an action of its own has taken the key already.
class DefaultButtonPresser final : public QObject {
public:
    static DefaultButtonPresser& shared()
    {
        static DefaultButtonPresser presser;
        return presser;
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* const key = static_cast<QKeyEvent*>(event);
        auto* const window = static_cast<QWidget*>(watched);
        // Enter on the number pad carries the keypad modifier, which is masked out; Shift, Ctrl or
        // Alt with either key leaves it alone.
        bool const returnKey = (key->key() == Qt::Key_Return && key->modifiers() == Qt::NoModifier) ||
                               (key->key() == Qt::Key_Enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier);
        if (!returnKey || !window->isWindow())
            return false;
        if (auto const* const field = qobject_cast<TextField const*>(window->focusWidget()); field && !field->action().empty())
            return false;
        if (QWidget const* const focused = window->focusWidget(); focused && focused->property(s_keepsReturn).toBool())
            return false;
        QPushButton* const button = buttonToPress(window);
        if (!button)
            return false;
        button->click();
        return true;
    }

private:
    static QPushButton* buttonToPress(QWidget* window)
    {
        // The search for children also reaches into dialogs parented to this window, so a button
        // must belong to this very window to count.
        auto const pressable = [window](QPushButton const* button) {
            return button && button->window() == window && button->isVisible() && button->isEnabled();
        };
        if (auto* const focused = qobject_cast<QPushButton*>(window->focusWidget()); pressable(focused))
            return focused;
        for (QPushButton* const button : window->findChildren<QPushButton*>())
            if (button->isDefault() && pressable(button))
                return button;
        return nullptr;
    }
};

// The frame that the window manager gave the window; none before it did.
QMargins ownFrameMargins(QWidget const* window)
{
    QWindow const* const handle = window->windowHandle();
    return handle && window->isVisible() ? handle->frameMargins() : QMargins();
}

} // namespace

// Pop-ups, tool tips, splash screens and a null widget fall to false.
bool isPlacedWindow(QWidget const* widget)
{
    if (!widget || !widget->isWindow())
        return false;
    switch (widget->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

// The window must not be null. Margins of zero on a framed window are taken as not yet known,
// which leads on to the other windows.
QMargins windowFrameMargins(QWidget const* window)
{
    if (window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return {};
    if (QMargins const own = ownFrameMargins(window); !own.isNull())
        return own;
    for (QWidget const* const other : QApplication::topLevelWidgets()) {
        if (other == window || !isPlacedWindow(other) || other->windowFlags().testFlag(Qt::FramelessWindowHint))
            continue;
        if (QMargins const theirs = ownFrameMargins(other); !theirs.isNull())
            return theirs;
    }
    return {};
}

// The minimum size wins over the area. With a frame of 1 at the sides and bottom and 30 on top,
// contents of 400x300 at (1800, 900) in a 1920x1080 area at the origin make a framed box of
// 402x331; it is pushed back to (1518, 749), and the contents end at (1519, 779).
QRect contentsInsideArea(QRect contents, QMargins frame, QRect area, QSize minimumSize)
{
    if (area.isEmpty())
        return contents;
    QSize const size = contents.size().boundedTo(area.size().shrunkBy(frame)).expandedTo(minimumSize);
    QRect framed(contents.topLeft() - QPoint(frame.left(), frame.top()), size.grownBy(frame));
    // Right and bottom first: a frame larger than the area keeps its top-left corner inside.
    if (framed.right() > area.right())
        framed.moveRight(area.right());
    if (framed.bottom() > area.bottom())
        framed.moveBottom(area.bottom());
    if (framed.left() < area.left())
        framed.moveLeft(area.left());
    if (framed.top() < area.top())
        framed.moveTop(area.top());
    return framed.marginsRemoved(frame);
}

void keepWindowOnScreen(QWidget* window)
{
    if (!isPlacedWindow(window) || window->isFullScreen() || window->isMaximized())
        return;
    QMargins const frame = windowFrameMargins(window);
    QRect const contents = window->geometry();
    // The centre may lie on no screen at all, as after a monitor is unplugged; the screen Qt
    // assigns to the window is used then.
    QScreen* screen = QGuiApplication::screenAt(contents.marginsAdded(frame).center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        return;
    QRect const placed = contentsInsideArea(contents, frame, screen->availableGeometry(), window->minimumSize());
    if (placed != contents)
        window->setGeometry(placed);
}

void setWindowClosesOnEscape(QWidget* window, bool closes)
{
    if (!window)
        return;
    // Setting an invalid QVariant removes the dynamic property, so windowClosesOnEscape() reads
    // false again. The property is kept because Qt offers no way to ask which filters are
    // installed.
    window->setProperty(s_closesOnEscape, closes ? QVariant(true) : QVariant());
    if (closes)
        window->installEventFilter(&EscapeCloser::shared());
    else
        window->removeEventFilter(&EscapeCloser::shared());
}

void setWindowPressesDefaultButton(QWidget* window)
{
    if (window)
        window->installEventFilter(&DefaultButtonPresser::shared());
}

// The mark belongs on the widget that takes the focus itself, not on a container around it,
// because DefaultButtonPresser looks only at the focus widget.
void setFieldKeepsReturn(QWidget* field)
{
    if (field)
        field->setProperty(s_keepsReturn, true);
}

bool windowClosesOnEscape(QWidget const* window)
{
    return window && window->property(s_closesOnEscape).toBool();
}

} // namespace appframe
