#pragma once
// A view outlined in light grey with a darker line along its top edge, and the switch of a
// window's content view around an animated resize.

#include <QColor>
#include <QRect>
#include <QWidget>

class PrlBorderedView : public QWidget {
public:
    using QWidget::QWidget;
    // Kept, not drawn with: the outline has its two fixed greys.
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(QColor color) { m_borderColor = std::move(color); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_borderColor;
};

class PrlTransitionHelper {
public:
    // Puts the view into the window (through an empty view during the resize when `blank`) and
    // animates the window to the frame on the layer's clock; returns when the animation ends, at
    // once when the window is at the frame already.
    static void fadeWindow(QWidget* window, QWidget* view, QRect const& frame, bool blank);
};
