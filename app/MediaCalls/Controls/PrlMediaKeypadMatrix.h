#pragma once
// The telephone keys: a 4 × 3 grid (1–9, *, 0, #; row 0 at the top) drawn dark, each key's digit
// in bold white above its letters in small grey, the grid clipped to rounded corners. A click on a
// key, or a programmatic click, selects the key and sends the matrix's action with the matrix as
// the sender. The keypad panel and the phone dialling window both use it, with their own sizes.

#include <QString>
#include <QWidget>

#include <array>
#include <chrono>

#include "platform/appframe/TargetAction.h"

class PrlMediaKeypadMatrix;

class PrlMediaKeypadCell {
public:
    QString title() const { return m_title; }
    void setTitle(QString const& title) { m_title = title; }
    bool isHighlighted() const { return m_highlighted; }

    // The key in its frame (Qt's coordinates) with its current highlight, or with the given one.
    void drawWithFrame(QPainter& painter, QRectF const& frame, PrlMediaKeypadMatrix const& matrix) const;
    void highlight(bool flag, QPainter& painter, QRectF const& frame, PrlMediaKeypadMatrix const& matrix) const;

private:
    friend class PrlMediaKeypadMatrix;
    void drawTitle(QPainter& painter, QRectF const& frame, PrlMediaKeypadMatrix const& matrix) const;

    QString m_title;
    bool m_highlighted = false;
};

class PrlMediaKeypadMatrix : public QWidget, public appframe::TargetAction {
    Q_OBJECT
public:
    static constexpr int rows = 4, columns = 3;
    static constexpr float defaultNumberSize = 13.0f, defaultLetterSize = 8.0f, defaultCornerRadius = 3.0f;
    // How long a programmatic click shows the key pressed (on the interval clock).
    static constexpr auto clickHighlight = std::chrono::milliseconds(100);

    explicit PrlMediaKeypadMatrix(QWidget* parent = nullptr);
    ~PrlMediaKeypadMatrix() override;

    // The defaults again and the twelve titles ("1", "2\nABC", ..., "#").
    void awakeFromNib();

    // Each setter redraws.
    float numberSize() const { return m_numberSize; }
    void setNumberSize(float size) { redrawWith(m_numberSize, size); }
    float letterSize() const { return m_letterSize; }
    void setLetterSize(float size) { redrawWith(m_letterSize, size); }
    float cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(float radius) { redrawWith(m_cornerRadius, radius); }
    // The gap between neighbouring keys.
    void setIntercellSpacing(QSizeF spacing) { redrawWith(m_spacing, spacing); }
    QSizeF intercellSpacing() const { return m_spacing; }

    PrlMediaKeypadCell* cellAtRow(int row, int column);
    QRectF cellFrameAtRow(int row, int column) const;
    // The key last clicked; null before the first click.
    PrlMediaKeypadCell const* selectedCell() const { return m_selected; }
    // Highlights the key briefly, selects it and sends the action.
    void performClick(int row, int column);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    template <class T>
    void redrawWith(T& field, T value)
    {
        field = value;
        update();
    }
    void setDefaults();
    // The key under the point; −1 when none.
    int indexAt(QPointF point) const;
    void setHighlighted(int index, bool on);
    void select(int index);

    std::array<PrlMediaKeypadCell, rows * columns> m_cells;
    PrlMediaKeypadCell const* m_selected = nullptr;
    float m_numberSize = defaultNumberSize;
    float m_letterSize = defaultLetterSize;
    float m_cornerRadius = defaultCornerRadius;
    QSizeF m_spacing;
    int m_pressed = -1;
};
