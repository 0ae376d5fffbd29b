/*
 * Builds the friend list's three window-modal sheets and turns what the user enters into requests
 * or a status value. The add and question sheets send through PrlFriendRequests, whose service
 * version forwards each call unchanged, and close themselves after sending. The status sheet sends
 * nothing: its caller reads `status()` once the sheet is accepted. In the add sheet an address
 * book card can fill the names before the request goes out. Buttons that need text are enabled
 * once at construction and again on each text change.
 */
#include "app/FriendList/PrlFriendListSheets.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/AddressBook/PrlAddressBookPickerController.h"
#include "app/Network/PrlService.h"
#include "app/Users/PrlUserController.h"
#include "platform/addressbook/PersonStore.h"

namespace {

// The plain format is set explicitly because a QLabel otherwise guesses, and would render a peer's
// name or message that looks like HTML as markup.
QLabel* plainLabel(QString const& text)
{
    auto* const label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The sheet's buttons at its right, the default one last.
QHBoxLayout* buttonRow(QPushButton* other, QPushButton* defaultButton)
{
    auto* const buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(other);
    buttons->addWidget(defaultButton);
    defaultButton->setDefault(true);
    return buttons;
}

} // namespace

void PrlServiceFriendRequests::addFriend(PrlUserPtr const& user, QString const& group, PrlUserPtr const& asIdentity,
                                         QString const& message, QString const& firstName, QString const& lastName)
{
    m_service.addFriend(user, group, asIdentity, message, firstName, lastName);
}

// Both parameters have the same type, so swapped arguments still compile: the account's own
// identity comes first, the asking user second, here and in denyAdd.
void PrlServiceFriendRequests::acceptAdd(PrlUserPtr const& own, PrlUserPtr const& user)
{
    m_service.sendAcceptAddIdentity(own, user);
}

void PrlServiceFriendRequests::denyAdd(PrlUserPtr const& own, PrlUserPtr const& user, QString const& message)
{
    m_service.sendDenyAddIdentity(own, user, message);
}

PrlAddFriendSheet::PrlAddFriendSheet(QWidget* window, PrlFriendRequests& requests, PrlUserController& users,
                                     QList<PrlUserPtr> const& identities,
                                     QStringList const& groups, PrlUserPtr const& user, PrlUserPtr const& identity,
                                     QString const& nickname, QString const& lastname)
    : QDialog(window), m_requests(requests), m_users(users), m_identityUsers(identities), m_userID(new QLineEdit),
      m_identities(new QComboBox), m_nickname(new QLineEdit(nickname)), m_lastname(new QLineEdit(lastname)),
      m_groups(new QComboBox), m_message(new QLineEdit), m_add(new QPushButton(tr("Add"))),
      m_chooseCard(new QPushButton(tr("Choose Address Book Card…")))
{
    setWindowTitle(tr("Add a Friend"));
    setWindowModality(Qt::WindowModal);
    // The sheet deletes itself once it is closed, so it must be made with `new`, and a pointer to
    // it must not be used after accept or reject.
    setAttribute(Qt::WA_DeleteOnClose);
    if (user)
        m_userID->setText(user->userID());
    for (PrlUserPtr const& own : identities)
        m_identities->addItem(own->userID());
    // With a null or unlisted identity the menu stays on its first entry. Identities are compared
    // by isEqual, so another object for the same identity also matches.
    for (int index = 0; identity && index < identities.size(); ++index)
        if (identities[index]->isEqual(*identity))
            m_identities->setCurrentIndex(index);
    // Editable, so the user can type the name of a group that is not in the list.
    m_groups->setEditable(true);
    m_groups->addItems(groups);
    auto* const form = new QFormLayout;
    form->addRow(tr("Friend's ID:"), m_userID);
    form->addRow(tr("Add as:"), m_identities);
    form->addRow(tr("First name:"), m_nickname);
    form->addRow(tr("Last name:"), m_lastname);
    form->addRow(QString(), m_chooseCard);
    form->addRow(tr("Group:"), m_groups);
    form->addRow(tr("Message:"), m_message);
    auto* const cancel = new QPushButton(tr("Cancel"));
    auto* const layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttonRow(cancel, m_add));
    // An ID of spaces alone counts as empty. The identities menu is not changed after
    // construction, so watching the ID field is enough to keep the button right.
    auto const updateAdd = [this] { m_add->setEnabled(!m_userID->text().trimmed().isEmpty() && m_identities->count() > 0); };
    updateAdd();
    connect(m_userID, &QLineEdit::textChanged, this, updateAdd);
    connect(m_add, &QPushButton::clicked, this, &PrlAddFriendSheet::add);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_chooseCard, &QPushButton::clicked, this, &PrlAddFriendSheet::doChooseAddressCard);
}

// Defined here, where PrlAddressBookPickerController is a complete type; the unique_ptr member
// could not destroy it from the header, which has a forward declaration alone.
PrlAddFriendSheet::~PrlAddFriendSheet() = default;

void PrlAddFriendSheet::doChooseAddressCard()
{
    // Held in a member because the picker has to outlive this call: its answer comes later through
    // the callback.
    m_picker = std::make_unique<PrlAddressBookPickerController>(m_cards ? *m_cards : platform::addressbook::PersonStore::sharedAddressBook());
    PrlUserPtr const typed = m_userID->text().trimmed().isEmpty() ? nullptr : m_users.userWithID(m_userID->text().trimmed(), 0);
    // The names are searched first; the typed ID is tried when they find nothing, and is skipped
    // when the field is blank and `typed` is null.
    if (!m_picker->searchForFirstName(m_nickname->text(), m_lastname->text()) && typed)
        m_picker->searchForUser(*typed);
    m_picker->showPickerSheetForWindow(this, [this](ab::PersonPtr const& card) { peoplePickerSelection(card); });
}

