/*
 * Keeps track of which call window belongs to which column, and turns reports of window moves,
 * resizes, minimising and closing into docking changes. A move report goes through
 * processWindowChange to processMoveMediaWindow, which asks findDockableWindows for candidates and
 * slotFrame for the place beside or below each one, then rewrites m_columns and lays the columns
 * out again. New call windows take another path, windowControllerForMediaView, which chooses
 * between a dock slot and a floating frame. Both paths share the counter m_mediaWindowIsMoving:
 * while it is above zero, move reports are taken as the controller's own doing and do not dock or
 * undock anything.
 */
#include "app/MediaCalls/Windows/PrlMediaWindowsController.h"

#include "app/Conversations/Model/PrlChat.h"
#include "app/Conversations/Model/PrlConference.h"
#include "app/Conversations/Windows/PrlDiscussionWindowsController.h"
#include "app/MediaCalls/Windows/PrlMediaConversationView.h"
#include "app/MediaCalls/Windows/PrlMediaConversationWindowController.h"
#include "app/MediaCalls/Windows/PrlMediaWindow.h"
#include "app/UI/PrlDragTargetWindow.h"
#include "platform/appframe/Animation.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/UserDefaults.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <typeinfo>

QString const PrlMediaWindowsController::frameName APPFRAME_CONSTANT = QStringLiteral("MediaConversation");

