/*
 * Fills a list with the registry's friends that match the search text and the delegate's filter,
 * and resolves the user's choice to a user object. Each change of the text rebuilds the list, and
 * each rebuild or selection change updates the OK button. A selected row takes precedence over the
 * typed text, which is read as an ID when no row is selected. Since a rebuild drops the selection,
 * the delegate has to be set before a user is chosen.
 */
#include "app/FriendList/PrlPeoplePicker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "app/Users/PrlUserController.h"

namespace {

// Null when the text does not form an identity; that is checked before normalizing, which needs an
// object to work on.
PrlIdentityPtr typedIdentity(QString const& text)
{
    PrlIdentityPtr const identity = PrlIdentity::identityWithUserID(text.trimmed(), 0);
    return identity ? identity->normalizedIdentity() : nullptr;
}

PrlUserPtr userOfItem(QListWidgetItem const* item)
{
    return item ? item->data(Qt::UserRole).value<PrlUserPtr>() : nullptr;
}

} // namespace

PrlPeoplePicker::PrlPeoplePicker(QString const& title, QWidget* parent)
    : PrlPeoplePicker(title, PrlUserController::sharedController(), parent)
{
}

PrlPeoplePicker::PrlPeoplePicker(QString const& title, PrlUserController& users, QWidget* parent)
    : QDialog(parent), m_users(users), m_search(new QLineEdit), m_people(new QListWidget), m_choose(new QPushButton(tr("OK")))
{
    setObjectName(QStringLiteral("PeoplePicker"));
    setWindowTitle(title);
    setModal(true);
    m_search->setPlaceholderText(tr("Name or ID"));
    m_search->setClearButtonEnabled(true);
    m_people->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* const cancel = new QPushButton(tr("Cancel"));
    auto* const buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_choose);
    auto* const layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Choose a friend, or type an ID:")));
    layout->addWidget(m_search);
    layout->addWidget(m_people);
    layout->addLayout(buttons);
    m_choose->setDefault(true);
    connect(m_search, &QLineEdit::textChanged, this, &PrlPeoplePicker::refill);
    connect(m_people, &QListWidget::itemSelectionChanged, this, &PrlPeoplePicker::updateChooseButton);
    connect(m_people, &QListWidget::itemActivated, this, &QDialog::accept);
    connect(m_choose, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    refill();
}

// The delegate goes first because setDelegate refills the list and would clear a row chosen
// earlier. The picker lives on the stack, so the delegate is needed just for the length of this
// call.
PrlUserPtr PrlPeoplePicker::pickUser(QString const& title, PrlPeoplePickerDelegate* delegate, PrlUserPtr const& chosen)
{
    PrlPeoplePicker picker(title);
    picker.setDelegate(delegate);
    picker.chooseUser(chosen);
    return picker.runModalPicker() ? picker.targetUser() : nullptr;
}

void PrlPeoplePicker::setDelegate(PrlPeoplePickerDelegate* delegate)
{
    // The constructor has already filled the list without a delegate, so it is filled again to
    // apply the new filter.
    m_delegate = delegate;
    refill();
}

bool PrlPeoplePicker::chooseUser(PrlUserPtr const& user)
{
    // A null user ends the loop at once and gives false. A user hidden by the search text or the
    // delegate is not found either.
    for (int row = 0; user && row < m_people->count(); ++row) {
        if (PrlUserPtr const offered = userOfItem(m_people->item(row)); offered && offered->isEqual(*user)) {
            m_people->setCurrentRow(row);
            updateChooseButton();
            return true;
        }
    }
    return false;
}

void PrlPeoplePicker::refill()
{
    QString const text = m_search->text().trimmed();
    QList<PrlUserPtr> shown;
    // Empty search text is contained in every string, so the whole list is offered, less what the
    // delegate refuses.
    for (PrlUserPtr const& user : m_users.allFriends())
        if ((user->displayName().contains(text, Qt::CaseInsensitive) || user->userID().contains(text, Qt::CaseInsensitive)) &&
            (!m_delegate || m_delegate->peoplePickerShouldOfferUser(*this, *user)))
            shown << user;
    std::ranges::sort(shown, [](PrlUserPtr const& a, PrlUserPtr const& b) { return a->nameCompare(*b) < 0; });
    m_people->clear();
    for (PrlUserPtr const& user : shown) {
        QString const name = user->displayName();
        // A friend without a name of their own shows the ID once; "Ann" with the ID "ann7" shows
        // "Ann (ann7)". The two-argument arg() fills both places in one pass, so a "%2" inside a
        // name stays as it is.
        auto* const item = new QListWidgetItem(name == user->userID() ? name : QStringLiteral("%1 (%2)").arg(name, user->userID()));
        item->setData(Qt::UserRole, QVariant::fromValue(user));
        m_people->addItem(item);
    }
    // A single match is selected at once, so Return confirms it through the default button.
    if (shown.size() == 1)
        m_people->setCurrentRow(0);
    updateChooseButton();
}

void PrlPeoplePicker::updateChooseButton()
{
    // Tests the same two sources as targetUser, in the same order; change them together.
    m_choose->setEnabled(!m_people->selectedItems().isEmpty() || typedIdentity(m_search->text()));
}

PrlUserPtr PrlPeoplePicker::targetUser() const
{
    QList<QListWidgetItem*> const selected = m_people->selectedItems();
    if (!selected.isEmpty())
        return userOfItem(selected.first());
    PrlIdentityPtr const typed = typedIdentity(m_search->text());
    return typed ? m_users.userWithIdentity(typed) : nullptr;
}

bool PrlPeoplePicker::runModalPicker()
{
    // Acceptance alone is not enough: there must also be a user to return, so true means that
    // targetUser gave one.
    bool const confirmed = exec() == QDialog::Accepted && targetUser();
    close();
    return confirmed;
}
