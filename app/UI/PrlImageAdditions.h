#pragma once
// The application's own image operations. Positions are y-up (origin at the bottom-left corner);
// every operation answers a new image and leaves its arguments as they were. A null image in
// gives a null image out where the answer would be drawn from it.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>

// A copy of the base image with the badge, scaled by the factor, drawn over its bottom-right
// corner; neither image changes.
QImage addBadge(QImage const& base, QImage const& badge, qreal scale);

// The receiver at the opacity on a transparent image of its size; transparent() at 0.5.
QImage transparentByAmount(QImage const& image, qreal opacity);
QImage transparent(QImage const& image);

// Badge corners: 0 top right, 1 bottom right, 2 bottom left, 3 top left, others bottom left.
// The badge's y-up origin in an image of the size; the top-right badge reaches past the right
// edge by more than half a point and at most one and a half (and is cut there).
QPointF badgeOrigin(int corner, QSizeF image, QSizeF badge);

// A pill of the background colour with the text in bold at the font size, drawn three times as
// large and scaled down; with `shadow`, the text casts a shadow of the colour.
QImage imageBadgeWithString(QString const& text, qreal fontSize, QColor const& fontColor, bool shadow,
                            QColor const& shadowColor, QColor const& backgroundColor);
// A new image of the size (the image's own when empty) with the image at the origin, unscaled,
// and the badge at the corner.
QImage imageBadgedWithImage(QImage const& image, QImage const& badge, int corner, QSize size = {});
// The same with a text badge of white 9-point text on black; the corner defaults to bottom left.
QImage imageBadgedWithString(QImage const& image, QString const& text, int corner = 2, QSize size = {});

// A side × side thumbnail with the image fitted (never enlarged) and centred over the
// background colour (none when invalid); null for a null image or a side below one.
QImage thumbnail(QImage const& image, int side, QColor const& background = {});
// The centred square of the shorter side (the image itself when square).
QImage squareImage(QImage const& image);
// The 96 × 96 region centred horizontally at the top of the image, unscaled.
QImage squareAvatar(QImage const& image);
// The image moved 3 points down on a canvas 3 points taller (its bottom 3 points are cut).
QImage offsetStatusImage(QImage const& image);
// A copy tinted with the colour (the palette's highlight when invalid) where the image has paint.
QImage faded(QImage const& image, QColor tint = {});
// A 24 × 12 swatch of the colour in a 1-point black frame.
QImage imageUsingColor(QColor const& color);
