/*
 * Makes the window, its toolbar and its panes, and moves between the panes. Requests by key, menu
 * command or toolbar click all go through showPreferencesPanelForOwner, which applies the
 * signed-out limit, and then show, which saves the pane being left, switches the stack's page and
 * keeps the window on the screen. The pane table, m_panes and m_owners run in parallel: one index
 * means the same pane in each. The scroller turns the shown pane's size hint into the window's
 * size, so a pane that grows resizes the window without the controller.
 */
#include "app/PreferencePanes/PrlPreferencesWindowController.h"

#include <QCloseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/PreferencePanes/PrlAlertsPreferences.h"
#include "app/PreferencePanes/PrlCallingPreferences.h"
#include "app/PreferencePanes/PrlConnectionPreferences.h"
#include "app/PreferencePanes/PrlGeneralPreferences.h"
#include "app/PreferencePanes/PrlMessagingPreferences.h"
#include "app/PreferencePanes/PrlPersonalPreferences.h"
#include "app/PreferencePanes/PrlPrivacyPreferences.h"
#include "app/PreferencePanes/PrlWebcamPreferences.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/WebWindows/PrlWebModule.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/WindowController.h"

QString const PrlPreferencesWindowController::toolbarIdentifier APPFRAME_CONSTANT = QStringLiteral("NSPreferences");

namespace {

// The panes usable while signed out stand first.
int const signedOutPanes = 2;

} // namespace

// The titles are English lookup keys whose localized text also serves as the toolbar items'
// identifiers. The constructor must make the panes in this same order, and the first two rows must
// stay the ones usable while signed out.
std::vector<PrlPreferencesWindowController::PaneRow> const& PrlPreferencesWindowController::paneTable()
{
    static std::vector<PaneRow> const table{
        {"General", "general"},   {"Connection", "connection"},       {"Privacy", "privacy"}, {"Messaging", "messaging"},
        {"Alerts", "alerts"},     {"Display Image", "personal"},      {"Voice & Calls", "calling"}, {"Webcam", "webcam"},
    };
    return table;
}

PrlPreferencesWindowController& PrlPreferencesWindowController::sharedPreferences()
{
    // The object is never deleted, so its widgets are not torn down during static destruction,
    // when the application object may already be gone.
    static auto* const shared = new PrlPreferencesWindowController(PrlPreferencesEnvironment::program());
    return *shared;
}

void PrlPreferencesWindowController::installOpeners()
{
    // Static because setShared gets its address, which has to stay valid after this function
    // returns.
    static struct : PrlSecondaryWindows {
        void showBulletinWindow() override { PrlWebModule::shared().showBulletinWindow(); }
        void showPreferencesPanelForKey(QString const& key) override { sharedPreferences().showPreferencesPanelForKey(key); }
    } windows;
    PrlSecondaryWindows::setShared(&windows);
}

PrlPreferencesWindowController::PrlPreferencesWindowController(PrlPreferencesEnvironment& environment)
    : m_environment(environment), m_window(std::make_unique<QWidget>())
{
    PrlPreferences& preferences = environment.preferences;
    // Done before the toolbar is made, so that a stored layout is already gone by then.
    preferences.removeObjectForKey(QStringLiteral("ToolbarConfiguration ") + toolbarIdentifier, preferences.appDomain());

    // The panes of the table's rows, in its order.
    m_panes.push_back(std::make_unique<PrlGeneralPreferences>(environment));
    m_panes.push_back(std::make_unique<PrlConnectionPreferences>(environment));
    m_panes.push_back(std::make_unique<PrlPrivacyPreferences>(environment));
    m_panes.push_back(std::make_unique<PrlMessagingPreferences>(environment));
    m_panes.push_back(std::make_unique<PrlAlertsPreferences>(environment));
    m_panes.push_back(std::make_unique<PrlPersonalPreferences>(environment));
    m_panes.push_back(std::make_unique<PrlCallingPreferences>(environment));
    m_panes.push_back(std::make_unique<PrlWebcamPreferences>(environment));
    // m_panes owns the panes and m_owners borrows them; filling one from the other keeps their
    // indices equal.
    for (auto const& pane : m_panes) {
        pane->setWindow(this);
        m_owners.push_back(pane.get());
    }

    m_window->setObjectName(QStringLiteral("PreferencesWindow"));
    auto* const layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_toolbar = new appframe::Toolbar(toolbarIdentifier, m_window.get());
    m_toolbar->setDisplayMode(appframe::Toolbar::DisplayMode::IconAndLabel);
    // The delegate methods index m_owners, so the panes have to be there before the toolbar can
    // ask for items.
    m_toolbar->setDelegate(this);
    // Needs no parent here: the scroller's setWidget takes ownership of it.
    m_stack = new QStackedWidget;
    m_scroller = new PrlPaneScroller(m_stack, m_window.get());
    layout->addWidget(m_toolbar);
    layout->addWidget(m_scroller);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // no pane is resizable
    m_window->installEventFilter(this);
    m_window->setWindowTitle(windowTitle());
    appframe::setWindowClosesOnEscape(m_window.get());
}

