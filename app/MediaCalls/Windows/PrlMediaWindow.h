#pragma once
// The dark call window: a frameless, translucent window that draws its own rounded outline in
// the window grey, a 40-point gradient band at the top and the title in white while it is the
// active window (the disabled text colour otherwise), with a close button and, for a
// miniaturizable window, a minimise button. It is moved by dragging its background, telling
// its delegate of every drag step, and its animated frame changes take half the usual time.

#include "platform/appframe/RunLoop.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QToolButton;

// What a call window tells its controller while the user drags it.
class PrlMediaWindowDelegate {
public:
    virtual ~PrlMediaWindowDelegate() = default;
    virtual void windowDragged() = 0;
};

class PrlMediaWindow : public QWidget {
    Q_OBJECT
public:
    static inline QColor const windowGrey = QColor(26, 26, 26);
    static inline QColor const headerTopGrey = QColor(48, 48, 48);
    static constexpr qreal cornerRadius = 6.0;
    static constexpr int headerHeight = 40;
    // The title's strip above the content.
    static constexpr int titleBarHeight = 22;
    // What an ordinary window's animated frame change takes.
    static inline appframe::Duration const standardFrameAnimation = std::chrono::milliseconds(200);

    explicit PrlMediaWindow(bool miniaturizable = false, QWidget* parent = nullptr);

    void setDelegate(PrlMediaWindowDelegate* delegate) { m_delegate = delegate; }
    PrlMediaWindowDelegate* delegate() const { return m_delegate; }
    // A sheet is not moved by its background.
    void setSheet(bool sheet) { m_sheet = sheet; }
    bool isMovableByWindowBackground() const { return !m_sheet; }
    static appframe::Duration animationResizeTime() { return standardFrameAnimation / 2; }
    // Animates the window to the frame in the window's own time.
    void animateToFrame(QRect const& frame);

    // The content below the title strip, the window sized to hold it; the window's earlier
    // content is hidden, not destroyed (its owner keeps it).
    void setContentView(QWidget* content);
    QWidget* contentView() const { return m_content; }

    QColor titleColor() const;
    // The title as the strip shows it: whole where it fits between the buttons, else its start
    // with an ellipsis.
    QString shownTitle() const;
    QToolButton* minimizeButton() const { return m_minimize; }
    QToolButton* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButtons();
    void drawFrame(QPaintDevice& device, QColor const& title) const;
    QFont titleFont() const;
    QRectF titleRect() const;

    PrlMediaWindowDelegate* m_delegate = nullptr;
    QPointer<QWidget> m_content;
    QToolButton* m_close = nullptr;
    QToolButton* m_minimize = nullptr;
    QPoint m_grab;
    bool m_dragging = false;
    bool m_sheet = false;
    QPixmap m_frame;  // the frame as last drawn
    QString m_frameTitle;
    QColor m_frameTitleColor;
};
