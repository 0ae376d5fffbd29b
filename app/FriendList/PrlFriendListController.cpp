/*
 * Runs the friend list window: a sign-in pane and the friend outline take turns as its central
 * widget. Notifications of the network, the account, the friends and the preferences drive it;
 * they are observed from the constructor on and dropped in the destructor. Changes to friends pass
 * through the data source, which reads a new display list and applies it between the outline's
 * animation calls. Double clicks, keys and context menus arrive through the event filter and end
 * in activateItem(), askToRemove() or a menu. Menu commands come back by selector through
 * actionTable() and find their person in the sender's represented object.
 */
#include "app/FriendList/PrlFriendListController.h"

#include "app/Webcam/PrlWebcamView.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <malloc.h>

#include "app/Conversations/Controllers/PrlConferenceController.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/Conversations/Views/PrlConversationView.h"
#include "app/FriendList/PrlContactMenus.h"
#include "app/FriendList/PrlDisplayImage.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Network/PrlSignOut.h"
#include "app/Network/PrlService.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlURLController.h"
#include "app/Services/PrlWebPages.h"
#include "app/Users/PrlAppUser.h"
#include "app/UI/PrlBadgedButton.h"
#include "app/UI/PrlBorderedView.h"
#include "app/UI/PrlDockIcon.h"
#include "app/UI/PrlTestReport.h"
#include "kalo/Core/KALOErrors.h"
#include "tokenauth/TokenAuthErrors.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/Values.h"
#include "platform/appframe/WindowController.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/RunLoop.h"
#include "platform/desktop/Workspace.h"

// The rows as shown, at the debug level (off unless the logging rules ask for it).
Q_LOGGING_CATEGORY(friendListLog, "parlane.friendlist", QtInfoMsg)

namespace {

QString const kFloatingListNotification = QStringLiteral("PrlP_FloatingListNotification");
QString const kWebcamCustomMessageChanged = QStringLiteral("PrlP_WebcamCustomMessageChanged");
QString const kFriendListDisplayImagesEnableChange = QStringLiteral("PrlP_FriendListDisplayImagesEnableChange");
QString const registrationPage = QStringLiteral("https://login.orvane.net/config/eval_register?.src=prl&.intl=us");
QString const webMailPage = QStringLiteral("https://mail.parlane.invalid/");
QString const kWindowFrameKey = QStringLiteral("FriendListWindowFrame");
QString const kWindowSizeKey = QStringLiteral("FriendListWindowSize");  // the size alone, as earlier versions kept it
QString const kSplitterKey = QStringLiteral("FriendListSplitterSizes");
constexpr int kPresenceSize = 16;
constexpr int kPictureSize = 24;
constexpr int kRowPadding = 4;

PrlFriendListController* s_shared = nullptr;

// The account's status, cut with an ellipsis to the column's width (the whole text in its tool
// tip), so that a long message never widens the window.
class StatusButton : public QToolButton {
public:
    // With the Ignored policy the layout disregards the width hint, which grows with the text.
    StatusButton() { setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy()); }
    void setStatusText(QString const& text)
    {
        m_text = text;
        elide();
    }
    QString statusText() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QToolButton::resizeEvent(event);
        elide();
    }

private:
    // The hint is measured with the text now shown, so subtracting that text's width leaves the
    // surroundings. With a hint of 130 and a text of 100, 30 are taken, and a button 90 wide has
    // 60 for the status.
    void elide()
    {
        // What the button draws around its text: its margins and the menu's arrow.
        int const around = sizeHint().width() - fontMetrics().horizontalAdvance(text());
        QString const shown = fontMetrics().elidedText(m_text, Qt::ElideRight, std::max(0, width() - around));
        // An unchanged text isn't set again, which spares the button another layout.
        if (shown != text())
            setText(shown);
        // The tool tip appears only when something was cut off.
        setToolTip(shown == m_text ? QString() : m_text);
    }

    QString m_text;
};

// The outline that tells when a change has landed in its rows.
class FriendOutlineView : public PrlAnimatingOutlineView {
public:
    explicit FriendOutlineView(std::function<void()> completed) : m_completed(std::move(completed)) {}
    // Runs the function given at construction, which here logs and reports the rows in their final
    // places.
    void animationComplete() override { m_completed(); }

private:
    std::function<void()> m_completed;
};

// The rows' painter: the outline's own hook, with friends' rows tall enough for their pictures.
class FriendRowPainter : public appframe::CellPainter {
public:
    FriendRowPainter(Hook hook, std::function<int(QModelIndex const&)> rowHeight, QObject* parent)
        : CellPainter(std::move(hook), parent), m_rowHeight(std::move(rowHeight))
    {
    }
    QSize sizeHint(QStyleOptionViewItem const& option, QModelIndex const& index) const override
    {
        QSize size = CellPainter::sizeHint(option, index);
        // The height only grows: a result of 0 from the function leaves the base painter's own
        // height.
        size.setHeight(std::max(size.height(), m_rowHeight(index)));
        return size;
    }

private:
    std::function<int(QModelIndex const&)> m_rowHeight;
};

// The address itself is the key in the "URLs" table, so the table can put another address in its
// place.
QString localizedURL(QString const& address)
{
    return appframe::Bundle::main().localizedString(address, {}, QStringLiteral("URLs"));
}

appframe::NotificationCenter& center()
{
    return appframe::NotificationCenter::defaultCenter();
}

QString text(QString const& key)
{
    return appframe::Bundle::main().localizedString(key, {}, {});
}

PrlUserPtr representedUser(appframe::Sender sender)
{
    auto* const item = qobject_cast<appframe::MenuItem*>(sender);
    // Null when the sender isn't a menu item or its represented object isn't a user, so the
    // actions can test one value for both.
    return item ? item->representedObject().value<PrlUserPtr>() : nullptr;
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
    // Needs both views built, because it sets the splitter's sizes as well as the window's frame.
    restoreGeometry();
    m_window->installEventFilter(this);
    PrlTestReport::watchMenus();
    // The sign-in pane comes first; the friend list view has no parent until switchTo() brings it
    // in, which is why the destructor deletes both views itself.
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
    center().addObserver(this, kPrlNetworkLoginAttemptStarted, {}, [this](appframe::Notification const&) { onSignInUnderWay(true); });
    center().addObserver(this, kPrlNetworkLoginFailed, {}, [this](appframe::Notification const& n) { onLoginFailed(n.userInfo); });
    center().addObserver(this, kPrlNetworkConnectionFailed, {}, [this](appframe::Notification const&) {
        onSignInUnderWay(false);
        showSignInStatus(text(QStringLiteral("Could not sign in: the network is not available.")));
    });
    center().addObserver(this, kAppUserStatusChangedNotification, {}, [this](appframe::Notification const&) { showAccountStatus(); });
    center().addObserver(this, kPrlPrefKey_InvisibleConnect, {}, [this](appframe::Notification const&) { onInvisibleSignInChange(); });
    center().addObserver(this, kWebcamCustomMessageChanged, {}, [this](appframe::Notification const&) { onWebcamMessageChange(); });
    // The notification may bring the new value as its object; without one, the preference is read.
    center().addObserver(this, kFriendListDisplayImagesEnableChange, {}, [this](appframe::Notification const& n) {
        setShowDisplayImages(n.object.isValid() ? n.object.toBool() : m_preferences.enableFriendListDisplayImages());
    });
    appframe::setResponder(m_window.get(), this);
    PrlFriendListWindow::setShared(this);
    s_shared = this;
    // The observers above hear of changes alone, so the present values of these settings are
    // applied once here.
    onFloatingListChanged();
    onInvisibleSignInChange();
    showAccountStatus();
}