PrlPreferencesWindowController::~PrlPreferencesWindowController()
{
    // The filter reaches the shown pane through m_shown, so it must be off before the panes are
    // destroyed.
    m_window->removeEventFilter(this);
    // The panes (and with them their views) go while the window is still there.
    m_owners.clear();
    m_panes.clear();
}

QString PrlPreferencesWindowController::localizedTitle(char const* title)
{
    return appframe::Bundle::main().localizedString(QString::fromUtf8(title));
}

// The match is case-sensitive: "calling" is row 6 and gives m_owners[6], while "Calling" gives
// null.
PrlPreferencesModule* PrlPreferencesWindowController::paneForKey(QString const& key) const
{
    auto const& table = paneTable();
    for (size_t index = 0; index < table.size(); ++index)
        if (key == QLatin1String(table[index].key))
            return m_owners[index];
    return nullptr;
}

QString PrlPreferencesWindowController::windowTitle() const
{
    // The base's title is the shown pane's.
    QString title = localizedTitle("Preferences");
    // Before the first pane is shown m_shown is null, no owner matches and the title stays
    // "Preferences".
    for (size_t index = 0; index < m_owners.size(); ++index)
        if (m_owners[index] == m_shown)
            title = localizedTitle(paneTable()[index].title);
    PrlUserPtr const primary = m_environment.account.primaryUser();
    // With user ID "ann" and General shown this gives "ann: General". The two-argument arg
    // replaces both places in one pass, so a "%2" inside the ID stays as it is.
    if (m_environment.isSignedIn() && primary)
        return QStringLiteral("%1: %2").arg(primary->userID(), title);
    return title;
}

