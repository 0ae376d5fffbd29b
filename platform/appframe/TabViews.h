#pragma once
// Split views whose divider positions are kept under an autosave name, and tab views with a tab
// bar whose tabs can be dragged into the tab bar of another window of the program: the tab's
// view moves with it.

#include <QPointer>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

#include "platform/appframe/Pasteboard.h"

namespace appframe {

class UserDefaults;

class SplitView : public QSplitter {
    Q_OBJECT
public:
    explicit SplitView(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);
    // Keeps the pane sizes in the defaults under "SplitView Sizes <name>" as they change, and
    // takes the stored ones now (stored sizes that do not fit the panes are ignored).
    void setAutosaveName(QString const& name, UserDefaults* defaults = nullptr);
    // When the split view grows or shrinks, the pane keeps its size and the others take the change.
    void setPaneKeepsSize(int pane, bool keeps);
    // Whether the user may drag the dividers.
    void setDividersDraggable(bool draggable);
    void setPaneSize(int pane, int size);

private:
    void save();

    QString m_autosaveName;
    UserDefaults* m_defaults = nullptr;
    QSet<int> m_keptPanes;
};

class TabView;

// One tab: the identifier the owner gives it (a discussion view), its label and its view. The view
// belongs to the tab view while the item is in one, else to the item.
class TabViewItem {
public:
    explicit TabViewItem(QVariant identifier = {}) : m_identifier(std::move(identifier)) {}
    ~TabViewItem();
    TabViewItem(TabViewItem const&) = delete;
    TabViewItem& operator=(TabViewItem const&) = delete;
    QVariant identifier() const { return m_identifier; }
    QString label() const { return m_label; }
    void setLabel(QString const& label);
    QWidget* view() const { return m_view; }
    void setView(QWidget* view);
    TabView* tabView() const { return m_tabView; }

private:
    friend class TabView;
    QVariant m_identifier;
    QString m_label;
    QPointer<QWidget> m_view;
    QPointer<TabView> m_tabView;
};

class TabViewDelegate {
public:
    virtual ~TabViewDelegate() = default;
    virtual void didSelectTabViewItem(TabView& view, TabViewItem& item) { (void)view, (void)item; }
    virtual bool shouldCloseTabViewItem(TabView& view, TabViewItem& item)
    {
        (void)view, (void)item;
        return true;
    }
    // After a close button took the item away.
    virtual void didCloseTabViewItem(TabView& view, TabViewItem& item) { (void)view, (void)item; }
    virtual bool shouldDragTabViewItem(TabView& view, TabViewItem& item)
    {
        (void)view, (void)item;
        return true;
    }
    // The item moved from another tab view into this one (asked of the receiving view's delegate).
    virtual void didDropTabViewItem(TabView& from, TabView& to, TabViewItem& item) { (void)from, (void)to, (void)item; }
    // A tab dropped outside every tab bar: the tab view of a new window to put it in, or null to
    // leave it where it was.
    virtual TabView* tabViewForDraggedOutItem(TabView& from, TabViewItem& item)
    {
        (void)from, (void)item;
        return nullptr;
    }
    // The last tab went to another window.
    virtual void tabViewDidLoseLastItem(TabView& view) { (void)view; }
    // Something other than a tab dropped on a tab; false refuses it.
    virtual bool performDropOnTabViewItem(TabView& view, TabViewItem& item, Pasteboard const& pasteboard)
    {
        (void)view, (void)item, (void)pasteboard;
        return false;
    }
};

class TabView : public QWidget {
    Q_OBJECT
public:
    explicit TabView(QWidget* parent = nullptr);
    ~TabView() override;

    void setDelegate(TabViewDelegate* delegate) { m_delegate = delegate; }  // not retained
    TabViewDelegate* delegate() const { return m_delegate; }
    QTabBar* tabBar() const;

    void addTabViewItem(std::shared_ptr<TabViewItem> item);
    void insertTabViewItem(std::shared_ptr<TabViewItem> item, int index);
    void removeTabViewItem(TabViewItem& item);
    int numberOfTabViewItems() const { return static_cast<int>(m_items.size()); }
    std::shared_ptr<TabViewItem> tabViewItemAtIndex(int index) const;
    int indexOfTabViewItem(TabViewItem const& item) const;  // -1: not here
    int indexOfTabViewItemWithIdentifier(QVariant const& identifier) const;
    void selectTabViewItem(TabViewItem& item);
    void selectTabViewItemAtIndex(int index);
    TabViewItem* selectedTabViewItem() const;

    // The tab bar hides while the view has one tab.
    void setHidesForSingleTab(bool hides);
    // The types that may be dropped on tabs (besides tabs), as the pasteboard names them.
    void setDropTypes(QStringList types) { m_dropTypes = std::move(types); }

    // Moves the item (with its view) from its tab view into this one at the index.
    void takeTabViewItem(TabViewItem& item, int index);

private:
    class Bar;
    class BarDestination;
    void updateBarVisibility();
    void dragTab(int index);

    TabViewDelegate* m_delegate = nullptr;
    Bar* m_bar;
    QStackedWidget* m_stack;
    std::vector<std::shared_ptr<TabViewItem>> m_items;
    bool m_hidesForSingleTab = false;
    QStringList m_dropTypes;
    std::unique_ptr<BarDestination> m_destination;
};

} // namespace appframe
