/*
 * Runs one discussion window: a tab widget whose pages belong to discussion views, with toolbar,
 * title, responder chain and unread badge following the selected tab. Selection ends in
 * didSelectTab, reached from the tab widget's signal or from bringDiscussionViewToFront, and
 * m_current remembers it. Views enter through addDiscussionView and leave through
 * detachDiscussionView, on which removing, moving and tearing off are built. Closing passes
 * through the window's delegate to windowWillClose, with m_closing suppressing the prompt and a
 * second close. A discussion's count must come off the badge before its messages are marked read.
 */
#include "app/Conversations/Windows/PrlDiscussionWindowController.h"

#include <QIcon>
#include <QPixmap>
#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QMimeData>
#include <QMouseEvent>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabBar>
#include <QTabWidget>

#include "app/Conversations/Model/PrlChat.h"
#include "app/Conversations/Windows/PrlTabBar.h"
#include "app/Conversations/Model/PrlConference.h"
#include "app/Conversations/Model/PrlConversation.h"
#include "app/Conversations/Windows/PrlDiscussionWindowsController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/UI/PrlAlert.h"
#include "app/Conversations/Views/PrlDiscussionPictures.h"
#include "app/UI/PrlDockIcon.h"
#include "app/UI/PrlFileAdditions.h"
#include "app/UI/UnifiedToolbar.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/Pasteboard.h"

QString const PrlDiscussionWindowController::frameAutosaveName APPFRAME_CONSTANT = QStringLiteral("Discussion Window");
// Pasteboard type of a dragged tab. Its value is the view's token, written by dragTab and resolved
// through the registry by the window that receives the drop.
QString const PrlDiscussionWindowController::tabDragType APPFRAME_CONSTANT = QStringLiteral("PrlDiscussionTabPboardType");
// Kept untranslated; the places that use it localize it.
QString const PrlDiscussionWindowController::declineDefaultText APPFRAME_CONSTANT = QStringLiteral("No, thank you.");

namespace {

// The call windows are reached through a shared hook that may be absent, in which case the change
// is dropped.
void tellMediaWindows(QWidget* window, PrlMediaWindows::WindowChange change)
{
    if (PrlMediaWindows* const media = PrlMediaWindows::shared())
        media->processWindowChange(window, change);
}

} // namespace

// The window tells its controller of closing and becoming key, and its call windows of its moves.
class PrlDiscussionWindowController::Delegate final : public QObject, public appframe::WindowDelegate {
public:
    // Uses the owner's m_window at once, so the owner must have set that member before making its
    // delegate.
    explicit Delegate(PrlDiscussionWindowController& owner) : m_owner(owner) { owner.m_window->installEventFilter(this); }
    bool windowShouldClose(QWidget*) override
    {
        // Once m_closing is set the decision has been made, and the question is not put again.
        // Otherwise the Shift key is read from the keyboard at this moment, as it reverses the
        // prompt preference.
        return m_owner.m_closing || m_owner.windowShouldClose(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    }
    void windowWillClose(QWidget*) override { m_owner.windowWillClose(); }
    void windowDidBecomeKey(QWidget*) override { m_owner.windowBecameKey(); }

private:
    bool eventFilter(QObject*, QEvent* event) override
    {
        using Change = PrlMediaWindows::WindowChange;
        QWidget* const window = m_owner.m_window;
        if (event->type() == QEvent::Move)
            tellMediaWindows(window, Change::Move);
        else if (event->type() == QEvent::Resize)
            tellMediaWindows(window, Change::Resize);
        else if (event->type() == QEvent::WindowStateChange)
            tellMediaWindows(window, window->isMinimized() ? Change::Miniaturize : Change::Deminiaturize);
        // The filter just watches; the window must still handle its own moves, resizes and state
        // changes.
        return false;
    }

    PrlDiscussionWindowController& m_owner;
};

// The tab bar's drags: a tab dragged out of the bar travels as its view's token; dropped on
// another window's tab bar it moves there, dropped outside every tab bar it opens a window of its
// own. Files, text, links and the friend list's people dropped on a tab go to that tab's view.
class PrlDiscussionWindowController::TabBarDragging final : public QObject, public appframe::DraggingDestination {
public:
    // Both registrations are on the tab bar, so the owner's m_tabs must exist before this object
    // is made and until it is destroyed.
    explicit TabBarDragging(PrlDiscussionWindowController& owner) : m_owner(owner)
    {
        bar()->installEventFilter(this);
        appframe::registerForDraggedTypes(bar(), this);
    }
    ~TabBarDragging() override { appframe::registerForDraggedTypes(bar(), nullptr); }

