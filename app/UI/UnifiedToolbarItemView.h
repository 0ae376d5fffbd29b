#pragma once
// The view of a unified toolbar item: a row of image buttons on three-slice artwork above a row
// of labels, both segmented controls with one segment per item segment, or the label row under a
// caller's view. It sizes the item for each display mode and lays the rows out.

#include <QPointer>

#include <functional>

#include "app/UI/GenericSegmentedControl.h"

// Image buttons on 15 × 32 artwork pieces: 41 wide alone, 40 in a row, at least 30.
class UnifiedToolbarButtonCell : public GenericSegmentedCell {
public:
    UnifiedToolbarButtonCell();
    // The 20 pieces, at piece × 4 + state: normal 0, inactive 1, pressed 2, rollover 3.
    static QImage const& image(int piece, int state);
    // Pressed, then hovered, then inactive, else normal.
    int stateForSegment(int segment) const;
    qreal naturalWidth(int segment) const { return autosizeWidthForSegment(segment); }

protected:
    qreal autosizeWidthForSegment(int segment) const override;
    qreal minimumWidthForSegment(int segment) const override;
    void drawBackgroundForSegment(QPainter& painter, int segment, QRectF const& frame) override;
    void drawSegment(QPainter& painter, int segment, QRectF const& frame) override;
};

// Labels in the small label font, centred; as wide as the text plus 5.
class UnifiedToolbarLabelCell : public GenericSegmentedCell {
public:
    static QFont labelFont();
    qreal naturalWidth(int segment) const { return autosizeWidthForSegment(segment); }

protected:
    qreal autosizeWidthForSegment(int segment) const override;
    void drawSegment(QPainter& painter, int segment, QRectF const& frame) override;
};

class UnifiedToolbarItemView : public QWidget, public appframe::Responder {
    Q_OBJECT
public:
    // Told the segment whose button or label was clicked.
    using SegmentAction = std::function<void(int segment)>;

    UnifiedToolbarItemView(int segmentCount, SegmentAction action, QWidget* parent = nullptr);

    // A view in place of the button row (null brings the row back); a segmented control's
    // clicks come to the item as the rows' do.
    void setView(QWidget* view);
    QWidget* actualView() const { return m_otherView; }
    GenericSegmentedControl& labelRow() const { return *m_segmentedLabel; }
    GenericSegmentedControl& buttonRow() const { return *m_segmentedButton; }

    // Buttons that stay active and show no rollover in the palette.
    void setInPalette(bool inPalette);
    // The item's fixed size for the display mode (0 default, 1 icon and label, 2 icon only,
    // 3 label only; others 0 × 0).
    QSize configureForDisplayMode(int mode);
    static int heightForDisplayMode(int mode);

    void setLabel(QString const& label, int segment);
    void setImage(QImage const& image, int segment);
    void setEnabled(bool enabled, int segment);
    void setToolTip(QString const& toolTip, int segment);
    void resetCursorRects();
    // The sender's selected segment goes to the item.
    void performAction(appframe::Sender sender);

protected:
    void resizeEvent(QResizeEvent* event) override;
    appframe::ActionTableBase const* actionTable() const override { return &actions; }

private:
    static appframe::ActionTable<UnifiedToolbarItemView> const actions;
    GenericSegmentedControl* makeRow(std::unique_ptr<GenericSegmentedCell> cell, int segmentCount);
    void layOut();

    SegmentAction m_action;
    GenericSegmentedControl* m_segmentedLabel;
    GenericSegmentedControl* m_segmentedButton;
    QPointer<QWidget> m_otherView;
};
