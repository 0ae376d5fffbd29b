#include "app/FriendList/PrlFriendListController.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/FriendList/PrlDisplayImage.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Network/PrlService.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlWebPages.h"
#include "app/Users/PrlAppUser.h"
#include "app/UI/PrlBadgedButton.h"
#include "app/UI/PrlBorderedView.h"
#include "app/UI/PrlDockIcon.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/desktop/Workspace.h"

// The rows as shown, at the debug level (off unless the logging rules ask for it).
Q_LOGGING_CATEGORY(friendListLog, "parlane.friendlist", QtInfoMsg)

namespace {

QString const kFloatingListNotification = QStringLiteral("PrlP_FloatingListNotification");
QString const kWebcamCustomMessageChanged = QStringLiteral("PrlP_WebcamCustomMessageChanged");
QString const kFriendListDisplayImagesEnableChange = QStringLiteral("PrlP_FriendListDisplayImagesEnableChange");
QString const registrationPage = QStringLiteral("https://login.orvane.net/config/eval_register?.src=prl&.intl=us");
QString const webMailPage = QStringLiteral("https://mail.parlane.invalid/");

PrlFriendListController* s_shared = nullptr;

// The outline that tells when a change has landed in its rows.
class FriendOutlineView : public PrlAnimatingOutlineView {
public:
    explicit FriendOutlineView(std::function<void()> completed) : m_completed(std::move(completed)) {}
    void animationComplete() override { m_completed(); }

private:
    std::function<void()> m_completed;
};

QString localizedURL(QString const& address)
{
    return appframe::Bundle::main().localizedString(address, {}, QStringLiteral("URLs"));
}

appframe::NotificationCenter& center()
{
    return appframe::NotificationCenter::defaultCenter();
}

} // namespace

PrlFriendListController::PrlFriendListController(PrlPreferences& preferences, PrlUserController& users,
                                                 PrlAppUser& account, PrlNetworkStatusHelper& networkStatus)
    : m_preferences(preferences), m_users(users), m_account(account), m_networkStatus(networkStatus), m_window(std::make_unique<QMainWindow>()),
      m_dataSource(users)
{
    m_window->setWindowTitle(tr("Friends"));
    m_window->resize(260, 480);  // a narrow column that shows a screenful of friends
    buildLoginView();
    buildFriendListView();
    m_window->setCentralWidget(m_loginView);
    center().addObserver(this, kUC_FriendDataChanged, {}, [this](appframe::Notification const& n) {
        friendDataChanged(n.object.value<PrlUserPtr>());
    });
    center().addObserver(this, kUC_FriendIconChanged, {}, [this](appframe::Notification const& n) {
        friendDataChanged(n.object.value<PrlUserPtr>());
    });
    center().addObserver(this, kFloatingListNotification, {}, [this](appframe::Notification const&) { onFloatingListChanged(); });
    center().addObserver(this, kPrlNetworkLoginSucceeded, {}, [this](appframe::Notification const&) { onLoginSucceeded(); });
    center().addObserver(this, kPrlNetworkLogoffCompleted, {}, [this](appframe::Notification const&) { onLogoffCompleted(); });
    center().addObserver(this, kAppUserStatusChangedNotification, {}, [this](appframe::Notification const&) { showAccountStatus(); });
    center().addObserver(this, kPrlPrefKey_InvisibleConnect, {}, [this](appframe::Notification const&) { onInvisibleSignInChange(); });
    center().addObserver(this, kWebcamCustomMessageChanged, {}, [this](appframe::Notification const&) { onWebcamMessageChange(); });
    center().addObserver(this, kFriendListDisplayImagesEnableChange, {}, [this](appframe::Notification const& n) {
        setShowDisplayImages(n.object.isValid() ? n.object.toBool() : m_preferences.enableFriendListDisplayImages());
    });
    appframe::setResponder(m_window.get(), this);
    PrlFriendListWindow::setShared(this);
    s_shared = this;
    onFloatingListChanged();
    onInvisibleSignInChange();
    showAccountStatus();
}

PrlFriendListController::~PrlFriendListController()
{
    if (s_shared == this)
        s_shared = nullptr;
    if (PrlFriendListWindow::shared() == this)
        PrlFriendListWindow::setShared(nullptr);
    appframe::setResponder(m_window.get(), nullptr);
    center().removeObserver(this);
    m_window->takeCentralWidget();
    delete m_loginView;
    delete m_friendListView;
}

PrlFriendListController* PrlFriendListController::sharedController() { return s_shared; }