    appframe::DragOperation draggingEntered(appframe::Pasteboard const& pasteboard, QPoint) override
    {
        // A tab is tested for first, because it moves between windows while the other contents are
        // copied into a discussion.
        if (!pasteboard.availableType({tabDragType}).isEmpty())
            return appframe::DragOperation::Move;
        static QStringList const taken{QStringLiteral("text"), QStringLiteral("files"), QStringLiteral("urls"),
                                       QStringLiteral("PrlFriendListGroupPboardType"), QStringLiteral("PrlFriendListBuddiesPboardType")};
        return pasteboard.availableType(taken).isEmpty() ? appframe::DragOperation::None : appframe::DragOperation::Copy;
    }
    bool performDragOperation(appframe::Pasteboard const& pasteboard, QPoint point) override
    {
        if (!pasteboard.availableType({tabDragType}).isEmpty()) {
            // A token the registry does not resolve gives a null view, and the drop is refused
            // like one onto the window the tab came from. moveDiscussionView runs on the source,
            // since the source has to give the view up.
            PrlDiscussionView* const view = m_owner.m_registry.viewWithToken(pasteboard.propertyList(tabDragType).toString());
            auto* const source = view ? dynamic_cast<PrlDiscussionWindowController*>(view->windowController()) : nullptr;
            if (!source || source == &m_owner)
                return false;
            source->moveDiscussionView(*view, m_owner);
            return true;
        }
        // Over the empty part of the bar tabAt gives -1, which yields no view, and the drop is
        // refused.
        PrlDiscussionView* const view = m_owner.discussionViewForTab(bar()->tabAt(point));
        std::unique_ptr<QMimeData> const data = pasteboard.contents();
        return view && view->performDropOperation(data.get());
    }

private:
    QTabBar* bar() const { return m_owner.m_tabs->tabBar(); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressed = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseMove && m_pressed) {
            auto* const move = static_cast<QMouseEvent*>(event);
            // The distance is measured from the middle of the bar. With a bar 30 high and a drag
            // distance of 10 the limit is 15 + 10 = 25, so the tab leaves at y = 41 (26 from the
            // middle) or y = -11, but not at y = 40.
            QPoint const point = move->position().toPoint();
            // Along the bar the tabs reorder; away from it the tab leaves.
            if ((move->buttons() & Qt::LeftButton) && std::abs(point.y() - bar()->height() / 2) > bar()->height() / 2 + QApplication::startDragDistance()) {
                int const index = bar()->tabAt(*m_pressed);
                // Cleared before the drag starts, so that further mouse moves do not start a
                // second one for the same press.
                m_pressed.reset();
                dragTab(index);
                // The move is consumed, or the bar would go on reordering a tab that is being
                // dragged away.
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_pressed.reset();
        }
        return false;
    }
    void dragTab(int index)
    {
        PrlDiscussionView* const view = m_owner.discussionViewForTab(index);
        if (!view)
            return;
        // The bar lets go of the tab it was moving.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), QPointF(), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar(), &release);
        appframe::Pasteboard contents;
        contents.setPropertyList(tabDragType, PrlDiscussionWindowsController::tokenOfView(*view));
        // The drop may move the view to another window and close this one before startDrag
        // returns. The guarded pointers let the code below detect that either object has gone.
        QPointer<PrlDiscussionView> const dragged(view);
        QPointer<PrlDiscussionWindowController> const self(&m_owner);
        appframe::DragOperation const done = appframe::startDrag(bar(), contents, view->view()->grab(), appframe::DragOperation::Move);
        // Tears the tab off when no target took it, it still belongs to this window and other tabs
        // remain. A lone tab stays, since tearing it off would just swap one window for another.
        if (done == appframe::DragOperation::None && self && dragged && dragged->windowController() == self.data() &&
            self->m_views.size() > 1)
            self->tearOffDiscussionView(*dragged, QCursor::pos());
    }

