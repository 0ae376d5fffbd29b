/*
 * A cell holds the look and does the drawing, while the widget passes it the state at paint time.
 * A look setter turns the look into a gradient and a background colour kept in the cell, and
 * painting reads those stored colours, not the look itself. Each paint draws the bezel first and
 * the title over it.
 */
#include "app/MediaCalls/Controls/PrlMediaButton.h"

#include <QPainter>

#include "platform/appframe/Drawing.h"

namespace {

struct LookColours {
    PrlMediaGradient gradient;
    QColor background;
};

LookColours coloursOf(PrlMediaButtonCell::Look look)
{
    switch (look) {
    case PrlMediaButtonCell::Look::Destructive:
        return {{{208, 89, 89}, {160, 43, 43}}, {223, 77, 90}};
    case PrlMediaButtonCell::Look::Constructive:
        return {{{73, 172, 67}, {33, 117, 24}}, {88, 177, 83}};
    case PrlMediaButtonCell::Look::Normal:
        break;
    }
    // The normal look leaves the switch to end here, as would a value outside the enum, so a
    // colour pair is returned in every case.
    return {prlmedia::normalGradient, prlmedia::normalColor};
}

} // namespace

PrlMediaButtonCell::PrlMediaButtonCell()
{
    setDestructive(false);
}

void PrlMediaButtonCell::setDestructive(bool destructive)
{
    setLook(destructive ? Look::Destructive : Look::Normal);
}

// Both flags share one look, so clearing this one also clears a destructive look:
// setDestructive(true) followed by setConstructive(false) ends at normal.
void PrlMediaButtonCell::setConstructive(bool constructive)
{
    if (constructive)
        setLook(Look::Constructive);
    else
        setDestructive(false);
}

// Overwrites any gradient or background colour set by hand, so custom colours have to be set after
// the look.
void PrlMediaButtonCell::setLook(Look look)
{
    m_look = look;
    LookColours const colours = coloursOf(look);
    setBackgroundGradient(colours.gradient);
    setBackgroundColor(colours.background);
}

void PrlMediaButtonCell::drawBezel(QPainter& painter, QRectF const& bounds, bool enabled, bool highlighted) const
{
    QRectF const bezel(bounds.x(), bounds.y() + 3, bounds.width(), prlmedia::bezelHeight);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(appframe::roundedRectPath(bezel, prlmedia::bezelRadius));
    if (enabled) {
        prlmedia::drawBezel(painter, bezel, m_bgGradient, m_backgroundColor);
    } else {
        QColor faded = m_backgroundColor;
        // Halves whatever alpha the colour has, so an opaque background is drawn at 0.5 and one at
        // 0.6 at 0.3.
        faded.setAlphaF(faded.alphaF() / 2);
        painter.fillRect(bezel, faded);
    }
    painter.restore();
    if (highlighted)
        prlmedia::fillPressedShade(painter, QRectF(0, 3, bounds.width(), 5));
}

QFont PrlMediaButtonCell::titleFont()
{
    QFont font;
    font.setBold(true);
    font.setPointSizeF(12);
    return font;
}

QRectF PrlMediaButtonCell::drawTitle(QPainter& painter, QString const& title, QRectF const& frame, QRectF const& bounds,
                                     bool enabled) const
{
    // The frame gives only the vertical place; taking x and width from the bounds keeps the title
    // centred on the button even if the frame is narrower.
    QRectF const across(bounds.x(), frame.y(), bounds.width(), frame.height());
    painter.save();
    painter.setFont(titleFont());
    painter.setPen(QColor::fromRgbF(1, 1, 1, enabled ? 1.0f : 0.5f));
    QRectF drawn;
    painter.drawText(across, Qt::AlignCenter | Qt::TextSingleLine, title, &drawn);
    painter.restore();
    return drawn;
}

PrlMediaButton::PrlMediaButton(QString const& title, QWidget* parent) : appframe::Button(title, parent)
{
    setFocusPolicy(Qt::NoFocus);
}

// The cell knows no widget, so the update here is what makes the new look visible; a change made
// straight through cell() triggers no repaint.
void PrlMediaButton::setDestructive(bool destructive)
{
    m_cell.setDestructive(destructive);
    update();
}

void PrlMediaButton::setConstructive(bool constructive)
{
    m_cell.setConstructive(constructive);
    update();
}

void PrlMediaButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRectF const bounds = rect();
    m_cell.drawBezel(painter, bounds, isEnabled(), isDown());
    m_cell.drawTitle(painter, text(), QRectF(0, 3, bounds.width(), prlmedia::bezelHeight), bounds, isEnabled());
}
