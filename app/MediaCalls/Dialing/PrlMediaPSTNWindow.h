#pragma once
// The phone dialling window: a number field that matches the friends' mobile numbers as the user
// types (and takes only phone-number characters), a dial pad that appends its keys, one action
// button whose title the caller chooses, and a footer with the voice account: its balance and
// dial-in number(s) as links to the voice account site, or without a balance a link to buy voice
// credit.
//
// Two uses: the shared non-modal window (defaultWindow), which sends its action with itself as
// the sender once a number is confirmed (the receiver reads representedObject); and a modal
// picker (pickPhoneNumber, or runModalPicker on a window of one's own), after which the caller
// reads selectedUserNumber.

#include <QPointer>
#include <QStackedWidget>

#include <functional>
#include <memory>

#include "app/Users/PrlUser.h"
#include "platform/appframe/TargetAction.h"
#include "platform/appframe/WindowController.h"

class PrlMediaButton;
class PrlMediaKeypadMatrix;
class PrlSearchField;
class PrlURLButton;
class PrlUserController;
class PrlUserSearchController;

class PrlMediaPSTNWindow : public appframe::WindowController {
    Q_OBJECT
public:
    static QString const interfaceName;
    enum FooterPage { NoVoicePage = 0, BalancePage = 1, BalanceAndDialInPage = 2 };
    static constexpr QSize teaserSize{520, 290};
    // The voice account site's pages, keyed in the "URLs" table by their built-in address.
    static QString const callsPage;
    static QString const numberPage;
    static QString const teaserPage;

    // The shared window, titled "New Phone Call", made on first use and kept for the process.
    static PrlMediaPSTNWindow& defaultWindow();
    // Whether a number may be confirmed; one that may not (the check tells the user why) stays in
    // the field to be corrected.
    using PickCheck = std::function<bool(PrlUserPtr const&)>;
    // A modal picker of its own with the title and (when not empty) the action title: the user of
    // the confirmed number; null when cancelled or confirmed with nothing chosen.
    static PrlUserPtr pickPhoneNumber(QString const& title, QString const& actionTitle = {}, PickCheck check = {});

    // Over the shared registry, or the given one (tests).
    explicit PrlMediaPSTNWindow(QString const& title = {});
    PrlMediaPSTNWindow(QString const& title, PrlUserController& users, std::shared_ptr<PrlUserSearchController> search);
    ~PrlMediaPSTNWindow() override;

    // A window that is not visible starts with an empty number field; a visible one keeps it.
    void showWindow(appframe::Sender sender = nullptr);
    void setActionTitle(QString const& title);
    // Sent on a confirmation in the non-modal window; a null target sends along the responder
    // chain. The target is not retained.
    appframe::Responder* target() const { return m_confirmation.target(); }
    void setTarget(appframe::Responder* target) { m_confirmation.setTarget(target); }
    std::string const& action() const { return m_confirmation.action(); }
    void setAction(std::string action) { m_confirmation.setAction(std::move(action)); }

    // Runs the window as an application-modal picker: true when the pick was confirmed (also with
    // nothing chosen), false when cancelled (the cancel button, Escape, closing the window).
    bool runModalPicker();
    // Asked of every number confirmed in the modal picker.
    void setPickCheck(PickCheck check) { m_pickCheck = std::move(check); }
    bool isModal() const { return m_isModal; }
    // The user of the confirmed number; null until a pick is confirmed with a number.
    PrlUserPtr selectedUserNumber() const { return m_selectedUserNumber; }
    PrlUserPtr representedObject() const { return m_selectedUserNumber; }
    PrlIdentityPtr selectedNumber() const;

    // The action button's in the non-modal window: chooses the field's selected entry, which
    // confirms the pick.
    void selectItem(appframe::Sender sender);
    void confirmPick(appframe::Sender sender);
    void cancelPick(appframe::Sender sender);
    // Sends the action to the target with this window as the sender.
    void performAction(appframe::Sender sender);
    // Appends the dial pad's selected key to the number field.
    void handleKeypadKey(appframe::Sender sender);
    // Opens the "Add Voice Credit" form of the voice account site and closes this window.
    void showVoiceTeaser(appframe::Sender sender);
    // Escape: cancels a modal pick, else closes the window.
    void cancelOperation(appframe::Sender sender);
    // The footer from the voice account: its page, the balance and the dial-in number.
    void setupBalanceString();
    FooterPage footerPage() const;

    // The address of a voice account site's page: the "URLs" table's entry for its built-in one.
    static QUrl voiceAccountAddress(QString const& path);

    // The outlets of the interface.
    QPointer<PrlSearchField> numberField;
    QPointer<PrlMediaKeypadMatrix> dialpad;
    QPointer<PrlMediaButton> actionButton;
    QPointer<QStackedWidget> footerTabView;
    QPointer<PrlURLButton> noVoiceButton;
    QPointer<PrlURLButton> balance1Button;
    QPointer<PrlURLButton> balance2Button;
    QPointer<PrlURLButton> dialHomeButton;

    static inline appframe::ActionTable<PrlMediaPSTNWindow> const actions{{
        {"selectItem:", &PrlMediaPSTNWindow::selectItem},
        {"confirmPick:", &PrlMediaPSTNWindow::confirmPick},
        {"cancelPick:", &PrlMediaPSTNWindow::cancelPick},
        {"performAction:", &PrlMediaPSTNWindow::performAction},
        {"handleKeypadKey:", &PrlMediaPSTNWindow::handleKeypadKey},
        {"showVoiceTeaser:", &PrlMediaPSTNWindow::showVoiceTeaser},
        {"cancelOperation:", &PrlMediaPSTNWindow::cancelOperation},
    }};

protected:
    void awakeFromNib() override;
    appframe::ActionTableBase const* actionTable() const override { return &actions; }

private:
    class WindowEvents;

    PrlUserController& m_users;
    std::shared_ptr<PrlUserSearchController> m_searchController;
    std::unique_ptr<WindowEvents> m_windowEvents;
    QString m_title;
    PrlUserPtr m_selectedUserNumber;
    appframe::TargetAction m_confirmation;
    PickCheck m_pickCheck;
    bool m_isModal = false;
};
