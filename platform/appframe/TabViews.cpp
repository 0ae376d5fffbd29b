/*
 * Provides splitters that remember their pane sizes and tab views whose tabs can move between
 * windows of one process. A tab view keeps its items in the same order as the tabs of its bar, so
 * one index serves both, while a stack shows the selected item's view. The user's tab changes
 * arrive as signals of the bar; methods that change the bar block those signals and do the
 * follow-up work themselves. A dragged tab travels as a process id, a tab view number and an
 * index, which the receiving bar resolves through a registry before it takes the item over.
 */
#include "platform/appframe/TabViews.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <unistd.h>

#include "platform/appframe/UserDefaults.h"

namespace appframe {

// Split views --------------------------------------------------------------------------------

namespace {

QString splitKey(QString const& name)
{
    return QStringLiteral("SplitView Sizes ") + name;
}

} // namespace

SplitView::SplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    setChildrenCollapsible(false);
    // Moving a handle emits this signal but setSizes does not, so setPaneSize saves for itself.
    connect(this, &QSplitter::splitterMoved, this, [this] { save(); });
}

// Call this once the panes are in, since stored sizes apply only when their number equals the
// number of panes. The defaults object is not owned and is used again on each save, so it must
// stay alive as long as sizes can change.
void SplitView::setAutosaveName(QString const& name, UserDefaults* defaults)
{
    m_autosaveName = name;
    m_defaults = defaults ? defaults : &UserDefaults::standard();
    QVariantList const stored = m_defaults->object(splitKey(name)).toList();
    if (stored.size() != count())
        return;
    QList<int> sizes;
    for (QVariant const& size : stored) {
        bool number = false;
        int const value = size.toInt(&number);
        // One unusable entry rejects the whole list and leaves the present sizes alone, so a
        // partial layout is never applied.
        if (!number || value < 0 || value > 100000)
            return;
        sizes << value;
    }
    setSizes(sizes);
}

void SplitView::save()
{
    if (m_autosaveName.isEmpty() || !m_defaults)
        return;
    QVariantList sizes;
    for (int size : this->sizes())
        sizes << size;
    m_defaults->setObject(splitKey(m_autosaveName), sizes);
}

void SplitView::setPaneKeepsSize(int pane, bool keeps)
{
    if (keeps)
        m_keptPanes.insert(pane);
    else
        m_keptPanes.remove(pane);
    // Every pane gets its factor again, so one taken out of the set stretches once more. Panes
    // added later are covered only by the next call.
    for (int index = 0; index < count(); ++index)
        setStretchFactor(index, m_keptPanes.contains(index) ? 0 : 1);
}

void SplitView::setDividersDraggable(bool draggable)
{
    // Starts at 1 because QSplitter always hides the handle at index 0.
    for (int index = 1; index < count(); ++index)
        handle(index)->setEnabled(draggable);
}

void SplitView::setPaneSize(int pane, int size)
{
    QList<int> sizes = this->sizes();
    if (pane < 0 || pane >= sizes.size())
        return;
    int const others = sizes.size() - 1;
    int const change = size - sizes[pane];
    sizes[pane] = size;
    // The other panes share the change, the last one taking what division leaves.
    for (int index = 0, given = 0; index < sizes.size() && others > 0; ++index) {
        if (index == pane)
            continue;
        // With sizes 100, 200, 300 and pane 0 set to 151, the change is 51: the first other pane
        // gives 25 and the last 51 - 25 = 26. The result 151, 175, 274 still adds up to 600.
        int const share = ++given == others ? change - change / others * (others - 1) : change / others;
        sizes[index] = std::max(0, sizes[index] - share);
    }
    setSizes(sizes);
    save();
}

// Tab items -----------------------------------------------------------------------------------

TabViewItem::~TabViewItem()
{
    // A view with a parent belongs to that parent, such as a tab view's stack; a free one has no
    // owner but the item.
    if (m_view && !m_view->parent())
        delete m_view;
}

void TabViewItem::setLabel(QString const& label)
{
    m_label = label;
    if (m_tabView) {
        int const index = m_tabView->indexOfTabViewItem(*this);
        if (index >= 0)
            m_tabView->tabBar()->setTabText(index, label);
    }
}

