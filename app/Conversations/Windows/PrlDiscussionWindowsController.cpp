#include "app/Conversations/Windows/PrlDiscussionWindowsController.h"

#include <QIcon>
#include <QMainWindow>
#include <QPixmap>

#include "app/Conversations/Controllers/PrlChatController.h"
#include "app/Conversations/Controllers/PrlConferenceController.h"
#include "app/Conversations/Controllers/PrlDiscussionController.h"
#include "app/Conversations/Controllers/PrlMessageArchiveController.h"
#include "app/Conversations/Model/PrlChat.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Conversations/Model/PrlConversation.h"
#include "app/Conversations/Views/PrlChatView.h"
#include "app/Conversations/Windows/PrlConferenceInviteController.h"
#include "app/Conversations/Views/PrlConversationView.h"
#include "app/Conversations/Views/PrlDiscussionPictures.h"
#include "platform/appframe/Application.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"

QString const PrlDiscussionWindowsController::kTabbedMessagingModeChanged APPFRAME_CONSTANT =
    QStringLiteral("PrlP_MessagingModeChanged");

PrlDiscussionWindowsController::PrlDiscussionWindowsController()
{
    appframe::NotificationCenter::defaultCenter().addObserver(this, kTabbedMessagingModeChanged, {}, [this](appframe::Notification const& note) {
        updateForMessagingMode(note.userInfo.value(QStringLiteral("tabbedMessaging")).toBool());
    });
    appframe::NotificationCenter::defaultCenter().addObserver(this, kPrlNetworkLogoffStarted, {}, [this](auto const&) { onLogoffStarted(); });
}

void PrlDiscussionWindowsController::onLogoffStarted()
{
    PrlChatController& chats = PrlChatController::sharedController();
    if (PrlChatPtr const joined = chats.joinedChatRoom())
        chats.partChatRoom(joined.get());
    for (PrlConferencePtr const& conference : PrlConferenceController::sharedController().conferences()) {
        if (conference->isChat())
            continue;
        for (PrlUserPtr const& participant : conference->participants())
            conference->userLeft(participant);
        if (conference->identity() && conference->targetRoomIdentity())
            PrlDiscussionRequests::shared().leaveConferenceRoom(conference->targetRoomIdentity(), conference->identity());
    }
}

PrlDiscussionWindowsController::~PrlDiscussionWindowsController()
{
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    for (appframe::Menu* const menu : {m_fileMenu.data(), m_windowsMenu.data()})
        if (menu)
            menu->setDelegate(nullptr);
    m_windows.clear();
    m_closed.clear();
    m_views.clear();
}

// ---- views

PrlDiscussionView* PrlDiscussionWindowsController::viewForDiscussion(PrlDiscussionPtr const& discussion, bool createIfNecessary)
{
    if (!discussion)
        return nullptr;
    for (auto const& view : m_views)
        if (view->discussionModel() == discussion.get())
            return view.get();
    if (!createIfNecessary)
        return nullptr;
    // Each discussion of exactly one of the known classes gets that class's view.
    std::unique_ptr<PrlDiscussionView> made;
    std::type_info const& type = typeid(*discussion);
    if (type == typeid(PrlConversation))
        made = std::make_unique<PrlConversationView>(std::static_pointer_cast<PrlConversation>(discussion));
    else if (type == typeid(PrlChat))
        made = std::make_unique<PrlChatView>(std::static_pointer_cast<PrlChat>(discussion));
    else if (type == typeid(PrlConference))
        made = std::make_unique<PrlConferenceView>(std::static_pointer_cast<PrlConference>(discussion));
    else
        made = std::make_unique<PrlDiscussionView>(discussion);
    PrlDiscussionView& view = *made;
    m_views.push_back(std::move(made));
    view.onIgnoreListChange();
    discussionWindowForDiscussionView(view);
    return &view;
}

void PrlDiscussionWindowsController::removeDiscussionView(PrlDiscussionView& view)
{
    auto const found = std::ranges::find_if(m_views, [&view](auto const& held) { return held.get() == &view; });
    if (found == m_views.end())
        return;
    std::unique_ptr<PrlDiscussionView> dropped = std::move(*found);
    m_views.erase(found);
    PrlDiscussionPtr const discussion = dropped->discussionPtr();
    dropped->unbind();
    if (PrlMessageArchiveController* const archive = PrlMessageArchiveController::existingController(); archive && discussion)
        archive->flush(*discussion);
    if (dropped->readyToDispose() && discussion) {
        discussion->willRemoveDiscussionFromController();
        PrlDiscussionController::sharedController().removeDiscussion(discussion.get());
    }
    updateWindowsMenu();
}

