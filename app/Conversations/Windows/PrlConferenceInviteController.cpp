/*
 * Builds the invitation window on first demand, keeps the list of invitees behind its table and
 * sends the invitations when the user confirms. Topic, chat and conference may be given before the
 * widgets exist: they are stored in members, and loadWindow copies the topic into its field and
 * derives the mode from the other two. Chat and conference must therefore be set before the first
 * call that reaches window(). Changes to the invitees pass through setInvitedUsers, which keeps
 * the table and the usersChanged signal in step. Confirming and cancelling both end in finish,
 * which hides the window for reuse.
 */
#include "app/Conversations/Windows/PrlConferenceInviteController.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>

#include "app/Conversations/Controllers/PrlConferenceController.h"
#include "app/PrlSearchField/PrlSearchField.h"
#include "app/PrlSearchField/PrlUserSearchController.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/WindowController.h"

namespace {

QString localized(char const* english)
{
    return PrlLocalizedFormat(QString::fromUtf8(english));
}

// Compares with isEqual rather than by pointer, so two objects for the same user count as one.
// Null entries in the list are skipped.
bool listed(QList<PrlUserPtr> const& users, PrlUser const& user)
{
    return std::ranges::any_of(users, [&user](PrlUserPtr const& other) { return other && other->isEqual(user); });
}

QString const kUserColumn = QStringLiteral("user");

// The texts are untranslated English keys; applyMode passes them through localized before showing
// them.
struct ModeTexts {
    char const* title;
    char const* topicLabel;
    char const* button;
};

// NewConference leaves the switch and takes the final return, which also gives the function a
// result for a value outside the enumeration.
ModeTexts textsFor(PrlConferenceInviteController::Mode mode)
{
    using Mode = PrlConferenceInviteController::Mode;
    switch (mode) {
    case Mode::Chat:
        return {"Invite your friends to this chat.", "Message:", "Invite"};
    case Mode::RunningConference:
        return {"Invite your friends to this conference.", "Topic:", "Invite"};
    case Mode::NewConference:
        break;
    }
    return {"Invite your friends to a new conference.", "Set Topic:", "Create"};
}

} // namespace

// The object is held by a plain pointer and is not deleted, so its destructor, which deletes a
// widget, does not run during static destruction.
PrlConferenceInviteController& PrlConferenceInviteController::defaultController()
{
    static auto* const shared = new PrlConferenceInviteController(true);
    return *shared;
}

PrlConferenceInviteController::PrlConferenceInviteController(bool standalone)
    : m_isStandalone(standalone), m_userSearchController(std::make_shared<PrlUserSearchController>())
{
    // Only the service's own users can join its conferences and rooms.
    m_userSearchController->setOnlyShowsOrvane(true);
}

// A sheet is a child of its parent window and may have been deleted along with it. The QPointer is
// then null, and deleting null does nothing.
PrlConferenceInviteController::~PrlConferenceInviteController()
{
    delete m_window.data();
}

QWidget* PrlConferenceInviteController::window()
{
    if (!m_window)
        loadWindow();
    return m_window;
}

void PrlConferenceInviteController::loadWindow()
{
    // A chat takes precedence: with both a chat and a conference given, the mode is Chat. A chat
    // or conference set after this point does not change the mode, although startConferencing
    // still reads the current pointers.
    m_mode = m_chat ? Mode::Chat : m_conference ? Mode::RunningConference : Mode::NewConference;
    m_window = new QWidget;
    m_window->setObjectName(m_isStandalone ? QStringLiteral("ConferenceInvitationWindow") : QStringLiteral("ConferenceInvitationSheet"));
    m_window->setWindowTitle(localized("Invite Users"));
    // Lets eventFilter see the Close event, which is how the list gets emptied when the user
    // closes the window without pressing a button.
    m_window->installEventFilter(this);
    auto* const layout = new QVBoxLayout(m_window);
    m_titleField = new appframe::Label(QString(), m_window);
    layout->addWidget(m_titleField);

    auto* const searchRow = new QHBoxLayout;
    m_userSearchField = new PrlSearchField(m_window);
    m_userSearchField->setDelegate(m_userSearchController.get());
    m_userSearchField->setDataSource(m_userSearchController);
    m_userSearchField->setTarget(this);
    // Action names are looked up in the actions table of the class, so this string and those of
    // the two buttons must match its keys exactly, colon included.
    m_userSearchField->setAction("performAddUser:");
    searchRow->addWidget(m_userSearchField, 1);
    m_profileLabel = new appframe::Label(localized("Invite as:"), m_window);
    m_profilePopUp = new appframe::PopUpButton(m_window);
    searchRow->addWidget(m_profileLabel);
    searchRow->addWidget(m_profilePopUp);
    layout->addLayout(searchRow);

    m_invitedUsersTable = new PrlTableView(m_window);
    m_invitedUsersTable->horizontalHeader()->hide();
    m_invitedUsersTable->verticalHeader()->hide();
    m_invitedUsersTable->horizontalHeader()->setStretchLastSection(true);
    m_invitedUsersTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_invitedUsersTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_invitedUsersTable->setDataSource(this, {{kUserColumn, QString()}});
    m_invitedUsersTable->setKeyDelegate(this);
    m_contextMenu = new QMenu(m_window);
    // The menu entry takes the same path as a deletion from the table, so the selected row is the
    // one removed.
    connect(m_contextMenu->addAction(localized("Remove")), &QAction::triggered, this,
            [this] { tableViewDeleteRows(*m_invitedUsersTable); });
    layout->addWidget(m_invitedUsersTable, 1);

    auto* const topicRow = new QHBoxLayout;
    m_topicLabelField = new appframe::Label(QString(), m_window);
    m_topicField = new appframe::TextField(m_window);
    topicRow->addWidget(m_topicLabelField);
    topicRow->addWidget(m_topicField, 1);
    layout->addLayout(topicRow);

    auto* const buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* const cancel = new appframe::Button(localized("Cancel"), m_window);
    cancel->setTarget(this);
    cancel->setAction("cancelConferencing:");
    m_defaultButton = new appframe::Button(QString(), m_window);
    m_defaultButton->setDefault(true);
    appframe::setWindowPressesDefaultButton(m_window);
    m_defaultButton->setTarget(this);
    m_defaultButton->setAction("startConferencing:");
    buttons->addWidget(cancel);
    buttons->addWidget(m_defaultButton);
    layout->addLayout(buttons);

    setUpProfiles();
    // The topic has to be in the field before applyMode runs, because in Chat mode that method
    // reads the field to decide whether the default button starts enabled.
    m_topicField->setText(m_topicString);
    applyMode();
}

