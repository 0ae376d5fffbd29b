#pragma once
// The friend list window's sheets: adding a friend as one of the account's active identities,
// the question whether to accept someone who asks to add the account, and the editor of a new
// status message. Texts that come from
// peers (names and messages) are shown as plain text.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "app/Users/PrlStatus.h"
#include "app/Users/PrlUser.h"
#include "platform/addressbook/PersonRecord.h"

class PrlAddressBookPickerController;
class PrlService;
class PrlUserController;
namespace platform::addressbook {
class PersonStore;
}

// What the sheets ask of the service.
class PrlFriendRequests {
public:
    virtual ~PrlFriendRequests() = default;
    virtual void addFriend(PrlUserPtr const& user, QString const& group, PrlUserPtr const& asIdentity, QString const& message,
                           QString const& firstName, QString const& lastName) = 0;
    virtual void acceptAdd(PrlUserPtr const& own, PrlUserPtr const& user) = 0;
    virtual void denyAdd(PrlUserPtr const& own, PrlUserPtr const& user, QString const& message) = 0;
};

// The requests as the service bridge sends them.
class PrlServiceFriendRequests : public PrlFriendRequests {
public:
    explicit PrlServiceFriendRequests(PrlService& service) : m_service(service) {}
    void addFriend(PrlUserPtr const& user, QString const& group, PrlUserPtr const& asIdentity, QString const& message,
                   QString const& firstName, QString const& lastName) override;
    void acceptAdd(PrlUserPtr const& own, PrlUserPtr const& user) override;
    void denyAdd(PrlUserPtr const& own, PrlUserPtr const& user, QString const& message) override;

private:
    PrlService& m_service;
};

class PrlAddFriendSheet : public QDialog {
    Q_OBJECT
public:
    // Prefilled with the user (may be null); the identities menu lists `identities`, `identity`
    // chosen when it is among them.
    PrlAddFriendSheet(QWidget* window, PrlFriendRequests& requests, PrlUserController& users, QList<PrlUserPtr> const& identities,
                      QStringList const& groups, PrlUserPtr const& user, PrlUserPtr const& identity,
                      QString const& nickname, QString const& lastname);

    QLineEdit* userIDField() const { return m_userID; }
    QComboBox* identityMenu() const { return m_identities; }
    QComboBox* groupMenu() const { return m_groups; }
    QLineEdit* messageField() const { return m_message; }
    QLineEdit* firstNameField() const { return m_nickname; }
    QLineEdit* lastNameField() const { return m_lastname; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* chooseCardButton() const { return m_chooseCard; }

    // The user's own address book that the card choice offers (the shared one until set; not
    // retained).
    void setAddressBook(platform::addressbook::PersonStore* cards) { m_cards = cards; }
    // Offers the cards, the one of the typed names (else of the typed ID) chosen; the card chosen
    // fills the names.
    void doChooseAddressCard();
    void peoplePickerSelection(std::shared_ptr<platform::addressbook::Person> const& card);
    PrlAddressBookPickerController* picker() const { return m_picker.get(); }
    ~PrlAddFriendSheet() override;

private:
    void add();

    PrlFriendRequests& m_requests;
    PrlUserController& m_users;
    QList<PrlUserPtr> m_identityUsers;
    QLineEdit* m_userID;
    QComboBox* m_identities;
    QLineEdit* m_nickname;
    QLineEdit* m_lastname;
    QComboBox* m_groups;
    QLineEdit* m_message;
    QPushButton* m_add;
    QPushButton* m_chooseCard;
    platform::addressbook::PersonStore* m_cards = nullptr;
    std::unique_ptr<PrlAddressBookPickerController> m_picker;
};

class PrlAddRequestSheet : public QDialog {
    Q_OBJECT
public:
    PrlAddRequestSheet(QWidget* window, PrlFriendRequests& requests, PrlUserPtr user, PrlUserPtr identity,
                       QString const& message, QString const& nickname, QString const& lastname);

    PrlUserPtr user() const { return m_user; }
    QLabel* questionLabel() const { return m_question; }
    QLabel* messageLabel() const { return m_messageLabel; }
    QPushButton* acceptButton() const { return m_accept; }
    QPushButton* denyButton() const { return m_deny; }

private:
    PrlFriendRequests& m_requests;
    PrlUserPtr m_user;
    PrlUserPtr m_identity;
    QLabel* m_question;
    QLabel* m_messageLabel;
    QPushButton* m_accept;
    QPushButton* m_deny;
};

// A custom status to confirm: its message (and the link it carries) as the user edits it. The
// confirmed status is `status()`; the sheet does not set it.
class PrlStatusMessageSheet : public QDialog {
    Q_OBJECT
public:
    PrlStatusMessageSheet(QWidget* window, PrlStatus status);

    // The status with the edited message, busy when the check box asks.
    PrlStatus status() const;
    QLineEdit* messageField() const { return m_message; }
    QPushButton* setButton() const { return m_set; }

private:
    PrlStatus m_status;
    QLineEdit* m_message;
    QCheckBox* m_busy;
    QPushButton* m_set;
};
