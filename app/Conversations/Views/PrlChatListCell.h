#pragma once
// The drawing of a chat room's member list: one member per row (display image, name, and the
// age, sex and location line under it, a faint separator above), and the list's thin scroller
// without arrows or knob slot, with a light background and a pill-shaped knob.

#include <QRect>
#include <QScrollBar>

#include "app/Users/PrlUser.h"

class QAbstractScrollArea;
class QPainter;

class PrlChatListCell {
public:
    static constexpr int imageColumnWidth = 30;
    static constexpr int thumbnailSide = 26;

    void setShowDisplayImages(bool show) { m_showDisplayImages = show; }
    bool showsDisplayImages() const { return m_showDisplayImages; }

    // The rectangles of the name and of the details line (empty when the member has none) in
    // the cell's frame.
    struct Layout {
        QRect image;  // empty without display images
        QRect name;
        QRect details;
    };
    Layout layoutFor(PrlUser const& member, QRect const& frame) const;
    // White text when the row is highlighted in the focused table of the key window.
    void draw(QPainter& painter, PrlUser const& member, QRect const& frame, bool highlightedInKeyWindow) const;

private:
    bool m_showDisplayImages = true;
};

class PrlChatListScroller : public QScrollBar {
    Q_OBJECT
public:
    static constexpr int knobWidth = 6;
    explicit PrlChatListScroller(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);
    // The list's scroll view: its scrollers become chat-list scrollers.
    static void installOn(QAbstractScrollArea& scrollView);

    enum class Part { DecrementArrow, IncrementArrow, Knob, KnobSlot };
    // Only the knob has a rectangle; the arrows and the slot have none.
    QRect rectForPart(Part part) const;
    // The pill drawn inside the knob's rectangle.
    QRect knobPill() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
