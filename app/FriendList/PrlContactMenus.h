#pragma once
// The two pop-up menus of every view that shows a person: the contact menu (a header with the
// picture, name and status, then what the person's capabilities allow) and the phone menu. Built
// anew at each request; the items have no target, so their actions travel the responder chain
// with the person (or one of its phone identities) as represented object. Titles are keys of the
// bundle's default strings table; peers' names stay plain text.

#include <QString>

#include <functional>
#include <memory>

#include "app/Services/PrlSessionCollaborators.h"
#include "platform/appframe/Menu.h"

class PrlAppUser;

// What the menus ask of the address book and the webcams, installed by those subsystems.
class PrlContactMenuSources : public PrlInstalled<PrlContactMenuSources> {
public:
    enum PhoneLabel { Home = 0, Work = 1 };
    virtual ~PrlContactMenuSources() = default;
    virtual bool hasWebcam() = 0;
    // The first number of that label on the user's card; empty without card or number.
    virtual QString firstPhoneNumberWithLabel(PrlUser const& user, int label) = 0;
};

class PrlContactMenus {
public:
    enum Tag {
        ComputerCall = 10,
        CallUser = 20,
        CallHome = 21,
        CallWork = 22,
        CallMobile = 23,
        TextUser = 30,
        TextMobile = 31,
    };

    // The account's ignore list decides between "Ignore" and "Unignore".
    explicit PrlContactMenus(PrlAppUser& account) : m_account(account) {}

    // The sender, when there is one, validates the instant-message item.
    std::unique_ptr<appframe::Menu> menuForUser(PrlUserPtr const& user, appframe::MenuValidation* sender = nullptr) const;
    std::unique_ptr<appframe::Menu> phonesMenuForUser(PrlUserPtr const& user) const;
    // The contact menu's webcam items alone (inviting the user to view one's own webcam, viewing
    // the user's); null for a user without webcam.
    std::unique_ptr<appframe::Menu> webcamMenuForUser(PrlUserPtr const& user) const;

private:
    PrlAppUser& m_account;
};
