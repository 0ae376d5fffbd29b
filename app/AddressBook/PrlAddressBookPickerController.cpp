/*
 * Finds a card for a contact, shows a sheet of the store's cards and hands one card to the
 * caller's callback. The searches come first: they set m_searchRecord and keep the names and the
 * user, which the sheet uses for preselection and for New Card. The list is filled once, when the
 * sheet is first built, so a search made after that changes no row. Accepting, making a card and
 * cancelling all end in cancelChooseCard, which passes on whatever m_addressCard holds.
 */
#include "app/AddressBook/PrlAddressBookPickerController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "app/AddressBook/PrlAddressBookController.h"
#include "app/ContentFeeds/PrlAddressBookAdditions.h"
#include "platform/appframe/Bundle.h"

using platform::addressbook::Comparison;
using platform::addressbook::Conjunction;
using platform::addressbook::SearchElement;

namespace {

QString localized(QString const& key)
{
    return appframe::Bundle::main().localizedString(key, QString());
}

// A card's name in the list: its names, else its primary e-mail, else a placeholder.
QString titleOfCard(ab::Person const& card)
{
    QString title = PrlAddressBookDataSource::displayNameForPerson(card);
    if (title.isEmpty())
        title = PrlABPerson::primaryEmail(card);
    return title.isEmpty() ? localized(QStringLiteral("No Name")) : title;
}

} // namespace

PrlAddressBookPickerController::PrlAddressBookPickerController(platform::addressbook::PersonStore& store) : m_store(store) {}

// The callback may free the picker while one of the sheet's buttons is being handled.
PrlAddressBookPickerController::~PrlAddressBookPickerController()
{
    // Null when the parent window has already destroyed the sheet as its child.
    if (m_window)
        m_window->deleteLater();
}

void PrlAddressBookPickerController::setSearchRecordIfOne(std::vector<ab::PersonPtr> const& found)
{
    if (found.size() == 1)
        m_searchRecord = found.front();
}

ab::PersonPtr PrlAddressBookPickerController::searchForFirstName(QString const& firstName, QString const& lastName)
{
    // Kept even when the search finds nothing, because chooseNewCard fills the new card from them.
    m_firstName = firstName;
    m_lastName = lastName;
    std::vector<std::shared_ptr<SearchElement>> elements;
    // An empty name sets no condition, so a contact with just a last name is matched on that
    // alone. With both empty no query runs and the record found earlier is answered.
    if (!firstName.isEmpty())
        elements.push_back(SearchElement::compare(kABFirstNameProperty, firstName, Comparison::Equal));
    if (!lastName.isEmpty())
        elements.push_back(SearchElement::compare(kABLastNameProperty, lastName, Comparison::Equal));
    if (!elements.empty())
        setSearchRecordIfOne(m_store.recordsMatching(*SearchElement::combine(Conjunction::And, std::move(elements))));
    return m_searchRecord;
}

ab::PersonPtr PrlAddressBookPickerController::searchForUser(PrlUser const& user)
{
    // The caller's reference is not kept; a user obtained from its identity is, for chooseNewCard
    // to put its ID on the card.
    m_user = PrlUser::userWithIdentity(user.identity());
    if (user.isOrvane())
        setSearchRecordIfOne(m_store.recordsMatching(
            *SearchElement::compare(kABOrvaneInstantProperty, user.userID(), Comparison::EqualCaseInsensitive)));
    else
        m_searchRecord = nullptr;
    return m_searchRecord;
}

ab::PersonPtr PrlAddressBookPickerController::searchForRecord(QString const& uniqueId)
{
    // Unlike the other two searches, this one replaces the earlier record with whatever the store
    // answers.
    m_searchRecord = m_store.recordForUniqueId(uniqueId);
    return m_searchRecord;
}