QString PrlDiscussionWindowsController::tokenOfView(PrlDiscussionView const& view)
{
    return QString::number(reinterpret_cast<quintptr>(&view), 16);
}

PrlDiscussionView* PrlDiscussionWindowsController::viewWithToken(QString const& token) const
{
    // Only compared with the listed views, never taken as an address.
    for (auto const& view : m_views)
        if (tokenOfView(*view) == token)
            return view.get();
    return nullptr;
}

// ---- windows

std::vector<PrlDiscussionWindowController*> PrlDiscussionWindowsController::discussionWindows() const
{
    std::vector<PrlDiscussionWindowController*> windows;
    for (auto const& window : m_windows)
        windows.push_back(window.get());
    return windows;
}

PrlDiscussionWindowController* PrlDiscussionWindowsController::defaultWindowController()
{
    if (m_windows.empty())
        m_windows.push_back(std::make_unique<PrlDiscussionWindowController>(*this));
    return m_windows.front().get();
}

PrlDiscussionWindowController& PrlDiscussionWindowsController::newWindowController()
{
    m_windows.push_back(std::make_unique<PrlDiscussionWindowController>(*this));
    return *m_windows.back();
}

bool PrlDiscussionWindowsController::isTabbed() const
{
    return PrlDiscussionViewServices::current().preferences().enabledTabbedMessaging();
}

PrlDiscussionWindowController* PrlDiscussionWindowsController::discussionWindowForDiscussionView(PrlDiscussionView& view)
{
    bool const isNew = !isTabbed() || m_windows.empty();
    PrlDiscussionWindowController* const window = isTabbed() ? defaultWindowController() : &newWindowController();
    window->addDiscussionView(view);
    // A new window is ordered front (and placed) with its first view, the view's call windows
    // beside it.
    if (isNew) {
        PrlMediaWindows* const media = PrlMediaWindows::shared();
        if (media)
            media->positionDiscussionView(view);
        window->bringDiscussionViewToFront(view);
        if (media)
            media->processWindowChange(window->window(), PrlMediaWindows::WindowChange::Move);
    }
    updateWindowsMenu();
    return window;
}

void PrlDiscussionWindowsController::removeWindowController(PrlDiscussionWindowController& window)
{
    auto const found = std::ranges::find_if(m_windows, [&window](auto const& held) { return held.get() == &window; });
    if (found == m_windows.end())
        return;
    // The window may be inside one of its own calls: it is freed once the closed list is next
    // cleared, after the calls have returned.
    m_closed.push_back(std::move(*found));
    m_windows.erase(found);
    QMetaObject::invokeMethod(this, [this] { m_closed.clear(); }, Qt::QueuedConnection);
    if (m_windows.empty())
        updateFileMenu();
    updateWindowsMenu();
}

void PrlDiscussionWindowsController::updateForMessagingMode(bool tabbed)
{
    // Walk a copy: windows close and views move meanwhile.
    for (PrlDiscussionWindowController* window : discussionWindows()) {
        for (PrlDiscussionView* view : window->discussionViews()) {
            if (tabbed && window == m_windows.front().get())
                continue;
            view->setReadyToDispose(false);
            window->removeDiscussionView(*view, false);
            view->setReadyToDispose(true);
            PrlDiscussionWindowController* const target = tabbed ? defaultWindowController() : nullptr;
            if (target) {
                target->addDiscussionView(*view);
            } else {
                newWindowController().bringDiscussionViewToFront(*view);
            }
        }
        if (!tabbed && window->discussionViews().isEmpty())
            removeWindowController(*window);
        window->updateTabBarVisibility();
    }
    for (PrlDiscussionWindowController* window : discussionWindows()) {
        window->updateTabBarVisibility();
        window->updateWindowTitle();
    }
    updateWindowsMenu();
}

// ---- the model's hooks

PrlDiscussionWindowController* PrlDiscussionWindowsController::windowOf(PrlDiscussion& discussion) const
{
    for (auto const& view : m_views)
        if (view->discussionModel() == &discussion)
            return dynamic_cast<PrlDiscussionWindowController*>(view->windowController());
    return nullptr;
}