void PrlFriendListController::buildLoginView()
{
    m_loginView = new QWidget;
    auto* const layout = new QVBoxLayout(m_loginView);
    m_accountField = new QLineEdit;
    m_accountField->setObjectName(QStringLiteral("account"));
    m_passwordField = new QLineEdit;
    m_passwordField->setObjectName(QStringLiteral("password"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    layout->addWidget(new QLabel(tr("Account:")));
    layout->addWidget(m_accountField);
    layout->addWidget(new QLabel(tr("Password:")));
    layout->addWidget(m_passwordField);
    m_invisibleBox = new QCheckBox(tr("Sign in as invisible"));
    m_invisibleBox->setObjectName(QStringLiteral("invisible"));
    layout->addWidget(m_invisibleBox);
    layout->addStretch();
    connect(m_passwordField, &QLineEdit::textEdited, this, &PrlFriendListController::passwordEdited);
    connect(m_invisibleBox, &QCheckBox::clicked, this, [this](bool invisible) {
        m_preferences.setInvisibleSignInFlag(invisible, m_preferences.currentUser());
        center().post(kPrlPrefKey_InvisibleConnect);
    });
}

void PrlFriendListController::buildFriendListView()
{
    m_friendListView = new QWidget;
    auto* const layout = new QVBoxLayout(m_friendListView);
    layout->setContentsMargins(0, 0, 0, 0);
    m_statusButton = new QToolButton;
    m_statusButton->setObjectName(QStringLiteral("statusButton"));
    m_statusButton->setPopupMode(QToolButton::InstantPopup);
    m_statusButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(m_statusButton);
    m_outline = new FriendOutlineView([this] { logShownRows(); });
    m_outline->setObjectName(QStringLiteral("friendOutline"));
    m_outline->setHeaderHidden(true);
    m_outline->setDelegate(this);
    layout->addWidget(m_outline);
    m_webcamView = new QWidget;
    m_webcamView->setObjectName(QStringLiteral("webcamView"));
    m_mailButton = new PrlBadgedButton(tr("Mail"));
    m_mailButton->setObjectName(QStringLiteral("mailButton"));
    layout->addWidget(m_webcamView);
    layout->addWidget(m_mailButton);
    m_outline->setDataSource(&m_dataSource, {{PrlFriendListOutline::nameColumn, tr("Name")},
                                             {PrlFriendListOutline::statusColumn, tr("Status")}});
    applyGroupExpansion();
}

// ---- the sign-in pane

void PrlFriendListController::updateLoginScreenForUser(PrlUserPtr const& user)
{
    m_loginUser = user;
    m_accountField->setText(user ? user->userID() : QString());
    bool const saved = user && m_preferences.saveAccountInfoForUser(user) && !m_preferences.tokenForUser(user).isEmpty();
    m_passwordField->clear();
    m_showsPlaceholder = false;
    if (saved)
        clearPassword();
}

QString PrlFriendListController::password()
{
    return m_passwordField->text();
}

void PrlFriendListController::clearPassword()
{
    m_passwordField->setText(kPrlSavedTokenPlaceholder);
    m_showsPlaceholder = true;
}

// A typed password stands in for any saved token: the account's and the one of this run go.
void PrlFriendListController::passwordEdited(QString const& text)
{
    if (m_showsPlaceholder) {
        m_showsPlaceholder = false;
        QString typed = text;
        if (typed.startsWith(kPrlSavedTokenPlaceholder))
            typed.remove(0, kPrlSavedTokenPlaceholder.size());
        else if (kPrlSavedTokenPlaceholder.startsWith(typed))
            typed.clear();  // the placeholder shortened: the user starts over
        m_passwordField->setText(typed);
    }
    if (m_loginUser)
        m_preferences.setToken(std::nullopt, m_loginUser);
    m_networkStatus.setToken({});
}

// ---- the sheets

void PrlFriendListController::addFriend(PrlUserPtr const& user, PrlUserPtr const& asIdentity, QString const& nickname,
                                        QString const& lastname)
{
    if (!m_requests)
        return;
    if (m_addFriendSheet)
        m_addFriendSheet->close();
    QStringList groups;
    for (PrlFriendGroupPtr const& group : m_users.editableGroups())
        groups << group->displayName();
    m_addFriendSheet = new PrlAddFriendSheet(m_window.get(), *m_requests, m_users, m_account.orderedActiveProfiles(), groups,
                                             user, asIdentity, nickname, lastname);
    m_addFriendSheet->open();
}

// One request is asked at a time; the others wait in the order they came.
void PrlFriendListController::addRequestFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QString const& message,
                                                 QString const& nickname, QString const& lastname)
{
    if (!m_requests || !user || !identity)
        return;
    m_waitingRequests.append([=, this] {
        return new PrlAddRequestSheet(m_window.get(), *m_requests, user, identity, message, nickname, lastname);
    });
    if (!m_requestSheet)
        askNextRequest();
}

void PrlFriendListController::askNextRequest()
{
    if (m_waitingRequests.isEmpty())
        return;
    m_requestSheet = m_waitingRequests.takeFirst()();
    connect(m_requestSheet, &QDialog::finished, this, [this, sheet = m_requestSheet.data()] {
        sheet->deleteLater();
        m_requestSheet = nullptr;
        askNextRequest();
    });
    m_requestSheet->open();
}

// ---- the status menu

void PrlFriendListController::setStatusMenu(appframe::Menu* menu)
{
    m_statusMenu = menu;
    m_statusButton->setMenu(menu);
}

void PrlFriendListController::setStatus(appframe::Sender sender)
{
    auto* const item = qobject_cast<appframe::MenuItem*>(sender);
    if (!item || !item->representedObject().canConvert<PrlStatus>())
        return;
    PrlStatus const status = item->representedObject().value<PrlStatus>();
    if (status.statusCode() == PrlStatus::Offline)
        m_networkStatus.logoff();
    else
        m_account.modifyStatus(status);
}

void PrlFriendListController::showAccountStatus()
{
    m_statusButton->setText(m_account.status().displayString());
}

void PrlFriendListController::newStatusMessage(QString const& text)
{
    PrlStatus status = PrlStatus::statusWithCode(PrlStatus::Custom);
    status.setMessage(text, PrlStatus::NoLink);
    newStatusMessageFromStatus(status);
}

void PrlFriendListController::newStatusMessageFromStatus(PrlStatus const& status)
{
    if (m_statusSheet)
        m_statusSheet->close();
    m_statusSheet = new PrlStatusMessageSheet(m_window.get(), status);
    m_statusSheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_statusSheet, &QDialog::accepted, this, [this, sheet = m_statusSheet.data()] {
        PrlStatus const chosen = sheet->status();
        m_preferences.addRecentCustomStatusStorageString(chosen.customStatusStorageString());
        m_account.modifyStatus(chosen);
    });
    m_statusSheet->open();
}