// Stores each profile pointer as its item's data, from which userProfile reads it back. With one
// profile the pop-up is hidden but still filled, so userProfile goes on finding that profile in
// it.
void PrlConferenceInviteController::setUpProfiles()
{
    QList<PrlUserPtr> const profiles = PrlAppUser::currentAppUser().orderedActiveProfiles();
    m_profilePopUp->clear();
    for (PrlUserPtr const& profile : profiles)
        m_profilePopUp->addItem(profile->userID(), 0, QVariant::fromValue(profile));
    bool const choice = profiles.size() > 1;
    m_profilePopUp->setVisible(choice);
    m_profileLabel->setVisible(choice);
}

// Meant to run once per window, as loadWindow does: in Chat mode every call would add another
// textChanged connection.
void PrlConferenceInviteController::applyMode()
{
    ModeTexts const texts = textsFor(m_mode);
    m_titleField->setText(localized(texts.title));
    m_topicLabelField->setText(localized(texts.topicLabel));
    m_defaultButton->setText(localized(texts.button));
    // Inviting into a running conference passes no topic on, so the field just displays the
    // existing one.
    m_topicField->setEnabled(m_mode != Mode::RunningConference);
    if (m_mode == Mode::Chat) {
        // The chat's invitation needs its message.
        m_defaultButton->setEnabled(!m_topicField->text().isEmpty());
        connect(m_topicField, &QLineEdit::textChanged, this, [this](QString const& text) { m_defaultButton->setEnabled(!text.isEmpty()); });
    }
}

// ---- what the controllers give it

void PrlConferenceInviteController::setInvitedUsers(QList<PrlUserPtr> users)
{
    // The table reads m_invitedUsers through numberOfRows and objectValueForTableColumn, so the
    // new list must be in place before reloadData. Before the window is made there is no table and
    // the signal alone is sent.
    m_invitedUsers = std::move(users);
    if (m_invitedUsersTable)
        m_invitedUsersTable->reloadData();
    emit usersChanged();
}

// Collects into a copy and publishes it once. Checking against the growing copy also drops repeats
// within the argument: with A listed, adding B, null, A, B gives A, B and one usersChanged. If
// nothing new remains, no signal is sent.
void PrlConferenceInviteController::addUsers(QList<PrlUserPtr> const& users)
{
    QList<PrlUserPtr> all = m_invitedUsers;
    for (PrlUserPtr const& user : users)
        if (user && !listed(all, *user))
            all << user;
    if (all.size() != m_invitedUsers.size())
        setInvitedUsers(all);
}

// A user who is already listed also gives true; false means a null user.
bool PrlConferenceInviteController::addUser(PrlUserPtr const& user)
{
    if (!user)
        return false;
    addUsers({user});
    return true;
}

// The member is kept as well as the field, because loadWindow fills a field made later from it.
void PrlConferenceInviteController::setTopic(QString const& topic)
{
    m_topicString = topic;
    if (m_topicField)
        m_topicField->setText(topic);
}

QString PrlConferenceInviteController::topic() const
{
    return m_topicField ? m_topicField->text() : m_topicString;
}

