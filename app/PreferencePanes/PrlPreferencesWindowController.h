#pragma once
// The preferences window: a toolbar of eight panes over the shown pane's view, no buttons (every
// control applies its setting at once), the primary user's ID in the title while signed in, and
// only General and Connection usable while signed out.

#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/PreferencePanes/PrlPreferencesModule.h"
#include "platform/appframe/Toolbar.h"

// The panes in a scroller as large as the shown one, but no higher than the room the screen leaves
// it: a taller pane scrolls inside a window that fits the screen.
class PrlPaneScroller : public QScrollArea {
public:
    PrlPaneScroller(QWidget* panes, QWidget* parent);
    void setRoom(int room);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitPanes();

    int m_room = QWIDGETSIZE_MAX;
};

class PrlPreferencesWindowController : public QObject,
                                       public appframe::Responder,
                                       public appframe::ToolbarDelegate,
                                       public appframe::ToolbarItemValidation {
    Q_OBJECT
public:
    // The pane table, in toolbar order.
    struct PaneRow {
        char const* title;
        char const* key;
    };
    static std::vector<PaneRow> const& paneTable();
    // The toolbar's identifier; its stored layout is removed when the window is made.
    static QString const toolbarIdentifier;

    // The program's window over the program's environment, made on first use.
    static PrlPreferencesWindowController& sharedPreferences();
    // Lets the program's links ("openui") and the style installation open panes of the shared
    // window, which is made when one is first opened.
    static void installOpeners();
    explicit PrlPreferencesWindowController(PrlPreferencesEnvironment& environment);
    ~PrlPreferencesWindowController() override;

    QWidget* window() const { return m_window.get(); }
    appframe::Toolbar* toolbar() const { return m_toolbar; }
    // The panes in toolbar order (the owners), and the one shown (null before any).
    std::vector<PrlPreferencesModule*> const& owners() const { return m_owners; }
    PrlPreferencesModule* shownPane() const { return m_shown; }
    PrlPreferencesModule* paneForKey(QString const& key) const;
    template <class Pane>
    Pane* pane() const
    {
        for (PrlPreferencesModule* const owner : m_owners)
            if (auto* const typed = dynamic_cast<Pane*>(owner))
                return typed;
        return nullptr;
    }

    bool usesButtons() const { return false; }
    QString windowTitle() const;
    // Signed out, any pane but General and Connection opens General; null shows the pane shown
    // last (the first one the first time).
    void showPreferencesPanelForOwner(PrlPreferencesModule* owner);
    // By the exact key of the pane table; an unknown key does nothing.
    void showPreferencesPanelForKey(QString const& key);
    void showPreferencesPane() { showPreferencesPanelForOwner(nullptr); }
    bool validateToolbarItem(appframe::ToolbarItem& item) override;

    // The menu's command, and the toolbar items' action (the item names its pane).
    void showPreferences(appframe::Sender sender);
    void selectPane(appframe::Sender sender);
    static inline appframe::ActionTable<PrlPreferencesWindowController> const actions{
        {"showPreferences:", &PrlPreferencesWindowController::showPreferences},
        {"selectPane:", &PrlPreferencesWindowController::selectPane}};
    appframe::ActionTableBase const* actionTable() const override { return &actions; }

    appframe::ToolbarItem* itemForItemIdentifier(appframe::Toolbar& toolbar, QString const& identifier,
                                                 bool willBeInserted) override;
    QStringList allowedItemIdentifiers(appframe::Toolbar& toolbar) override;
    QStringList defaultItemIdentifiers(appframe::Toolbar& toolbar) override;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void show(PrlPreferencesModule* pane);
    void addPaneViews();
    int roomForPanes() const;
    // The shown pane's toolbar item is the one checked.
    void markShownPane();
    void leaveShownPane();
    static QString localizedTitle(char const* title);

    PrlPreferencesEnvironment& m_environment;
    std::vector<std::unique_ptr<PrlPreferencesModule>> m_panes;
    std::vector<PrlPreferencesModule*> m_owners;
    std::unique_ptr<QWidget> m_window;
    appframe::Toolbar* m_toolbar = nullptr;
    QStackedWidget* m_stack = nullptr;  // the panes, in a scroller
    PrlPaneScroller* m_scroller = nullptr;
    PrlPreferencesModule* m_shown = nullptr;
    // Where the window stood and where a pane too large for the screen there pushed it; the
    // window goes back once a pane fits again, unless it was moved meanwhile.
    std::optional<std::pair<QPoint, QPoint>> m_pushedAside;
    bool m_initialized = false;
};