PrlFriendListController::~PrlFriendListController()
{
    // The shared pointers are cleared only if they still point here, so another controller that
    // has taken the place keeps it.
    if (s_shared == this)
        s_shared = nullptr;
    if (PrlFriendListWindow::shared() == this)
        PrlFriendListWindow::setShared(nullptr);
    // The responder, the observers and the delayed calls all refer to this object, so they go
    // before the views are deleted.
    appframe::setResponder(m_window.get(), nullptr);
    center().removeObserver(this);
    appframe::cancelPreviousPerformRequests(this);
    // Takes the current view out of the window, which would otherwise delete it as its child; both
    // views are then deleted by hand, whichever was showing.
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
    m_signInButton = new QPushButton(tr("Sign In"));
    m_signInButton->setObjectName(QStringLiteral("signIn"));
    m_signInButton->setDefault(true);
    layout->addWidget(m_signInButton, 0, Qt::AlignRight);
    m_signInStatus = new QLabel;
    m_signInStatus->setObjectName(QStringLiteral("signInStatus"));
    m_signInStatus->setWordWrap(true);
    layout->addWidget(m_signInStatus);
    layout->addStretch();
    connect(m_signInButton, &QPushButton::clicked, this, &PrlFriendListController::signIn);
    // Return in either field does the same as the button.
    for (QLineEdit* field : {m_accountField, m_passwordField})
        connect(field, &QLineEdit::returnPressed, this, &PrlFriendListController::signIn);
    // The signal textEdited comes from the user's typing and not from setText(), so filling in the
    // placeholder doesn't count as an edit and leaves the saved token alone.
    connect(m_passwordField, &QLineEdit::textEdited, this, &PrlFriendListController::passwordEdited);
    connect(m_accountField, &QLineEdit::textEdited, this, &PrlFriendListController::accountEdited);
    // The signal clicked isn't sent by setChecked(), so onInvisibleSignInChange() can update the
    // box after this post without starting another round.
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
    m_statusButton = new StatusButton;
    m_statusButton->setObjectName(QStringLiteral("statusButton"));
    m_statusButton->setPopupMode(QToolButton::InstantPopup);
    m_statusButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(m_statusButton);
    m_outline = new FriendOutlineView([this] { logShownRows(); });
    m_outline->setObjectName(QStringLiteral("friendOutline"));
    m_outline->setHeaderHidden(true);
    m_outline->setDelegate(this);
    m_outline->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_outline->setMouseTracking(true);
    m_outline->setUniformRowHeights(false);
    m_outline->setExpandsOnDoubleClick(false);  // a group's double click is the filter's, as a friend's
    // Key presses reach the outline itself, while mouse and tool tip events reach its viewport, so
    // both are watched.
    m_outline->installEventFilter(this);
    m_outline->viewport()->installEventFilter(this);
    m_webcamView = new PrlWebcamView;
    m_splitter = new QSplitter(Qt::Vertical);
    m_splitter->setObjectName(QStringLiteral("friendListSplitter"));
    m_splitter->setChildrenCollapsible(true);
    m_splitter->addWidget(m_outline);
    m_splitter->addWidget(m_webcamView);
    // Extra height goes to the outline; the webcam view keeps its own when the window grows.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setSizes({1, 0});  // the broadcast view opens when the webcam windows fill it
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { saveGeometry(); });
    layout->addWidget(m_splitter);
    m_mailButton = new PrlBadgedButton(tr("Mail"));
    m_mailButton->setObjectName(QStringLiteral("mailButton"));
    m_mailButton->setTarget(this);
    m_mailButton->setAction("doMail:");
    layout->addWidget(m_mailButton);
    m_outline->setDataSource(&m_dataSource, {{PrlFriendListOutline::nameColumn, tr("Name")},
                                             {PrlFriendListOutline::statusColumn, tr("Status")}});
    // Column 1 is the status column of the list just given; it stays in the model, where
    // logShownRows() still reads its values.
    m_outline->setColumnHidden(1, true);  // the status message is in the row's tool tip
    auto const itemOf = [this](QModelIndex const& index) { return m_outline->dataSourceModel()->itemForIndex(index); };
    // A view doesn't own its item delegate, so the painter gets the outline as parent and is
    // deleted with it.
    m_outline->setItemDelegate(new FriendRowPainter(
        [this, itemOf](appframe::Cell& cell, QModelIndex const& index) {
            willDisplayCell(cell, PrlFriendListOutline::nameColumn, itemOf(index));
        },
        [this, itemOf](QModelIndex const& index) {
            if (!itemOf(index).value<PrlUserPtr>())
                return 0;
            // A friend's row is at least 26 pixels high with pictures (24 + 2) and 18 without (16
            // + 2). Groups return 0 above and keep the usual height.
            return (m_showDisplayImages ? kPictureSize : kPresenceSize) + 2;
        },
        m_outline));
    applyGroupExpansion();
}

// ---- the sign-in pane

void PrlFriendListController::updateLoginScreenForUser(PrlUserPtr const& user)
{
    m_loginUser = user;
    m_accountField->setText(user ? user->userID() : QString());
    // The placeholder is shown only if the user chose to save the account and a token is really
    // there; otherwise the field stays empty for typing.
    bool const saved = user && m_preferences.saveAccountInfoForUser(user) && !m_preferences.tokenForUser(user).isEmpty();
    m_passwordField->clear();
    m_showsPlaceholder = false;
    if (saved)
        clearPassword();
}

QString PrlFriendListController::password()
{
    // While the placeholder is shown, this returns the placeholder's text and not a password.
    return m_passwordField->text();
}

// Puts the placeholder into the field, in spite of the method's name, and marks it so that the
// next edit removes it.
void PrlFriendListController::clearPassword()
{
    m_passwordField->setText(kPrlSavedTokenPlaceholder);
    m_showsPlaceholder = true;
}

