#pragma once
// The level meter of the call windows: a thin green bar along the right edge that grows upwards
// with the level, under an overlay image (the microphone or the speaker) added over it. While it
// ignores updates only the image is drawn. A click sends its action once, when the button comes
// up.

#include <QImage>
#include <QWidget>

#include "platform/appframe/TargetAction.h"

class PrlMediaLevelIndicatorCell {
public:
    static inline QColor const barColor{116, 208, 54};

    double doubleValue() const { return m_value; }
    void setDoubleValue(double value) { m_value = value; }
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double value) { m_maxValue = value; }
    QImage image() const { return m_image; }
    void setImage(QImage const& image) { m_image = image; }
    bool ignoresUpdates() const { return m_ignoresUpdates; }
    void setIgnoresUpdates(bool ignores) { m_ignoresUpdates = ignores; }

    // The bar in y-up coordinates of the frame: 3 wide at the right edge of the frame inset by
    // 1, as high as the inner height times value / maximum (kept within 0 and 1); empty while
    // updates are ignored.
    QRectF barRect(QRectF const& frame) const;
    // Draws into the widget's painter (Qt's coordinates, of the view's height).
    void drawWithFrame(QPainter& painter, QRectF const& frame, qreal viewHeight) const;

private:
    double m_value = 0;
    double m_maxValue = 1;
    QImage m_image;
    bool m_ignoresUpdates = false;
};

class PrlMediaLevelIndicator : public QWidget, public appframe::TargetAction {
    Q_OBJECT
    // "value" is what the call view binds to the call's levels.
    Q_PROPERTY(double value READ doubleValue WRITE setDoubleValue)
public:
    explicit PrlMediaLevelIndicator(QWidget* parent = nullptr);

    PrlMediaLevelIndicatorCell& cell() { return m_cell; }
    double doubleValue() const { return m_cell.doubleValue(); }
    // Redraws unless updates are ignored.
    void setDoubleValue(double value);
    double maxValue() const { return m_cell.maxValue(); }
    void setMaxValue(double value);
    QImage image() const { return m_cell.image(); }
    void setImage(QImage const& image);
    bool ignoresUpdates() const { return m_cell.ignoresUpdates(); }
    void setIgnoresUpdates(bool ignores);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PrlMediaLevelIndicatorCell m_cell;
};