void PrlPreferencesWindowController::showPreferencesPanelForOwner(PrlPreferencesModule* owner)
{
    // These are the two panes that signedOutPanes counts, so both places have to change together.
    // A null owner is not redirected here; validateToolbarItem handles a restricted pane that is
    // still shown after signing out.
    if (owner && !m_environment.isSignedIn() && owner != m_owners[0] && owner != m_owners[1])
        owner = m_owners[0];
    // The pane goes in before the window is made visible, so the window first appears at its final
    // size.
    show(owner ? owner : m_shown ? m_shown : m_owners[0]);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void PrlPreferencesWindowController::showPreferencesPanelForKey(QString const& key)
{
    if (PrlPreferencesModule* const pane = paneForKey(key))
        showPreferencesPanelForOwner(pane);
}

void PrlPreferencesWindowController::showPreferences(appframe::Sender) { showPreferencesPane(); }

void PrlPreferencesWindowController::selectPane(appframe::Sender sender)
{
    auto* const item = qobject_cast<appframe::ToolbarItem*>(sender);
    auto const& table = paneTable();
    // A sender that is not a toolbar item leaves item null, and the loop does not run.
    for (size_t index = 0; item && index < table.size(); ++index)
        if (item->itemIdentifier() == localizedTitle(table[index].title))
            showPreferencesPanelForOwner(m_owners[index]);
}

void PrlPreferencesWindowController::show(PrlPreferencesModule* pane)
{
    if (pane != m_shown) {
        // Has to come before m_shown changes, since it saves whichever pane m_shown names.
        leaveShownPane();
        addPaneViews();
        QGroupBox* const view = pane->view();
        // The pair holds the wanted corner and the place the window was pushed to. If a tall pane
        // moved it from (100, 500) to (100, 200), the next pane starts again from (100, 500); had
        // the user dragged it to (300, 200) meanwhile, that position counts instead.
        bool const stillAside = m_pushedAside && m_pushedAside->second == m_window->pos();
        QPoint const corner = stillAside ? m_pushedAside->first : m_window->pos();
        // The window takes the shown pane's height: the hidden panes ask for no room.
        for (int index = 0; index < m_stack->count(); ++index) {
            QWidget* const each = m_stack->widget(index);
            QSizePolicy::Policy const policy = each == view ? QSizePolicy::Preferred : QSizePolicy::Ignored;
            each->setSizePolicy(policy, policy);
        }
        m_stack->setCurrentWidget(view);
        m_shown = pane;
        // Follows the page switch and the policies, because the scroller measures the stack's size
        // hint, which now depends on the new view alone.
        m_scroller->setRoom(roomForPanes());
        m_scroller->verticalScrollBar()->setValue(0);
        // Applies the new size now instead of on a later event, so the screen check below works
        // with the new pane's height.
        m_window->layout()->activate();
        if (m_window->isVisible()) {
            // The corner stays where it was, unless the pane would then reach out of the screen.
            m_window->move(corner);
            appframe::keepWindowOnScreen(m_window.get());
            m_pushedAside.reset();
            if (m_window->pos() != corner)
                m_pushedAside.emplace(corner, m_window->pos());
        }
    }
    // Also runs when the pane is unchanged, so a click on the shown pane's own item leaves that
    // item checked.
    markShownPane();
    m_window->setWindowTitle(windowTitle());
}

// Every pane's view is in the window before it is first made: a view added to a window on screen
// that draws with the graphics card (the Messaging pane's sample conversation) makes Qt make the
// window anew, which the window manager then places anew.
void PrlPreferencesWindowController::addPaneViews()
{
    // view() makes a box on its first call, so the first show loads every pane, not just the
    // requested one. Later calls find the views in the stack and add nothing.
    for (PrlPreferencesModule* const owner : m_owners)
        if (QGroupBox* const view = owner->view(); m_stack->indexOf(view) < 0)
            m_stack->addWidget(view);
}

// The height left for a pane on the window's screen, inside the frame and beside the rest of the
// window (the toolbar and the layout's spacing).
int PrlPreferencesWindowController::roomForPanes() const
{
    QScreen const* const screen = m_window->screen();
    if (!screen)
        return QWIDGETSIZE_MAX;
    QMargins const frame = appframe::windowFrameMargins(m_window.get());
    QLayout const* const layout = m_window->layout();
    // A layout's spacing can be -1 when the style sets no uniform value, hence the lower bound of
    // 0. With 1000 available, a frame of 30 and 5, a toolbar of 60, spacing 6 and no margins, 899
    // is left.
    int const rest = m_toolbar->sizeHint().height() + std::max(layout->spacing(), 0) + layout->contentsMargins().top() +
                     layout->contentsMargins().bottom();
    return screen->availableGeometry().height() - frame.top() - frame.bottom() - rest;
}

PrlPaneScroller::PrlPaneScroller(QWidget* panes, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);  // Tab goes to the pane's controls, and the scroller follows the focus
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Besides taking ownership, setWidget installs this scroller as the stack's event filter,
    // which eventFilter relies on to see panes being added.
    setWidget(panes);
}

void PrlPaneScroller::setRoom(int room)
{
    // A very small screen can make the computed room zero or negative; at least 1 keeps the size
    // hint valid.
    m_room = std::max(room, 1);
    fitPanes();
}

// The panes keep their own height and take the window's width.
void PrlPaneScroller::fitPanes()
{
    QSize const panes = widget()->sizeHint();
    widget()->resize(std::max(panes.width(), viewport()->width()), panes.height());
    // The window's layout asks for the size hint again only after this, and its fixed-size
    // constraint then resizes the window.
    updateGeometry();
}

void PrlPaneScroller::resizeEvent(QResizeEvent* event)
{
    // The scroll area does not resize its widget by itself, so a new viewport width has to be
    // passed on here.
    QScrollArea::resizeEvent(event);
    fitPanes();
}

QSize PrlPaneScroller::sizeHint() const
{
    QSize const pane = widget()->sizeHint();
    // With a room of 899, a pane 500 by 700 is returned unchanged. One 500 by 1000 gives a height
    // of 899 and a width of 500 plus the scroll bar, which would otherwise cover part of the pane,
    // as there is no horizontal scrolling.
    if (pane.height() <= m_room)
        return pane;
    return {pane.width() + verticalScrollBar()->sizeHint().width(), m_room};
}

