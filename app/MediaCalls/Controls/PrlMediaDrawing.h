#pragma once
// The drawing pieces that the call windows' dark controls share: their gradients, the pressed
// shade and the rounded bezel. Every rectangle is in Qt's coordinates (the controls draw flipped).

#include <QColor>
#include <QPainter>
#include <QRectF>

// A two-colour gradient: `begin` at the top edge, `end` at the bottom (90 degrees in a flipped
// view).
struct PrlMediaGradient {
    QColor begin, end;
    bool operator==(PrlMediaGradient const&) const = default;
};

// The dark header gradient of the call windows' controls and the pressed shade over them.
namespace prlmedia {
inline PrlMediaGradient const normalGradient{{38, 38, 38}, {22, 21, 21}};
inline QColor const normalColor(46, 46, 46);
// Black at the top edge of the rectangle fading to transparent at its bottom (angle 90 in a
// flipped view), or at its left edge fading rightwards (angle 0).
void fillPressedShade(QPainter& painter, QRectF const& rect, qreal angle = 90);
// Fills the rectangle with the gradient from its top edge to its bottom edge.
void fillTopDown(QPainter& painter, QRectF const& rect, PrlMediaGradient const& gradient);
inline constexpr qreal bezelHeight = 20, bezelRadius = 4;
// Fills the bezel with the gradient and strokes the half-point round-capped line in the colour
// 2.5 points inside its top edge; the caller clips the painter to the bezel's rounded rectangle.
void drawBezel(QPainter& painter, QRectF const& bezel, PrlMediaGradient const& gradient, QColor const& color);
}