void TabViewItem::setView(QWidget* view)
{
    m_view = view;
    // Selecting the item again brings the new view into the stack, and the delegate is told once
    // more. The view of an unselected item waits until it is selected.
    if (m_tabView && m_tabView->selectedTabViewItem() == this)
        m_tabView->selectTabViewItem(*this);
}

// The tab views -------------------------------------------------------------------------------

namespace {

QString const tabType = QStringLiteral("TabViewItem");

// The live tab views of the process, by a number that a dragged tab names.
std::map<int, QPointer<TabView>>& tabViews()
{
    static std::map<int, QPointer<TabView>> views;
    return views;
}

int registerTabView(TabView* view)
{
    // Numbers start at 1 and are not reused, so drag data without a number, read as 0, finds
    // nothing, and the number of a deleted tab view never leads to a newer one.
    static int next = 0;
    tabViews()[++next] = view;
    return next;
}

} // namespace

// Starts a tab's drag when the mouse moves far enough from where it was pressed on the tab.
class TabView::Bar : public QTabBar {
public:
    Bar(TabView& owner) : QTabBar(&owner), m_owner(owner), m_number(registerTabView(&owner)) {}
    ~Bar() override { tabViews().erase(m_number); }
    int number() const { return m_number; }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressed = event->button() == Qt::LeftButton ? tabAt(event->position().toPoint()) : -1;
        m_pressPoint = event->position().toPoint();
        QTabBar::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_pressed >= 0 && (event->buttons() & Qt::LeftButton) &&
            (event->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            int const index = m_pressed;
            // Cleared before the drag, so one press starts at most one.
            m_pressed = -1;
            m_owner.dragTab(index);
            return;
        }
        QTabBar::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        m_pressed = -1;
        QTabBar::mouseReleaseEvent(event);
    }

private:
    TabView& m_owner;
    int const m_number;
    int m_pressed = -1;
    QPoint m_pressPoint;
};

// Takes tabs of any tab view of the program, and the owner's drop types on a tab.
class TabView::BarDestination : public DraggingDestination {
public:
    explicit BarDestination(TabView& owner) : m_owner(owner) {}

    // The tab view and item a dragged tab names; none for a tab of another program or one gone.
    static std::pair<TabView*, std::shared_ptr<TabViewItem>> draggedTab(Pasteboard const& pasteboard)
    {
        QVariantMap const tab = pasteboard.propertyList(tabType).toMap();
        // Tab view numbers mean something only within one process. Data without this entry reads
        // as 0 and is turned away too.
        if (tab.value(QStringLiteral("process")).toLongLong() != getpid())
            return {};
        auto const found = tabViews().find(tab.value(QStringLiteral("tabView")).toInt());
        if (found == tabViews().end() || !found->second)
            return {};
        std::shared_ptr<TabViewItem> item = found->second->tabViewItemAtIndex(tab.value(QStringLiteral("index")).toInt());
        return item ? std::pair{found->second.data(), item} : std::pair<TabView*, std::shared_ptr<TabViewItem>>{};
    }

    DragOperation draggingEntered(Pasteboard const& pasteboard, QPoint point) override
    {
        // A tab may be dropped anywhere on the bar, other data only on a tab, because the delegate
        // is handed that tab's item.
        if (draggedTab(pasteboard).second)
            return DragOperation::Move;
        bool const onTab = m_owner.m_bar->tabAt(point) >= 0;
        return onTab && !pasteboard.availableType(m_owner.m_dropTypes).isEmpty() ? DragOperation::Copy : DragOperation::None;
    }

    bool performDragOperation(Pasteboard const& pasteboard, QPoint point) override
    {
        int const at = m_owner.m_bar->tabAt(point);
        if (auto const [from, item] = draggedTab(pasteboard); item) {
            // Past the last tab tabAt gives -1, which here means append.
            m_owner.takeTabViewItem(*item, at >= 0 ? at : m_owner.numberOfTabViewItems());
            return true;
        }
        std::shared_ptr<TabViewItem> const item = m_owner.tabViewItemAtIndex(at);
        return item && m_owner.m_delegate && m_owner.m_delegate->performDropOnTabViewItem(m_owner, *item, pasteboard);
    }

private:
    TabView& m_owner;
};

