#pragma once
// The box of the call windows: in place of a frame, a header strip along its top 21 points,
// rounded by 4, filled with a dark gradient and closed below by a black line. Its subviews draw
// as usual.

#include <QWidget>

class PrlMediaBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    static constexpr int stripHeight = 21;

protected:
    void paintEvent(QPaintEvent* event) override;
};
