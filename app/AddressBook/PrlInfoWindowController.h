#pragma once
// The contact information window, one per contact: the first name, last name and e-mail of the
// contact's server card, a link to a card of the user's own address book (whose picture can
// stand in for the contact's display image), how the contact sees the user (visible-to list,
// invisible-to list or neither) and the contact's own alert settings per event type. Edits
// collect in the window and OK applies them together; closing an edited window asks whether to
// save, and a quit saves it. Main thread only.

#include <QButtonGroup>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <functional>
#include <memory>

#include "app/ContentFeeds/PrlAddressBookAdditions.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/Panels.h"
#include "platform/appframe/WindowController.h"

namespace platform::addressbook {
class PersonStore;
}
class PrlAddressBookCache;
class PrlAddressBookPickerController;
class PrlAppUser;
class PrlCachingDisplayImageArbitrator;
class PrlPreferences;
class PrlUserController;

// The preview sounds of the alert settings.
class PrlPreviewSounds {
public:
    virtual ~PrlPreviewSounds() = default;
    // False when the file does not play.
    virtual bool play(QString const& file) = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
};

// What the windows work with: the program's own unless a test sets others.
struct PrlInfoWindowEnvironment {
    std::function<PrlAddressBookCache*()> cache;
    std::function<platform::addressbook::PersonStore&()> systemAddressBook;
    std::function<PrlPreferences&()> preferences;
    std::function<PrlUserController&()> users;
    std::function<PrlAppUser&()> account;
    std::function<PrlCachingDisplayImageArbitrator*()> arbitrator;
    std::function<PrlPreviewSounds&()> sounds;

    static PrlInfoWindowEnvironment& shared();
    static PrlInfoWindowEnvironment program();
};

// An image well that takes a dropped picture.
class PrlImageWell : public QLabel {
    Q_OBJECT
public:
    explicit PrlImageWell(QWidget* parent = nullptr);
    QImage image() const { return m_image; }
    void setImage(QImage const& image);

signals:
    void imageDropped();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QImage m_image;
};

class PrlInfoWindowController : public appframe::WindowController, private appframe::WindowDelegate {
    Q_OBJECT
public:
    static constexpr int maximumFieldLength = 512;
    static constexpr int eventTypeCount = 16;
    static constexpr int soundFileTag = 99;

    // The contact's window: the open one brought to the front, else a new one (shown by the
    // caller). The window frees itself once closed.
    static PrlInfoWindowController* infoWindowWithUser(PrlUserPtr const& user);
    // The contact's open window; null when none.
    static PrlInfoWindowController* openWindowForUser(PrlUser const& user);
    // The program quits: every edited window saves what the user typed as OK would, and closes.
    // (The quit answered an unsaved-changes sheet that was up with its refusal already.)
    static void saveEditedWindowsAtQuit();

    PrlInfoWindowController(PrlUserPtr user, PrlInfoWindowEnvironment environment);
    ~PrlInfoWindowController() override;

    PrlUserPtr user() const { return m_user; }
    ab::PersonPtr orvaneAddressCard() const { return m_orvaneAddressCard; }
    ab::PersonPtr systemAddressCard() const { return m_systemAddressCard; }
    bool isDocumentEdited() const;
    // The visibility choice to send, a stealth flag (0 neither list, 1 visible-to, 2 invisible-to).
    int stealthSelected() const { return m_stealthSelected; }
    // The tags of the visibility choices offered, in order.
    QList<int> stealthChoices() const;
    QVariantMap userActions() const { return m_userActions; }
    int selectedEventType() const { return m_selectedEventType; }
    PrlAddressBookPickerController* pickerController() const { return m_pickerController.get(); }
    // The unsaved-changes sheet while it is up.
    appframe::Alert* saveChangesSheet() const { return m_saveSheet; }
    appframe::Alert* dropAlertSheet() const { return m_dropSheet; }
    appframe::OpenPanel* soundPanel() const { return m_soundPanel; }
    // The sound last previewed; empty for none.
    QString lastAlertSound() const { return m_lastAlertSound; }