TabView::TabView(QWidget* parent)
    : QWidget(parent), m_bar(new Bar(*this)), m_stack(new QStackedWidget(this)), m_destination(std::make_unique<BarDestination>(*this))
{
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_stack, 1);
    m_bar->setTabsClosable(true);
    m_bar->setExpanding(false);
    m_bar->setDocumentMode(true);
    registerForDraggedTypes(m_bar, m_destination.get());
    // Methods of this class block the bar's signals while they change it, so this handles changes
    // made on the bar itself, such as clicks.
    connect(m_bar, &QTabBar::currentChanged, this, [this](int index) {
        if (std::shared_ptr<TabViewItem> const item = tabViewItemAtIndex(index))
            selectTabViewItem(*item);
    });
    connect(m_bar, &QTabBar::tabCloseRequested, this, [this](int index) {
        // Holding the item keeps it alive after the removal, for didCloseTabViewItem.
        std::shared_ptr<TabViewItem> const item = tabViewItemAtIndex(index);
        if (!item || (m_delegate && !m_delegate->shouldCloseTabViewItem(*this, *item)))
            return;
        removeTabViewItem(*item);
        if (m_delegate)
            m_delegate->didCloseTabViewItem(*this, *item);
    });
}

TabView::~TabView()
{
    // m_destination is destroyed before the bar, which as a child widget goes later in ~QWidget,
    // so the bar has to let go of it first.
    registerForDraggedTypes(m_bar, nullptr);
}

QTabBar* TabView::tabBar() const
{
    return m_bar;
}

void TabView::addTabViewItem(std::shared_ptr<TabViewItem> item)
{
    insertTabViewItem(std::move(item), numberOfTabViewItems());
}

void TabView::insertTabViewItem(std::shared_ptr<TabViewItem> item, int index)
{
    // An item sits in one tab view at a time; to move, it must leave the old one first, as
    // takeTabViewItem sees to.
    if (!item || item->m_tabView)
        return;
    index = std::clamp(index, 0, numberOfTabViewItems());
    item->m_tabView = this;
    m_items.insert(m_items.begin() + index, item);
    // QTabBar makes the first tab current by itself and would emit currentChanged. With the signal
    // blocked, the explicit selection below is what tells the delegate.
    QSignalBlocker const quiet(m_bar);
    m_bar->insertTab(index, item->label());
    updateBarVisibility();
    if (m_items.size() == 1) {
        QSignalBlocker const stay(m_bar);
        selectTabViewItem(*item);
    }
}

void TabView::removeTabViewItem(TabViewItem& item)
{
    int const index = indexOfTabViewItem(item);
    if (index < 0)
        return;
    std::shared_ptr<TabViewItem> const kept = m_items[index];  // the item lives until this returns
    // Asked before anything is removed, because the answer pairs the bar's current index with
    // m_items.
    bool const wasSelected = selectedTabViewItem() == &item;
    if (item.m_view) {
        m_stack->removeWidget(item.m_view);
        // removeWidget leaves the stack as the parent. Without a parent the view belongs to the
        // item, and moves or is deleted with it.
        item.m_view->setParent(nullptr);
    }
    item.m_tabView = nullptr;
    m_items.erase(m_items.begin() + index);
    {
        QSignalBlocker const quiet(m_bar);
        m_bar->removeTab(index);
    }
    updateBarVisibility();
    // The tab that slid into the freed place takes over, or else the new last one: of three tabs,
    // losing index 0 selects 0, and losing index 2 selects min(2, 1) = 1.
    if (wasSelected && !m_items.empty())
        selectTabViewItemAtIndex(std::min(index, numberOfTabViewItems() - 1));
}

std::shared_ptr<TabViewItem> TabView::tabViewItemAtIndex(int index) const
{
    return index >= 0 && index < numberOfTabViewItems() ? m_items[index] : nullptr;
}

int TabView::indexOfTabViewItem(TabViewItem const& item) const
{
    // Compares addresses, so items with equal identifiers stay distinct.
    auto const found = std::ranges::find_if(m_items, [&item](auto const& each) { return each.get() == &item; });
    return found == m_items.end() ? -1 : static_cast<int>(found - m_items.begin());
}

