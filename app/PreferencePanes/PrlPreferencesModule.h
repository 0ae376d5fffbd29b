#pragma once
// A pane of the preferences window and what the panes reach outside the preferences store.
//
// A pane's view is a box without a title that its loadView makes (the stand-in for the pane's
// interface file); the window loads it when the pane is first shown and then calls
// initializeFromDefaults once. Every control stores its setting the moment it is used, so no
// pane has changes pending; saveChanges runs when the pane is left or the window closes.

#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QPointer>
#include <QSpinBox>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>

#include "platform/appframe/Panels.h"
#include "platform/appframe/Pasteboard.h"

#include "platform/appframe/Responder.h"

class PrlAppUser;
class PrlCountriesCache;
class PrlPreferences;
class PrlPreferencesWindowController;
class PrlStyleController;
class PrlUserController;
class PrlUser;
class PrlAudioDevicesInterface;
class PrlMediaControllerInterface;
class PrlWebcamListInterface;
class PrlWebcamManagerInterface;

// The program's services that the panes use; tests give their own.
struct PrlPreferencesEnvironment {
    PrlPreferences& preferences;
    PrlAppUser& account;
    std::function<bool()> isSignedIn;
    // Asks the service to sign in as mobile when the program quits.
    std::function<void(bool)> setLoginToMobileAutomatically;
    // The bulletin feed's current disable code.
    std::function<int()> bulletinFeedDisableCode;
    // Null while the feed has not loaded.
    std::function<PrlCountriesCache const*()> countriesCache;
    // The preview sounds: play a file (false when it does not play), stop, whether one plays.
    std::function<bool(QString const&)> playSound;
    std::function<void()> stopSound;
    std::function<bool()> isSoundPlaying;
    // The program, as the desktop starts it.
    QString applicationPath;
    // The message styles.
    std::function<PrlStyleController&()> styleController;
    // The registry of users, and the service's requests that change who is ignored: the list
    // shown follows only the service's confirmation ("PrlP_IgnoreListChangedNotification").
    std::function<PrlUserController&()> users;
    std::function<void(std::shared_ptr<PrlUser> const&)> ignoreListAdd;
    std::function<void(std::shared_ptr<PrlUser> const&)> ignoreListRemove;
    std::function<void(bool)> setBlockNonFriends;
    // The own picture and the avatar's picture as the display-image arbitrator has them (null
    // when there is none, the avatar's while it is not known).
    std::function<QImage()> personalDisplayImage = {};
    std::function<QImage()> personalDisplayImageAvatar = {};
    // The folder of the own pictures.
    std::function<QString()> picturesFolder = {};
    // The webcam side; null while none is installed (no camera then).
    std::function<PrlWebcamManagerInterface*()> webcamManager = {};
    std::function<PrlWebcamListInterface*()> webcamList = {};
    // The calling side; null while none is installed.
    std::function<PrlAudioDevicesInterface*()> audioDevices = {};
    std::function<PrlMediaControllerInterface*()> mediaController = {};
    // The voice service's settings, through its voicemail and call-forwarding controllers: the
    // addresses ("email", "selected"), the forwarding state the server reported (an empty number
    // when it gave none) and the changes sent to it.
    std::function<QVariantList()> voicemailEmailAddresses = {};
    std::function<void(QString const&)> setSelectedEmailAddress = {};
    std::function<bool()> forwardIncomingCalls = {};
    std::function<QString()> callForwardingNumber = {};
    std::function<void(bool, QString const&)> saveCallForwardingSettings = {};
    // Opens a page of the service in the browser, signed in.
    std::function<void(QUrl const&)> launchWithLogin = {};

    // Over the program's shared controllers.
    static PrlPreferencesEnvironment& program();
};

class PrlPreferencesModule : public QObject, public appframe::Responder {
    Q_OBJECT
public:
    PrlPreferencesModule(PrlPreferencesEnvironment& environment, QString nibName, QString imageName);
    ~PrlPreferencesModule() override;

