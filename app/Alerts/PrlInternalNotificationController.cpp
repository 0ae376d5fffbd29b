/*
 * Shows notifications as frameless toasts stacked downwards from the top right of the screen and
 * reports how each one ended. displayNotification fills a new or reused toast, has the shared
 * positioning object place it, shows it and starts its timeout. A click (result 1) or the timeout
 * (result 0) goes through closeNotification, which answers the response and fades the toast out. A
 * new notification under an identifier already shown answers the old response with -1 and takes
 * over its toast if that is still up. m_toasts holds a toast until it is answered, m_closing holds
 * it through the fade.
 */
#include "app/Alerts/PrlInternalNotificationController.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "app/UI/PrlNSTextView.h"
#include "platform/appframe/Animation.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Drawing.h"

using namespace std::chrono_literals;

namespace {

// The toast's layout in Qt's coordinates (y down) in a panel 50 high: the text 9 below the top
// and 5 above the bottom, the icon 9 below the top.
constexpr int textTop = 9;
constexpr int textHeight = 36;
constexpr int textLeft = 10;
// With an icon the text starts at 10 + 40 = 50, which leaves 4 beside the icon's right edge at 14
// + 32 = 46.
constexpr int iconShift = 40;
constexpr QRect iconFrame(14, 9, 32, 32);

appframe::Duration seconds(double value)
{
    return std::chrono::duration_cast<appframe::Duration>(std::chrono::duration<double>(value));
}

} // namespace

// A frame set in m_visibleFrame takes precedence over the real screen. The fixed rectangle covers
// the case where Qt reports no primary screen.
QRect PrlInternalNotificationPositioningController::visibleFrame() const
{
    if (m_visibleFrame)
        return *m_visibleFrame;
    QScreen* const screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Places a window under the newest one that still exists, skipping entries whose widget is gone.
// If that spot is not wholly inside the visible frame, or no window is left, the result is the top
// right corner, gap away from both edges.
QRect PrlInternalNotificationPositioningController::calculateNewRectForWindowSize(QSize size) const
{
    QRect const visible = visibleFrame();
    for (auto last = m_windows.rbegin(); last != m_windows.rend(); ++last) {
        if (!*last)
            continue;
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: a toast at y 20 and
        // 50 high has bottom() 69, so the next one starts at 70 + gap.
        QRect const below(QPoint((*last)->x(), (*last)->geometry().bottom() + 1 + gap), size);
        if (visible.contains(below))
            return below;
        break;
    }
    return {QPoint(visible.x() + visible.width() - gap - size.width(), visible.y() + gap), size};
}

void PrlInternalNotificationPositioningController::positionWindow(QWidget* window, QSize size)
{
    // A window already in the list, such as a reused toast, keeps its place where it can. A new
    // one is appended after its frame is computed, so that it does not count as its own
    // predecessor.
    if (m_windows.contains(window)) {
        repositionWindow(window, size);
        return;
    }
    QRect const frame = calculateNewRectForWindowSize(size);
    m_windows.append(window);
    window->setGeometry(frame);
}

// Keeps the window's top left corner under the new size and moves it if it would then overlap
// another toast or leave the visible frame.
void PrlInternalNotificationPositioningController::repositionWindow(QWidget* window, QSize size)
{
    QRect frame(window->geometry().topLeft(), size);
    // Stretching the top by gap makes a toast above that is too close count as a collision. One at
    // the regular distance does not: if it ends at row 69 and this window starts at 70 + gap, the
    // tested area starts at 70.
    QRect const test = frame.adjusted(0, -gap, 0, 0);
    bool const collides = std::ranges::any_of(m_windows, [&](QPointer<QWidget> const& other) {
        return other && other != window && test.intersects(other->geometry());
    });
    if (collides || !visibleFrame().contains(frame))
        frame = calculateNewRectForWindowSize(size);
    window->setGeometry(frame);
}

void PrlInternalNotificationPositioningController::forgetWindow(QWidget* window)
{
    // Entries of widgets destroyed in the meantime are dropped along with this one.
    m_windows.removeAll(window);
    m_windows.removeAll(nullptr);
}

PrlInternalNotificationView::PrlInternalNotificationView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
}

