#pragma once
// The application's own segmented control: a row of segments with labels, images, tool tips,
// tags, widths, enabled and selected flags. The cell keeps the segments, lays them out, tracks
// the mouse and the pointer's rollover and sends the action; it draws nothing itself: a subclass
// gives the look through the two drawing hooks and the sizes through the two width hooks. The
// control (a widget, flipped: Qt's coordinates) hands its events and its drawing to the cell and
// follows its window's activation.
//
// A segment index outside 0 to count − 1 is ignored by the setters; the getters answer the empty
// value for it.

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "platform/appframe/TargetAction.h"

class QPainter;
class GenericSegmentedControl;

struct GenericSegment {
    QString label;
    QString toolTip;
    QImage image;
    bool isEnabled = true;
    bool isSelected = false;  // for subclasses and users; tracking never changes it
    int tag = 0;
    QPointer<QMenu> menu;  // not owned
    qreal width = 0;       // 0: sized by the cell's autosizeWidthForSegment
    QRectF frame;     // written by the layout
};

class GenericSegmentedCell : public appframe::TargetAction {
public:
    GenericSegmentedCell() = default;
    virtual ~GenericSegmentedCell() = default;
    GenericSegmentedCell(GenericSegmentedCell const&) = delete;
    GenericSegmentedCell& operator=(GenericSegmentedCell const&) = delete;

    // A different count discards every segment and makes that many new ones.
    void setSegmentCount(int count);
    int segmentCount() const { return int(m_segments.size()); }

    // These three change the layout.
    void setWidth(qreal width, int segment);
    void setImage(QImage const& image, int segment);
    void setLabel(QString const& label, int segment);
    void setToolTip(QString const& toolTip, int segment);
    void setTag(int tag, int segment);
    // Not owned; changes the layout, like a label or an image.
    void setMenu(QMenu* menu, int segment);
    void setSelected(bool selected, int segment);
    void setEnabled(bool enabled, int segment);
    qreal widthForSegment(int segment) const;
    QImage imageForSegment(int segment) const;
    QString labelForSegment(int segment) const;
    QString toolTipForSegment(int segment) const;
    QMenu* menuForSegment(int segment) const;
    int tagForSegment(int segment) const;
    bool isSelectedForSegment(int segment) const;
    bool isEnabledForSegment(int segment) const;
    // The laid-out rectangle; empty before a layout.
    QRectF frameForSegment(int segment) const;

    void setSelectedSegment(int segment) { m_selectedSegment = segment; }
    int selectedSegment() const { return m_selectedSegment; }
    // The first segment of the tag becomes the selected one; false, changing nothing, for none.
    bool selectSegmentWithTag(int tag);
    void setTrackingMode(int mode) { m_trackingMode = mode; }
    int trackingMode() const { return m_trackingMode; }

    // A changed value redraws the control.
    void setHoveredSegment(int segment);
    void setPressedSegment(int segment);
    void setActive(bool active);
    int hoveredSegment() const { return m_hoveredSegment; }
    int pressedSegment() const { return m_pressedSegment; }
    bool isActive() const { return m_isActive; }
    bool showRollover() const { return m_showRollover; }
    void setShowRollover(bool on) { m_showRollover = on; }

    void setControlView(GenericSegmentedControl* view) { m_controlView = view; }
    GenericSegmentedControl* controlView() const { return m_controlView; }

    // Lays the segments out in the frame unless the current layout was made for it.
    void calcDrawInfo(QRectF const& frame);
    void invalidateDrawInfo() { m_sizedForFrame = QRectF(); }
    // (natural total width, the frame's height) after laying out in the frame.
    QSizeF cellSizeForBounds(QRectF const& frame);
    qreal desiredWidth() const { return m_desiredWidth; }
    // Whether the frame holds the point: its minimum edges are in it, its maximum edges not.
    static bool frameHolds(QRectF const& frame, QPointF point);
    // The first segment whose frame holds the point (minimum edges in, maximum edges out); −1.
    int segmentAtPoint(QPointF point) const;

    // Every background first, then every segment's content.
    void drawWithFrame(QPainter& painter, QRectF const& frame);

    // Rollover and tool tips: the segments' rectangles and tool-tip texts are taken here, for
    // the control's pointer to cross.
    void resetCursorRect(QRectF const& frame);
    void removeCursorRects();
    void mouseEntered(int segment);
    void mouseExited(int segment);
    // The segment whose registered rectangle holds the point (−1 for none), and its tool tip.
    int registeredSegmentAt(QPointF point) const;
    QString registeredToolTipAt(QPointF point) const;

    // Tracking of a press: false declines it (no segment, or a disabled one).
    bool startTrackingAt(QPointF point);
    void continueTrackingAt(QPointF point);
    void stopTrackingAt(QPointF point);

protected:
    virtual void drawBackgroundForSegment(QPainter& painter, int segment, QRectF const& frame)
    {
        (void)painter, (void)segment, (void)frame;
    }
    virtual void drawSegment(QPainter& painter, int segment, QRectF const& frame)
    {
        (void)painter, (void)segment, (void)frame;
    }
    virtual qreal autosizeWidthForSegment(int segment) const { return (void)segment, 0.0; }
    virtual qreal minimumWidthForSegment(int segment) const { return (void)segment, 0.0; }
    // Gives every segment its frame in the cell's frame and sets the desired width; the base
    // scales the automatically sized segments into the frame.
    virtual void layOutSegments(QRectF const& frame);
    void setFrameForSegment(QRectF const& frame, int segment);
    void setDesiredWidth(qreal width) { m_desiredWidth = width; }

private:
    GenericSegment* at(int segment);
    GenericSegment const* at(int segment) const;
    void update();

    std::vector<GenericSegment> m_segments;
    struct CursorRect {
        QRectF frame;
        QString toolTip;
    };
    std::vector<CursorRect> m_cursorRects;
    GenericSegmentedControl* m_controlView = nullptr;
    int m_trackingMode = 0;
    QRectF m_sizedForFrame;
    qreal m_desiredWidth = 0;
    int m_hoveredSegment = -1;
    int m_pressedSegment = -1;
    int m_selectedSegment = -1;
    int m_trackingSegment = -1;
    bool m_showRollover = false;
    bool m_isActive = true;
};

class GenericSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit GenericSegmentedControl(QWidget* parent = nullptr);
    ~GenericSegmentedControl() override;

    // The control takes the cell over; it keeps the control's target and action.
    void setCell(std::unique_ptr<GenericSegmentedCell> cell);
    GenericSegmentedCell& cell() const { return *m_cell; }

    // Shown inactive while the window is not the active (main) window.
    void setActiveForMainWindowOnly(bool on);
    bool isActiveForMainWindowOnly() const { return m_activeForMainWindowOnly; }

    // Width ← the natural total of the segments, height unchanged.
    void sizeToFit();
    // Lays out and registers the rollover and tool-tip rectangles again.
    void resetCursorRects();
    // Redraws when the cell is the control's own.
    void updateCell(GenericSegmentedCell const* cell);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void followWindow();
    void pointerMoved(QPointF point);

    std::unique_ptr<GenericSegmentedCell> m_cell;
    int m_pointerSegment = -1;  // the registered rectangle under the pointer
    bool m_tracking = false;
    bool m_activeForMainWindowOnly = false;
};