    QString preferencesNibName() const { return m_nibName; }
    QString imageName() const { return m_imageName; }
    // The toolbar image: the bundle's image of imageName.
    QIcon imageForPreferenceNamed(QString const& name) const;
    bool hasChangesPending() const { return false; }
    // The main bundle's text for the English key (the key when it has none).
    static QString localized(QString const& key);
    // The leading decimal number of a typed text; 0 when it has none.
    static qint64 leadingInteger(QString const& text);
    bool isResizable() const { return false; }

    // The pane's box, made and filled from the defaults on the first call.
    QGroupBox* view();
    bool isViewLoaded() const { return m_view != nullptr; }
    virtual void saveChanges() {}
    // Set by the window that shows the pane.
    PrlPreferencesWindowController* window() const { return m_window; }
    void setWindow(PrlPreferencesWindowController* window) { m_window = window; }
    // The file chooser open now; null once it is gone.
    appframe::OpenPanel* chooser() const { return m_chooser; }

protected:
    // Makes the box's controls (the box is given, its layout is the pane's).
    virtual void loadView(QGroupBox& box) { (void)box; }
    // Fills the controls and registers the observers; the base takes the box's title away.
    virtual void initializeFromDefaults();
    // A check box of the layout whose clicks send the action with the box.
    template <class Pane>
    QCheckBox* addCheckBox(QBoxLayout& layout, char const* title, void (Pane::*action)(appframe::Sender))
    {
        auto* const box = new QCheckBox(localized(QString::fromUtf8(title)), layout.parentWidget());
        connect(box, &QCheckBox::clicked, this, [this, box, action] { (static_cast<Pane*>(this)->*action)(box); });
        layout.addWidget(box);
        return box;
    }
    // A chooser of one file ("Select") as a sheet on the preferences window; the end gets the
    // answer and the chosen files.
    void openChooser(QStringList const& types, QString const& folder, std::function<void(int, QStringList const&)> end);
    // The identity strings of the friends dragged from the friend list; none for other drags.
    static QStringList draggedFriendIdentities(appframe::Pasteboard const& pasteboard);
    // An alert as a sheet on the preferences window (or on the given window): the message, the
    // text as it stands and the buttons' localized titles; the end gets the button's code.
    void beginAlertSheet(QString const& message, QString const& text, QStringList const& buttons,
                         std::function<void(int)> end = {}, QWidget* sheetWindow = nullptr);
    // The list's selected rows, the highest first.
    static QList<int> selectedRowsFromLast(QListWidget const& list);
    // A number's field with its stepper beside it, as a row: the field as wide as the stepper's
    // largest number needs, the stepper only its arrows.
    static QHBoxLayout* numberRow(QLineEdit& field, QSpinBox& stepper);

    PrlPreferencesEnvironment& m_environment;
    PrlPreferences& m_preferences;

private:
    QString const m_nibName;
    QString const m_imageName;
    QPointer<QGroupBox> m_view;
    QPointer<appframe::OpenPanel> m_chooser;
    PrlPreferencesWindowController* m_window = nullptr;
};

// The responder through which a pane receives the font panel's messages: each goes to the
// delegate's function when it has one (a missing one is skipped).
class PrlFontPanelResponder : public QObject, public appframe::Responder {
    Q_OBJECT
public:
    struct Delegate {
        std::function<void(QFont const&)> action;
        std::function<QVariantMap()> attributesAction;
        std::function<void(QVariantMap const&)> changeAttributesAction;
        std::function<unsigned()> validateAction;
    };
    explicit PrlFontPanelResponder(Delegate delegate, QObject* parent = nullptr);

    // From the font manager: its conversion of its selected font.
    void changeFont(appframe::Sender sender);
    // The current attributes converted by the converter, given on (both functions needed).
    void changeAttributes(std::function<QVariantMap(QVariantMap const&)> const& convert);
    // All modes (0xFFFFFFFF) without a validate function.
    unsigned validModesForFontPanel() const;

    static inline appframe::ActionTable<PrlFontPanelResponder> const actions{{"changeFont:", &PrlFontPanelResponder::changeFont}};
    appframe::ActionTableBase const* actionTable() const override { return &actions; }

private:
    Delegate m_delegate;
};