    // ---- actions: a sender is the user's; the window's own calls pass none
    void acceptChanges(appframe::Sender sender);
    void cancelChanges(appframe::Sender sender);
    void chooseAddressCard(appframe::Sender sender);
    void peoplePickerSelect(ab::PersonPtr const& card);
    void useAddressBookChange(appframe::Sender sender);
    void displayImageDrag(appframe::Sender sender);
    void stealthSettingsChange(appframe::Sender sender);
    void viewProfile(appframe::Sender sender);
    void saveChangesDidEnd(int returnCode);

    // ---- the alert settings
    void doEventType(appframe::Sender sender);
    void doSysAlert(appframe::Sender sender);
    void doOrvAlert(appframe::Sender sender);
    void doPlaySound(appframe::Sender sender);
    void doSoundMenu(appframe::Sender sender);
    void doBrowseSoundPath(appframe::Sender sender);
    void browseSoundPathDidEnd(int returnCode, QStringList const& files);
    void doSoundPath(appframe::Sender sender);
    void useApplicationAlerts(appframe::Sender sender);

    // ---- outlets
    QCheckBox* useAddressCheckbox = nullptr;
    appframe::TextField* firstNameText = nullptr;
    appframe::TextField* lastNameText = nullptr;
    appframe::TextField* emailText = nullptr;
    PrlImageWell* displayImage = nullptr;
    QPushButton* chooseAddressButton = nullptr;
    QButtonGroup* stealthMatrix = nullptr;
    QLabel* stealthText = nullptr;
    appframe::PopUpButton* eventTypeMenu = nullptr;
    QCheckBox* playSoundCheckbox = nullptr;
    appframe::PopUpButton* soundMenu = nullptr;
    appframe::TextField* soundPathTextField = nullptr;
    QCheckBox* sysAlertCheckbox = nullptr;
    QCheckBox* orvAlertCheckbox = nullptr;
    QPushButton* browseSoundButton = nullptr;
    QPushButton* useApplicationAlertsButton = nullptr;
    // The address-book actions of the server card's numbers and IDs.
    QMenu* actionsMenu = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QTabWidget* tabView = nullptr;

private:
    void buildContents(QWidget& window);
    void fillWindow();
    void loadAddressCardData(ab::Person const& card);
    void updateAddressCardUI();
    void updateWindowTitle();
    void updateOKButton();
    void setEdited(appframe::Sender sender);
    void showFullDisplayImage();
    void appUserVisibilityChange();
    void onAddressChange(appframe::Notification const& notification);
    void onOrvaneAddressChange();
    void onGlobalAlertChange() { doEventType(nullptr); }
    void updateApplicationAlertsButton();
    // The shown event's entry, and the entry with one value set.
    QVariantMap eventSettings() const;
    void setEventSetting(QString const& key, QVariant const& value);
    bool effectiveFlag(QString const& key) const;
    int effectiveSoundID() const;
    void stopPreview();
    void preview(QString const& file);
    void closeWithoutAsking();
    bool windowShouldClose(QWidget* window) override;
    void windowWillClose(QWidget* window) override;

    PrlInfoWindowEnvironment const m_environment;
    PrlUserPtr m_user;
    ab::PersonPtr m_orvaneAddressCard;
    ab::PersonPtr m_systemAddressCard;
    QImage m_dragImage;
    std::unique_ptr<PrlAddressBookPickerController> m_pickerController;
    QVariantMap m_userActions;
    int m_selectedEventType = 0;
    int m_stealthSelected = 0;
    QString m_lastAlertSound;
    QPointer<appframe::Alert> m_saveSheet;
    QPointer<appframe::Alert> m_dropSheet;
    QPointer<appframe::OpenPanel> m_soundPanel;
    bool m_closing = false;
};