int TabView::indexOfTabViewItemWithIdentifier(QVariant const& identifier) const
{
    auto const found = std::ranges::find_if(m_items, [&identifier](auto const& each) { return each->identifier() == identifier; });
    return found == m_items.end() ? -1 : static_cast<int>(found - m_items.begin());
}

void TabView::selectTabViewItem(TabViewItem& item)
{
    int const index = indexOfTabViewItem(item);
    if (index < 0)
        return;
    {
        // Keeps the currentChanged connection from calling this method a second time.
        QSignalBlocker const quiet(m_bar);
        m_bar->setCurrentIndex(index);
    }
    if (item.m_view) {
        // A view joins the stack when its item is first selected, which makes the stack its parent
        // and so its owner.
        if (m_stack->indexOf(item.m_view) < 0)
            m_stack->addWidget(item.m_view);
        m_stack->setCurrentWidget(item.m_view);
    }
    if (m_delegate)
        m_delegate->didSelectTabViewItem(*this, item);
}

void TabView::selectTabViewItemAtIndex(int index)
{
    if (std::shared_ptr<TabViewItem> const item = tabViewItemAtIndex(index))
        selectTabViewItem(*item);
}

TabViewItem* TabView::selectedTabViewItem() const
{
    // An empty bar reports -1, which gives null. The returned pointer does not own the item and is
    // good only while something else, such as m_items, holds it.
    std::shared_ptr<TabViewItem> const item = tabViewItemAtIndex(m_bar->currentIndex());
    return item.get();
}

void TabView::setHidesForSingleTab(bool hides)
{
    m_hidesForSingleTab = hides;
    updateBarVisibility();
}

void TabView::updateBarVisibility()
{
    m_bar->setVisible(!(m_hidesForSingleTab && m_items.size() <= 1));
}

void TabView::takeTabViewItem(TabViewItem& item, int index)
{
    TabView* const from = item.tabView();
    if (!from)
        return;
    // Between the removal and the insertion no tab view holds the item, so this pointer keeps it
    // alive.
    std::shared_ptr<TabViewItem> const kept = from->tabViewItemAtIndex(from->indexOfTabViewItem(item));
    // The index counts places before the move. With tabs A, B, C, dropping A on C asks for 2; once
    // A is out that becomes 1, and the order is B, A, C. A move to the left needs no correction.
    if (from == this && indexOfTabViewItem(item) < index)
        --index;  // the place counted the tab that moves
    from->removeTabViewItem(item);
    insertTabViewItem(kept, index);
    selectTabViewItem(item);
    if (from != this) {
        if (m_delegate)
            m_delegate->didDropTabViewItem(*from, *this, item);
        // Told last, when the item is settled in its new place and the old tab view is not used
        // here again.
        if (from->numberOfTabViewItems() == 0 && from->m_delegate)
            from->m_delegate->tabViewDidLoseLastItem(*from);
    }
}

void TabView::dragTab(int index)
{
    std::shared_ptr<TabViewItem> const item = tabViewItemAtIndex(index);
    if (!item || (m_delegate && !m_delegate->shouldDragTabViewItem(*this, *item)))
        return;
    Pasteboard pasteboard;
    pasteboard.setPropertyList(tabType, QVariantMap{{QStringLiteral("process"), qint64(getpid())},
                                                    {QStringLiteral("tabView"), m_bar->number()},
                                                    {QStringLiteral("index"), index}});
    QPixmap const picture = m_bar->grab(m_bar->tabRect(index));
    // A drop on a tab bar of this process has moved the item through performDragOperation by the
    // time the result is known, so the test of tabView() below shows whether it is still here.
    DragOperation const done = startDrag(m_bar, pasteboard, picture, DragOperation::Move);
    // Dropped outside every tab bar: the delegate may give the tab a new window.
    if (done == DragOperation::None && item->tabView() == this && m_delegate)
        if (TabView* const target = m_delegate->tabViewForDraggedOutItem(*this, *item))
            target->takeTabViewItem(*item, target->numberOfTabViewItems());
}

} // namespace appframe
