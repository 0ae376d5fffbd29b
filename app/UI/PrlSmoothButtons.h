#pragma once
// Push buttons with the smooth-metal look: the smooth button's bezel of three images (left cap,
// stretched middle, right cap) that follow the control tint while pressed, and the metal button's
// bezel cut from the one image "metal_button" with a dark shade along its top edge while pressed.
// Title, image and keys are the push button's own. Buttons draw flipped (Qt's coordinates).

#include <QImage>
#include <QRectF>

#include "platform/appframe/Controls.h"

class QPainter;

enum class PrlControlTint { Blue, Graphite };
// Blue unless the palette's highlight colour is grey (saturation below 10 %).
PrlControlTint currentControlTint();

// Draws the three images into the rectangle: the caps at their own widths, the middle stretched,
// every image stretched to the rectangle's height.
void drawThreeSlices(QPainter& painter, QRectF const& rect, QImage const& left, QImage const& middle, QImage const& right);
// Draws the image's left 4 points, a 4-point strip stretched across the middle and its right
// 4 points into the rectangle.
void drawMetalSlices(QPainter& painter, QRectF const& rect, QImage const& image);

// A push button that draws its own bezel and leaves the title and image to the style.
class PrlBezelButton : public appframe::Button {
    Q_OBJECT
public:
    using appframe::Button::Button;

protected:
    void drawTitleAndImage(QPoint offset = {});
};

class PrlSmoothButton : public PrlBezelButton {
    Q_OBJECT
public:
    using PrlBezelButton::PrlBezelButton;
    // 22 high, 4 below the top edge, 6 from the left and right edges, whatever the button's size.
    static QRectF bezelRect(QRectF const& frame);
    // The image names of the left, middle and right pieces.
    static QStringList imageNames(bool pressed, PrlControlTint tint);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class PrlMetalSmoothButton : public PrlBezelButton {
    Q_OBJECT
public:
    using PrlBezelButton::PrlBezelButton;
    // The frame one point lower (the newer platform's placement).
    static QRectF bezelRect(QRectF const& frame);
    // The pressed shade: clipped to the frame's rounded rectangle (radius 5), black at 0.7 along
    // the top edge fading out 5 points down.
    static void drawPressedShade(QPainter& painter, QRectF const& frame);

protected:
    void paintEvent(QPaintEvent* event) override;
};