namespace {

// The edge just past the rectangle, unlike QRect::right(), which is one less: x 100 and width 50
// give 150 here and 149 there. The gap arithmetic below depends on this, as does bottom().
int right(QRect const& r) { return r.x() + r.width(); }
int bottom(QRect const& r) { return r.y() + r.height(); }

QRect frameOf(QWidget* window) { return window->frameGeometry(); }

// The whole screen, including areas the desktop reserves; clearOfKeptWindow uses the available
// area instead. Without any screen the result is a null rectangle.
QRect screenFrameOf(QWidget* window)
{
    QScreen* const screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// Shared by floatingFrame, which reads the entry, and removeWindowController, which writes it, so
// the two cannot drift apart.
QString savedFrameKey() { return QStringLiteral("WindowFrame ") + PrlMediaWindowsController::frameName; }

// Two user objects count as the same person when their identities are equal, so a match does not
// need the same pointer. The null checks come before the identities are dereferenced.
bool holdsParticipant(PrlDiscussion const& discussion, PrlUserPtr const& user)
{
    QList<PrlUserPtr> const participants = discussion.participants();
    return std::any_of(participants.begin(), participants.end(), [&user](PrlUserPtr const& each) {
        return each == user || (each && user && each->identity() && user->identity() && *each->identity() == *user->identity());
    });
}

// Compares exact types: a class derived from either one would not count.
bool isConferenceOrChat(PrlDiscussion const& discussion)
{
    return typeid(discussion) == typeid(PrlConference) || typeid(discussion) == typeid(PrlChat);
}

} // namespace

// A counter and not a flag, because guards nest and animations overlap: an inner guard that ends
// must not reopen move handling while an outer one or a running animation still holds it.
class PrlMediaWindowsController::Moving {
public:
    explicit Moving(PrlMediaWindowsController& owner) : m_owner(owner) { ++m_owner.m_mediaWindowIsMoving; }
    ~Moving() { --m_owner.m_mediaWindowIsMoving; }

private:
    PrlMediaWindowsController& m_owner;
};

PrlMediaWindowsController& PrlMediaWindowsController::defaultWindowsController()
{
    // Created on first use and never deleted, so the reference stays valid even while other static
    // objects are destroyed at exit.
    static PrlMediaWindowsController* const shared = new PrlMediaWindowsController;
    return *shared;
}

PrlMediaConversationWindowController* PrlMediaWindowsController::controllerOf(QWidget const* window) const
{
    // Without this check a null argument would match a controller whose window() is null.
    if (!window)
        return nullptr;
    auto const found = std::find_if(m_mediaWindows.begin(), m_mediaWindows.end(),
                                    [window](PrlMediaConversationWindowController* each) { return each->window() == window; });
    return found == m_mediaWindows.end() ? nullptr : *found;
}

QList<QWidget*> PrlMediaWindowsController::discussionWindows() const
{
    QList<QWidget*> windows;
    if (m_discussionWindows)
        for (PrlDiscussionWindowController* each : m_discussionWindows->discussionWindows())
            if (each->window() && each->window()->isVisible())
                windows.append(each->window());
    return windows;
}

// ---- columns

PrlMediaWindowsController::Column* PrlMediaWindowsController::columnOf(QWidget* parent)
{
    // A destroyed parent leaves a null QPointer, and its column is dropped here before the search.
    // Erasing shifts the vector, so a Column pointer from an earlier call must not be used after
    // another call to columnOf.
    std::erase_if(m_columns, [](Column const& column) { return !column.parent; });
    auto const found = std::find_if(m_columns.begin(), m_columns.end(), [parent](Column const& column) { return column.parent == parent; });
    return found == m_columns.end() ? nullptr : &*found;
}

// Builds a new list, so callers may add and remove children while they loop over the result.
// Children that were destroyed or are no longer registered in m_mediaWindows are left out.
QList<QWidget*> PrlMediaWindowsController::mediaChildren(QWidget* window) const
{
    QList<QWidget*> children;
    for (Column const& column : m_columns)
        if (column.parent == window)
            for (QPointer<QWidget> const& child : column.children)
                if (child && isMediaWindow(child))
                    children.append(child);
    return children;
}

QWidget* PrlMediaWindowsController::parentWindow(QWidget* window) const
{
    for (Column const& column : m_columns)
        if (column.parent && column.children.contains(window))
            return column.parent;
    return nullptr;
}

// Does not take the child out of another column. Callers remove it from its old parent first,
// otherwise parentWindow would find whichever column comes first.
void PrlMediaWindowsController::addChild(QWidget* parent, QWidget* child)
{
    Column* column = columnOf(parent);
    if (!column) {
        m_columns.push_back({parent, {}});
        column = &m_columns.back();
    }
    if (!column->children.contains(child))
        column->children.append(child);
    // windowHandle() is null until the native window exists, so the link is set only when both
    // sides have one. The column entry is made either way.
    if (child->windowHandle() && parent->windowHandle())
        child->windowHandle()->setTransientParent(parent->windowHandle());
}

// Clears the transient parent whatever it was, so a move between columns must call removeChild
// before addChild; the other way round would undo the new link.
void PrlMediaWindowsController::removeChild(QWidget* parent, QWidget* child)
{
    if (Column* const column = columnOf(parent))
        column->children.removeAll(child);
    if (child->windowHandle())
        child->windowHandle()->setTransientParent(nullptr);
}

// ---- docking

std::optional<QPoint> PrlMediaWindowsController::dockPosition(QWidget* window, QWidget* parent) const
{
    // A new window goes below the last one in the column. With an empty column the parent itself
    // is the reference, and only a discussion window then needs a place at its side; a call window
    // is always docked to from below.
    QList<QWidget*> const column = mediaChildren(parent);
    QWidget* const deepest = column.isEmpty() ? parent : column.last();
    QRect const d = frameOf(deepest);
    if (isMediaWindow(deepest))
        return QPoint(d.x(), bottom(d) + gap);
    std::optional<int> const x = besideX(d, screenFrameOf(parent), frameOf(window).size(), d.y(), 0);
    return x ? std::optional(QPoint(*x, d.y())) : std::nullopt;
}

// On a screen from 0 to 1440 with a parent from 800 to 1200 and slack 2, a window 200 wide fits on
// the right (238 free) at x 1202. One 300 wide does not, and goes left to 800 - 300 - 2 = 498.
// With room on neither side the result is empty.
std::optional<int> PrlMediaWindowsController::besideX(QRect const& parent, QRect const& screen, QSize size, int top, int slack) const
{
    int const width = size.width();
    std::optional<int> const rightX = right(screen) - right(parent) - slack >= width ? std::optional(right(parent) + gap) : std::nullopt;
    std::optional<int> const leftX = parent.x() - screen.x() - slack >= width ? std::optional(parent.x() - width - gap) : std::nullopt;
    QRect const kept = keptClearFrame();
    // A null kept rectangle intersects nothing, so without a kept window the right side simply
    // comes first.
    auto const covers = [&](std::optional<int> x) { return x && QRect(QPoint(*x, top), size).intersects(kept); };
    if (covers(rightX) && leftX && !covers(leftX))
        return leftX;
    return rightX ? rightX : leftX;
}

QRect PrlMediaWindowsController::keptClearFrame() const
{
    QWidget* const window = m_keptClear ? m_keptClear() : nullptr;
    return window && window->isVisible() ? frameOf(window) : QRect();
}

// Disjoint frames intersect in an empty rectangle, which gives 0. The width is widened before the
// multiplication so that the product is computed in 64 bits.
qint64 PrlMediaWindowsController::keptClearCovered(QRect const& frame) const
{
    QRect const common = frame.intersected(keptClearFrame());
    return qint64(common.width()) * common.height();
}

QRect PrlMediaWindowsController::clearOfKeptWindow(QRect const& frame, QWidget* window) const
{
    QRect const kept = keptClearFrame();
    QScreen* const screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // A kept rectangle that is not null also shows that m_keptClear is set and returned a window,
    // which the dereference below relies on.
    if (kept.isNull() || !screen)
        return frame;
    // A framed window's frame: with the title bar and borders that the kept window has too.
    QRect const keptInside = m_keptClear()->geometry();
    QMargins const margins = window->windowFlags().testFlag(Qt::FramelessWindowHint)
                                 ? QMargins()
                                 : QMargins(keptInside.left() - kept.left(), keptInside.top() - kept.top(),
                                            right(kept) - right(keptInside), bottom(kept) - bottom(keptInside));
    // Overlap is judged on the outer frame, but the result goes to setGeometry, which takes the
    // inside of a window. The margins are therefore added here and removed again at the end.
    QRect const outer = frame.marginsAdded(margins);
    if (!outer.intersects(kept))
        return frame;
    QRect const free = screen->availableGeometry();
    // The inner max keeps the upper bound of the clamp from falling below the lower one when the
    // window is larger than the free area. A width of 1200 in an area from 0 to 1000 gives bounds
    // 0 and 0, so the window starts at the left edge.
    auto const onScreen = [&](QRect r) {
        r.moveLeft(std::clamp(r.x(), free.x(), std::max(free.x(), right(free) - r.width())));
        r.moveTop(std::clamp(r.y(), free.y(), std::max(free.y(), bottom(free) - r.height())));
        return r;
    };
    // Where it is, then right, left, below and above the kept window. Each place is pushed back
    // onto the screen first, which can make it overlap again: with the kept window from 1000 to
    // 1300 in an area ending at 1440, a window 300 wide wants x 1302 on the right but is clamped
    // to 1140. This is why the covered area is measured afterwards.
    QRect const places[] = {
        onScreen(outer),
        onScreen(outer.translated(right(kept) + gap - outer.x(), 0)),
        onScreen(outer.translated(kept.x() - gap - right(outer), 0)),
        onScreen(outer.translated(0, bottom(kept) + gap - outer.y())),
        onScreen(outer.translated(0, kept.y() - gap - bottom(outer))),
    };
    auto const covered = [this](QRect const& r) { return keptClearCovered(r); };
    auto const distance = [&](QRect const& r) { return (r.topLeft() - outer.topLeft()).manhattanLength(); };
    // The smaller covered area wins, and distance only decides between equal areas. If both are
    // equal, the earlier place in the list is taken.
    QRect const* const best = std::min_element(std::begin(places), std::end(places), [&](QRect const& a, QRect const& b) {
        return std::pair(covered(a), distance(a)) < std::pair(covered(b), distance(b));
    });
    return best->marginsRemoved(margins);
}

void PrlMediaWindowsController::dockMediaWindow(QWidget* window, QWidget* target)
{
    std::optional<QPoint> const slot = dockPosition(window, target);
    if (!slot || slot->x() == 0)
        return;
    // The column entry comes before the move, and the guard keeps a report of this move from being
    // read as a drag by the user. The slot is a position of the outer frame, which is what
    // QWidget::move expects.
    addChild(target, window);
    Moving moving(*this);
    window->move(*slot);
}

// The windows that stood below close up the space left behind, animated. A window that is not
// docked is left alone.
void PrlMediaWindowsController::undockMediaWindow(QWidget* window)
{
    if (QWidget* const parent = parentWindow(window)) {
        removeChild(parent, window);
        updateChildWindowPositions(parent, true);
    }
}

// The first child becomes the parent of the others, and nothing moves. From a column A, B, C, A
// ends up floating with B and C in its own column; a single child just floats.
void PrlMediaWindowsController::undockChildWindows(QWidget* window)
{
    QWidget* top = nullptr;
    for (QWidget* child : mediaChildren(window)) {
        removeChild(window, child);
        if (top)
            addChild(top, child);
        else
            top = child;
    }
}

// Returns the window that the given one would stand next to. With A, B, C docked to D, an outside
// window gets C, B gets A and A gets D. A docked window thus finds its own present slot again, and
// a small drag snaps it back.
QWidget* PrlMediaWindowsController::findDockingWindow(QWidget* window, QWidget* target) const
{
    QWidget* kept = target;
    bool const inColumn = parentWindow(window) == target;
    for (QWidget* child : mediaChildren(target)) {
        if (inColumn && child == window)
            return kept;
        kept = child;
    }
    return kept;
}

// The order is the priority, since processMoveMediaWindow takes the first candidate that snaps:
// discussion windows come before floating call windows.
QList<QWidget*> PrlMediaWindowsController::findDockableWindows(QWidget* window) const
{
    QList<QWidget*> candidates;
    auto const add = [&candidates](QWidget* candidate) {
        if (!candidates.contains(candidate))
            candidates.append(candidate);
    };
    for (QWidget* discussion : discussionWindows())
        add(findDockingWindow(window, discussion));
    for (PrlMediaConversationWindowController* each : m_mediaWindows) {
        QWidget* const other = each->window();
        // Docked windows are reached through the column of their parent. This also rules out the
        // window's own children, so a window cannot dock below its own column.
        if (other != window && !parentWindow(other) && other->isVisible())
            add(findDockingWindow(window, other));
    }
    return candidates;
}

// A discussion that is neither a conference nor a chat wins at once. Otherwise the last matching
// conference or chat is used, and failing that the first other call window in m_mediaWindows.
QWidget* PrlMediaWindowsController::findDockableWindow(PrlMediaConversationWindowController& controller) const
{
    QWidget* conference = nullptr;
    if (m_discussionWindows)
        for (PrlDiscussionWindowController* discussionWindow : m_discussionWindows->discussionWindows()) {
            if (!discussionWindow->window() || !discussionWindow->window()->isVisible())
                continue;
            for (PrlDiscussionView* discussionView : discussionWindow->discussionViews()) {
                PrlDiscussion* const discussion = discussionView->discussionModel();
                for (PrlMediaConversationView* callView : controller.mediaViews()) {
                    if (!discussion || !callView->user() || !holdsParticipant(*discussion, callView->user()))
                        continue;
                    if (!isConferenceOrChat(*discussion))
                        return discussionWindow->window();
                    conference = discussionWindow->window();
                }
            }
        }
    if (conference)
        return conference;
    for (PrlMediaConversationWindowController* each : m_mediaWindows)
        if (each != &controller)
            return each->window();
    return nullptr;
}

QRect PrlMediaWindowsController::floatingFrame(QWidget* window) const
{
    QRect frame(QPoint(), window->size());
    // The centred frame is the starting value that parseWindowFrame receives to overwrite. The
    // kept window is avoided last, because a saved frame can overlap it just as a centred one can.
    frame.moveCenter(screenFrameOf(window).center());
    appframe::parseWindowFrame(appframe::UserDefaults::standard().string(savedFrameKey()), &frame);
    return clearOfKeptWindow(frame, window);
}

PrlMediaConversationWindowController* PrlMediaWindowsController::windowControllerForMediaView(PrlMediaConversationView& view,
                                                                                             bool create)
{
    for (PrlMediaConversationWindowController* each : m_mediaWindows)
        if (each->mediaViews().contains(&view))
            return each;
    if (!create)
        return nullptr;
    auto* const controller = new PrlMediaConversationWindowController(*this);
    // The view must be added before findDockableWindow runs, since that matches discussions
    // against the users of the controller's views. Registering in m_mediaWindows must also come
    // before docking, because mediaChildren skips windows that are not registered.
    controller->addMediaView(view);
    m_mediaWindows.push_back(controller);
    QWidget* const window = controller->window();
    QWidget* const target = findDockableWindow(*controller);
    std::optional<QPoint> const slot = target ? dockPosition(window, target) : std::nullopt;
    // Worked out even when a slot exists, because the two places are compared by how much of the
    // kept window they cover. On a tie the slot wins, so without a kept window both areas are 0
    // and the slot is used.
    QRect const floating = floatingFrame(window);
    // A slot beside the target that covers the friend list gives way to a place of its own that
    // covers less: the user can still drag the window to the slot.
    if (slot && keptClearCovered(QRect(*slot, frameOf(window).size())) <= keptClearCovered(floating)) {
        dockMediaWindow(window, target);
    } else {
        Moving moving(*this);
        window->setGeometry(floating);
    }
    return controller;
}

void PrlMediaWindowsController::removeWindowController(PrlMediaConversationWindowController& controller)
{
    auto const found = std::find(m_mediaWindows.begin(), m_mediaWindows.end(), &controller);
    // A controller that is not registered is ignored, so a second call for the same one does
    // nothing.
    if (found == m_mediaWindows.end())
        return;
    QWidget* const window = controller.window();
    // Has to be asked before processWindowClose, which undocks the window and would make every one
    // look floating. The place of a docked window follows from its parent and is not saved.
    if (!parentWindow(window)) {
        QRect const frame = window->geometry();  // as it is set again: the frame around it would grow it each time
        appframe::UserDefaults::standard().setObject(
            savedFrameKey(), QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
    }
    // Must run before the erase: processWindowMiniaturize undocks only windows that are still
    // registered, so the window would otherwise stay listed in its column.
    processWindowClose(window);
    m_mediaWindows.erase(found);
    // Deletion waits for the event loop, so code of the controller that is still on the call stack
    // can finish.
    controller.deleteLater();
}

// ---- layout

void PrlMediaWindowsController::setFrame(QWidget* window, QRect const& frame, bool animate)
{
    // Only a PrlMediaWindow is animated; other widgets jump to the frame even when animation is
    // asked for.
    auto* const media = qobject_cast<PrlMediaWindow*>(window);
    if (!animate || !media) {
        Moving moving(*this);
        window->setGeometry(frame);
        return;
    }
    // Held until the animation ends: its steps are the controller's own moves.
    ++m_mediaWindowIsMoving;
    // The counter goes down whatever the callback's argument says. Each increment needs exactly
    // one such call, or later drags would be ignored for good.
    appframe::animateFrame(window, frame, PrlMediaWindow::animationResizeTime(), [this](bool) { --m_mediaWindowIsMoving; });
}

// Places each child by its index: below a call window whose bottom is at 300, children 100 high go
// to y 302 and 404. A null parent is accepted because processMoveMediaWindow passes the former
// parent, which may be missing.
void PrlMediaWindowsController::updateChildWindowPositions(QWidget* parent, bool animate)
{
    if (!parent)
        return;
    QRect const p = frameOf(parent);
    QRect const screen = screenFrameOf(parent);
    int i = 0;
    for (QWidget* child : mediaChildren(parent)) {
        QRect const c = frameOf(child);
        int const offset = i * (c.height() + gap);
        QPoint slot;
        // Below a call window no room is checked. Beside a discussion window the side is looked up
        // for each child at its own height, and if one child finds no room the whole column is
        // released.
        if (isMediaWindow(parent))
            slot = QPoint(p.x(), bottom(p) + gap + offset);
        else if (std::optional<int> const x = besideX(p, screen, c.size(), p.y() + offset, gap))
            slot = QPoint(*x, p.y() + offset);
        else
            return undockChildWindows(parent);
        // A child already in place is skipped, so repeated reports do not start animations that go
        // nowhere.
        if (c.topLeft() != slot) {
            if (animate)
                setFrame(child, QRect(slot, c.size()), true);
            else {
                Moving moving(*this);
                child->move(slot);
            }
        }
        ++i;
    }
}

std::optional<QRect> PrlMediaWindowsController::slotFrame(QRect const& w, QWidget* candidate, bool snap) const
{
    QRect const o = frameOf(candidate);
    QRect const screen = screenFrameOf(candidate);
    // Both distances must be under the limit: 19 points off snaps, 20 does not. Without snap any
    // distance passes, which is how the drag hints get slots that are far away.
    auto const near = [snap](int dx, int dy) { return !snap || (std::abs(dx) < snapDistance && std::abs(dy) < snapDistance); };
    QPoint slot;
    if (isMediaWindow(candidate))
        slot = QPoint(o.x(), bottom(o) + gap);
    else if (std::optional<int> const x = besideX(o, screen, w.size(), o.y(), gap))
        slot = QPoint(*x, o.y());
    else
        return std::nullopt;
    if (!near(w.x() - slot.x(), w.y() - slot.y()))
        return std::nullopt;
    return QRect(slot, w.size());
}

void PrlMediaWindowsController::processMoveMediaWindow(QWidget* window)
{
    // Skips moves made by the controller itself, and those of a docked window that is not active,
    // since such a window is being carried along and not dragged.
    if (m_mediaWindowIsMoving || !(window->isActiveWindow() || !parentWindow(window)))
        return;
    Moving moving(*this);
    QRect const w = frameOf(window);
    QWidget* const q = parentWindow(window);
    for (QWidget* candidate : findDockableWindows(window)) {
        std::optional<QRect> const snapped = slotFrame(w, candidate, true);
        if (!snapped)
            continue;
        if (*snapped != w)
            setFrame(window, *snapped, true);
        // The candidate may itself stand in a column, and then the window joins the parent of that
        // column. Columns are only one level deep.
        QWidget* const n = parentWindow(candidate) ? parentWindow(candidate) : candidate;
        // Still in the same column: the window has been put back into its slot and the column
        // stays as it is.
        if (n == q)
            return;
        if (q)
            removeChild(q, window);
        addChild(n, window);
        // A docked window holds no column of its own, so its children move over to the new parent
        // and line up below it in their old order.
        for (QWidget* child : mediaChildren(window)) {
            removeChild(window, child);
            addChild(n, child);
        }
        updateChildWindowPositions(n, true);
        updateChildWindowPositions(q, true);
        return;
    }
    // No slot is near, so a docked window has been dragged out: it floats, and the rest of its
    // column closes up.
    if (q) {
        removeChild(q, window);
        window->raise();
        updateChildWindowPositions(q, true);
    }
}

void PrlMediaWindowsController::checkUndockedMediaWindowsForDocking()
{
    // Loops over a copy of the list, so the loop does not depend on m_mediaWindows staying
    // unchanged during the docking work.
    for (PrlMediaConversationWindowController* each : std::vector(m_mediaWindows))
        if (!parentWindow(each->window()))
            processMoveMediaWindow(each->window());
}

// ---- window events

void PrlMediaWindowsController::processWindowMove(QWidget* window)
{
    if (isMediaWindow(window)) {
        // May dock the window or start an animation. If one is still running afterwards, the
        // column is not moved here, as the counter is above zero.
        processMoveMediaWindow(window);
        // A floating call window carries its column along.
        if (!m_mediaWindowIsMoving)
            updateChildWindowPositions(window, false);
        return;
    }
    // Not animated, so that the column keeps up with a window being dragged. Afterwards a floating
    // call window may lie near one of the parent's slots and is docked.
    updateChildWindowPositions(window, false);
    checkUndockedMediaWindowsForDocking();
}

void PrlMediaWindowsController::processWindowResize(QWidget* window)
{
    // A discussion window that grows can use up the room on both sides; the update then releases
    // its column.
    updateChildWindowPositions(window, false);
    checkUndockedMediaWindowsForDocking();
}

void PrlMediaWindowsController::processWindowMiniaturize(QWidget* window)
{
    // A docked call window first leaves its column. The second step then matters for a discussion
    // window or a floating call window, whose own column is released.
    if (isMediaWindow(window))
        undockMediaWindow(window);
    undockChildWindows(window);
}

void PrlMediaWindowsController::processWindowDeminiaturize(QWidget*)
{
    // The former column is not restored: only floating call windows within snapping distance of a
    // slot dock again.
    checkUndockedMediaWindowsForDocking();
}

void PrlMediaWindowsController::processWindowChange(QWidget* window, WindowChange change)
{
    switch (change) {
    case WindowChange::Move:
        return processWindowMove(window);
    case WindowChange::Resize:
        return processWindowResize(window);
    case WindowChange::Miniaturize:
        return processWindowMiniaturize(window);
    case WindowChange::Deminiaturize:
        return processWindowDeminiaturize(window);
    case WindowChange::Close:
        return processWindowClose(window);
    }
}

void PrlMediaWindowsController::processWindowDragged(PrlMediaConversationWindowController& controller)
{
    QWidget* const window = controller.window();
    QRect const w = frameOf(window);
    for (QWidget* candidate : findDockableWindows(window)) {
        std::optional<QRect> const hint = slotFrame(w, candidate, false);
        if (!hint)
            continue;
        // A hint that already belongs to this candidate is moved and reused, so the stream of
        // reports during a drag does not pile up new hint windows.
        PrlDragTargetWindow* shown = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* const target = qobject_cast<PrlDragTargetWindow*>(top); target && target->parentWindow() == candidate) {
                shown = target;
                break;
            }
        if (shown) {
            shown->setGeometry(*hint);
            shown->poke();
        } else {
            PrlDragTargetWindow::dragTargetWithRect(*hint)->attachToParentWindow(candidate);
        }
    }
}

// ---- discussion windows

QList<QWidget*> PrlMediaWindowsController::mediaWindowsForDiscussionView(PrlDiscussionView& view)
{
    auto* const owner = dynamic_cast<PrlDiscussionWindowController*>(view.windowController());
    if (!owner)
        return {};
    QList<QWidget*> windows;
    for (QWidget* child : mediaChildren(owner->window())) {
        QList<PrlMediaConversationView*> const views = controllerOf(child)->mediaViews();
        // With a single view all docked call windows belong to it. With several, the user of the
        // first call view in each window decides. controllerOf cannot return null here, because
        // mediaChildren lists registered windows only.
        if (owner->discussionViews().size() == 1 ||
            (!views.isEmpty() && owner->discussionViewForUser(views.first()->user()) == &view))
            windows.append(child);
    }
    return windows;
}

void PrlMediaWindowsController::dockMediaWindows(QList<QWidget*> const& windows, QWidget* target)
{
    QList<QWidget*> formerParents;
    for (QWidget* window : windows) {
        if (QWidget* const parent = parentWindow(window)) {
            if (!formerParents.contains(parent))
                formerParents.append(parent);
            // Has to come before docking: the slot is measured from the target's present column,
            // and addChild would leave the window in the old one too.
            removeChild(parent, window);
        }
        dockMediaWindow(window, target);
    }
    // Former parents are laid out once each, after all windows have left, and not after every
    // single removal.
    for (QWidget* parent : formerParents)
        updateChildWindowPositions(parent, false);
}

void PrlMediaWindowsController::positionDiscussionView(PrlDiscussionView& view)
{
    PrlDiscussion* const discussion = view.discussionModel();
    auto* const owner = dynamic_cast<PrlDiscussionWindowController*>(view.windowController());
    if (!discussion || !owner)
        return;
    QWidget* floating = nullptr;
    for (PrlMediaConversationWindowController* each : m_mediaWindows)
        for (PrlMediaConversationView* callView : each->mediaViews())
            if (callView->user() && holdsParticipant(*discussion, callView->user()))
                floating = each->window();
    // Only a window that is not yet visible and holds no more than one view is placed; one already
    // on screen stays where it is.
    if (!floating || owner->discussionViews().size() > 1 || owner->window()->isVisible())
        return;
    // For a docked call window the top of its column counts. If that is a discussion window, the
    // new window is not placed here.
    QWidget* const anchor = parentWindow(floating) ? parentWindow(floating) : floating;
    if (!isMediaWindow(anchor))
        return;
    QRect const a = frameOf(anchor);
    QRect const screen = screenFrameOf(anchor);
    // The window goes to the left of the anchor if it fits: with the anchor at x 600 on a screen
    // starting at 0, 598 points are free and it is placed at x 98, ending 2 points before the
    // anchor. Without that room its frame is left as it was.
    if (a.x() - screen.x() - gap >= newDiscussionWidth)
        owner->window()->setGeometry(a.x() - newDiscussionWidth - gap, a.y(), newDiscussionWidth, newDiscussionHeight);
}