    PrlDiscussionWindowController& m_owner;
    std::optional<QPoint> m_pressed;
};

// The delegate's constructor already uses m_window, so that member has to be initialized before
// m_delegate. The tab dragging object comes last because it needs the finished tab widget.
PrlDiscussionWindowController::PrlDiscussionWindowController(PrlDiscussionWindowsController& registry)
    : appframe::WindowController(new QMainWindow),
      m_registry(registry),
      m_window(static_cast<QMainWindow*>(appframe::WindowController::window())),
      m_delegate(std::make_unique<Delegate>(*this))
{
    setDelegate(m_delegate.get());
    auto* const tabs = new PrlTabWidget(m_window);
    m_tabs = tabs;
    // Each tab counts its discussion's unread messages.
    tabs->prlTabBar()->setCounter([this](int index) {
        // A tab whose view is not found, for instance while pages are being added or removed,
        // counts as zero.
        PrlDiscussionView* const view = discussionViewForTab(index);
        return view ? view->objectCount() : 0;
    });
    m_tabs->setDocumentMode(true);
    m_tabs->setTabsClosable(true);
    m_tabs->setMovable(true);
    m_window->setCentralWidget(m_tabs);
    m_window->resize(PrlDiscussionView::minimumSizeWithImages + QSize(130, 148));
    // The frame the user left; cascaded once shown (see bringDiscussionViewToFront).
    setWindowFrameAutosaveName(frameAutosaveName, &PrlDiscussionViewServices::current().userDefaults());

    connect(m_tabs, &QTabWidget::currentChanged, this, &PrlDiscussionWindowController::didSelectTab);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, [this](int index) {
        // The badge is lowered first, while the view still has its discussion and its count;
        // removal may dispose of the view and may close the window.
        if (PrlDiscussionView* const view = discussionViewForTab(index)) {
            lowerBadgeFor(*view);
            removeDiscussionView(*view);
        }
    });
    QTabBar* const bar = m_tabs->tabBar();
    connect(bar, &QTabBar::tabMoved, this, [this] { m_registry.updateWindowsMenu(); });  // the shortcuts follow the order
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this, [this, bar](QPoint point) {
        if (appframe::Menu* const menu = menuForTab(bar->tabAt(point)))
            menu->popup(bar->mapToGlobal(point));
    });
    m_tabDragging = std::make_unique<TabBarDragging>(*this);
}

// Teardown order matters. The delegate is detached first so that window events stop arriving here,
// and the dragging object goes while the tab bar it unregisters from still exists. The shake timer
// is stopped because its callback captures this object.
PrlDiscussionWindowController::~PrlDiscussionWindowController()
{
    setDelegate(nullptr);
    m_tabDragging.reset();
    if (m_shakeTimer)
        m_shakeTimer->invalidate();
    // A view that has moved to another window has that window's controller, which must not be
    // cleared here.
    for (PrlDiscussionView* view : m_views)
        if (view->windowController() == this)
            view->setWindowController(nullptr);
    // The views' widgets belong to their views.
    while (m_tabs->count() > 0) {
        QWidget* const page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        // Without a parent the page is not deleted together with the tab widget, which leaves it
        // to its view.
        page->setParent(nullptr);
    }
}

QWidget* PrlDiscussionWindowController::window()
{
    return m_window;
}

bool PrlDiscussionWindowController::isKeyAndMain()
{
    return m_window->isActiveWindow();
}

// Matches by page widget, not by position in m_views: the user can reorder tabs, so the two orders
// may differ. A negative index, as the tab widget reports when it is empty, gives null.
PrlDiscussionView* PrlDiscussionWindowController::discussionViewForTab(int index) const
{
    QWidget* const page = index >= 0 ? m_tabs->widget(index) : nullptr;
    for (PrlDiscussionView* view : m_views)
        if (page && view->view() == page)
            return view;
    return nullptr;
}

appframe::Menu* PrlDiscussionWindowController::menuForTab(int index) const
{
    PrlDiscussionView* const view = discussionViewForTab(index);
    return view ? view->menu() : nullptr;
}

