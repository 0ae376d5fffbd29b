#pragma once
// A short-lived hint outlining where a dragged window can dock: a transparent window, taking no
// input, with a dashed rounded outline. While pokes keep coming it stays fully opaque; 0.5 s after
// the last one it fades by 0.2 every 0.05 s, then detaches from its parent window and closes,
// which destroys it.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "platform/appframe/RunLoop.h"

// The outline: 2.5 inside the bounds, radius 15, 5 wide, dashes of 20 on and 10 off.
class PrlDragTargetView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    static QColor outlineColor();

protected:
    void paintEvent(QPaintEvent* event) override;
};

class PrlDragTargetWindow : public QWidget {
    Q_OBJECT
public:
    static inline appframe::Duration const fadeDelay = std::chrono::milliseconds(500);
    static inline appframe::Duration const fadeStep = std::chrono::milliseconds(50);

    // A hint over the screen rectangle, not yet shown; it owns itself from here on.
    static PrlDragTargetWindow* dragTargetWithRect(QRect const& rect);
    ~PrlDragTargetWindow() override;

    // Shows it as a child window of the parent, which it follows and stays above.
    void attachToParentWindow(QWidget* parent);
    QWidget* parentWindow() const { return m_parentWindow; }
    // Fully opaque again, with the fade delay restarted.
    void poke();
    // Ends it at once: no timer, detached from the parent, closed and destroyed.
    void dismiss();
    // The alpha of the fade, kept in single precision: the window's own opacity goes in steps of
    // 1/255, on which the steps would end early.
    float alpha() const { return m_alpha; }

private:
    explicit PrlDragTargetWindow(QRect const& rect);
    void setAlpha(float alpha);
    void delayTimer();
    void fadeTimer();

    std::shared_ptr<appframe::Timer> m_timer;
    QPointer<QWidget> m_parentWindow;
    float m_alpha = 1.0f;
};