void PrlDiscussionWindowsController::showDeclineWindowForDiscussion(PrlDiscussion& discussion)
{
    if (PrlDiscussionWindowController* const window = windowOf(discussion))
        window->showDeclineWindowForDiscussion(discussion);
}

void PrlDiscussionWindowsController::showDiscussion(PrlDiscussion& discussion)
{
    if (PrlDiscussionView* const view = viewForDiscussion(discussion.shared_from_this()))
        view->bringToFront();
}

void PrlDiscussionWindowsController::updateWindowTitleForDiscussion(PrlDiscussion& discussion)
{
    if (PrlDiscussionWindowController* const window = windowOf(discussion))
        window->updateWindowTitle();
}

// ---- the main menu

void PrlDiscussionWindowsController::windowsMenuItemClicked(appframe::Sender sender)
{
    auto* const item = qobject_cast<appframe::MenuItem*>(sender);
    QObject* const chosen = item ? item->representedObject().value<QObject*>() : nullptr;
    // Only a view that is still open.
    for (auto const& view : m_views)
        if (view.get() == chosen)
            return view->bringToFront();
}

void PrlDiscussionWindowsController::attachMenus(appframe::Menu* fileMenu, appframe::Menu* windowsMenu)
{
    m_fileMenu = fileMenu;
    m_windowsMenu = windowsMenu;
    for (appframe::Menu* const menu : {fileMenu, windowsMenu})
        if (menu)
            menu->setDelegate(this);
    if (appframe::MenuItem* const closeTab = fileMenu ? fileMenu->itemWithTag(CloseTabTag) : nullptr)
        closeTab->setEnabled(false);
}

void PrlDiscussionWindowsController::menuNeedsUpdate(appframe::Menu& menu)
{
    if (&menu == m_windowsMenu)
        updateWindowsMenu();
    else if (&menu == m_fileMenu)
        updateFileMenu();
}

void PrlDiscussionWindowsController::updateFileMenu()
{
    appframe::Menu* const file = m_fileMenu;
    if (!file)
        return;
    bool const closesTabs = !m_windows.empty() && appframe::Application::shared().targetForAction("closeTab:");
    if (appframe::MenuItem* const closeTab = file->itemWithTag(CloseTabTag))
        closeTab->setKeyEquivalent(closesTabs ? QKeySequence(Qt::CTRL | Qt::Key_W) : QKeySequence());
    if (appframe::MenuItem* const closeWindow = file->itemWithTag(CloseWindowTag))
        closeWindow->setKeyEquivalent(closesTabs ? QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W) : QKeySequence(Qt::CTRL | Qt::Key_W));
}

// The shortcuts run through every window's tabs in turn, so that no two conversations share one.
void PrlDiscussionWindowsController::updateWindowsMenu()
{
    appframe::Menu* const menu = m_windowsMenu;
    if (!menu)
        return;
    QList<appframe::MenuItem*> const items = menu->items();
    auto const separator = std::ranges::find_if(items, [](appframe::MenuItem* item) { return item->tag() == kPrlWindowsMenuSeparator; });
    if (separator == items.end()) {
        // A menu without the separator keeps its items; the list starts after a new one.
        appframe::MenuItem* const made = appframe::MenuItem::separatorItem(menu);
        made->setTag(kPrlWindowsMenuSeparator);
        menu->addItem(made);
    }
    // Later, not at once: the menu may be brought up to date from the action of one of its items.
    auto const drop = [](appframe::Menu& from, appframe::MenuItem* item) {
        from.removeAction(item);
        item->deleteLater();
    };
    for (auto item = items.end(); separator != items.end() && --item != separator;)
        drop(*menu, *item);
    appframe::Menu* const conversations = menu->itemWithTag(ConversationsMenuTag) ? menu->itemWithTag(ConversationsMenuTag)->submenu() : nullptr;
    if (conversations)
        for (appframe::MenuItem* const item : conversations->items())
            if (item->tag() == ConversationItemTag)
                drop(*conversations, item);
    QString const heading = PrlLocalizedFormat(QStringLiteral("Message Window"));
    appframe::MenuItem* headingItem = nullptr;
    for (appframe::MenuItem* const item : menu->items())
        if (!item->isSeparator() && item->title() == heading)
            headingItem = item;
    std::vector<PrlDiscussionView*> shown;
    for (auto const& window : m_windows)
        for (int index = 0; index < window->tabView()->count(); ++index)
            if (PrlDiscussionView* const view = window->discussionViewForTab(index); view && view->discussionModel())
                shown.push_back(view);
    if (conversations)
        if (appframe::MenuItem* const none = conversations->itemWithTag(NoConversationsTag))
            none->setVisible(shown.empty());
    if (m_windows.empty()) {
        if (headingItem)
            drop(*menu, headingItem);
        return;
    }
    if (!headingItem)
        menu->addItem(heading)->setEnabled(false);
    static constexpr Qt::Key numbers[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5, Qt::Key_6, Qt::Key_7, Qt::Key_8, Qt::Key_9};
    for (std::size_t at = 0; at < shown.size(); ++at) {
        addDiscussionItem(*menu, *shown[at], at < std::size(numbers) ? QKeySequence(Qt::CTRL | numbers[at]) : QKeySequence());
        if (conversations)
            addDiscussionItem(*conversations, *shown[at], {})->setTag(ConversationItemTag);
    }
}