QPainterPath PrlInternalNotificationView::borderPathWithRect(QRectF const& rect)
{
    // The inset of 1 leaves room for the hover border: its pen is 2 wide and centred on the path,
    // so half of it falls outside.
    return appframe::roundedRectPath(rect.adjusted(1, 1, -1, -1), kBorderRadius);
}

void PrlInternalNotificationView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath const path = borderPathWithRect(rect());
    painter.fillPath(path, kBackgroundColor);
    if (m_mouseOver)
        painter.strokePath(path, QPen(Qt::white, 2));
}

void PrlInternalNotificationView::enterEvent(QEnterEvent*)
{
    m_mouseOver = true;
    update();
}

void PrlInternalNotificationView::leaveEvent(QEvent*)
{
    m_mouseOver = false;
    update();
}

// The view's own state is settled before the action runs, and nothing here touches the view
// afterwards, because the action may end the toast.
void PrlInternalNotificationView::mousePressEvent(QMouseEvent* event)
{
    m_mouseOver = false;
    update();
    event->accept();
    if (auto const action = m_action)  // a copy: the action may end the toast and replace it
        action();
}

// The panel has no parent, so this object must dispose of it; the views inside are its children
// and go with it. The flags and WA_ShowWithoutActivating keep a toast from taking the focus from
// the window the user is working in.
PrlInternalNotificationWindowController::PrlInternalNotificationWindowController(
    std::shared_ptr<PrlInternalNotificationPositioningController> positioning)
    : m_positioning(std::move(positioning)), m_panel(new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                                   Qt::WindowDoesNotAcceptFocus))
{
    m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
    m_panel->setAttribute(Qt::WA_TranslucentBackground);
    m_panel->resize(panelWidth, panelHeight);
    m_content = new PrlInternalNotificationView(m_panel);
    m_content->setGeometry(m_panel->rect());
    // m_click is looked up at the time of the click, so setClickAction can set or replace it
    // later.
    m_content->setAction([this] {
        if (m_click)
            m_click(*this);
    });
    m_textView = new PrlNSTextView(m_content);
    placeViews(textTop, textHeight);
}

PrlInternalNotificationWindowController::~PrlInternalNotificationWindowController()
{
    // The fade and the timer stop first, so neither calls back into an object being destroyed.
    stopFade();
    if (m_timer)
        m_timer->invalidate();
    m_positioning->forgetWindow(m_panel);
    // The panel may be in the middle of the click that ended the toast.
    if (m_panel) {
        // The view can outlive this object until deleteLater takes effect, and its action captures
        // this, so the action is cleared.
        m_content->setAction({});
        m_panel->hide();
        m_panel->deleteLater();
    }
}

void PrlInternalNotificationWindowController::placeViews(int top, int height)
{
    int const left = m_imageView ? textLeft + iconShift : textLeft;
    m_textView->setGeometry(left, top, panelWidth - 10 - left, height);
}

void PrlInternalNotificationWindowController::setString(appframe::AttributedString const& string)
{
    m_textView->setString(string);
}

void PrlInternalNotificationWindowController::setImage(QImage const& image)
{
    // The pointer is null before placeViews runs, so a toast that loses its icon gets its text
    // moved back to the left edge.
    delete std::exchange(m_imageView, nullptr);
    if (!image.isNull()) {
        m_imageView = new PrlNSImageView(m_content);
        m_imageView->setGeometry(iconFrame);
        m_imageView->setImage(image);
        m_imageView->show();
    }
    placeViews(m_textView->y(), m_textView->height());
}

