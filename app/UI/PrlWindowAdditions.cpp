/*
 * Helpers for window geometry and for swapping the view that fills a window, plus a button with
 * its own cursor. The content functions treat a QMainWindow through its central widget and other
 * windows through the first item of their layout.
 */
#include "app/UI/PrlWindowAdditions.h"

#include <QLayout>
#include <QMainWindow>
#include <QToolBar>
#include <QVBoxLayout>

QPoint frameTopLeftPoint(QWidget const* window)
{
    return window->frameGeometry().topLeft();
}

QRectF adjustBottomLeftFromFrame(QRectF const& from, QRectF const& to)
{
    // With from at y 100 and 50 high, a height of 70 gives y 80, so both tops lie at 150.
    return {to.x(), from.y() - (to.height() - from.height()), to.width(), to.height()};
}

int toolbarHeight(QWidget const* window)
{
    auto const* const main = qobject_cast<QMainWindow const*>(window);
    if (!main)
        return 0;
    int height = 0;
    for (QToolBar const* const toolbar : main->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        if (toolbar->isVisible() && main->toolBarArea(const_cast<QToolBar*>(toolbar)) == Qt::TopToolBarArea)
            height = std::max(height, toolbar->geometry().bottom() + 1);
    }
    return height;
}

QWidget* contentView(QWidget* window)
{
    if (auto* const main = qobject_cast<QMainWindow*>(window))
        return main->centralWidget();
    QLayout* const layout = window->layout();
    return layout && layout->count() > 0 ? layout->itemAt(0)->widget() : nullptr;
}

void setContentView(QWidget* window, QWidget* view)
{
    QWidget* const old = contentView(window);
    if (old == view)
        return;
    if (auto* const main = qobject_cast<QMainWindow*>(window)) {
        if (old) {
            // Taken out first, because setCentralWidget would delete the old view.
            main->takeCentralWidget();
            old->hide();
        }
        main->setCentralWidget(view);
        if (view)
            view->show();  // a view hidden when it was taken out comes back shown
        return;
    }
    QLayout* layout = window->layout();
    if (!layout) {
        layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    if (old) {
        layout->removeWidget(old);
        // removeWidget leaves the view a child of the window, where it would stay visible.
        old->hide();
    }
    if (view) {
        layout->addWidget(view);
        view->show();
    }
}

NSPointerButton::NSPointerButton(QString const& title, QWidget* parent) : appframe::Button(title, parent)
{
    setCursor(Qt::PointingHandCursor);
}
