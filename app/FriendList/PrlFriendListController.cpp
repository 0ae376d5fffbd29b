#include "app/FriendList/PrlFriendListController.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QVBoxLayout>

#include "app/FriendList/PrlDisplayImage.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Network/PrlService.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/UI/PrlBadgedButton.h"
#include "app/UI/PrlBorderedView.h"
#include "app/UI/PrlDockIcon.h"
#include "platform/appframe/NotificationCenter.h"

namespace {

QString const kFloatingListNotification = QStringLiteral("PrlP_FloatingListNotification");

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
    PrlFriendListWindow::setShared(this);
    onFloatingListChanged();
}

PrlFriendListController::~PrlFriendListController()
{
    if (PrlFriendListWindow::shared() == this)
        PrlFriendListWindow::setShared(nullptr);
    center().removeObserver(this);
    m_window->takeCentralWidget();
    delete m_loginView;
    delete m_friendListView;
}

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
    layout->addStretch();
    connect(m_passwordField, &QLineEdit::textEdited, this, &PrlFriendListController::passwordEdited);
}

void PrlFriendListController::buildFriendListView()
{
    m_friendListView = new QWidget;
    auto* const layout = new QVBoxLayout(m_friendListView);
    layout->setContentsMargins(0, 0, 0, 0);
    m_outline = new PrlAnimatingOutlineView;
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

void PrlFriendListController::setStatusMenu(QMenu* menu)
{
    if (m_statusMenu)
        disconnect(m_statusMenu, &QMenu::triggered, this, &PrlFriendListController::setStatus);
    m_statusMenu = menu;
    if (menu)
        connect(menu, &QMenu::triggered, this, &PrlFriendListController::setStatus);
}

void PrlFriendListController::setStatus(QAction* item)
{
    bool known = false;
    int const code = item ? item->data().toInt(&known) : 0;
    if (known)
        m_account.modifyStatus(PrlStatus::statusWithCode(code));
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
    if (m_dataSource.readDisplayList()) {
        m_outline->initializeAnimation();
        m_dataSource.applyDisplayList();
        m_outline->startAnimation();
        applyGroupExpansion();
        return;
    }
    m_dataSource.applyDisplayList();  // nothing moved: only the row is drawn again
    m_outline->reloadItem(QVariant::fromValue(user));
}

void PrlFriendListController::reloadFriends()
{
    m_dataSource.readDisplayList();
    m_outline->initializeAnimation();
    m_dataSource.applyDisplayList();
    m_outline->startAnimation();
    applyGroupExpansion();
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

void PrlFriendListController::setDisplayOrder(int order)
{
    m_users.setDisplayOrder(order);
    reloadFriends();
}
