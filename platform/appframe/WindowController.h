#pragma once
// Window controllers built from named builders, the window's delegate, and frames kept in the
// user defaults.
//
// A builder stands where an interface file would: a C++ function registered under a name that
// makes the window and its widgets, connects the owner's outlets (plain members of the
// controller that point to the widgets) and its actions. The controller then calls
// awakeFromNib and windowDidLoad:
//
//     WindowController::registerBuilder<AboutController>("About", [](AboutController& owner) {
//         auto* window = new QWidget;
//         owner.versionLabel = new Label(window);
//         return window;
//     });

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "platform/appframe/Responder.h"
#include "platform/appframe/RunLoop.h"

namespace appframe {

class UserDefaults;

// What a window tells its delegate; every call is optional. A delegate takes part in the
// responder chain after the window's controller.
class WindowDelegate : public Responder {
public:
    virtual bool windowShouldClose(QWidget*) { return true; }
    virtual void windowWillClose(QWidget*) {}
    virtual void windowDidBecomeKey(QWidget*) {}
    virtual void windowDidResignKey(QWidget*) {}
    virtual void windowDidBecomeMain(QWidget*) {}
    virtual void windowDidResignMain(QWidget*) {}
    virtual void windowDidMiniaturize(QWidget*) {}
};

class WindowController : public QObject, public Responder {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(WindowController& owner)>;

    // Registers the builder under the name, in place of one registered before.
    static void registerBuilder(QString const& name, Builder builder);
    // A builder for owners of one class; loading it for an owner of another class fails.
    template <class Owner>
    static void registerBuilder(QString const& name, std::function<QWidget*(Owner&)> builder)
    {
        registerBuilder(name, [builder = std::move(builder)](WindowController& owner) -> QWidget* {
            auto* const typed = dynamic_cast<Owner*>(&owner);
            return typed ? builder(*typed) : nullptr;
        });
    }
    static bool hasBuilder(QString const& name);

    // A controller whose window the named builder makes on the first call of window().
    explicit WindowController(QString builderName, QObject* parent = nullptr);
    // A controller of a window made in code; it takes the window over.
    explicit WindowController(QWidget* window, QObject* parent = nullptr);
    ~WindowController() override;

    // The window, built first when it is not yet; null when the builder is missing or failed.
    QWidget* window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    QString builderName() const { return m_builderName; }

    // Shows the window in front and makes it key.
    void showWindow(Sender sender = nullptr);
    // Closes the window (its delegate may refuse, as for a click on the close button).
    bool close();

    // Not retained; whoever sets it clears it before it goes.
    void setDelegate(WindowDelegate* delegate) { m_delegate = delegate; }
    WindowDelegate* delegate() const { return m_delegate; }

    // Keeps the window's frame under the name in the user defaults ("WindowFrame <name>", text
    // "x y width height"): a frame stored before is applied now, unless it is malformed or off
    // any sensible size; the frame is written when a move or resize ends, that is when none
    // followed for frameSaveDelay (on the interval clock), and when the window closes.
    void setWindowFrameAutosaveName(QString const& name, UserDefaults* defaults = nullptr);
    QString windowFrameAutosaveName() const { return m_autosaveName; }
    static inline Duration const frameSaveDelay = 300ms;

    // A window that moves with this one, by the same distance; not owned.
    void addChildWindow(QWidget* child);
    void removeChildWindow(QWidget* child);
    // Places the window's top-left corner at the point and answers the point for the next
    // window of a cascade (20 pixels right and down).
    QPoint cascadeTopLeftFromPoint(QPoint point);

protected:
    virtual void windowWillLoad() {}
    // Called once the builder made the window and connected the outlets.
    virtual void awakeFromNib() {}
    virtual void windowDidLoad() {}

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void adopt(QWidget* window);
    void saveFrame();
    void followParent(QPoint delta);

    QString const m_builderName;
    QPointer<QWidget> m_window;
    WindowDelegate* m_delegate = nullptr;
    QString m_autosaveName;
    UserDefaults* m_defaults = nullptr;
    std::shared_ptr<Timer> m_saveTimer;
    std::vector<QPointer<QWidget>> m_children;
    QPoint m_lastPosition;
    bool m_closing = false;
};

// The controller of a window; null when it has none.
WindowController* windowControllerOf(QWidget const* window);

// ---- every window's place and keys

// The frame (title bar and borders) that the window manager puts around the window's contents.
// Before the window is on screen it is not known; the window manager frames windows alike, so
// the frame of another window on screen stands for it then. None for a frameless window.
QMargins windowFrameMargins(QWidget const* window);
// The window's contents moved, and made smaller where the frame is larger than the area (not
// below the minimum size), so that contents and frame lie inside the area; contents whose frame
// fits stay where they are.
QRect contentsInsideArea(QRect contents, QMargins frame, QRect area, QSize minimumSize = {});
// Places the window inside the available area of the screen that holds its centre (the area
// that the desktop's panels leave). The application does it for every window when it shows,
// when it changes size and once the window manager has framed it; a full-screen or maximised
// window is left alone.
void keepWindowOnScreen(QWidget* window);
// Whether a window of this kind is placed and given the window commands: framed windows,
// dialogs, sheets and tool windows, not pop-ups, tool tips or the desktop.
bool isPlacedWindow(QWidget const* widget);

// Makes Escape close the window (a dialog or a panel) when nothing inside it took the key.
// Every window closes with the Close Window command (Ctrl+W, "performClose:") on its own.
void setWindowClosesOnEscape(QWidget* window, bool closes = true);
bool windowClosesOnEscape(QWidget const* window);
// Makes Return and Enter press the window's default button (a focused push button first) when
// nothing inside it took the key, as in a dialog: for a window with a default button that is no
// QDialog. A text field with an action keeps its Return, as does a field marked to keep it.
void setWindowPressesDefaultButton(QWidget* window);
void setFieldKeepsReturn(QWidget* field);

// A frame as it is stored ("x y width height"), and read back; false for a malformed one.
QString windowFrameText(QRect const& frame);
bool parseWindowFrame(QString const& text, QRect* frame);

} // namespace appframe
