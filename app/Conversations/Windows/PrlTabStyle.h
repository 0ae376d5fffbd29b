#pragma once
// The look of the discussion window's tabs: flat, dark grey outlines, the selected tab with
// curved lower corners and a white-to-light-grey fill, a grey wash on the tab under the mouse, a
// close button (its own images for edited tabs) where the discussion's icon sits while the mouse
// is elsewhere, a pill-shaped counter and room for a progress indicator. The bar asks the style
// for its margins, heights, widths and the rectangles of each tab's parts, and has it paint.
// Rectangles are in the bar's coordinates, y growing downward.

#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

// One tab as the style sees it.
struct PrlTabCell {
    // Bits of the tab state.
    static constexpr int selectedBit = 2;
    static constexpr int previousSelectedBit = 4;  // the tab before it is selected
    static constexpr int nextSelectedBit = 8;      // the tab after it (to its right) is selected

    QRectF frame;
    bool selected = false;
    int tabState = 0;
    bool highlighted = false;  // under the mouse
    bool hasCloseButton = false;
    bool closeButtonSuppressed = false;
    bool closeButtonOver = false;
    bool closeButtonPressed = false;
    bool edited = false;
    QImage icon;  // null: none
    bool indicatorVisible = false;
    int count = 0;
    QString title;
    bool inOverflowMenu = false;
};

// The bar as the style paints it.
struct PrlTabBarState {
    int orientation = 0;  // 0 horizontal, 1 vertical
    bool hasTabView = true;
    bool animating = false;
    bool usesOverflowMenu = false;
    QRectF bounds;
    QList<PrlTabCell> cells;
};

class PrlTabStyle {
public:
    static constexpr qreal cellHeight = 22.0;

    PrlTabStyle();

    static QString name() { return QStringLiteral("PrlParlane"); }
    static qreal leftMargin() { return 5.0; }
    static qreal rightMargin(bool usesOverflowMenu) { return usesOverflowMenu ? 20.0 : 6.0; }
    static qreal topMargin() { return 10.0; }
    int orientation() const { return m_orientation; }
    void setOrientation(int orientation) { m_orientation = orientation; }

    QImage const& closeButtonImage() const { return m_closeButton; }
    // The close button's image for the cell's state (edited, under the mouse, pressed).
    QImage const& closeButtonImageFor(PrlTabCell const& cell) const;
    QImage const& addTabButtonImage() const { return m_addTabButton; }
    QImage const& addTabButtonPressedImage() const { return m_addTabButtonPressed; }
    QImage const& addTabButtonRolloverImage() const { return m_addTabButtonRollover; }

    // ---- the parts of a tab
    QRectF dragRect(PrlTabCell const& cell, int orientation) const;
    QRectF proposedCloseButtonRect(PrlTabCell const& cell, QRectF const& frame) const;
    QRectF closeButtonRect(PrlTabCell const& cell, QRectF const& frame) const;
    QRectF iconRect(PrlTabCell const& cell) const;
    QRectF indicatorRect(PrlTabCell const& cell) const;
    QRectF objectCounterRect(PrlTabCell const& cell) const;
    // The counter's width for a count text of that width.
    static qreal counterWidthForTextWidth(qreal textWidth);
    qreal minimumWidth(PrlTabCell const& cell) const;
    qreal desiredWidth(PrlTabCell const& cell) const;
    QFont titleFont() const;
    QFont counterFont() const;

    // ---- painting
    void drawTabCell(QPainter& painter, PrlTabCell const& cell) const;
    void drawInterior(QPainter& painter, PrlTabCell const& cell) const;
    void drawBackground(QPainter& painter, PrlTabBarState const& bar) const;
    // Takes over the bar's orientation, paints its background, then its cells within the rect
    // (every cell while it animates); a bar without tab view gets a placeholder label.
    void drawTabBar(QPainter& painter, PrlTabBarState const& bar, QRectF const& rect);

private:
    qreal widthWithTitleRoom(PrlTabCell const& cell, qreal titleRoom) const;
    qreal counterTextWidth(int count) const;

    QImage m_closeButton, m_closeButtonDown, m_closeButtonOver;
    QImage m_closeDirtyButton, m_closeDirtyButtonDown, m_closeDirtyButtonOver;
    QImage m_addTabButton, m_addTabButtonPressed, m_addTabButtonRollover;
    int m_orientation = 0;
};