// The status menu and the sign-in pane follow the account's webcam message and invisible flag.
void PrlFriendListController::onWebcamMessageChange()
{
    if (PrlMainControllerServices* const main = PrlMainControllerServices::shared())
        main->rebuildStatusMenuForAppUser(m_account);
}

void PrlFriendListController::onInvisibleSignInChange()
{
    PrlUserPtr const user = m_preferences.currentUser();
    m_invisibleBox->setChecked(user && m_preferences.invisibleSignInFlagForUser(user));
}

// ---- commands

void PrlFriendListController::createLoginID()
{
    platform::desktop::Workspace::shared().openUrl(QUrl(localizedURL(registrationPage)));
}

void PrlFriendListController::doMail(appframe::Sender)
{
    QUrl const page(localizedURL(webMailPage));
    if (PrlMainControllerServices* const main = PrlMainControllerServices::shared())
        main->launchOrvaneURLWithLogin(page);
    else
        platform::desktop::Workspace::shared().openUrl(page);
}

void PrlFriendListController::doShowChatBrowser()
{
    if (PrlFriendListWindows* const windows = PrlFriendListWindows::shared())
        windows->showChatBrowser();
}

void PrlFriendListController::shareWebcam(appframe::Sender)
{
    if (PrlFriendListWindows* const windows = PrlFriendListWindows::shared())
        windows->shareWebcam();
}

appframe::ActionTableBase const* PrlFriendListController::actionTable() const
{
    using Self = PrlFriendListController;
    using Action = void (Self::*)(appframe::Sender);
    static appframe::ActionTable<Self> const actions{
        {"showFriendList:", static_cast<Action>(&Self::showFriendList)},
        {"setStatus:", &Self::setStatus},
        {"doNewStatusMessage:", &Self::doNewStatusMessage},
        {"createLoginID:", static_cast<Action>(&Self::createLoginID)},
        {"doMail:", &Self::doMail},
        {"doShowChatBrowser:", static_cast<Action>(&Self::doShowChatBrowser)},
        {"shareWebcam:", &Self::shareWebcam},
        {"addNewFriend:", static_cast<Action>(&Self::addNewFriend)},
    };
    return &actions;
}

// ---- the window

void PrlFriendListController::setMailBadgeCount(int count)
{
    m_mailButton->setBadgeText(count > 0 ? QString::number(count) : QString(), 0);
}

void PrlFriendListController::onFloatingListChanged()
{
    bool const floating = m_preferences.floatingListFlag();
    if (m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == floating)
        return;
    bool const shown = m_window->isVisible();
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    if (shown)
        m_window->show();  // a change of flags hides the window
}