bool PrlPaneScroller::eventFilter(QObject* watched, QEvent* event)
{

    // The panes keep their own size, and the window follows it, also when a pane's contents change
    // its size (its layout asks anew).
    auto const* const pane = qobject_cast<QWidget const*>(watched);
    bool const ours = watched == widget() || (pane && pane->parentWidget() == widget());
    // A pane's layout request goes to the pane itself, so each child of the stack is watched from
    // the moment it is added.
    if (watched == widget() && event->type() == QEvent::ChildAdded)
        static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
    if (ours && event->type() == QEvent::LayoutRequest)
        fitPanes();
    return QScrollArea::eventFilter(watched, event);
}

void PrlPreferencesWindowController::markShownPane()
{
    auto const& table = paneTable();
    for (appframe::ToolbarItem* const item : m_toolbar->items()) {
        // The separator is no pane and must not become checkable.
        bool const isPane = !appframe::ToolbarItem::isStandardIdentifier(item->itemIdentifier());
        item->setCheckable(isPane);
        for (size_t index = 0; isPane && index < table.size(); ++index)
            if (item->itemIdentifier() == localizedTitle(table[index].title))
                item->setChecked(m_owners[index] == m_shown);
    }
}

void PrlPreferencesWindowController::leaveShownPane()
{
    if (m_shown)
        m_shown->saveChanges();
}

bool PrlPreferencesWindowController::validateToolbarItem(appframe::ToolbarItem& item)
{
    // Inserts the separator once, at index 2, between Connection and Privacy.
    if (!m_initialized) {
        m_initialized = true;
        // Not while the toolbar walks its items.
        QMetaObject::invokeMethod(
            m_toolbar, [toolbar = m_toolbar] { toolbar->insertItemWithItemIdentifier(appframe::ToolbarItem::separatorIdentifier, 2); },
            Qt::QueuedConnection);
    }
    // Validation also keeps the title current when the user signs in or out while the window is
    // open.
    m_window->setWindowTitle(windowTitle());
    if (m_environment.isSignedIn())
        return true;
    if (item.itemIdentifier() == localizedTitle("General") || item.itemIdentifier() == localizedTitle("Connection"))
        return true;
    auto const shown = std::find(m_owners.begin(), m_owners.end(), m_shown);
    // Signing out with Webcam shown (index 7) switches to General; items validated afterwards find
    // index 0 and switch nothing. With no pane shown yet, nothing is opened.
    if (m_shown && (shown == m_owners.end() || shown - m_owners.begin() >= signedOutPanes))
        showPreferencesPanelForOwner(m_owners[0]);
    return false;
}

// The identifier is the localized title and doubles as the label. Any other identifier, the
// separator's included, gives null.
appframe::ToolbarItem* PrlPreferencesWindowController::itemForItemIdentifier(appframe::Toolbar&, QString const& identifier, bool)
{
    auto const& table = paneTable();
    for (size_t index = 0; index < table.size(); ++index) {
        if (identifier != localizedTitle(table[index].title))
            continue;
        auto* const item = new appframe::ToolbarItem(identifier);
        item->setLabel(identifier);
        item->setImage(m_owners[index]->imageForPreferenceNamed(identifier));
        item->setCheckable(true);
        item->setChecked(m_owners[index] == m_shown);
        item->setTarget(this);
        item->setAction("selectPane:");
        return item;
    }
    return nullptr;
}

QStringList PrlPreferencesWindowController::allowedItemIdentifiers(appframe::Toolbar& toolbar)
{
    return defaultItemIdentifiers(toolbar) << appframe::ToolbarItem::separatorIdentifier;
}

QStringList PrlPreferencesWindowController::defaultItemIdentifiers(appframe::Toolbar&)
{
    QStringList identifiers;
    for (PaneRow const& row : paneTable())
        identifiers << localizedTitle(row.title);
    return identifiers;
}

// The pane is saved before the window handles the close. m_shown is kept, so reopening without a
// named pane returns to it.
bool PrlPreferencesWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close)
        leaveShownPane();
    return QObject::eventFilter(watched, event);
}
