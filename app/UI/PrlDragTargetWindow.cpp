/*
 * Runs a docking hint through its life with one timer member. A single-shot timer waits out the
 * delay, then delayTimer replaces it with a repeating one whose ticks lower the alpha until
 * fadeTimer calls dismiss. A poke at either stage restores full alpha and starts the delay again.
 * A null m_timer marks a dismissed hint that is only waiting for deletion.
 */
#include "app/UI/PrlDragTargetWindow.h"

#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>

#include "platform/appframe/Drawing.h"
#include "platform/appframe/WindowController.h"

QColor PrlDragTargetView::outlineColor()
{
    return QPalette().color(QPalette::Disabled, QPalette::WindowText);
}

void PrlDragTargetView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(outlineColor(), 5, Qt::CustomDashLine, Qt::FlatCap);
    pen.setDashPattern({20.0 / 5, 10.0 / 5});  // Qt counts dashes in line widths
    pen.setDashOffset(0);
    painter.setPen(pen);
    // The inset is half the pen's width, so the stroke's outer edge meets the widget's bounds
    // instead of being clipped.
    painter.drawPath(appframe::roundedRectPath(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 15));
}

PrlDragTargetWindow::PrlDragTargetWindow(QRect const& rect)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PrlDragTargetView(this));
    setGeometry(rect);
    m_timer = appframe::Timer::scheduled(fadeDelay, false, [this](appframe::Timer&) { delayTimer(); });
}

PrlDragTargetWindow::~PrlDragTargetWindow()
{
    // The timer's callback captures this window. If the window is destroyed without dismiss, for
    // instance along with its parent, the timer must not fire afterwards.
    if (m_timer)
        m_timer->invalidate();
}

PrlDragTargetWindow* PrlDragTargetWindow::dragTargetWithRect(QRect const& rect)
{
    return new PrlDragTargetWindow(rect);
}

void PrlDragTargetWindow::attachToParentWindow(QWidget* parent)
{
    m_parentWindow = parent;
    // setParent can move a window, so its geometry is saved and put back. Passing the flags keeps
    // it a top-level window; without them it would become a plain child widget inside the parent.
    QRect const frame = geometry();
    setParent(parent, windowFlags());
    setGeometry(frame);
    if (auto* controller = appframe::windowControllerOf(parent))
        controller->addChildWindow(this);
    show();
}

void PrlDragTargetWindow::setAlpha(float alpha)
{
    m_alpha = alpha;
    // m_alpha may fall below zero in the fade; only the opacity passed to the window is clamped.
    setWindowOpacity(std::max(alpha, 0.0f));
}

void PrlDragTargetWindow::poke()
{
    if (!m_timer)
        return;  // dismissed
    setAlpha(1.0f);
    m_timer->invalidate();
    m_timer = appframe::Timer::scheduled(fadeDelay, false, [this](appframe::Timer&) { delayTimer(); });
}

void PrlDragTargetWindow::delayTimer()
{
    m_timer->invalidate();
    m_timer = appframe::Timer::scheduled(fadeStep, true, [this](appframe::Timer&) { fadeTimer(); });
}

void PrlDragTargetWindow::fadeTimer()
{
    // In single precision five steps from 1.0 leave about 0.00000003, still above zero. The sixth
    // tick goes to about -0.2, shown as 0, and the seventh dismisses the hint.
    if (m_alpha > 0.0f)
        setAlpha(m_alpha - 0.2f);
    else
        dismiss();
}

void PrlDragTargetWindow::dismiss()
{
    if (m_timer)
        m_timer->invalidate();
    // Cleared before detaching and closing, so that a poke arriving before the deferred deletion
    // returns early instead of starting a new timer.
    m_timer = nullptr;
    if (m_parentWindow) {
        if (auto* controller = appframe::windowControllerOf(m_parentWindow))
            controller->removeChildWindow(this);
        QRect const frame = geometry();
        setParent(nullptr, windowFlags());
        setGeometry(frame);
        m_parentWindow = nullptr;
    }
    close();
    deleteLater();  // closing a hint that was never shown would not destroy it
}