// A typed password stands in for any saved token: the account's and the one of this run go.
void PrlFriendListController::passwordEdited(QString const& text)
{
    // The first edit after the placeholder was shown. If "x" was typed after the placeholder, "x"
    // stays; if Backspace cut the placeholder short, the field is emptied; if the whole was
    // replaced by another text, that text stays.
    if (m_showsPlaceholder) {
        m_showsPlaceholder = false;
        QString typed = text;
        if (typed.startsWith(kPrlSavedTokenPlaceholder))
            typed.remove(0, kPrlSavedTokenPlaceholder.size());
        else if (kPrlSavedTokenPlaceholder.startsWith(typed))
            typed.clear();  // the placeholder shortened: the user starts over
        // Setting the text here doesn't call this method again, since setText() sends no
        // textEdited.
        m_passwordField->setText(typed);
    }
    if (m_loginUser)
        m_preferences.setToken(std::nullopt, m_loginUser);
    m_networkStatus.setToken({});
}

// A saved token belongs to the account it was saved for: another account starts without one.
void PrlFriendListController::accountEdited()
{
    // A password that the user has typed is kept when the account name changes.
    if (!m_showsPlaceholder)
        return;
    m_showsPlaceholder = false;
    m_passwordField->clear();
}

void PrlFriendListController::signIn()
{
    // Guards against a second start, because Return in a field calls this even while the button is
    // disabled.
    if (m_signingIn || m_networkStatus.isConnected())
        return;
    QString const account = m_accountField->text().trimmed();
    // The saved-token placeholder counts as a filled field, so a saved account passes without
    // typing.
    if (account.isEmpty() || m_passwordField->text().isEmpty()) {
        showSignInStatus(text(account.isEmpty() ? QStringLiteral("Type your account name.") : QStringLiteral("Type your password.")));
        (account.isEmpty() ? m_accountField : m_passwordField)->setFocus();
        return;
    }
    // Null means that the text can't be an account, and nothing is sent.
    PrlUserPtr const user = m_users.userWithID(account, 0);
    if (!user) {
        showSignInStatus(text(QStringLiteral("That is not an account name.")));
        m_accountField->setFocus();
        return;
    }
    m_loginUser = user;
    // The outcome arrives as notifications: the start disables the button, and success, failure or
    // a lost connection enables it again.
    m_networkStatus.loginWithUser(user);
}

void PrlFriendListController::onSignInUnderWay(bool underWay)
{
    // Set by the notifications and not by signIn() itself, so attempts begun elsewhere lock the
    // pane too.
    m_signingIn = underWay;
    m_signInButton->setEnabled(!underWay);
    if (underWay)
        showSignInStatus(text(QStringLiteral("Signing in…")));
}

void PrlFriendListController::onLoginFailed(QVariantMap const& userInfo)
{
    // The button is enabled again before the reason is shown, so the user can correct the fields
    // and retry.
    onSignInUnderWay(false);
    showSignInStatus(signInFailureText(userInfo));
}

void PrlFriendListController::showSignInStatus(QString const& status)
{
    m_signInStatus->setText(status);
    // Tells the test report where the text is on the screen; an empty text has nothing to report.
    if (!status.isEmpty())
        PrlTestReport::rect("signInStatus", status, QRect(m_signInStatus->mapToGlobal(QPoint()), m_signInStatus->size()));
}

QString PrlFriendListController::signInFailureText(QVariantMap const& userInfo)
{
    // A missing or foreign value becomes a default NyxError, which stands for "no error" in the
    // tests below.
    auto const errorOf = [&](char const* key) { return appframe::unboxed<NyxError>(userInfo.value(QString::fromLatin1(key))).value_or(NyxError()); };
    NyxError const authentication = errorOf("AuthError");
    // An authentication error is the more exact one and wins; the general error counts only
    // without it.
    NyxError const error = authentication != NyxError() ? authentication : errorOf("Error");
    struct Reason {
        std::initializer_list<char const*> errors;
        char const* text;
    };
    static Reason const reasons[] = {
        {{TokenAuthErrors::TokenAuth_InvalidPassword, TokenAuthErrors::TokenAuth_IdDoesNotExist, KALO_InvalidLoginCredentials},
         "The account name or the password is not right."},
        {{TokenAuthErrors::TokenAuth_AccountIsLocked, KALO_UserAccountIsLocked}, "This account is locked."},
        {{TokenAuthErrors::TokenAuth_AccountSuspended}, "This account is suspended."},
        {{TokenAuthErrors::TokenAuth_SystemIsDown, TokenAuthErrors::TokenAuth_UDBIsDown, KALO_ParlaneSystemBusy},
         "The service is busy. Try again later."},
    };
    // Several codes share one sentence, and the first row that holds the error decides. The texts
    // are keys, so they are translated when they are returned.
    for (Reason const& reason : reasons)
        if (std::any_of(reason.errors.begin(), reason.errors.end(), [&](char const* each) { return error == NyxError(each); }))
            return text(QString::fromUtf8(reason.text));
    // A failure without any error code is shown as a missing answer; an unlisted code is put into
    // the general sentence below.
    if (error == NyxError())
        return text(QStringLiteral("Could not sign in: the service did not answer."));
    return appframe::format(text(QStringLiteral("Could not sign in: %@.")), QString::fromUtf8(error.error()));
}

// ---- the sheets

void PrlFriendListController::addFriend(PrlUserPtr const& user, PrlUserPtr const& asIdentity, QString const& nickname,
                                        QString const& lastname)
{
    // Without the request service there is nobody to send the request to, so no sheet opens.
    if (!m_requests)
        return;
    // An open sheet is closed first and the new one takes its place, unlike incoming requests,
    // which queue.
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
    // Queues a function and not a sheet: the arguments are copied now, and the dialog is made when
    // its turn comes.
    m_waitingRequests.append([=, this] {
        return new PrlAddRequestSheet(m_window.get(), *m_requests, user, identity, message, nickname, lastname);
    });
    // While a sheet is up, the request just waits; the end of that sheet asks for the next.
    if (!m_requestSheet)
        askNextRequest();
}

void PrlFriendListController::askNextRequest()
{
    if (m_waitingRequests.isEmpty())
        return;
    // Takes the oldest function off the list and calls it, which creates the sheet.
    m_requestSheet = m_waitingRequests.takeFirst()();
    // The sheet's own pointer is captured, because the member is cleared and may be set to the
    // next sheet in this same handler. With A and B waiting, the end of A clears the member and
    // opens B.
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
    // Items that carry no status are ignored, so an unrelated sender can't change the account.
    if (!item || !item->representedObject().canConvert<PrlStatus>())
        return;
    PrlStatus const status = item->representedObject().value<PrlStatus>();
    // Offline isn't set like another status: it goes to the sign-out function, which gets the
    // network helper and not the account.
    if (status.statusCode() == PrlStatus::Offline)
        signOutAskingAboutCalls(m_networkStatus);
    else
        m_account.modifyStatus(status);
}

void PrlFriendListController::showAccountStatus()
{
    // The cast holds because buildFriendListView() puts a StatusButton into this member.
    static_cast<StatusButton*>(m_statusButton)->setStatusText(m_account.status().displayString());
    reportStatus();
}

