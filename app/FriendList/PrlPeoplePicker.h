#pragma once
// The people picker: a modal panel that offers the friends whose name or ID holds the typed text
// (sorted by name) and takes a typed ID of the service's own network when no friend is chosen.
// Names are shown as plain text.

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "app/Users/PrlUser.h"

class PrlPeoplePicker;
class PrlUserController;

class PrlPeoplePickerDelegate {
public:
    virtual ~PrlPeoplePickerDelegate() = default;
    // Whether the picker offers the friend; every friend by default.
    virtual bool peoplePickerShouldOfferUser(PrlPeoplePicker& picker, PrlUser const& user)
    {
        (void)picker;
        (void)user;
        return true;
    }
};

class PrlPeoplePicker : public QDialog {
    Q_OBJECT
public:
    // The panel (object name "PeoplePicker") with the title, over the registry's friends.
    explicit PrlPeoplePicker(QString const& title, PrlUserController& users, QWidget* parent = nullptr);
    explicit PrlPeoplePicker(QString const& title, QWidget* parent = nullptr);
    // The picker's choice for a caller that only needs it, starting with `chosen` chosen when it
    // is offered: null when cancelled.
    static PrlUserPtr pickUser(QString const& title, PrlPeoplePickerDelegate* delegate = nullptr, PrlUserPtr const& chosen = nullptr);

    void setDelegate(PrlPeoplePickerDelegate* delegate);
    // Chooses the user's row when the user is offered; false when not.
    bool chooseUser(PrlUserPtr const& user);
    // Runs the panel modally; true when the user confirmed a choice. The panel is closed afterwards.
    bool runModalPicker();
    // The chosen friend, else the user of the typed ID; null when there is neither.
    PrlUserPtr targetUser() const;

    QLineEdit* searchField() const { return m_search; }
    QListWidget* peopleList() const { return m_people; }
    QPushButton* chooseButton() const { return m_choose; }

private:
    void refill();
    void updateChooseButton();

    PrlUserController& m_users;
    PrlPeoplePickerDelegate* m_delegate = nullptr;
    QLineEdit* m_search;
    QListWidget* m_people;
    QPushButton* m_choose;
};
