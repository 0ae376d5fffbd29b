#pragma once
// Docking of call windows: every call window stands in a column at the side of the discussion
// window that shows the conversation with its participant (or below another call window), 2
// points away, and the column follows its parent on every move and resize. A call window dragged
// to within 20 points of a free slot snaps into it and leaves the column when dragged away; drags
// show drop-target hints; minimising or closing a parent leaves its column floating under its top
// window; a conversation tab moving to another window takes its call windows along; and a new
// discussion window opens beside a floating call window of its participant. A floating call
// window keeps its frame under "MediaConversation" when it closes.
//
// The columns are kept here: the window system's transient parents only keep a column above its
// parent, the controller moves it explicitly.

#include "app/Conversations/Windows/PrlDiscussionWindowController.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class PrlDiscussionWindowsController;
class PrlMediaConversationView;
class PrlMediaConversationWindowController;

class PrlMediaWindowsController : public PrlMediaWindows {
public:
    static constexpr int gap = 2;
    static constexpr int snapDistance = 20;
    static constexpr int newDiscussionWidth = 500;
    static constexpr int newDiscussionHeight = 400;
    static QString const frameName;

    static PrlMediaWindowsController& defaultWindowsController();
    // The discussion windows that call windows dock to; not owned.
    void setDiscussionWindows(PrlDiscussionWindowsController* windows) { m_discussionWindows = windows; }
    // The window that call windows keep clear of (the friend list), asked each time; null for none.
    // A new floating call window goes beside it where the screen has room, else where it covers
    // least; a new call window floats there rather than dock to a slot that covers the window
    // more; a column takes the side of its parent that leaves it clear when both have room.
    void setKeptClearWindow(std::function<QWidget*()> window) { m_keptClear = std::move(window); }

    // The call window that holds the view; with create a new one, docked or placed floating.
    PrlMediaConversationWindowController* windowControllerForMediaView(PrlMediaConversationView& view, bool create = true);
    // Forgets a closing call window (its frame kept when it floats); the controller goes later.
    void removeWindowController(PrlMediaConversationWindowController& controller);
    std::vector<PrlMediaConversationWindowController*> mediaWindows() const { return m_mediaWindows; }

    // What windows report: call windows and discussion windows alike.
    void processWindowMove(QWidget* window);
    void processWindowResize(QWidget* window);
    void processWindowMiniaturize(QWidget* window);
    void processWindowDeminiaturize(QWidget* window);
    void processWindowClose(QWidget* window) { processWindowMiniaturize(window); }
    // While the user drags the call window: a hint at every slot it could take.
    void processWindowDragged(PrlMediaConversationWindowController& controller);

    // The column a window holds, top first, and the window a call window is docked to.
    QList<QWidget*> mediaChildren(QWidget* window) const;
    QWidget* parentWindow(QWidget* window) const;
    bool isMediaWindow(QWidget const* window) const { return controllerOf(window) != nullptr; }

    // PrlMediaWindows
    QList<QWidget*> mediaWindowsForDiscussionView(PrlDiscussionView& view) override;
    void dockMediaWindows(QList<QWidget*> const& windows, QWidget* window) override;
    void processWindowChange(QWidget* window, WindowChange change) override;
    void positionDiscussionView(PrlDiscussionView& view) override;

private:
    struct Column {
        QPointer<QWidget> parent;
        QList<QPointer<QWidget>> children;
    };
    // Sets the moving flag around the controller's own frame changes; released when the last
    // animation it started has ended.
    class Moving;

    PrlMediaConversationWindowController* controllerOf(QWidget const* window) const;
    QList<QWidget*> discussionWindows() const;
    std::optional<QPoint> dockPosition(QWidget* window, QWidget* parent) const;
    void dockMediaWindow(QWidget* window, QWidget* target);
    void undockMediaWindow(QWidget* window);
    void undockChildWindows(QWidget* window);
    void addChild(QWidget* parent, QWidget* child);
    void removeChild(QWidget* parent, QWidget* child);
    Column* columnOf(QWidget* parent);
    QWidget* findDockableWindow(PrlMediaConversationWindowController& controller) const;
    QList<QWidget*> findDockableWindows(QWidget* window) const;
    QWidget* findDockingWindow(QWidget* window, QWidget* target) const;
    // The frame that the window takes beside or below the candidate; none without room. With
    // snap, only when the window lies within the snap distance of it.
    std::optional<QRect> slotFrame(QRect const& frame, QWidget* candidate, bool snap) const;
    // The x of a window of that size and top beside the parent: the right side when it has room
    // (`slack` more than the window's width), else the left; the side that covers the kept-clear
    // window only when the other has no room.
    std::optional<int> besideX(QRect const& parent, QRect const& screen, QSize size, int top, int slack) const;
    // The kept-clear window's frame when it is shown; null otherwise.
    QRect keptClearFrame() const;
    // How much of the kept-clear window the frame covers.
    qint64 keptClearCovered(QRect const& frame) const;
    // Where a new floating call window goes: centred, else at the saved frame, clear of the
    // kept window.
    QRect floatingFrame(QWidget* window) const;
    // The frame moved into the screen's free area where it covers the kept-clear window least,
    // nearest to where it was.
    QRect clearOfKeptWindow(QRect const& frame, QWidget* window) const;
    void checkUndockedMediaWindowsForDocking();
    void updateChildWindowPositions(QWidget* parent, bool animate);
    void processMoveMediaWindow(QWidget* window);
    void setFrame(QWidget* window, QRect const& frame, bool animate);

    PrlDiscussionWindowsController* m_discussionWindows = nullptr;
    std::function<QWidget*()> m_keptClear;
    std::vector<PrlMediaConversationWindowController*> m_mediaWindows;
    std::vector<Column> m_columns;
    int m_mediaWindowIsMoving = 0;
};