void PrlFriendListController::showFriendList()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void PrlFriendListController::switchTo(QWidget* view)
{
    if (m_window->centralWidget() == view)
        return;
    PrlTransitionHelper::fadeWindow(m_window.get(), view, m_window->geometry(), true);
}

void PrlFriendListController::onLoginSucceeded()
{
    reloadFriends();
    switchTo(m_friendListView);
    logShownRows();
}

void PrlFriendListController::onLogoffCompleted()
{
    switchTo(m_loginView);
    reloadFriends();
    PrlDockIcon::sharedDockIcon().clearBadges();
}

// ---- the friend outline

void PrlFriendListController::friendDataChanged(PrlUserPtr const& user)
{
    if (!user) {
        reloadFriends();
        return;
    }
    if (m_dataSource.showsUserInPlace(user)) {  // its groups alone could have changed
        m_outline->reloadItem(QVariant::fromValue(user));
        logShownRows();
        return;
    }
    if (m_dataSource.readDisplayList()) {
        m_outline->initializeAnimation();
        m_dataSource.applyDisplayList();
        m_outline->startAnimation();
        applyGroupExpansion();
        return;
    }
    m_dataSource.applyDisplayList();  // nothing moved: only the row is drawn again
    m_outline->reloadItem(QVariant::fromValue(user));
    logShownRows();
}

// The change plays on the outline when the user can follow it: the friend list is shown and
// held friends before (a first fill has nothing to move from).
void PrlFriendListController::reloadFriends()
{
    bool const animated = m_window->centralWidget() == m_friendListView && m_dataSource.showsFriends();
    if (!animated)
        m_outline->disableAnimations();
    m_dataSource.readDisplayList();
    m_outline->initializeAnimation();
    m_dataSource.applyDisplayList();
    m_outline->startAnimation();
    applyGroupExpansion();
    if (!animated)
        m_outline->enableAnimations();
}

void PrlFriendListController::logShownRows()
{
    if (!friendListLog().isDebugEnabled())
        return;
    QStringList rows;
    for (int row = 0; row < m_outline->numberOfRows(); ++row) {
        QVariant const item = m_outline->itemAtRow(row);
        QString const name = m_dataSource.objectValueForTableColumn(PrlFriendListOutline::nameColumn, item).toString();
        QString const state = m_dataSource.objectValueForTableColumn(PrlFriendListOutline::statusColumn, item).toString();
        rows << (state.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, state));
    }
    qCDebug(friendListLog, "%s shows: %s", m_window->centralWidget() == m_friendListView ? "friend list" : "sign-in pane",
            qPrintable(rows.join(QStringLiteral(", "))));
}

void PrlFriendListController::applyGroupExpansion()
{
    m_applyingExpansion = true;
    for (PrlFriendGroupPtr const& group : m_dataSource.groups()) {
        QVariant const item = QVariant::fromValue(group);
        if (group->isExpanded() != m_outline->isItemExpanded(item)) {
            if (group->isExpanded())
                m_outline->expandItem(item);
            else
                m_outline->collapseItem(item);
        }
    }
    m_applyingExpansion = false;
}

void PrlFriendListController::willDisplayCell(appframe::Cell& cell, QString const& column, QVariant const& item)
{
    PrlUserPtr const user = item.value<PrlUserPtr>();
    if (!user || column != PrlFriendListOutline::nameColumn || !m_showDisplayImages)
        return;
    if (PrlDisplayImagePtr const picture = user->displayImage())
        cell.image = picture->imageOfSize(PrlDisplayImage::Small);
}

void PrlFriendListController::itemDidExpand(QVariant const& item)
{
    if (PrlFriendGroupPtr const group = item.value<PrlFriendGroupPtr>(); group && !m_applyingExpansion)
        group->setExpanded(true);
}

void PrlFriendListController::itemDidCollapse(QVariant const& item)
{
    if (PrlFriendGroupPtr const group = item.value<PrlFriendGroupPtr>(); group && !m_applyingExpansion)
        group->setExpanded(false);
}

// ---- display switches

void PrlFriendListController::setShowDisplayImages(bool show)
{
    m_showDisplayImages = show;
    m_outline->viewport()->update();
}

void PrlFriendListController::setShowOfflineFriends(bool show)
{
    m_showOfflineUsers = show;
    m_users.setShowOfflineFriends(show);
    reloadFriends();
}

void PrlFriendListController::setShowGroups(bool show)
{
    m_showGroups = show;
    m_users.setShowGroups(show);
    reloadFriends();
}

void PrlFriendListController::setShowEmptyGroups(bool show)
{
    m_dataSource.setShowEmptyGroups(show);
    reloadFriends();
}

void PrlFriendListController::setDisplayOrder(int order)
{
    m_users.setDisplayOrder(order);
    reloadFriends();
}