void PrlFriendListController::reportStatus() const
{
    if (PrlTestReport::enabled() && m_statusButton->isVisible())
        PrlTestReport::rect("status", static_cast<StatusButton*>(m_statusButton)->statusText(), QRect(m_statusButton->mapToGlobal(QPoint()), m_statusButton->size()));
}

void PrlFriendListController::newStatusMessage(QString const& text)
{
    // A plain text becomes a custom status without a link, which the sheet then offers for
    // editing.
    PrlStatus status = PrlStatus::statusWithCode(PrlStatus::Custom);
    status.setMessage(text, PrlStatus::NoLink);
    newStatusMessageFromStatus(status);
}

void PrlFriendListController::newStatusMessageFromStatus(PrlStatus const& status)
{
    // One status sheet at a time: an earlier one closes without being accepted, so its text isn't
    // used.
    if (m_statusSheet)
        m_statusSheet->close();
    m_statusSheet = new PrlStatusMessageSheet(m_window.get(), status);
    m_statusSheet->setAttribute(Qt::WA_DeleteOnClose);
    // Accepting alone has an effect: the status joins the recent ones and then becomes the
    // account's. Cancelling leaves both as they were.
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
    // With no current user the box is unchecked.
    m_invisibleBox->setChecked(user && m_preferences.invisibleSignInFlagForUser(user));
}

// ---- commands

void PrlFriendListController::createLoginID()
{
    platform::desktop::Workspace::shared().openUrl(QUrl(localizedURL(registrationPage)));
}

void PrlFriendListController::doMail(appframe::Sender)
{
    // The address decides what happens: a local file opens directly, an address that isn't a web
    // page or is a reserved one brings a notice, and a real page goes through the main controller
    // with the login, or straight to the browser without that controller.
    QUrl const page(localizedURL(webMailPage));
    if (page.isLocalFile()) {
        // A page on this computer in the service's place (a demo's) needs no sign-in.
        platform::desktop::Workspace::shared().openUrl(page);
        return;
    }
    // The table ships the page in the reserved ".invalid" domain until a mail service takes its place.
    if (!platform::desktop::Workspace::isWebPage(page) || page.host().endsWith(QLatin1String(".invalid"))) {
        qCInfo(friendListLog, "no mail service is set: the web mail page is \"%s\"", qPrintable(page.toString()));
        showNotice(m_noMailSheet, QStringLiteral("noMailSheet"), QStringLiteral("No Mail Service"),
                   QStringLiteral("No mail service is set for Parlane, so there is no mail page to open."));
        return;
    }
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
    PrlFriendListWindows* const windows = PrlFriendListWindows::shared();
    if (!windows)
        return;
    // The camera is looked for at each command, so one connected after the notice works on the
    // next try.
    if (windows->hasCamera()) {
        windows->shareWebcam();
        return;
    }
    showNotice(m_noCameraSheet, QStringLiteral("noCameraSheet"), QStringLiteral("No Camera Found"),
               QStringLiteral("No camera was found on this computer. Connect a camera, then choose Share My Webcam… again."));
}

void PrlFriendListController::showNotice(QPointer<appframe::Alert>& sheet, QString const& name, QString const& title, QString const& message)
{
    // A notice that is still open isn't shown twice; each kind has its own pointer, so the two
    // kinds don't block each other.
    if (sheet)
        return;
    showFriendList();  // also when the command came from another window
    sheet = new appframe::Alert(m_window.get());
    sheet->setObjectName(name);
    sheet->setUp(text(title), text(QStringLiteral("OK")), {}, {}, text(message));
    // The callback clears the caller's pointer through the reference, so callers must pass a
    // member and not a local variable, which would be gone by then.
    sheet->beginSheetModalForWindow(m_window.get(), [&sheet](appframe::Alert&, int) { sheet = nullptr; });
}

appframe::ActionTableBase const* PrlFriendListController::actionTable() const
{
    using Self = PrlFriendListController;
    using Action = void (Self::*)(appframe::Sender);
    // The table is built once for all calls. The casts choose the overload that takes a sender
    // where a method also exists without one. A new menu action of this class needs a row here as
    // well as its method, with the selector spelled as in the menus.
    static appframe::ActionTable<Self> const actions{
        {"showFriendList:", static_cast<Action>(&Self::showFriendList)},
        {"setStatus:", &Self::setStatus},
        {"doNewStatusMessage:", &Self::doNewStatusMessage},
        {"createLoginID:", static_cast<Action>(&Self::createLoginID)},
        {"doMail:", &Self::doMail},
        {"doShowChatBrowser:", static_cast<Action>(&Self::doShowChatBrowser)},
        {"shareWebcam:", &Self::shareWebcam},
        {"viewWebcamOfParticipant:", &Self::viewWebcamOfParticipant},
        {"inviteParticipantToViewMyWebcam:", &Self::inviteParticipantToViewMyWebcam},
        {"addNewFriend:", static_cast<Action>(&Self::addNewFriend)},
        {"startInstantMessageWithParticipant:", &Self::startInstantMessageWithParticipant},
        {"viewParticipantProfile:", &Self::viewParticipantProfile},
        {"inviteParticipantToConference:", &Self::inviteParticipantToConference},
        {"sendFileToParticipant:", &Self::sendFileToParticipant},
        {"deleteSelection:", &Self::deleteSelection},
        {"doGetInfo:", &Self::doGetInfo},
        {"doContactDetails:", &Self::doContactDetails},
        {"doMyContactDetails:", &Self::doMyContactDetails},
    };
    return &actions;
}

// ---- the window

void PrlFriendListController::setMailBadgeCount(int count)
{
    // Zero or less gives an empty badge text.
    m_mailButton->setBadgeText(count > 0 ? QString::number(count) : QString(), 0);
}

void PrlFriendListController::onFloatingListChanged()
{
    bool const floating = m_preferences.floatingListFlag();
    // Stops when the window already has the wanted flag, because setting it would hide the window
    // for nothing.
    if (m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == floating)
        return;
    // Read before the flag changes, since afterwards the window counts as hidden; a window that
    // was hidden stays so.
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
    // A view already in place isn't faded in again, as when a second notification asks for the
    // same pane.
    if (m_window->centralWidget() == view)
        return;
    PrlTransitionHelper::fadeWindow(m_window.get(), view, m_window->geometry(), true);
}

void PrlFriendListController::onLoginSucceeded()
{
    onSignInUnderWay(false);
    showSignInStatus({});
    // Filled before the switch, while the sign-in pane is still the central widget, so
    // reloadFriends() doesn't animate the first fill.
    reloadFriends();
    switchTo(m_friendListView);
    logShownRows();
}

// The pane waits for the keyboard in the field to fill next.
void PrlFriendListController::onLogoffCompleted()
{
    m_signingIn = false;
    m_signInButton->setEnabled(true);
    switchTo(m_loginView);
    (m_accountField->text().trimmed().isEmpty() ? m_accountField : m_passwordField)->setFocus();
    // Runs after the switch has been asked for, because reloadFriends() looks at the central
    // widget to decide whether to animate.
    reloadFriends();
    PrlDockIcon::sharedDockIcon().clearBadges();
}

