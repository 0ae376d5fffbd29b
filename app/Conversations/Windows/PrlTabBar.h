#pragma once
// The discussion window's tab bar, measured and painted by its tab style: the tabs take the
// style's widths and height, each tab shows its close button under the mouse in place of its
// icon, and the counter of the tab's unread messages.

#include <QTabBar>
#include <QTabWidget>

#include <functional>
#include <memory>

#include "app/Conversations/Windows/PrlTabStyle.h"

class PrlTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit PrlTabBar(QWidget* parent = nullptr);

    PrlTabStyle& tabStyle() { return m_style; }
    // The counter shown on a tab; none by default.
    void setCounter(std::function<int(int index)> counter) { m_counter = std::move(counter); }
    // The counters changed: the tabs take their new widths.
    void refreshCounts();
    // The tab as the style sees it.
    PrlTabCell cellAt(int index) const;
    PrlTabBarState barState() const;
    // Whether the bar belongs to a tab view (a tab widget); without one it shows a placeholder.
    bool hasTabView() const;

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void tabInserted(int index) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int closeButtonAt(QPoint point) const;

    PrlTabStyle m_style;
    std::function<int(int)> m_counter;
    int m_hovered = -1;
    bool m_overClose = false;
    int m_pressedClose = -1;
};

// A tab widget whose bar is a PrlTabBar.
class PrlTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit PrlTabWidget(QWidget* parent = nullptr);
    PrlTabBar* prlTabBar() const { return static_cast<PrlTabBar*>(tabBar()); }
};