int PrlDiscussionWindowController::indexOfDiscussionView(PrlDiscussionView const& view) const
{
    return m_tabs->indexOf(view.view());
}

void PrlDiscussionWindowController::addDiscussionView(PrlDiscussionView& view)
{
    view.setWindowController(this);
    // The view has to be listed before addTab. The first tab becomes current at once, and
    // didSelectTab then looks the view up in m_views.
    if (!m_views.contains(&view))
        m_views << &view;
    PrlDiscussion* const discussion = view.discussionModel();
    m_tabs->addTab(view.view(), discussion ? discussion->displayName() : QString());
    if (discussion) {
        // Drops connections left from an earlier adding, so that one change of name is not handled
        // twice.
        disconnect(discussion, nullptr, this, nullptr);
        connect(discussion, &PrlDiscussion::displayNameChanged, this, [this, &view] {
            // The index is looked up at each change, as tabs may have been moved, added or closed
            // since the connection was made.
            if (int const index = indexOfDiscussionView(view); index >= 0)
                m_tabs->setTabText(index, view.discussionModel()->displayName());
        });
        auto const showStatusIcon = [this, &view] {
            if (int const index = indexOfDiscussionView(view); index >= 0 && view.discussionModel())
                m_tabs->setTabIcon(index, QIcon(QPixmap::fromImage(PrlDiscussionPictures::statusIcon(*view.discussionModel()))));
        };
        PrlDiscussionPictures::observe(*discussion, this, showStatusIcon);
        showStatusIcon();
        // The tab's counter and width follow the unread messages.
        auto* const bar = static_cast<PrlTabBar*>(m_tabs->tabBar());
        connect(discussion, &PrlDiscussion::unreadMessagesChanged, bar, &PrlTabBar::refreshCounts);
    }
    updateTabBarVisibility();
}

// Takes the view out of this window without disposing of it and without closing the window, even
// if it was the last; callers decide on both.
void PrlDiscussionWindowController::detachDiscussionView(PrlDiscussionView& view)
{
    if (view.windowController() == this)
        view.setWindowController(nullptr);
    if (PrlDiscussion* const discussion = view.discussionModel())
        disconnect(discussion, nullptr, this, nullptr);
    if (int const index = indexOfDiscussionView(view); index >= 0) {
        m_tabs->removeTab(index);
        view.view()->setParent(nullptr);
    }
    // Removing the selected tab normally selects another, and didSelectTab has then already
    // replaced m_current. If m_current is still this view there was no successor, so the pointer
    // and the responder chain are cleared to avoid referring to a view that has left.
    if (m_current == &view) {
        m_current = nullptr;
        setNextResponder(nullptr);
    }
    m_views.removeAll(&view);
    updateTabBarVisibility();
}

// Does nothing for a view that belongs to another window. The view is detached before the registry
// disposes of it, so no tab or m_current refers to it by then. Losing the last view closes the
// window, unless it is closing already.
void PrlDiscussionWindowController::removeDiscussionView(PrlDiscussionView& view, bool dispose)
{
    if (view.windowController() != this)
        return;
    detachDiscussionView(view);
    if (dispose)
        m_registry.removeDiscussionView(view);
    if (m_views.isEmpty() && !m_closing)
        closeWindow();
}