// ---- the friend outline

void PrlFriendListController::friendDataChanged(PrlUserPtr const& user)
{
    // Without a user the notification can concern anyone, so the whole list is read.
    if (!user) {
        reloadFriends();
        return;
    }
    // The cheapest case: the friend keeps the row, which is drawn again without reading the
    // display list.
    if (m_dataSource.showsUserInPlace(user)) {  // its groups alone could have changed
        m_outline->reloadItem(QVariant::fromValue(user));
        logShownRows();
        return;
    }
    // The list is read here but not applied yet, so the outline still has the old rows to animate
    // from.
    if (m_dataSource.readDisplayList()) {
        // The order matters: the outline prepares on the old rows, the data source then changes
        // them, and only then can the movement start.
        m_outline->initializeAnimation();
        m_dataSource.applyDisplayList();
        m_outline->startAnimation();
        applyGroupExpansion();
        // The rows aren't logged here, since animationComplete() does it when they have landed.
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
    // Turned off and on again around the same steps, so both kinds of reload share one path. The
    // two tests use the same value, so the calls stay paired even if the state changes in between.
    if (!animated)
        m_outline->disableAnimations();
    // The result isn't needed here: a reload applies the list whether or not anything moved.
    m_dataSource.readDisplayList();
    m_outline->initializeAnimation();
    m_dataSource.applyDisplayList();
    m_outline->startAnimation();
    // Applied after the new list, because rows of groups that have just appeared must take the
    // state kept in the group.
    applyGroupExpansion();
    if (!animated)
        m_outline->enableAnimations();
    // A reload follows a burst of the service's records (the sign-in's friend list above all),
    // whose freed memory the allocator keeps in the middle of its heap: once the list has been
    // still for a few seconds, the pages that it no longer uses go back to the system.
    appframe::cancelPreviousPerformRequests(this, QStringLiteral("releaseFreedMemory"));
    // Every reload drops the waiting call and starts the five seconds anew: reloads at 0 and 3
    // seconds give one release, at 8.
    appframe::performAfterDelay(this, QStringLiteral("releaseFreedMemory"), std::chrono::seconds(5), [] { ::malloc_trim(0); });
}

void PrlFriendListController::logShownRows()
{
    // With debug logging off, the row texts aren't gathered and the test report alone is made.
    if (!friendListLog().isDebugEnabled()) {
        reportRows();
        return;
    }
    QStringList rows;
    for (int row = 0; row < m_outline->numberOfRows(); ++row) {
        QVariant const item = m_outline->itemAtRow(row);
        QString const name = m_dataSource.objectValueForTableColumn(PrlFriendListOutline::nameColumn, item).toString();
        QString const state = m_dataSource.objectValueForTableColumn(PrlFriendListOutline::statusColumn, item).toString();
        // A friend with a status reads "Name (status)" in the log; a row without one shows its
        // name alone.
        rows << (state.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, state));
    }
    reportRows();
    qCDebug(friendListLog, "%s shows: %s", m_window->centralWidget() == m_friendListView ? "friend list" : "sign-in pane",
            qPrintable(rows.join(QStringLiteral(", "))));
}

void PrlFriendListController::applyGroupExpansion()
{
    // While this is set, itemDidExpand() and itemDidCollapse() don't write to the groups, so the
    // outline follows the model here and not the other way round.
    m_applyingExpansion = true;
    for (PrlFriendGroupPtr const& group : m_dataSource.groups()) {
        QVariant const item = QVariant::fromValue(group);
        // Only groups that differ are touched, which avoids needless changes to the rows.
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
    // Groups and the other column keep the ordinary drawing.
    if (!user || column != PrlFriendListOutline::nameColumn)
        return;
    if (PrlDisplayImagePtr const picture = user->displayImage(); picture && m_showDisplayImages)
        cell.image = picture->imageOfSize(PrlDisplayImage::Small);
    // With pictures switched off the cell loses any image it already had.
    cell.image = cell.image.isNull() || !m_showDisplayImages ? QImage() : cell.image;
    bool const highlighted = cell.highlighted;
    // The closure holds the user and the highlight by value and not the cell, which it would
    // otherwise need to outlive.
    cell.draw = [this, user, highlighted](QPainter& painter, QRect const& rect) { drawFriendRow(painter, rect, user, highlighted); };
}

// [presence] name, elided, [display picture]; offline friends greyed. The colours are the
// platform's: selection while the list has the focus, inactive selection otherwise.
void PrlFriendListController::drawFriendRow(QPainter& painter, QRect const& rect, PrlUserPtr const& user, bool highlighted) const
{
    QPalette const& palette = m_outline->palette();
    QPalette::ColorGroup const group = m_outline->hasFocus() ? QPalette::Active : QPalette::Inactive;
    if (highlighted)
        painter.fillRect(rect, palette.brush(group, QPalette::Highlight));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Space is taken from both ends of this area in turn, and the name and message share what is
    // left. For a row of 200 by 26 at (0, 0) it spans x from 4 to 195.
    QRect area = rect.adjusted(kRowPadding, 0, -kRowPadding, 0);
    QImage const presence = appframe::imageNamed(user->statusModifierImage());
    int const presenceSide = std::min(kPresenceSize, rect.height());
    // In that row the centre is at y 12, so the 16-pixel icon covers y from 5 to 20, with 5 free
    // pixels above and below.
    QRect const presenceRect(area.left(), area.center().y() - presenceSide / 2 + 1, presenceSide, presenceSide);
    if (!presence.isNull())
        painter.drawImage(presenceRect, presence);
    // Moves on even when there is no icon, so the names line up in all rows: the icon ends at 19
    // and the text starts at 24.
    area.setLeft(presenceRect.right() + 1 + kRowPadding);
    if (m_showDisplayImages) {
        PrlDisplayImagePtr const picture = user->displayImage();
        QImage const image = picture ? picture->imageOfSize(PrlDisplayImage::Small) : QImage();
        if (!image.isNull()) {
            // Leaves a pixel above and below; a lower row gets a smaller picture.
            int const side = std::min(kPictureSize, rect.height() - 2);
            QRect const pictureRect(area.right() - side + 1, area.center().y() - side / 2 + 1, side, side);
            painter.drawImage(pictureRect, image);
            // The space is taken only when a picture was drawn. In the example it covers x from
            // 172 to 195, and the text must end at 167.
            area.setRight(pictureRect.left() - 1 - kRowPadding);
        }
    }
    QColor colour = palette.color(group, highlighted ? QPalette::HighlightedText : QPalette::Text);
    // A selected row keeps the highlight's text colour even when the friend is offline, so that it
    // stands out against the highlight.
    if (!user->isOnline() && !highlighted)
        colour = palette.color(QPalette::Disabled, QPalette::Text);
    painter.setPen(colour);
    painter.setFont(m_outline->font());
    QFontMetrics const metrics = painter.fontMetrics();
    QString const name = metrics.elidedText(user->displayName(), Qt::ElideRight, area.width());
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, name);
    // The status message after the name, in a quieter colour, in what room is left.
    QString const message = rowStatusText(*user);
    // The message starts two spaces after the name. With a name of 80 pixels and spaces of 4, the
    // left edge goes from 24 to 112, which leaves 56 pixels up to 167.
    area.setLeft(area.left() + metrics.horizontalAdvance(name) + metrics.horizontalAdvance(u' ') * 2);
    // Less room than about three characters would show hardly more than an ellipsis, so nothing is
    // drawn.
    if (message.isEmpty() || area.width() < metrics.averageCharWidth() * 3)
        return;
    // A selected row keeps the pen of the name, as the quieter colour is meant for the normal
    // background.
    if (!highlighted)
        painter.setPen(palette.color(group, QPalette::PlaceholderText));
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(message, Qt::ElideRight, area.width()));
}