// Call this after the image and the string are set, since both affect the height measured here.
void PrlInternalNotificationWindowController::positionAndSizeToFit()
{
    // A reused toast may still have the height of its previous text, so measuring starts from the
    // standard layout.
    placeViews(textTop, textHeight);
    int const needed = qCeil(m_textView->neededHeight());
    // Text that needs 60 gives an excess of 24 and a panel 24 higher than normal, with the same
    // margin below the text. Text that needs 36 or less leaves the panel at its normal height.
    int const excess = std::max(needed - textHeight, 0);
    // The text keeps its top; a taller text grows the panel downwards and the icon stays put.
    placeViews(textTop, needed);
    QSize const size(panelWidth, panelHeight + excess);
    m_panel->resize(size);
    m_content->setGeometry(QRect(QPoint(), size));
    m_positioning->positionWindow(m_panel, size);
    m_panel->update();
}

void PrlInternalNotificationWindowController::setTimeout(std::optional<double> seconds,
                                                         std::function<void(PrlInternalNotificationWindowController&)> action)
{
    // Without this, a reused toast would be closed by the timeout of the notification it showed
    // before.
    if (m_timer)
        m_timer->invalidate();
    m_timeout = std::move(action);
    // No timeout and a timeout of 0 both mean 4 seconds; 0 does not keep the toast up.
    double const duration = !seconds || *seconds == 0 ? 4.0 : *seconds;
    m_timer = appframe::Timer::scheduled(::seconds(duration), false, [this](appframe::Timer&) {
        if (m_timeout)
            m_timeout(*this);
    });
}

void PrlInternalNotificationWindowController::stopFade()
{
    // m_fade is cleared before the stop, so anything that runs during it already finds no fade in
    // progress.
    if (auto const running = std::exchange(m_fade, nullptr))
        running->stop();
}

bool PrlInternalNotificationWindowController::isFading() const
{
    return m_fade && m_fade->isRunning();
}

// Runs from fully clear or fully opaque, not from the current opacity: at progress 0.25 a fade in
// is at 0.25 and a fade out at 0.75. done is called when the fade runs to its end, not when it is
// stopped. The callbacks hold a guarded pointer to the panel instead of this object.
void PrlInternalNotificationWindowController::fade(double to, std::function<void()> done)
{
    stopFade();
    double const from = to > 0 ? 0.0 : 1.0;  // a fade sets every value from its start on
    QPointer<QWidget> const panel = m_panel;
    m_fade = appframe::Animation::start(
        seconds(fadeSeconds),
        [panel, from, to](double progress) {
            if (panel)
                panel->setWindowOpacity(from + (to - from) * progress);
        },
        [done = std::move(done)](bool finished) {
            if (finished && done)
                done();
        },
        appframe::AnimationCurve::Linear);
}

void PrlInternalNotificationWindowController::fadeInNotification()
{
    fade(1.0, {});
}

void PrlInternalNotificationWindowController::fadeOutNotification(std::function<void()> closed)
{
    // The timeout must not fire during the fade. Leaving the positioning list now, not when the
    // panel closes, means that new toasts no longer line up under this one.
    if (m_timer)
        m_timer->invalidate();
    m_positioning->forgetWindow(m_panel);
    QPointer<QWidget> const panel = m_panel;
    fade(0.0, [panel, closed = std::move(closed)] {
        if (panel)
            panel->close();
        // This comes last because the callback may release the toast that owns the panel.
        if (closed)
            closed();
    });
}

