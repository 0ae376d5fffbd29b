#include "app/UI/PrlTestReport.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>

#include "platform/appframe/Alert.h"
#include "platform/appframe/Menu.h"

namespace PrlTestReport {
namespace {

QString quoted(QString name)
{
    return u'"' + name.remove(u'"').remove(u'&') + u'"';
}

int blocks = 0;     // the blocks open
QByteArray waiting;  // their lines

void write(QByteArray const& lines)
{
    std::fwrite(lines.constData(), 1, std::size_t(lines.size()), stdout);
    std::fflush(stdout);
}

void print(QString const& line)
{
    QByteArray const text = "report " + line.toUtf8() + '\n';
    if (blocks > 0)
        waiting += text;
    else
        write(text);
}

void reportActions(char const* kind, QWidget* widget, std::function<QRect(QAction*)> const& geometry)
{
    for (QAction* action : widget->actions())
        if (action->isVisible() && !action->isSeparator() && !action->text().isEmpty())
            if (QRect const at = geometry(action); at.isValid())
                rect(kind, qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget) ? appframe::plainTitle(action->text()) : action->text(),
                     QRect(widget->mapToGlobal(at.topLeft()), at.size()));
}

class MenuWatcher : public QObject {
    // It sees every object's events, the web engine's focus items among them, whose types the
    // undefined-behaviour checker cannot see from here: the dynamic-type check is left out for it.
    __attribute__((no_sanitize("vptr"))) bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
            auto* const widget = static_cast<QWidget*>(watched);
            QString const window = widget->window()->windowTitle();
            rect("focus", QString::fromLatin1(widget->metaObject()->className()) + u' ' + window,
                 QRect(widget->mapToGlobal(QPoint()), widget->size()));
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
            // A press the window system gave the program, once, at the window that takes it.
            QPoint const at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            rect("press", static_cast<QWindow*>(watched)->title(), QRect(at, QSize(1, 1)));
            return false;
        }
        if (event->type() == QEvent::Close && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
            // Asked to close: by the window manager (its close button, its key) or by the program.
            auto* const window = static_cast<QWidget*>(watched);
            rect("close", window->windowTitle(), window->geometry());
            return false;
        }
        QEvent::Type const type = event->type();
        if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize && type != QEvent::WindowTitleChange)
            return false;
        // Its content, laid out once the event is through; reported again where the window manager
        // puts it, which may come after the show, at each new size (a toolbar laid out late widens
        // it) and under each new title. Its toolbars' items move with it and with its width.
        if (auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow() && !window->windowTitle().isEmpty() &&
                                                            !qobject_cast<QMenu*>(window)) {
            if (type != QEvent::Resize || window->isVisible())  // a size set before the show is no window on the screen yet
                QTimer::singleShot(0, window, [window] { rect("window", window->windowTitle(), window->geometry()); });
            for (QToolBar* const toolbar : window->findChildren<QToolBar*>())
                QTimer::singleShot(0, toolbar, [toolbar] {
                    if (toolbar->isVisible())
                        reportActions("toolbar", toolbar, [toolbar](QAction* a) { return toolbar->actionGeometry(a); });
                });
            for (QPushButton* const button : window->findChildren<QPushButton*>())
                QTimer::singleShot(0, button, [button] {
                    if (button->isVisible() && !button->text().isEmpty())
                        rect("button", button->text(), QRect(button->mapToGlobal(QPoint()), button->size()));
                });
        }
        if (auto* alert = qobject_cast<appframe::Alert*>(watched); alert && type == QEvent::Show)
            QTimer::singleShot(0, alert, [alert] { rect("alert", alert->messageText(), alert->geometry()); });
        if (type == QEvent::WindowTitleChange)
            return false;
        auto const reportBar = [](QMenuBar* bar) {
            QTimer::singleShot(0, bar, [bar] { reportActions("menubar", bar, [bar](QAction* a) { return bar->actionGeometry(a); }); });
        };
        if (auto* menu = qobject_cast<QMenu*>(watched))
            QTimer::singleShot(0, menu, [menu] { reportActions("menu", menu, [menu](QAction* a) { return menu->actionGeometry(a); }); });
        else if (auto* bar = qobject_cast<QMenuBar*>(watched))
            reportBar(bar);
        else if (auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow() && event->type() == QEvent::Move)
            for (QMenuBar* const bar : window->findChildren<QMenuBar*>(Qt::FindDirectChildrenOnly))
                reportBar(bar);  // where the window manager put the window
        return false;
    }
};

// Each press the X server gives the program, before the toolkit handles it, at the window that has
// it: beside the "press" lines it tells a click the program was never given from one it was given
// and then did not deliver.
class XPressWatcher : public QAbstractNativeEventFilter {
    bool nativeEventFilter(QByteArray const& type, void* message, qintptr*) override
    {
        // The input extension's device event, as the X connection library lays it out.
        struct DeviceEvent {
            std::uint8_t responseType, extension;
            std::uint16_t sequence;
            std::uint32_t length;
            std::uint16_t eventType, device;
            std::uint32_t time, detail, root, event, child, fullSequence;
            std::int32_t rootX, rootY, eventX, eventY;  // 16.16 fixed point
            std::uint16_t buttonsLength, valuatorsLength, source;
        };
        constexpr std::uint8_t genericEvent = 35;
        constexpr std::uint16_t buttonPress = 4;
        if (type != "xcb_generic_event_t")
            return false;
        auto const* const event = static_cast<DeviceEvent const*>(message);
        // Once, as the core pointer gives it (the device behind it may give it as well).
        if ((event->responseType & 0x7f) != genericEvent || event->eventType != buttonPress || event->device == event->source)
            return false;
        QString title = QStringLiteral("0x%1").arg(event->event, 0, 16);
        for (QWindow const* const window : QGuiApplication::allWindows())
            if (window->handle() && window->winId() == event->event)
                title = window->title();
        rect("xpress", title, QRect(event->rootX >> 16, event->rootY >> 16, 1, 1));
        return false;
    }
};

} // namespace

Block::Block() { ++blocks; }

Block::~Block()
{
    if (--blocks == 0)
        write(std::exchange(waiting, {}));
}

bool enabled()
{
    static bool const on = qEnvironmentVariableIsSet("PARLANE_TEST_REPORT");
    return on;
}

void rect(char const* kind, QString const& name, QRect const& onScreen)
{
    if (enabled())
        print(QStringLiteral("%1 %2 %3 %4 %5 %6")
                  .arg(QLatin1String(kind), quoted(name))
                  .arg(onScreen.x())
                  .arg(onScreen.y())
                  .arg(onScreen.width())
                  .arg(onScreen.height()));
}

void count(char const* kind, int count)
{
    if (enabled())
        print(QStringLiteral("%1 %2").arg(QLatin1String(kind)).arg(count));
}

void message(QString const& sender, QString const& text) { PrlTestReport::text("message", sender, text); }

void text(char const* kind, QString const& name, QString const& text)
{
    if (enabled())
        print(QStringLiteral("%1 %2 %3").arg(QLatin1String(kind), quoted(name), QString(text).replace(u'\n', u' ')));
}

void watchMenus()
{
    static bool watching = false;
    if (!enabled() || watching || !qApp)
        return;
    watching = true;
    auto* const watcher = new MenuWatcher;
    watcher->setParent(qApp);
    qApp->installEventFilter(watcher);
    static XPressWatcher xPresses;
    qApp->installNativeEventFilter(&xPresses);
}

} // namespace PrlTestReport