QString PrlFriendListController::rowStatusText(PrlUser const& user)
{
    PrlStatus const status = user.status();
    // simplified() turns line breaks and runs of spaces into single spaces, because the row has
    // one line. Offline friends and statuses without a significant text give an empty string.
    return user.isOnline() && status.isDisplayStringSignificant() ? status.displayString().simplified() : QString();
}

QString PrlFriendListController::toolTipForItem(QVariant const& item) const
{
    PrlUserPtr const user = item.value<PrlUserPtr>();
    if (!user)
        return {};
    QString const status = user->stateDisplayString();
    // The name comes first because the row may show it cut; the status follows on its own line if
    // there is one.
    return status.isEmpty() ? user->displayName() : user->displayName() + u'\n' + status;
}

// ---- the rows as the user drives them

PrlUserPtr PrlFriendListController::selectedFriend() const
{
    QVariantList const selected = m_outline->selectedItems();
    // Only the first selected item counts, and a selected group gives null like an empty
    // selection.
    return selected.isEmpty() ? nullptr : selected.first().value<PrlUserPtr>();
}

void PrlFriendListController::activateItem(QVariant const& item)
{
    if (PrlFriendGroupPtr const group = item.value<PrlFriendGroupPtr>()) {
        // The outline is changed and not the group; itemDidExpand() or itemDidCollapse() then
        // records the new state in the group.
        if (m_outline->isItemExpanded(item))
            m_outline->collapseItem(item);
        else
            m_outline->expandItem(item);
        return;
    }
    if (PrlUserPtr const user = item.value<PrlUserPtr>())
        PrlURLController::openConversation(user, nullptr, QString());
}

std::unique_ptr<appframe::Menu> PrlFriendListController::menuForItem(QVariant const& item) const
{
    // One of three menus: a friend's, a group's, or the general one for an invalid item, as when
    // the empty space is clicked.
    if (PrlUserPtr const user = item.value<PrlUserPtr>()) {
        // The menu needs this object as validator and target, and both take a non-const pointer.
        auto* const self = const_cast<PrlFriendListController*>(this);
        // Passing this controller lets validateMenuItem() decide on the instant-message item. The
        // menu isn't null, because the user was checked just above.
        std::unique_ptr<appframe::Menu> menu = PrlContactMenus(m_account).menuForUser(user, self);
        if (user->isFriend()) {
            menu->addSeparatorItem();
            menu->addItem(text(QStringLiteral("Delete Contact…")), "deleteSelection:")->setRepresentedObject(item);
        }
        // Must come after the last item is added, since it goes through the items present now.
        targetOwnItems(*menu);
        return menu;
    }
    auto menu = std::make_unique<appframe::Menu>();
    if (PrlFriendGroupPtr const group = item.value<PrlFriendGroupPtr>()) {
        menu->setTitle(group->displayName());
        menu->addItem(text(QStringLiteral("Rename Group…")), "renameGroup:")->setRepresentedObject(item);
        menu->addItem(text(QStringLiteral("Delete Group…")), "deleteGroup:")->setRepresentedObject(item);
        menu->addSeparatorItem();
        addOfflineFriendsItem(*menu);
        targetOwnItems(*menu);
        return menu;
    }
    menu->addItem(text(QStringLiteral("Add a Friend…")), "addNewFriend:");
    menu->addItem(text(QStringLiteral("Add a Group…")), "addNewGroup:");
    menu->addSeparatorItem();
    addOfflineFriendsItem(*menu);
    targetOwnItems(*menu);
    return menu;
}

// The items that the friend list answers go to it whichever window has the keyboard; the others
// travel the responder chain and stay disabled while no one answers them.
void PrlFriendListController::targetOwnItems(appframe::Menu& menu) const
{
    auto* const self = const_cast<PrlFriendListController*>(this);
    // Separators and headings have no action and are passed over.
    for (appframe::MenuItem* item : menu.items())
        if (!item->action().empty() && respondsToSelector(item->action()))
            item->setTarget(self);
}

// The main menu's switch, answered by the main controller.
void PrlFriendListController::addOfflineFriendsItem(appframe::Menu& menu) const
{
    menu.addItem(text(m_showOfflineUsers ? QStringLiteral("Hide Offline Friends") : QStringLiteral("Show Offline Friends")),
                 "toggleShowOfflineFriends:");
}

void PrlFriendListController::showMenuForItem(QVariant const& item, QPoint const& onScreen)
{
    if (m_shownMenu && m_shownMenu->isVisible())
        return;  // the menu key gives a key press and a context-menu event
    std::unique_ptr<appframe::Menu> menu = menuForItem(item);
    // Giving the flags again keeps the menu a pop-up, because setParent() without them would make
    // it an ordinary child widget.
    menu->setParent(m_window.get(), menu->windowFlags());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // From here Qt deletes the menu when it closes, so the unique pointer gives it up; the member
    // only tells whether it is still showing.
    m_shownMenu = menu.release();
    m_shownMenu->popup(onScreen);
}

void PrlFriendListController::showMenuForSelection()
{
    QVariantList const selected = m_outline->selectedItems();
    QVariant const item = selected.isEmpty() ? QVariant() : selected.first();
    int const row = item.isValid() ? m_outline->rowForItem(item) : -1;
    // Without a selected row the menu opens at the top left corner of the viewport, for which a
    // one-pixel rectangle stands in.
    QRect const at = row >= 0 ? m_outline->rectOfRow(row).toRect() : QRect(m_outline->viewport()->rect().topLeft(), QSize(1, 1));
    showMenuForItem(item, m_outline->viewport()->mapToGlobal(QPoint(at.left() + kRowPadding, at.bottom())));
}

