#pragma once
// A sheet that lets the user choose one card of the user's own address book. The caller may
// first look for the card of a contact (by its first and last name, case-sensitive, else by its
// own-network ID, case-insensitive); a card found that way is preselected. When the sheet ends
// the callback gets the chosen card, or none when the user cancelled or did not choose exactly
// one card. Choose is on while one card is selected; New Card makes a card in the address book
// from the names and the contact of the searches, and chooses it (the way on when the address
// book has no card yet, which the sheet says). One picker serves one choice. Main thread only.

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <functional>

#include "app/ContentFeeds/PrlAddressBookAdditions.h"
#include "platform/addressbook/PersonStore.h"

class PrlAddressBookPickerController : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(ab::PersonPtr const& card)>;

    explicit PrlAddressBookPickerController(platform::addressbook::PersonStore& store);
    ~PrlAddressBookPickerController() override;

    // Each answers the search record after the search; a search that does not find exactly one
    // card leaves it as it was (the user's search clears it for a contact of another network).
    ab::PersonPtr searchForFirstName(QString const& firstName, QString const& lastName);
    ab::PersonPtr searchForUser(PrlUser const& user);
    ab::PersonPtr searchForRecord(QString const& uniqueId);
    ab::PersonPtr searchRecord() const { return m_searchRecord; }
    ab::PersonPtr addressCard() const { return m_addressCard; }

    // Shows the picker as a sheet on the window; the callback is called once the sheet ends.
    void showPickerSheetForWindow(QWidget* window, Callback didEnd);
    void acceptChooseCard();
    void cancelChooseCard();
    // Makes, saves and chooses a new card; false when the address book cannot be saved.
    bool chooseNewCard();

    // The sheet, made when it is first shown; null before.
    QDialog* window() const { return m_window; }
    // The people, one row each with the record's unique ID under Qt::UserRole.
    QListWidget* peoplePickerView() const { return m_people; }
    QPushButton* acceptButton() const { return m_accept; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* newCardButton() const { return m_newCard; }
    // What the sheet says: none while there are cards, else why the list is empty or why no
    // card could be made.
    QString notice() const;

private:
    void buildWindow(QWidget* parent);
    void setSearchRecordIfOne(std::vector<ab::PersonPtr> const& found);
    void updateButtons();

    platform::addressbook::PersonStore& m_store;
    ab::PersonPtr m_addressCard;
    ab::PersonPtr m_searchRecord;
    Callback m_didEnd;
    QPointer<QDialog> m_window;
    QListWidget* m_people = nullptr;
    QPushButton* m_accept = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_newCard = nullptr;
    QLabel* m_notice = nullptr;
    QString m_firstName, m_lastName;
    PrlUserPtr m_user;
};