void PrlAddressBookPickerController::buildWindow(QWidget* parent)
{
    m_window = new QDialog(parent);
    m_window->setObjectName(QStringLiteral("AddressBookPicker"));
    m_window->setWindowModality(Qt::WindowModal);
    m_window->setWindowTitle(localized(QStringLiteral("Choose Address Book Card")));
    m_people = new QListWidget(m_window);
    m_people->setSelectionMode(QAbstractItemView::ExtendedSelection);
    std::vector<ab::PersonPtr> people = m_store.people();
    // Sorted by the title shown, so a card without names is placed by its e-mail.
    std::ranges::sort(people, [](ab::PersonPtr const& a, ab::PersonPtr const& b) {
        return titleOfCard(*a).localeAwareCompare(titleOfCard(*b)) < 0;
    });
    for (ab::PersonPtr const& card : people) {
        auto* const item = new QListWidgetItem(titleOfCard(*card), m_people);
        // The row carries the ID alone; acceptChooseCard asks the store for the record again.
        item->setData(Qt::UserRole, card->uniqueId());
        // Compared by ID, since the listed object need not be the one the search returned.
        if (m_searchRecord && card->uniqueId() == m_searchRecord->uniqueId()) {
            item->setSelected(true);
            m_people->setCurrentItem(item);
        }
    }
    m_accept = new QPushButton(localized(QStringLiteral("Choose")), m_window);
    m_accept->setDefault(true);
    m_cancel = new QPushButton(localized(QStringLiteral("Cancel")), m_window);
    m_newCard = new QPushButton(localized(QStringLiteral("New Card")), m_window);
    m_notice = new QLabel(m_window);
    m_notice->setWordWrap(true);
    if (people.empty())
        m_notice->setText(localized(QStringLiteral("Your address book has no cards yet. New Card makes one with this contact's names.")));
    m_notice->setVisible(!m_notice->text().isEmpty());
    auto* const buttons = new QHBoxLayout;
    buttons->addWidget(m_newCard);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_accept);
    auto* const layout = new QVBoxLayout(m_window);
    layout->addWidget(m_notice);
    layout->addWidget(m_people);
    layout->addLayout(buttons);
    // The signals are connected after the list is filled, so preselecting a row does not call
    // updateButtons; this call sets the first state.
    updateButtons();
    connect(m_people, &QListWidget::itemSelectionChanged, this, &PrlAddressBookPickerController::updateButtons);
    connect(m_newCard, &QPushButton::clicked, this, [this] { chooseNewCard(); });
    connect(m_people, &QListWidget::itemDoubleClicked, this, [this] { acceptChooseCard(); });
    connect(m_accept, &QPushButton::clicked, this, [this] { acceptChooseCard(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancelChooseCard(); });
    // Escape and the dialog's close control reject it, and so end the choice just as Cancel does.
    connect(m_window, &QDialog::rejected, this, [this] { cancelChooseCard(); });
}

void PrlAddressBookPickerController::showPickerSheetForWindow(QWidget* window, Callback didEnd)
{
    // A second call replaces the callback and shows the same sheet without refilling the list.
    m_didEnd = std::move(didEnd);
    if (!m_window)
        buildWindow(window);
    m_window->show();
}

void PrlAddressBookPickerController::acceptChooseCard()
{
    QList<QListWidgetItem*> const selected = m_people ? m_people->selectedItems() : QList<QListWidgetItem*>();
    if (selected.size() == 1)
        m_addressCard = m_store.recordForUniqueId(selected.front()->data(Qt::UserRole).toString());
    // Only the common ending, not a cancellation: one selected row has set m_addressCard, while
    // none or several leave it as it was, null in a fresh picker.
    cancelChooseCard();
}

void PrlAddressBookPickerController::updateButtons()
{
    m_accept->setEnabled(m_people->selectedItems().size() == 1);
}

QString PrlAddressBookPickerController::notice() const
{
    return m_notice ? m_notice->text() : QString();
}

bool PrlAddressBookPickerController::chooseNewCard()
{
    ab::PersonPtr const card = ab::Person::initSolitary();
    PrlABPerson::setFirstName(*card, m_firstName);
    PrlABPerson::setLastName(*card, m_lastName);
    if (m_user)
        PrlABPerson::addIDForUser(*card, *m_user);
    // save is not tried when the store refuses the card. On failure the sheet stays up and the
    // callback stays pending, so the user can still pick another card or cancel.
    if (!m_store.addRecord(card) || !m_store.save()) {
        if (m_notice) {
            m_notice->setText(localized(QStringLiteral("The new card could not be saved in your address book.")));
            m_notice->show();
        }
        return false;
    }
    m_addressCard = m_store.recordForUniqueId(card->uniqueId());
    cancelChooseCard();
    return true;
}

// Hides the sheet before the callback, since no member may be touched after it. m_didEnd is
// emptied first, so a second ending calls nothing, and the local copy keeps the function alive if
// the picker is freed meanwhile.
void PrlAddressBookPickerController::cancelChooseCard()
{
    if (m_window)
        m_window->hide();
    // Called once: the callback may free the picker.
    if (Callback const didEnd = std::exchange(m_didEnd, {}))
        didEnd(m_addressCard);
}