// Adds the view if needed, selects it, and places the window on its first showing. Usually the tab
// widget's signal has set m_current by the time it is tested, and a plain refresh is enough; the
// direct call to didSelectTab covers a selection that sent no signal.
void PrlDiscussionWindowController::bringDiscussionViewToFront(PrlDiscussionView& view)
{
    if (indexOfDiscussionView(view) < 0)
        addDiscussionView(view);
    // A change of tab selects the view; the view already selected (as its first tab's adding
    // selects it) is only looked at again, its toolbar and title kept.
    m_tabs->setCurrentIndex(indexOfDiscussionView(view));
    if (m_current == &view)
        windowBecameKey();
    else
        didSelectTab(m_tabs->currentIndex());
    if (!m_placed) {
        // Before it shows, so that it opens where it stays: moved down and right while it covers
        // another window's corner.
        m_placed = true;
        QList<appframe::WindowController*> others;
        for (PrlDiscussionWindowController* const open : m_registry.discussionWindows())
            others << open;
        PrlAdditions::cascadeWithControllers(*this, others);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// Hands a live view over to another window, keeping its discussion open. The view is marked as not
// ready to dispose for the time it has no window, and the mark is lifted once the destination
// shows it.
void PrlDiscussionWindowController::moveDiscussionView(PrlDiscussionView& view, PrlDiscussionWindowController& destination)
{
    if (&destination == this || view.windowController() != this)
        return;
    PrlMediaWindows* const media = PrlMediaWindows::shared();
    // The docked call windows are collected while the view is still in its old window, so that
    // they can be docked to the new one afterwards.
    QList<QWidget*> const docked = media ? media->mediaWindowsForDiscussionView(view) : QList<QWidget*>();
    view.setReadyToDispose(false);
    detachDiscussionView(view);
    destination.bringDiscussionViewToFront(view);
    view.setReadyToDispose(true);
    if (media)
        media->dockMediaWindows(docked, destination.window());
    // Detaching does not close an emptied window, so that is done here, after the view has arrived
    // elsewhere.
    if (m_views.isEmpty())
        closeWindow();
}

PrlDiscussionWindowController* PrlDiscussionWindowController::tearOffDiscussionView(PrlDiscussionView& view, QPoint topLeft)
{
    if (view.windowController() != this)
        return nullptr;
    PrlDiscussionWindowController& made = m_registry.newWindowController();
    // Positioned before the view is moved in, because bringing the view to the front cascades from
    // the window's current place and then shows it.
    made.window()->move(topLeft);
    moveDiscussionView(view, made);
    return &made;
}

// A one-to-one conversation wins at once, while a chat room or conference is kept as a fallback.
// With the user in a room, then a conference, then a conversation, the conversation is returned;
// without the conversation it is the conference, the last group found. A null user matches
// nothing.
PrlDiscussionView* PrlDiscussionWindowController::discussionViewForUser(PrlUserPtr const& user) const
{
    PrlDiscussionView* group = nullptr;
    for (PrlDiscussionView* view : m_views) {
        PrlDiscussion* const discussion = view->discussionModel();
        if (!user || !discussion)
            continue;
        QList<PrlUserPtr> const people = discussion->participants();
        if (!std::ranges::any_of(people, [&user](PrlUserPtr const& p) { return p && p->isEqual(*user); }))
            continue;
        if (view->isConference() || view->isChat())
            group = view;
        else
            return view;
    }
    return group;
}

// Subtracts the discussion's current count, so it must run before markAllMessagesRead. With 7 on
// the badge and 3 for this discussion the badge goes to 4; once the messages are read there would
// be nothing left to subtract.
void PrlDiscussionWindowController::lowerBadgeFor(PrlDiscussionView& view) const
{
    PrlDiscussion* const discussion = view.discussionModel();
    if (PrlDockIconBadge* const badge = m_registry.messagesBadge(); badge && discussion)
        badge->decrementBy(discussion->objectCount());
}

// Makes the tab's view current and moves everything tied to the selection over to it. An index
// without a view returns early and leaves m_current alone; detachDiscussionView clears it when the
// last tab goes.
void PrlDiscussionWindowController::didSelectTab(int index)
{
    PrlDiscussionView* const view = discussionViewForTab(index);
    if (!view)
        return;
    lowerBadgeFor(*view);
    m_current = view;
    // Actions the window does not handle itself are passed on to the selected view.
    setNextResponder(view);
    if (view->discussionModel())
        view->discussionModel()->markAllMessagesRead();
    if (view->windowController() == this) {
        // configureToolbar works on the toolbar now shown, so it has to follow setToolbar. A view
        // that has not got this window as its controller leaves the toolbar as it is.
        setToolbar(view->toolbar());
        if (m_shownToolbar)
            view->configureToolbar(*m_shownToolbar);
    }
    view->textInput()->setFocus();
    view->didDisplayView();
    updateWindowTitle();
}

// Messages that arrived in the selected tab while the window was in the background count as read
// from now on, so their number leaves the badge first. Also called when an already selected view
// is brought to the front.
void PrlDiscussionWindowController::windowBecameKey()
{
    if (!m_current)
        return;
    lowerBadgeFor(*m_current);
    if (m_current->discussionModel())
        m_current->discussionModel()->markAllMessagesRead();
    m_current->textInput()->setFocus();
}

// Makes one toolbar per identifier and window and returns the same one afterwards, so views with
// the same identifier share it. It starts hidden, as setToolbar decides when it appears.
appframe::Toolbar* PrlDiscussionWindowController::toolbarWithIdentifier(QString const& identifier)
{
    auto found = m_toolbars.find(identifier);
    if (found == m_toolbars.end()) {
        auto* const bar = new UnifiedToolbar(identifier, m_window);
        bar->setAllowsUserCustomization(true);
        bar->setAutosavesConfiguration(true, &PrlDiscussionViewServices::current().userDefaults());
        bar->hide();
        found = m_toolbars.emplace(identifier, bar).first;
    }
    return found->second;
}

// Swaps the shown toolbar; null merely removes it. If the user has hidden the toolbar on one tab,
// the toolbar of the next tab comes up hidden too.
void PrlDiscussionWindowController::setToolbar(appframe::Toolbar* toolbar)
{
    if (toolbar == m_shownToolbar)
        return;
    // The shown toolbar's visibility carries over; a window's first toolbar is shown as it was
    // last saved.
    bool shown = true;
    if (m_shownToolbar)
        shown = m_shownToolbar->isShown();
    else if (toolbar)
        shown = toolbar->storedConfiguration().value(QStringLiteral("IsShown"), true).toBool();
    if (m_shownToolbar) {
        // The delegate is cleared so that the outgoing toolbar no longer calls on the view being
        // left.
        m_shownToolbar->setDelegate(nullptr);
        m_window->removeToolBar(m_shownToolbar);
        // It stays a hidden child of the window, because m_toolbars still holds it and may hand it
        // out again.
        m_shownToolbar->setParent(m_window);
        m_shownToolbar->hide();
    }
    m_shownToolbar = toolbar;
    if (toolbar) {
        m_window->addToolBar(toolbar);
        toolbar->setShown(shown);
        toolbar->setVisible(shown);
    }
}

void PrlDiscussionWindowController::updateWindowTitle()
{
    PrlDiscussion* const discussion = m_current ? m_current->discussionModel() : nullptr;
    QString const name = discussion ? discussion->displayName() : QString();
    m_window->setWindowTitle(m_registry.isTabbed() ? PrlLocalizedFormat(QStringLiteral("Message Window: %@"), {name})
                                                   : PrlLocalizedFormat(QStringLiteral("%@"), {name}));
}

// In tabbed mode the bar shows even for a single tab; otherwise it appears from the second tab on.
// It has to be called whenever the number of tabs changes.
void PrlDiscussionWindowController::updateTabBarVisibility()
{
    m_tabs->tabBar()->setVisible(m_registry.isTabbed() || m_tabs->count() > 1);
}

// A running shake blocks a new one, which would otherwise take a displaced position for the origin
// and leave the window there.
void PrlDiscussionWindowController::shakeWindow()
{
    if (m_shakeTimer)
        return;
    QPoint const origin = m_window->pos();
    appframe::Duration const start = appframe::clockNow();
    // The callback is not mutable, so its counter lives in shared storage that it can increase
    // from tick to tick.
    auto steps = std::make_shared<int>(0);
    QPointer<QMainWindow> const shaken(m_window);
    // Steps on the run loop's clock; the last puts the window back where it was.
    m_shakeTimer = appframe::Timer::scheduled(shakeDuration / shakeSteps, true, [this, origin, start, steps, shaken](appframe::Timer& timer) {
        if (!shaken)
            return timer.invalidate();
        // Ends after shakeSteps moves or when the time is up, whichever comes first, so a delayed
        // run loop does not prolong the shake.
        bool const done = ++*steps > shakeSteps || appframe::clockNow() - start > shakeDuration;
        if (done) {
            shaken->move(origin);
            timer.invalidate();
            m_shakeTimer.reset();
            return;
        }
        QRandomGenerator& random = *QRandomGenerator::global();
        // Offsets are taken from the origin, not from the last position, so the window does not
        // drift. The upper bound is exclusive: from an origin of (100, 200), x stays within 90 to
        // 109 and y within 190 to 209.
        shaken->move(origin + QPoint(random.bounded(-10, 10), random.bounded(-10, 10)));
    });
}

// Typing needs both the switch and a contact who is not ignored. Chat rooms and conferences have
// no single contact, so there the switch alone decides.
void PrlDiscussionWindowController::setShowTextEntry(bool show)
{
    for (PrlDiscussionView* view : m_views) {
        auto* const conversation = dynamic_cast<PrlConversation*>(view->discussionModel());
        PrlUserPtr const contact = conversation ? conversation->targetUser() : nullptr;
        bool const ignored = contact && PrlAppUser::currentAppUser().userWillBeIgnored(*contact);
        view->textInput()->setReadOnly(!show || ignored);
    }
}

// Wraps around: with three tabs, index 2 goes to (2 + 1) % 3 = 0. The check on the count also
// prevents a division by zero.
void PrlDiscussionWindowController::selectNextDiscussion(appframe::Sender)
{
    int const count = m_tabs->count();
    if (count > 0)
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + 1) % count);
}

