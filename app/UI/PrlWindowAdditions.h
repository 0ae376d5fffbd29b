#pragma once
// Small window pieces: the window additions that keep a window's top edge where it was, the
// window's content view, and a button with the pointing-hand cursor.

#include <QPoint>
#include <QRectF>

#include "platform/appframe/Controls.h"

class QWidget;

// The window's top-left point (Qt's coordinates: its frame's top edge, above any toolbar), under
// which window positions are stored, so that a window comes back with the same top edge.
QPoint frameTopLeftPoint(QWidget const* window);
// Frame `to` moved vertically so that its top edge lies on `from`'s (frames in y-up coordinates).
QRectF adjustBottomLeftFromFrame(QRectF const& from, QRectF const& to);
// The height of the window's shown toolbars; 0 without one.
int toolbarHeight(QWidget const* window);

// The view that fills the window (a main window's central widget); setting one hides and keeps
// the old one, which stays the caller's.
QWidget* contentView(QWidget* window);
void setContentView(QWidget* window, QWidget* view);

class NSPointerButton : public appframe::Button {
public:
    explicit NSPointerButton(QString const& title = {}, QWidget* parent = nullptr);
};