void PrlInternalNotificationController::displayNotification(QString const& title, QString const& text, QString const&,
                                                            QString const&, QImage const& icon, std::optional<double> timeout,
                                                            QString const& identifier, PrlNotificationResponse const& response)
{
    std::shared_ptr<PrlInternalNotificationWindowController> toast;
    QString context = identifier.isEmpty() ? QString() : m_responses.shownUnder(identifier);
    if (!context.isEmpty()) {
        toast = m_toasts.value(context);
        // respond takes the toast out of m_toasts, but the local pointer keeps it alive for reuse.
        // It also stays in the positioning list, so it can keep its place on the screen.
        if (toast)
            respond(*toast, -1);
        else
            m_responses.respond(context, -1);
    }
    if (!toast)
        toast = std::make_shared<PrlInternalNotificationWindowController>(m_positioning);

    // The icon falls back to the application's icon and then to a named image. It has to be set
    // before the title is shortened, because an icon narrows the text view whose width is used
    // there.
    QImage const image = icon.isNull() ? appframe::Application::shared().applicationIconImage() : icon;
    toast->setImage(image.isNull() ? appframe::imageNamed(QStringLiteral("NSApplicationIcon")) : image);

    bool const hasBody = !text.isEmpty();
    QFont bold = toast->textView()->font();
    bold.setPointSize(12);
    bold.setBold(true);
    appframe::TextAttributes titleAttributes;
    titleAttributes.font = bold;
    // With a body the title keeps to one line and is cut at its end; alone it wraps.
    QString const shownTitle =
        hasBody ? QFontMetrics(bold).elidedText(title, Qt::ElideRight, toast->textView()->width()) : title;
    appframe::AttributedString string(shownTitle, titleAttributes);
    if (hasBody)
        string.append(appframe::AttributedString(QStringLiteral("\n\n") + text));
    // The colour is applied once the string is complete, so it covers the body as well as the
    // title.
    string.changeAttributes(0, string.length(), [](appframe::TextAttributes& attributes) { attributes.color = Qt::white; });
    toast->setString(string);
    toast->setClickAction([this](PrlInternalNotificationWindowController& clicked) { closeNotification(clicked, 1); });
    toast->positionAndSizeToFit();

    // A replacement keeps the context of the notification it replaces; others get a new one.
    if (context.isEmpty())
        context = PrlNotificationResponses::newContext();
    m_responses.add(context, response);
    m_toasts.insert(context, toast);
    m_responses.setShown(identifier, context);

    // A new toast is made transparent before it is shown, so it does not flash up at full opacity
    // ahead of its fade. A reused one that is still visible changes in place without fading.
    if (!toast->window()->isVisible()) {
        toast->window()->setWindowOpacity(0);
        toast->window()->show();
        toast->fadeInNotification();
    }
    toast->setTimeout(timeout, [this](PrlInternalNotificationWindowController& expired) { closeNotification(expired, 0); });
}

// The entry is erased before the response is called, so the response finds the toast already gone
// from m_toasts. The context is copied first because erasing destroys the key. The caller must
// hold its own pointer to the toast, since the map's may be the last.
void PrlInternalNotificationController::respond(PrlInternalNotificationWindowController& toast, int result)
{
    for (auto entry = m_toasts.begin(); entry != m_toasts.end(); ++entry) {
        if (entry->get() == &toast) {
            QString const context = entry.key();
            m_toasts.erase(entry);
            m_responses.respond(context, result);
            return;
        }
    }
}

void PrlInternalNotificationController::closeNotification(PrlInternalNotificationWindowController& toast, int result)
{
    std::shared_ptr<PrlInternalNotificationWindowController> kept;
    for (auto const& shown : std::as_const(m_toasts)) {
        if (shown.get() == &toast)
            kept = shown;
    }
    // A toast that has been answered is no longer in m_toasts, so a click during its fade ends
    // here and the response is not answered twice.
    if (!kept)
        return;
    // This has to precede respond, which drops the map's pointer; from then on m_closing keeps the
    // toast alive until its fade ends.
    m_closing.append(kept);
    respond(toast, result);
    // Let go of it once the fade has closed the panel (the fade holds itself meanwhile). A toast
    // destroyed with its controller stops its fade, which then calls nothing.
    toast.fadeOutNotification([this, raw = &toast] {
        m_closing.removeIf([raw](auto const& each) { return each.get() == raw; });
    });
}

// Toasts that are fading out are not included, as they left m_toasts when they were answered. The
// pointers remain owned by the controller.
QList<PrlInternalNotificationWindowController*> PrlInternalNotificationController::toasts() const
{
    QList<PrlInternalNotificationWindowController*> shown;
    for (auto const& toast : m_toasts)
        shown.append(toast.get());
    return shown;
}