void PrlDiscussionWindowController::selectPreviousDiscussion(appframe::Sender)
{
    int const count = m_tabs->count();
    // Index 0 wraps to the last tab, and so does -1, the value for no current tab.
    if (count > 0)
        m_tabs->setCurrentIndex(m_tabs->currentIndex() <= 0 ? count - 1 : m_tabs->currentIndex() - 1);
}

void PrlDiscussionWindowController::doShowToolbar(appframe::Sender)
{
    if (m_shownToolbar) {
        m_shownToolbar->setShown(!m_shownToolbar->isShown());
        m_shownToolbar->setVisible(m_shownToolbar->isShown());
    }
}

// The menu item's state says which way to toggle: an item that is off adds the trait named by its
// tag, otherwise the trait is removed. The state is updated by hand to match, and a sender that is
// not a menu item is ignored.
void PrlDiscussionWindowController::addFontTrait(appframe::Sender sender)
{
    auto* const item = qobject_cast<appframe::MenuItem*>(sender);
    if (!item || !m_current)
        return;
    bool const adding = item->state() == appframe::ControlState::Off;
    m_current->setInputFontTrait(item->tag(), adding);
    item->setState(adding ? appframe::ControlState::On : appframe::ControlState::Off);
}

// Settles the window's own actions here and leaves the rest to the selected view; without one they
// are disabled. For the toolbar entry the check mark is refreshed as a side effect.
bool PrlDiscussionWindowController::validateMenuItem(appframe::MenuItem& item)
{
    std::string const& action = item.action();
    if (action == "selectNextDiscussion:" || action == "selectPreviousDiscussion:")
        return m_tabs->count() > 1;
    if (action == "addFontTrait:")
        return m_current != nullptr;
    if (action == "doShowToolbar:") {
        item.setState(m_shownToolbar && m_shownToolbar->isShown() ? appframe::ControlState::On : appframe::ControlState::Off);
        return true;
    }
    return m_current && m_current->validateMenuItem(item);
}

