/*
 * Draws the main windows' white bodies, footer strips and dividers, and filters the toolbars' mode
 * changes. Strips are worked out with y growing upwards from the bottom edge and then flipped into
 * Qt's coordinates. The window paints its bar as a gradient and uses its footer image only for the
 * height, while the content view draws the image itself. The split view owns the divider's look
 * and thickness; its handles only call back into it to paint.
 */
#include "app/UI/PrlSmoothMetal.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "platform/appframe/Drawing.h"

using appframe::flipped;

namespace {

// Both values run from 0 to 1, the range that fromRgbF accepts.
QColor grey(qreal g, qreal alpha = 1.0)
{
    return QColor::fromRgbF(float(g), float(g), float(g), float(alpha));
}

// The image stretched across the bottom edge of the bounds, at its own height.
void drawFooter(QPainter& painter, QRectF const& bounds, QImage const& footer)
{
    if (footer.isNull())
        return;
    QRectF const yUp(bounds.x(), 0, bounds.width(), footer.height());
    // The flip knows only the height, so the bounds' own y is added afterwards. A footer 40 high
    // in bounds 300 high at y = 0 covers y = 260 to 300.
    painter.drawImage(flipped(yUp, bounds.height()).translated(0, bounds.y()), footer);
}

} // namespace

PrlSmoothMetalWindow::PrlSmoothMetalWindow(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
    , m_footerImage(appframe::imageNamed(QStringLiteral("footerC")))
{
    // An explicit minimum takes the place of the one the layout would set, so the window can
    // shrink below what its contents ask for.
    setMinimumSize(1, 1);
    if (appframe::appKitVersionNumber > 743) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::white);
        setPalette(palette);
        // The white is filled in before paintEvent runs, so the bottom bar lands on top of it.
        setAutoFillBackground(true);
    }
}

bool PrlSmoothMetalWindow::isMovableByWindowBackground() const
{
    return windowType() != Qt::Sheet;
}

QRectF PrlSmoothMetalWindow::bottomBarRect(QSizeF bounds, qreal footerHeight)
{
    return flipped(QRectF(0, 0, bounds.width(), footerHeight), bounds.height());
}

void PrlSmoothMetalWindow::drawBottomBar(QPainter& painter, QSizeF bounds, qreal footerHeight, bool active)
{
    // A null footer image has height 0, so a window without one gets no bar.
    if (footerHeight <= 0)
        return;
    QRectF const strip = bottomBarRect(bounds, footerHeight);
    appframe::fillGradient(painter, strip, grey(active ? 0.58 : 0.75), grey(active ? 0.73 : 0.90), 90);
    // Two half-point lines near the strip's top, measured upwards from the bottom edge.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The dark line lies above the light one. For a footer 40 high in a window 300 high they are
    // at y = 260.5 and 261.5 in Qt's coordinates.
    for (auto const& [y, g] : {std::pair{footerHeight - 0.5, 0.1}, std::pair{footerHeight - 1.5, 0.95}}) {
        painter.setPen(QPen(grey(g), 0.5));
        QPointF const from = flipped(QPointF(0, y), bounds.height()), to = flipped(QPointF(bounds.width(), y), bounds.height());
        painter.drawLine(from, to);
    }
    painter.restore();
}

void PrlSmoothMetalWindow::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    QPainter painter(this);
    drawBottomBar(painter, size(), m_footerImage.height(), isActiveWindow());
}

void PrlSmoothMetalWindow::mousePressEvent(QMouseEvent* event)
{
    // windowHandle is null until the native window exists. Once the system move starts, the
    // platform follows the drag, so the press is not passed on to the base class.
    if (event->button() == Qt::LeftButton && isMovableByWindowBackground() && windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    QMainWindow::mousePressEvent(event);
}

void PrlSmoothMetalWindow::changeEvent(QEvent* event)
{
    // The bar's greys depend on isActiveWindow, so gaining or losing activation needs a redraw.
    if (event->type() == QEvent::ActivationChange)
        update();
    QMainWindow::changeEvent(event);
}

void PrlSmoothMetalContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Looked up by name at each paint; an image given to the window's setFooterImage does not
    // change this one.
    drawFooter(painter, rect(), appframe::imageNamed(QStringLiteral("footerC")));
}

void PrlSmoothMetalToolbar::setSizeMode(SizeMode mode)
{
    // A refused mode leaves the current one in place, without an error.
    if (allowsSizeMode(mode))
        appframe::Toolbar::setSizeMode(mode);
}

void PrlSmoothMetalToolbar::setDisplayMode(DisplayMode mode)
{
    // The check is virtual, so a subclass narrows the modes by overriding allowsDisplayMode alone.
    if (allowsDisplayMode(mode))
        appframe::Toolbar::setDisplayMode(mode);
}

// Left empty on purpose: calling the base class here would paint a background over the window's
// drawing.
void PrlSmoothMetalToolbar::paintEvent(QPaintEvent*)
{
}

namespace {

class SmoothDivider : public QSplitterHandle {
public:
    SmoothDivider(Qt::Orientation orientation, PrlSmoothMetalSplitView* parent)
        : QSplitterHandle(orientation, parent)
        , m_view(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_view->drawDivider(painter, rect());
    }

private:
    // Not owned; the view is also this handle's parent and deletes it.
    PrlSmoothMetalSplitView* m_view;
};

} // namespace

PrlSmoothMetalSplitView::PrlSmoothMetalSplitView(Qt::Orientation orientation, QWidget* parent)
    : appframe::SplitView(orientation, parent)
{
    setHandleWidth(dividerThickness());
}

void PrlSmoothMetalSplitView::drawDivider(QPainter& painter, QRectF const& rect) const
{
    QColor const line = grey(0.47);
    if (orientation() == Qt::Horizontal) {
        // Side by side, the whole handle is the line.
        painter.fillRect(rect, line);
        return;
    }
    // The split view is flipped: y grows downwards, the gradient starts at the bottom edge.
    qreal const x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    painter.fillRect(QRectF(x, y, w, 1.0), line);
    painter.fillRect(QRectF(x, y + h - 1.0, w, 1.0), line);
    // The gradient fills what the two lines leave: in a bar 6 high, the lines take the first and
    // last point and the gradient the 4 between.
    appframe::fillGradient(painter, QRectF(x, y + 1.0, w, h - 2.0), grey(0.7), grey(0.8), 90);
}

QSplitterHandle* PrlSmoothMetalSplitView::createHandle()
{
    // The orientation may have changed since construction, so the width is set again before a
    // handle is made.
    setHandleWidth(dividerThickness());
    return new SmoothDivider(orientation(), this);
}

bool PrlSmoothMetalSplitView::event(QEvent* event)
{
    // Turning the view changes the thickness between 1 and 6, and the next layout request picks
    // that up here. The comparison avoids setting a width that already holds.
    if (event->type() == QEvent::LayoutRequest && handleWidth() != dividerThickness())
        setHandleWidth(dividerThickness());
    return appframe::SplitView::event(event);
}