appframe::MenuItem* PrlDiscussionWindowsController::addDiscussionItem(appframe::Menu& menu, PrlDiscussionView& view, QKeySequence const& key)
{
    PrlDiscussion* const discussion = view.discussionModel();
    appframe::MenuItem* const item = menu.addItem(discussion->displayName(), "windowsMenuItemClicked:", key);
    item->setTarget(this);
    item->setRepresentedObject(QVariant::fromValue<QObject*>(&view));
    connect(discussion, &PrlDiscussion::displayNameChanged, item, [item, discussion] { item->setTitle(discussion->displayName()); });
    auto const showPicture = [item, discussion] {
        item->setIcon(QIcon(QPixmap::fromImage(PrlDiscussionPictures::smallDisplayImage(*discussion))));
    };
    PrlDiscussionPictures::observe(*discussion, item, showPicture);
    showPicture();
    return item;
}

// ---- the views as the callbacks and event actions reach them

PrlDiscussionView* PrlDiscussionWindowsController::viewOf(QObject* discussion)
{
    auto* const model = qobject_cast<PrlDiscussion*>(discussion);
    return model ? viewForDiscussion(model->shared_from_this()) : nullptr;
}

PrlConferenceInviteWindow* PrlDiscussionWindowsController::defaultInviteController()
{
    return &PrlConferenceInviteController::defaultController();
}

std::unique_ptr<PrlConferenceInviteWindow> PrlDiscussionWindowsController::createInviteController()
{
    return std::make_unique<PrlConferenceInviteController>();
}

appframe::Responder* PrlDiscussionWindowsController::chatView(QObject* chat)
{
    return dynamic_cast<PrlChatView*>(viewOf(qobject_cast<PrlChat*>(chat)));
}

void PrlDiscussionWindowsController::bringToFront(QObject* discussion)
{
    if (PrlDiscussionView* const view = viewOf(discussion))
        view->bringToFront();
}

bool PrlDiscussionWindowsController::hasWindowController(QObject* discussion)
{
    PrlDiscussionView* const view = viewOf(discussion);
    return view && view->windowController();
}

bool PrlDiscussionWindowsController::isInMainWindow(QObject* discussion)
{
    PrlDiscussionView* const view = viewOf(discussion);
    return view && view->windowController() && view->windowController()->window() == appframe::Application::shared().mainWindow();
}

void PrlDiscussionWindowsController::updateWindowTitle(QObject* discussion)
{
    if (auto* const model = qobject_cast<PrlDiscussion*>(discussion))
        updateWindowTitleForDiscussion(*model);
}

void PrlDiscussionWindowsController::setTextInputString(QObject* discussion, QString const& text)
{
    if (PrlDiscussionView* const view = viewOf(discussion))
        view->setTextInputString(text);
}

void PrlDiscussionWindowsController::promptForFileTransfer(QObject* discussion)
{
    if (PrlDiscussionView* const view = viewOf(discussion))
        view->promptForFileTransfer();
}

std::optional<bool> PrlDiscussionWindowsController::shouldUpdateMessageHistory(QObject* discussion)
{
    auto* const model = qobject_cast<PrlDiscussion*>(discussion);
    PrlDiscussionView* const view = model ? viewForDiscussion(model->shared_from_this(), false) : nullptr;
    if (!view)
        return std::nullopt;
    return view->discussionShouldUpdateMessageHistory(*model);
}