void PrlDiscussionWindowController::closeWindow()
{
    if (m_closing)
        return;
    // Set before close() so that the delegate agrees without asking and nested calls return at
    // once.
    m_closing = true;
    // Through the window's delegate, which ends the views; the frame is saved on the way.
    close();
}

// Setting the flag here covers a close that did not come through closeWindow. Without it, removing
// the last view below would start another close.
void PrlDiscussionWindowController::windowWillClose()
{
    m_closing = true;
    // Iterates over a copy, because removeDiscussionView takes each view out of m_views.
    for (PrlDiscussionView* view : QList<PrlDiscussionView*>(m_views)) {
        lowerBadgeFor(*view);
        removeDiscussionView(*view, true);
    }
    m_registry.removeWindowController(*this);
    tellMediaWindows(m_window, PrlMediaWindows::WindowChange::Close);
}

// Returns whether the window may close right now. Asking is asynchronous: the answer is false
// while the sheet is up, and a confirmation later closes the window through closeWindow.
bool PrlDiscussionWindowController::windowShouldClose(bool shiftHeld)
{
    PrlPreferences& prefs = PrlDiscussionViewServices::current().preferences();
    // Shift inverts the preference: with prompting on it suppresses the question, with prompting
    // off it brings the question up. A window with one view or none closes without asking either
    // way.
    bool const prompt = prefs.shouldPromptOnWindowCloseWithMultipleTabs() != shiftHeld;
    if (m_views.size() <= 1 || !prompt)
        return true;
    // A second attempt to close while the question is open must not stack another sheet on it.
    if (m_window->findChild<PrlAlert*>(QStringLiteral("closePrompt")))
        return false;
    PrlAlert* const alert = PrlAlert::alertWithMessageText(
        PrlLocalizedFormat(QStringLiteral("Are you sure you want to end all these conversations?")), PrlLocalizedFormat(QStringLiteral("Close Tabs")),
        PrlLocalizedFormat(QStringLiteral("Cancel")), {},
        PrlLocalizedFormat(QStringLiteral("This window has multiple conversations, are you sure you want to close this window and end all these conversations?")));
    alert->setParent(m_window, alert->windowFlags());
    alert->setObjectName(QStringLiteral("closePrompt"));
    alert->setShowsCheckbox(true);
    alert->setCheckboxText(PrlLocalizedFormat(QStringLiteral("Do not ask me again.")));
    alert->setCheckboxState(prefs.shouldPromptOnWindowCloseWithMultipleTabs() ? 0 : 1);
    alert->beginSheetModalForWindow(m_window, [this](appframe::Alert& ended, int code) {
        ended.deleteLater();
        if (code != appframe::AlertDefaultReturn)
            return;
        // The box reads "Do not ask me again", so it is the inverse of the preference: unchecked
        // (0) keeps prompting on. The choice is stored on confirmation alone; cancelling discards
        // it.
        PrlDiscussionViewServices::current().preferences().setShouldPromptOnWindowCloseWithMultipleTabs(
            static_cast<PrlAlert&>(ended).checkboxState() == 0);
        closeWindow();
    });
    return false;
}