// Clearing the conference with null leaves the current topic untouched.
void PrlConferenceInviteController::setConference(PrlConferencePtr const& conference)
{
    m_conference = conference;
    if (conference)
        setTopic(conference->topic());
}

void PrlConferenceInviteController::setChat(PrlChatPtr const& chat)
{
    m_chat = chat;
}

// Before the window exists, or when the pop-up has no item, the chosen profile is null and the
// account's current user stands in.
PrlUserPtr PrlConferenceInviteController::userProfile() const
{
    PrlUserPtr const chosen = m_profilePopUp ? m_profilePopUp->selectedRepresentedObject().value<PrlUserPtr>() : nullptr;
    return chosen ? chosen : PrlAppUser::currentAppUser().currentUser();
}

void PrlConferenceInviteController::beginSheetForWindow(QWidget* parent)
{
    QWidget* const sheet = window();
    m_isSheet = parent != nullptr;
    // QWidget::setParent hides the widget, so show must come after it. A null parent turns the
    // same widget back into an independent, non-modal window.
    sheet->setParent(parent, m_isSheet ? Qt::Sheet : Qt::Window);
    sheet->setWindowModality(m_isSheet ? Qt::WindowModal : Qt::NonModal);
    sheet->show();
}

void PrlConferenceInviteController::showWindow()
{
    beginSheetForWindow(nullptr);
    bringToFront();
}

void PrlConferenceInviteController::bringToFront()
{
    window()->raise();
    window()->activateWindow();
}

// ---- actions

void PrlConferenceInviteController::performAddUser(appframe::Sender)
{
    // The selected item holds either a user directly or a map whose "identity" entry is turned
    // into a user. If neither is present the user stays null, addUser ignores it, and the field is
    // still cleared.
    QVariant const item = m_userSearchField ? m_userSearchField->selectedItem() : QVariant();
    PrlUserPtr user = item.value<PrlUserPtr>();
    if (!user)
        if (PrlIdentityPtr const identity = item.toMap().value(QStringLiteral("identity")).value<PrlIdentityPtr>())
            user = PrlUser::userWithIdentity(identity);
    addUser(user);
    m_userSearchField->clearSearch();
    m_userSearchField->setFocus();
}

// Acts on the mode fixed at loading and checks the matching pointer again, so a chat or conference
// cleared since then sends nothing. In each case finish follows.
void PrlConferenceInviteController::startConferencing(appframe::Sender)
{
    QList<PrlUserPtr> const invitees = m_invitedUsers;
    switch (m_mode) {
    case Mode::Chat:
        if (m_chat)
            m_chat->inviteUsers(invitees, topic());
        break;
    case Mode::RunningConference:
        if (m_conference)
            m_conference->inviteUsers(invitees);
        break;
    case Mode::NewConference:
        // The new discussion is shown if a conference was actually created and the window hooks
        // are installed; either may be null.
        if (PrlConferencePtr const hosted =
                PrlConferenceController::sharedController().createConferenceByInvitingUsers(invitees, topic(), userProfile()))
            if (PrlDiscussionWindowHooks* const windows = PrlDiscussionWindowHooks::shared()) {
                windows->showDiscussion(*hosted);
                windows->updateWindowTitleForDiscussion(*hosted);
            }
        break;
    }
    finish();
}

void PrlConferenceInviteController::cancelConferencing(appframe::Sender)
{
    finish();
}

// Hides rather than closes, so the widgets, the mode and the typed topic survive for the next
// showing. Hiding sends no Close event, which is why the list is emptied here and not left to
// eventFilter.
void PrlConferenceInviteController::finish()
{
    if (m_window) {
        m_window->hide();
        m_isSheet = false;
    }
    setInvitedUsers({});
}

// Observes without consuming: the Close event goes on to the window after the list is emptied.
bool PrlConferenceInviteController::eventFilter(QObject* watched, QEvent* event)
{
    // The window closed by its close button: the list goes.
    if (watched == m_window && event->type() == QEvent::Close)
        setInvitedUsers({});
    return QObject::eventFilter(watched, event);
}

// ---- the invitee table

QVariant PrlConferenceInviteController::objectValueForTableColumn(QString const&, int row)
{
    // QList::value returns a null pointer for a row out of range, which becomes an empty cell.
    PrlUserPtr const user = m_invitedUsers.value(row);
    return user ? user->displayName() : QVariant();
}

// Returns false when no row is selected or the row is out of range. The removal is done on a copy
// and handed to setInvitedUsers so that the table reloads and listeners are told.
bool PrlConferenceInviteController::tableViewDeleteRows(PrlTableView& table)
{
    int const row = table.selectedRow();
    if (row < 0 || row >= m_invitedUsers.size())
        return false;
    QList<PrlUserPtr> remaining = m_invitedUsers;
    remaining.removeAt(row);
    setInvitedUsers(remaining);
    return true;
}

QMenu* PrlConferenceInviteController::contextMenu(PrlTableView&, int, int)
{
    return m_contextMenu;
}
