#pragma once
// Delivers a drag's contents to a widget as the platform's drag loop would: enter, move, drop.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>

#include <memory>

#include "platform/appframe/Pasteboard.h"

namespace appframe::test {

inline DragOperation dropOn(QWidget* target, QPoint point, Pasteboard const& pasteboard)
{
    std::unique_ptr<QMimeData> data = pasteboard.contents();
    Qt::DropActions const offered = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(point, offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return DragOperation::None;
    QDragMoveEvent move(point, offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return DragOperation::None;
    QDropEvent drop(QPointF(point), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted() ? DragOperation::Move : DragOperation::None;
}

// Presses the left button at the point and moves the mouse past the drag distance.
inline void pressAndMove(QWidget* widget, QPoint start)
{
    QMouseEvent press(QEvent::MouseButtonPress, start, widget->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QPoint const end = start + QPoint(40, 0);
    QMouseEvent move(QEvent::MouseMove, end, widget->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

} // namespace appframe::test