// Surrounding spaces are dropped, so "  sorry " is sent as "sorry", and a text of nothing but
// spaces becomes the localized default.
QString PrlDiscussionWindowController::declineTextFrom(QString const& typed)
{
    // No text would join the room instead of declining it.
    QString const text = typed.trimmed();
    return text.isEmpty() ? PrlLocalizedFormat(declineDefaultText) : text;
}

// Opens a sheet for declining a conference invitation; any other kind of discussion is ignored.
// The method returns at once, and the reply is sent when the sheet finishes.
void PrlDiscussionWindowController::showDeclineWindowForDiscussion(PrlDiscussion& discussion)
{
    auto* const conference = dynamic_cast<PrlConference*>(&discussion);
    if (!conference)
        return;
    auto* const sheet = new QDialog(m_window);
    sheet->setObjectName(QStringLiteral("declineWindow"));
    sheet->setWindowModality(Qt::WindowModal);
    auto* const layout = new QVBoxLayout(sheet);
    layout->addWidget(new QLabel(PrlLocalizedFormat(QStringLiteral("Decline with a message:")), sheet));
    auto* const field = new QLineEdit(PrlLocalizedFormat(declineDefaultText), sheet);
    field->setObjectName(QStringLiteral("declineText"));
    layout->addWidget(field);
    auto* const button = new QPushButton(PrlLocalizedFormat(QStringLiteral("Decline")), sheet);
    layout->addWidget(button);
    connect(button, &QPushButton::clicked, sheet, &QDialog::accept);
    // The conference may end while the sheet is open, so it is held weakly and locked again at the
    // end. This relies on the discussion being owned by a shared_ptr; without one the lock fails
    // and nothing is sent.
    std::weak_ptr<PrlDiscussion> const held = discussion.weak_from_this();
    connect(sheet, &QDialog::finished, sheet, [sheet, field, held](int result) {
        sheet->deleteLater();
        auto const alive = std::dynamic_pointer_cast<PrlConference>(held.lock());
        // Dismissing the sheet without the button sends no response, so the invitation stays
        // unanswered.
        if (result != QDialog::Accepted || !alive)
            return;
        PrlDiscussionRequests::shared().sendConferenceInvitationResponse(declineTextFrom(field->text()), alive->targetRoomIdentity(),
                                                                         alive->identity());
    });
    sheet->open();
}
