#pragma once
// The push button of the call windows: a dark rounded bezel, 20 points high and 3 points below
// the top edge, with a thin light line inside its top edge, in one of three looks (normal dark
// grey, destructive red, constructive green), and a bold white title centred across the whole
// button. A pressed button darkens along the bezel's top edge. The button draws flipped (Qt's
// coordinates) and never takes the keyboard focus.

#include "app/MediaCalls/Controls/PrlMediaDrawing.h"
#include "platform/appframe/Controls.h"

class PrlMediaButtonCell {
public:
    enum class Look { Normal, Destructive, Constructive };

    // The normal look.
    PrlMediaButtonCell();
    // Yes: destructive; no: normal.
    void setDestructive(bool destructive);
    // Yes: constructive; no: as setDestructive(false).
    void setConstructive(bool constructive);
    Look look() const { return m_look; }

    void setBackgroundGradient(PrlMediaGradient const& gradient) { m_bgGradient = gradient; }
    PrlMediaGradient backgroundGradient() const { return m_bgGradient; }
    void setBackgroundColor(QColor const& color) { m_backgroundColor = color; }
    QColor backgroundColor() const { return m_backgroundColor; }

    // The bezel in the control's bounds: the gradient and line when enabled, the background
    // colour at half its alpha when not; the pressed shade over {0, 3, width, 5} when highlighted.
    void drawBezel(QPainter& painter, QRectF const& bounds, bool enabled, bool highlighted) const;
    // The title in white (half alpha when disabled), bold 12 points, centred across the bounds'
    // width within the frame's height; answers the rectangle the text took.
    QRectF drawTitle(QPainter& painter, QString const& title, QRectF const& frame, QRectF const& bounds, bool enabled) const;
    static QFont titleFont();

private:
    void setLook(Look look);

    Look m_look = Look::Normal;
    PrlMediaGradient m_bgGradient;
    QColor m_backgroundColor;
};

class PrlMediaButton : public appframe::Button {
    Q_OBJECT
public:
    explicit PrlMediaButton(QString const& title = {}, QWidget* parent = nullptr);

    PrlMediaButtonCell& cell() { return m_cell; }
    PrlMediaButtonCell const& cell() const { return m_cell; }
    // Pass the look to the cell and redraw.
    void setDestructive(bool destructive);
    void setConstructive(bool constructive);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PrlMediaButtonCell m_cell;
};