// The sheet has no e-mail field: the add request carries the names only.
void PrlAddFriendSheet::peoplePickerSelection(ab::PersonPtr const& card)
{
    // A null card means that none was chosen, and the names stay as typed.
    if (card) {
        m_nickname->setText(PrlABPerson::firstName(*card));
        m_lastname->setText(PrlABPerson::lastName(*card));
    }
    m_picker.reset();
    show();
}

void PrlAddFriendSheet::add()
{
    int const index = m_identities->currentIndex();
    PrlUserPtr const user = m_users.userWithID(m_userID->text().trimmed(), 0);
    // The menu was filled from the same list in the same order, so its index also selects from
    // m_identityUsers. An empty menu gives -1. On any of these failures the sheet stays open and
    // nothing is sent.
    if (!user || index < 0 || index >= m_identityUsers.size())
        return;
    QString const group = m_groups->currentText().trimmed();
    // A blank group becomes the translated "Friends": "  " trims to an empty text and takes the
    // default, while " Work " is sent as "Work".
    m_requests.addFriend(user, group.isEmpty() ? tr("Friends") : group, m_identityUsers[index], m_message->text(),
                         m_nickname->text(), m_lastname->text());
    accept();
}

PrlAddRequestSheet::PrlAddRequestSheet(QWidget* window, PrlFriendRequests& requests, PrlUserPtr user, PrlUserPtr identity,
                                       QString const& message, QString const& nickname, QString const& lastname)
    : QDialog(window), m_requests(requests), m_user(std::move(user)), m_identity(std::move(identity)),
      m_accept(new QPushButton(tr("Accept"))), m_deny(new QPushButton(tr("Deny")))
{
    setWindowTitle(tr("Friend Request"));
    setWindowModality(Qt::WindowModal);
    QString const name = QStringList{nickname, lastname}.join(u' ').trimmed();
    // The trim drops the joining space when a name is missing: "Ann" and "" give "Ann". With both
    // names empty the ID stands alone; "Ann", "Lee" and the ID "ann7" give "Ann Lee (ann7)". The
    // members are read because the parameters have been moved from. Neither user may be null.
    QString const who = name.isEmpty() ? m_user->userID() : QStringLiteral("%1 (%2)").arg(name, m_user->userID());
    m_question = plainLabel(tr("%1 wants to add %2 to their friend list.").arg(who, m_identity->userID()));
    m_messageLabel = plainLabel(message);
    m_messageLabel->setVisible(!message.isEmpty());
    auto* const layout = new QVBoxLayout(this);
    layout->addWidget(m_question);
    layout->addWidget(m_messageLabel);
    layout->addLayout(buttonRow(m_deny, m_accept));
    connect(m_accept, &QPushButton::clicked, this, [this] {
        m_requests.acceptAdd(m_identity, m_user);
        accept();
    });
    // Denying sends an empty message. Escape goes straight to QDialog::reject and so closes the
    // sheet without an answer to the peer.
    connect(m_deny, &QPushButton::clicked, this, [this] {
        m_requests.denyAdd(m_identity, m_user, {});
        reject();
    });
}

// m_status is declared before m_message and so is initialized first; the field's text must come
// from it, as the parameter has been moved from by then.
PrlStatusMessageSheet::PrlStatusMessageSheet(QWidget* window, PrlStatus status)
    : QDialog(window), m_status(std::move(status)), m_message(new QLineEdit(m_status.message())),
      m_busy(new QCheckBox(tr("Show me as busy"))), m_set(new QPushButton(tr("Set Status")))
{
    setWindowTitle(tr("New Status Message"));
    setWindowModality(Qt::WindowModal);
    m_busy->setChecked(m_status.dndFlag() != 0);
    auto* const cancel = new QPushButton(tr("Cancel"));
    auto* const layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Status message:")));
    layout->addWidget(m_message);
    layout->addWidget(m_busy);
    layout->addLayout(buttonRow(cancel, m_set));
    auto const updateSet = [this] { m_set->setEnabled(!m_message->text().trimmed().isEmpty()); };
    updateSet();
    connect(m_message, &QLineEdit::textChanged, this, updateSet);
    connect(m_set, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Room for a message of some forty characters, and for the whole title beside the title
    // bar's buttons (window managers draw the title larger and bolder than the window's text).
    QFontMetrics const metrics = fontMetrics();
    m_message->setMinimumWidth(metrics.averageCharWidth() * 40);
    // Half as much again as the title's width in the window's font, plus a fixed 160: a title 200
    // wide gives 200 * 3 / 2 + 160 = 460. Multiplying first keeps the integer division from losing
    // the half.
    setMinimumWidth(metrics.horizontalAdvance(windowTitle()) * 3 / 2 + 160);
}

// Works on a copy, so the original message stays available for the comparison below and the method
// can be called repeatedly. The code becomes Custom whatever the status had before.
PrlStatus PrlStatusMessageSheet::status() const
{
    PrlStatus status = m_status;
    status.setCode(PrlStatus::Custom);
    status.setDNDFlag(m_busy->isChecked() ? 1 : 0);
    // A link the status carried stays with it while its message is kept.
    int const linkType = m_message->text() == m_status.message() ? m_status.linkType() : PrlStatus::NoLink;
    status.setMessage(m_message->text().trimmed(), linkType);
    return status;
}
