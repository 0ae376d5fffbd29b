#pragma once
// The segmented control of the call windows: the dark bezel of the media button across the
// control, a dark separator after every segment but the last, the pressed shade on the pressed
// segment (and, while the control selects one, on the selected one), each segment's image 5
// points in from its top-left corner, faded while the segment is disabled. It never takes the
// keyboard focus.

#include "app/UI/GenericSegmentedControl.h"

class PrlMediaSegmentedControlCell : public GenericSegmentedCell {
public:
    // Tracking modes: a selected segment stays shaded, or a segment is shaded only while pressed.
    static constexpr int trackingSelectOne = 0;
    static constexpr int trackingMomentary = 2;

    PrlMediaSegmentedControlCell() { setTrackingMode(trackingMomentary); }
    // The bezel, the separators and the shade, clipped to the bezel's rounded rectangle.
    void drawBackground(QPainter& painter, QRectF const& bounds) const;
    // The segment drawn pressed: the one being pressed, else the selected one while tracking
    // selects one; −1 for none.
    int shadedSegment() const;

protected:
    void drawSegment(QPainter& painter, int segment, QRectF const& frame) override;
    qreal autosizeWidthForSegment(int segment) const override;
};

class PrlMediaSegmentedControl : public GenericSegmentedControl {
    Q_OBJECT
public:
    explicit PrlMediaSegmentedControl(QWidget* parent = nullptr);
    PrlMediaSegmentedControlCell& mediaCell() const { return static_cast<PrlMediaSegmentedControlCell&>(cell()); }

    // The selection and tracking as the call view switches them; both redraw.
    void setSelectedSegment(int segment);
    int selectedSegment() const { return cell().selectedSegment(); }
    void setTrackingMode(int mode);
    void setEnabled(bool enabled, int segment);
    using QWidget::setEnabled;

protected:
    void paintEvent(QPaintEvent* event) override;
};