bool PrlFriendListController::validateMenuItem(appframe::MenuItem& item)
{
    // Asked for menu items and for the probe of menuForUser(). An action needs both its person and
    // the service that would carry it out, so items stay disabled while that service isn't
    // installed.
    std::string const& action = item.action();
    if (action == "startInstantMessageWithParticipant:" || action == "sendFileToParticipant:")
        return item.representedObject().value<PrlUserPtr>() != nullptr && PrlConversations::shared() && PrlDiscussionViews::shared();
    if (action == "inviteParticipantToConference:")
        return item.representedObject().value<PrlUserPtr>() != nullptr && PrlDiscussionWindowHooks::shared();
    if (action == "viewWebcamOfParticipant:" || action == "inviteParticipantToViewMyWebcam:")
        return item.representedObject().value<PrlUserPtr>() != nullptr && PrlWebcamEngine::shared();
    if (action == "viewParticipantProfile:") {
        PrlUserPtr const user = item.representedObject().value<PrlUserPtr>();
        return user && user->canViewProfile() && PrlConversationViewServices::shared();
    }
    // Disabled while the question about an earlier removal is open, which askToRemove() checks as
    // well.
    if (action == "deleteSelection:")
        return PrlConversationViewServices::shared() && !m_removalSheet;
    if (action == "addNewFriend:")
        return m_requests != nullptr;
    if (action == "doGetInfo:")
        return selectedFriend() && PrlConversationViewServices::shared();
    if (action == "doContactDetails:" || action == "doMyContactDetails:") {
        // The two commands differ only in whose card is meant: the selected friend's or the
        // account's own.
        PrlUserPtr const user = action == "doContactDetails:" ? selectedFriend() : m_account.primaryUser();
        PrlConversationViewServices* const services = PrlConversationViewServices::shared();
        return user && services && services->canShowContactDetails(user);
    }
    // Actions not named above need no condition and stay enabled.
    return true;
}

void PrlFriendListController::doGetInfo(appframe::Sender)
{
    // Tested again in the action itself, which does nothing when the services or the selection are
    // missing.
    if (PrlConversationViewServices* const services = PrlConversationViewServices::shared(); services && selectedFriend())
        services->showUserInformation(selectedFriend());
}

void PrlFriendListController::doContactDetails(appframe::Sender)
{
    if (PrlConversationViewServices* const services = PrlConversationViewServices::shared(); services && selectedFriend())
        services->showContactDetails(selectedFriend());
}

void PrlFriendListController::doMyContactDetails(appframe::Sender)
{
    if (PrlConversationViewServices* const services = PrlConversationViewServices::shared(); services && m_account.primaryUser())
        services->showContactDetails(m_account.primaryUser());
}

void PrlFriendListController::startInstantMessageWithParticipant(appframe::Sender sender)
{
    if (PrlUserPtr const user = representedUser(sender))
        activateItem(QVariant::fromValue(user));
}

void PrlFriendListController::inviteParticipantToConference(appframe::Sender sender)
{
    if (PrlUserPtr const user = representedUser(sender))
        PrlConferenceController::sharedController().inviteUsersToNewConference({user});
}

void PrlFriendListController::sendFileToParticipant(appframe::Sender sender)
{
    if (PrlUserPtr const user = representedUser(sender))
        PrlURLController::sendFilesTo(user);
}

void PrlFriendListController::viewWebcamOfParticipant(appframe::Sender sender)
{
    PrlUserPtr const user = representedUser(sender);
    // The capability is tested here because validateMenuItem() looks only for a person and the
    // engine.
    if (PrlWebcamEngine* const engine = PrlWebcamEngine::shared(); engine && user && user->isCapableOf(PrlUser::WEBCAM))
        engine->viewWebcamOf(m_account.currentUser(), user);
}

void PrlFriendListController::inviteParticipantToViewMyWebcam(appframe::Sender sender)
{
    if (PrlWebcamEngine* const engine = PrlWebcamEngine::shared(); engine && representedUser(sender))
        engine->startBroadcastingAs(m_account.currentUser(), representedUser(sender));
}

void PrlFriendListController::viewParticipantProfile(appframe::Sender sender)
{
    PrlUserPtr const user = representedUser(sender);
    if (PrlConversationViewServices* const services = PrlConversationViewServices::shared(); services && user)
        services->viewProfile(user);
}

void PrlFriendListController::deleteSelection(appframe::Sender sender)
{
    PrlUserPtr const user = representedUser(sender);
    // The contact menu's item carries its person; from a sender without one, the selected friend
    // is meant.
    askToRemove(user ? user : selectedFriend());
}

// The friend leaves the group its row is in (every group when at the top level) once the user
// confirms on the sheet.
void PrlFriendListController::askToRemove(PrlUserPtr const& user)
{
    PrlConversationViewServices* const services = PrlConversationViewServices::shared();
    // Callers may pass anything: null, someone who isn't a friend, or a request made while the
    // sheet is open ends here without a question.
    if (!user || !user->isFriend() || !services || m_removalSheet)
        return;
    // Taken when the question is asked, so a list that is rearranged while the sheet is open
    // doesn't change which group is meant.
    PrlFriendGroupPtr const group = m_dataSource.groupOf(user);
    m_removalSheet = new appframe::Alert(m_window.get());
    m_removalSheet->setObjectName(QStringLiteral("removeFriendSheet"));
    m_removalSheet->setUp(text(QStringLiteral("Delete Contact")), text(QStringLiteral("Delete")), text(QStringLiteral("Cancel")), {},
                          appframe::format(text(QStringLiteral("Are you sure you want to delete %@ from your Parlane List?")),
                                           user->displayName()));
    // The user and the group are captured by value and so stay alive until the answer comes.
    m_removalSheet->beginSheetModalForWindow(m_window.get(), [this, user, group](appframe::Alert&, int code) {
        m_removalSheet = nullptr;  // the sheet goes by itself
        // Every other way of closing the sheet counts as a refusal.
        if (code != appframe::AlertDefaultReturn)
            return;
        // Asked for again, because the services seen when the sheet opened may be gone by the time
        // of the answer.
        if (PrlConversationViewServices* const services = PrlConversationViewServices::shared())
            for (QString const& name : group ? QStringList{group->displayName()} : services->groupsForFriend(user))
                services->removeFriend(user, name, m_account.currentUser());
    });
}

bool PrlFriendListController::handleKey(QKeyEvent const& key)
{
    bool const menuKey = key.key() == Qt::Key_Menu || (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier);
    if (menuKey) {
        showMenuForSelection();
        return true;
    }
    // Keys with a modifier go on to the outline. The keypad flag is let through because the Enter
    // key of the number pad carries it.
    if (key.modifiers() & ~Qt::KeypadModifier)
        return false;
    QVariantList const selected = m_outline->selectedItems();
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return counts as handled even with nothing selected, so the outline doesn't act on it.
        if (!selected.isEmpty())
            activateItem(selected.first());
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // A selected group gives no friend here, so Delete does nothing to it.
        askToRemove(selectedFriend());
        return true;
    default:
        // The arrow keys and the others keep the outline's own behaviour.
        return false;
    }
}

