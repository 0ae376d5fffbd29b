/*
 * Draws and moves a call window that has no system frame. Painting goes through a cached pixmap:
 * paintEvent redraws it only when the size, pixel ratio, title or title colour differs, and
 * changeEvent asks for a repaint when the activation or the title changes. The content sits below
 * the title strip and sets the window's size. A drag keeps the point grabbed on the press under
 * the pointer, and each step goes to the delegate before the window moves.
 */
#include "app/MediaCalls/Windows/PrlMediaWindow.h"

#include "platform/appframe/Animation.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

QToolButton* titleButton(QWidget* window, QString const& text)
{
    auto* const button = new QToolButton(window);
    button->setText(text);
    button->setAutoRaise(true);
    // Without a focus policy, a click on the button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(16, 16);
    button->setStyleSheet(QStringLiteral("QToolButton { color: #bbb; border: none; background: transparent; }"));
    return button;
}

} // namespace

PrlMediaWindow::PrlMediaWindow(bool miniaturizable, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(1, 1);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, windowGrey);
    setPalette(palette);
    m_close = titleButton(this, QStringLiteral("×"));
    connect(m_close, &QToolButton::clicked, this, &QWidget::close);
    if (miniaturizable) {
        m_minimize = titleButton(this, QStringLiteral("–"));
        connect(m_minimize, &QToolButton::clicked, this, &QWidget::showMinimized);
    }
    placeButtons();
}

void PrlMediaWindow::animateToFrame(QRect const& frame)
{
    appframe::animateFrame(this, frame, animationResizeTime());
}

void PrlMediaWindow::setContentView(QWidget* content)
{
    if (m_content && m_content != content)
        m_content->hide();
    m_content = content;
    if (!content)
        return;
    // Content of 300 by 200 makes a window of 300 by 222 with the content at y = 22. Changing the
    // parent hides a widget, hence the show below.
    content->setParent(this);
    resize(content->width(), content->height() + titleBarHeight);
    content->move(0, titleBarHeight);
    content->show();
    m_close->raise();
    if (m_minimize)
        m_minimize->raise();
}

QFont PrlMediaWindow::titleFont() const
{
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

// 24 points are kept free at each side: a window 300 wide leaves the title 252.
QRectF PrlMediaWindow::titleRect() const { return QRectF(24, 0, width() - 48, 22); }

QString PrlMediaWindow::shownTitle() const
{
    return QFontMetricsF(titleFont()).elidedText(windowTitle(), Qt::ElideRight, titleRect().width());
}

QColor PrlMediaWindow::titleColor() const
{
    bool const active = QApplication::applicationState() == Qt::ApplicationActive && isActiveWindow();
    return active ? QColor(Qt::white) : palette().color(QPalette::Disabled, QPalette::WindowText);
}

void PrlMediaWindow::paintEvent(QPaintEvent* event)
{
    // The frame is drawn once for its size, title and title colour, and copied after.
    QColor const title = titleColor();
    // The pixmap counts in device pixels: 300 by 222 at a ratio of 1.5 is 450 by 333, so a changed
    // ratio also causes a redraw. Anything new that drawFrame depends on has to join this test, or
    // the old picture stays.
    if (m_frame.size() != size() * devicePixelRatioF() || m_frameTitle != windowTitle() || m_frameTitleColor != title) {
        m_frame = QPixmap(size() * devicePixelRatioF());
        m_frame.setDevicePixelRatio(devicePixelRatioF());
        m_frame.fill(Qt::transparent);
        drawFrame(m_frame, title);
        m_frameTitle = windowTitle();
        m_frameTitleColor = title;
    }
    QPainter painter(this);
    // Source mode copies the alpha too, so the transparent corners replace what was there instead
    // of blending with it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(event->rect(), m_frame, QRectF(event->rect().topLeft() * devicePixelRatioF(), event->rect().size() * devicePixelRatioF()));
}

void PrlMediaWindow::drawFrame(QPaintDevice& device, QColor const& title) const
{
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the one-pixel outline falls on whole pixels and stays inside the window.
    QRectF const bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.setClipPath(outline);
    painter.fillPath(outline, windowGrey);
    // The band: the window grey at its bottom to the header grey at its top.
    QRectF const band(0, 0, width(), headerHeight);
    QLinearGradient gradient(band.bottomLeft(), band.topLeft());
    gradient.setColorAt(0, windowGrey);
    gradient.setColorAt(1, headerTopGrey);
    painter.fillRect(band, gradient);
    painter.setPen(title);
    painter.setFont(titleFont());
    painter.drawText(titleRect(), Qt::AlignCenter, shownTitle());
    // The clip would cut away the outer half of the outline's stroke.
    painter.setClipping(false);
    painter.setPen(windowGrey);
    painter.drawPath(outline);
}

void PrlMediaWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isMovableByWindowBackground()) {
        m_dragging = true;
        // A press at (500, 300) on a window at (400, 250) gives (100, 50); with the pointer at
        // (520, 310) the window then goes to (420, 260).
        m_grab = event->globalPosition().toPoint() - pos();
    }
    QWidget::mousePressEvent(event);
}

void PrlMediaWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_delegate)
        m_delegate->windowDragged();
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_grab);
    QWidget::mouseMoveEvent(event);
}

void PrlMediaWindow::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void PrlMediaWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowTitleChange)
        update();
    QWidget::changeEvent(event);
}

void PrlMediaWindow::resizeEvent(QResizeEvent* event)
{
    placeButtons();
    QWidget::resizeEvent(event);
}

void PrlMediaWindow::placeButtons()
{
    // The 16-pixel buttons span 4 to 20 and 22 to 38, two pixels apart.
    m_close->move(4, 3);
    if (m_minimize)
        m_minimize->move(22, 3);
}
