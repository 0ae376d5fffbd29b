#pragma once
// The segmented control with the metal look: the "metal_button" background with dividers and the
// pressed shading of the selected segment, darkened images on the selected segment, image-only
// segments drawn by the cell; segments that carry a menu open it at the segment's top-left corner
// on a left or right click, and the control follows the enabled segment under the pointer.

#include "app/UI/GenericSegmentedControl.h"

class PrlMetalSegmentedControlCell : public GenericSegmentedCell {
public:
    // The metal slices, then the dividers and the selected segment's shading, clipped to the
    // frame's rounded rectangle (radius 5); positions follow the segments' set widths from x = 0.
    void drawBackground(QPainter& painter, QRectF const& frame) const;
    // The x of the divider after each segment but the last.
    std::vector<qreal> dividerPositions() const;
    // The darkened copy of a selected segment's image: white 0.2 at 0.7 over its paint.
    static QImage darkenedImage(QImage const& image);
    // Where an image-only segment's image lands in the segment's frame (top-left corner).
    QPointF imageOrigin(int segment, QRectF const& frame, QSizeF imageSize) const;

protected:
    void drawSegment(QPainter& painter, int segment, QRectF const& frame) override;
    qreal autosizeWidthForSegment(int segment) const override;
    // Segments meet at the dividers: each spans its width (the ends 3 points more) and the
    // divider before it.
    void layOutSegments(QRectF const& frame) override;
};

class PrlMetalSegmentedControl : public GenericSegmentedControl {
    Q_OBJECT
public:
    explicit PrlMetalSegmentedControl(QWidget* parent = nullptr);
    PrlMetalSegmentedControlCell& metalCell() const { return static_cast<PrlMetalSegmentedControlCell&>(cell()); }

    // The enabled segment under the pointer (the last one whose rectangle holds it); −1.
    int hoverSegment() const { return m_hoverSegment; }
    // Shows from the next time the pointer rests over the segment.
    void setToolTip(QString const& text, int segment);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void followPointer(QPointF point);
    // Opens the segment's menu for a click on it; false when the click is an ordinary one.
    bool openMenu(QPointF point);

    int m_hoverSegment = -1;
};