bool PrlFriendListController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get()) {
        // Moves before the window is shown aren't saved, so setting it up can't overwrite the
        // stored frame.
        if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && m_window->isVisible())
            saveGeometry();
        // The filter sees the event before the window handles it; the zero timer reports the rows
        // once the new geometry is in force.
        if (event->type() == QEvent::Move || event->type() == QEvent::Show || event->type() == QEvent::Resize)
            QTimer::singleShot(0, this, [this] { reportRows(); });
        // The window's events are only watched and must still reach it.
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonDblClick: { 
        auto const& click = static_cast<QMouseEvent const&>(*event);
        QModelIndex const index = m_outline->indexAt(click.position().toPoint());
        // Other buttons, the empty space and events of the outline itself keep their usual
        // handling; the position is valid for the viewport alone.
        if (watched != m_outline->viewport() || click.button() != Qt::LeftButton || !index.isValid())
            return false;
        activateItem(m_outline->dataSourceModel()->itemForIndex(index));
        return true;
    }
    case QEvent::KeyPress:
        return watched == m_outline && handleKey(static_cast<QKeyEvent const&>(*event));
    case QEvent::ContextMenu: {
        auto const& request = static_cast<QContextMenuEvent const&>(*event);
        // The keyboard gives no useful pointer position, so the menu is placed by the selected
        // row.
        if (request.reason() == QContextMenuEvent::Keyboard) {
            showMenuForSelection();
            return true;
        }
        // The event may come to the outline or to its viewport, so the position is converted from
        // the screen and not taken from the event's own coordinates.
        QPoint const inViewport = m_outline->viewport()->mapFromGlobal(request.globalPos());
        QModelIndex const index = m_outline->indexAt(inViewport);
        QVariant const item = m_outline->dataSourceModel()->itemForIndex(index);
        // A click on a row selects it first, so the selection and the menu agree; a click on the
        // empty space leaves the selection and brings the general menu.
        if (item.isValid())
            m_outline->selectItem(item);
        showMenuForItem(item, request.globalPos());
        return true;
    }
    case QEvent::ToolTip: {
        if (watched != m_outline->viewport())
            return false;
        auto const& help = static_cast<QHelpEvent const&>(*event);
        QModelIndex const index = m_outline->indexAt(help.pos());
        QString const tip = toolTipForItem(m_outline->dataSourceModel()->itemForIndex(index));
        // Without a text, a tip left over from another row is taken down.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            appframe::showPlainToolTip(help.globalPos(), tip, m_outline->viewport());
        return true;
    }
    default:
        return false;
    }
}

void PrlFriendListController::reportRows() const
{
    // Rows on their way (an animation played or waiting) are reported once they stand.
    if (!PrlTestReport::enabled() || !m_window->isVisible() || m_window->centralWidget() != m_friendListView ||
        m_outline->isAnimationRunning() || m_outline->isAnimationQueued())
        return;
    reportStatus();
    PrlTestReport::Block const block;
    PrlTestReport::count("rows", m_outline->numberOfRows());
    for (int row = 0; row < m_outline->numberOfRows(); ++row) {
        QRect const rect = m_outline->rectOfRow(row).toRect();
        QVariant const item = m_outline->itemAtRow(row);
        PrlFriendGroupPtr const group = item.value<PrlFriendGroupPtr>();
        PrlUserPtr const user = item.value<PrlUserPtr>();
        // An item that is neither a group nor a user is reported with an empty name, so the number
        // of rows still agrees with the count before it.
        QString const name = group ? group->displayName() : user ? user->displayName() : QString();
        PrlTestReport::rect("row", name, QRect(m_outline->viewport()->mapToGlobal(rect.topLeft()), rect.size()));
    }
}

void PrlFriendListController::restoreGeometry()
{
    QRect frame;
    QStringList const size = m_preferences.objectForKey(kWindowSizeKey, m_preferences.appDomain()).toStringList();
    // The whole frame wins over the size alone. If neither can be read, the size set in the
    // constructor stays.
    if (appframe::parseWindowFrame(m_preferences.objectForKey(kWindowFrameKey, m_preferences.appDomain()).toString(), &frame)) {
        m_window->setGeometry(frame);
        appframe::keepWindowOnScreen(m_window.get());  // a place kept from a larger screen, or another arrangement
    } else if (size.size() == 2 && size[0].toInt() > 0 && size[1].toInt() > 0) {
        m_window->resize(size[0].toInt(), size[1].toInt());
    }
    QList<int> sizes;
    for (QVariant const& each : m_preferences.objectForKey(kSplitterKey, m_preferences.appDomain()).toList())
        sizes << each.toInt();
    // Two sizes fit the two views; with a missing or odd list the splitter keeps the sizes given
    // when it was built.
    if (sizes.size() == 2)
        m_splitter->setSizes(sizes);
}

void PrlFriendListController::saveGeometry() const
{
    // The frame and the splitter are written together, whichever of them changed, under the keys
    // that restoreGeometry() reads.
    m_preferences.setObject(appframe::windowFrameText(m_window->geometry()), kWindowFrameKey, m_preferences.appDomain());
    QVariantList sizes;
    for (int each : m_splitter->sizes())
        sizes << each;
    m_preferences.setObject(sizes, kSplitterKey, m_preferences.appDomain());
}

void PrlFriendListController::itemDidExpand(QVariant const& item)
{
    // Records what the user did; changes made by applyGroupExpansion() come from the group and
    // aren't written back.
    if (PrlFriendGroupPtr const group = item.value<PrlFriendGroupPtr>(); group && !m_applyingExpansion)
        group->setExpanded(true);
    // Put off until control returns to the event loop, so that the outline can finish changing its
    // rows before they are reported.
    QTimer::singleShot(0, this, [this] { reportRows(); });
}

void PrlFriendListController::itemDidCollapse(QVariant const& item)
{
    if (PrlFriendGroupPtr const group = item.value<PrlFriendGroupPtr>(); group && !m_applyingExpansion)
        group->setExpanded(false);
    QTimer::singleShot(0, this, [this] { reportRows(); });
}

// ---- display switches

void PrlFriendListController::setShowDisplayImages(bool show)
{
    m_showDisplayImages = show;
    // The friends' rows change between 26 and 18 pixels at least, so repainting alone would leave
    // them at their old height.
    m_outline->doItemsLayout();  // the rows' height follows
    m_outline->viewport()->update();
}

void PrlFriendListController::setShowOfflineFriends(bool show)
{
    // Kept here as well for the menu title, which offers to hide offline friends while they are
    // shown and to show them otherwise.
    m_showOfflineUsers = show;
    // The user controller must know the choice before the reload reads the list.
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
    // This choice belongs to the data source and not to the user controller; the reload then
    // applies it to the rows.
    m_dataSource.setShowEmptyGroups(show);
    reloadFriends();
}

void PrlFriendListController::setDisplayOrder(int order)
{
    // The order goes to the user controller first, so the list that the reload reads is already
    // sorted by it.
    m_users.setDisplayOrder(order);
    reloadFriends();
}
