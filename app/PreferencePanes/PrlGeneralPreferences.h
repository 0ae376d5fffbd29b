#pragma once
// The General pane: start at login, the floating friend list, three plain flags, the bulletin
// window switch, going mobile on exit with the account's mobile device, and the default handler
// of the program's links among the desktop files that claim the scheme.

#include <QCheckBox>
#include <QPointer>
#include <QStringList>

#include "app/PreferencePanes/PrlPreferencesModule.h"
#include "platform/appframe/Controls.h"

extern QString const kFloatingListNotification;
extern QString const kAddMobileDeviceNotification;

class PrlGeneralPreferences : public PrlPreferencesModule {
    Q_OBJECT
public:
    // The height the bulletin row takes in the pane.
    static constexpr int bulletinRowHeight = 47;
    // The mobile pop-up's add or change item.
    static constexpr int addMobileDeviceTag = 1;

    explicit PrlGeneralPreferences(PrlPreferencesEnvironment& environment);
    ~PrlGeneralPreferences() override;

    // The bulletin window shows by itself unless the user switched it off while the feed's
    // disable code was the current one.
    static bool isBulletinEnabled(PrlPreferences& preferences, int feedDisableCode);
    static void setIsBulletinEnabled(bool enabled, PrlPreferences& preferences, int feedDisableCode);

    void doAutoStart(appframe::Sender sender);
    void doFloatingList(appframe::Sender sender);
    void doBrowserUsesNewWindow(appframe::Sender sender);
    void doShowOrvaneHelper(appframe::Sender sender);
    void doSignOutOnClose(appframe::Sender sender);
    void doShowBulletin(appframe::Sender sender);
    void doGoMobileOnExit(appframe::Sender sender);
    void doAddMobileDevice(appframe::Sender sender);
    void doURLHandlerPopUp(appframe::Sender sender);
    // The end of the handler chooser: the answer and the chosen files.
    void openPanelDidEnd(int returnCode, QStringList const& files);

    void setupGoMobileOnExitItem();
    // The program's own autostart entry, by its exact path.
    bool isInLoginItems() const;
    void setupLoginItem();
    void buildURLPopUp();
    // The handler's name; the folder (or the whole parent path) after an em dash when another
    // handler has the same name.
    // The application's name from its desktop entry, with the folder where two share a name.
    QString titleOfItem(QString const& path) const;
    static QString applicationName(QString const& path);
    QStringList joinedHandlerURLs() const { return m_customHandlerURLs + m_handlerURLs; }
    QStringList customHandlerURLs() const { return m_customHandlerURLs; }

    // The controls.
    QCheckBox* showBulletin = nullptr;
    QCheckBox* autoStart = nullptr;
    QCheckBox* floatingList = nullptr;
    QCheckBox* browserUsesNewWindow = nullptr;
    QCheckBox* showOrvaneHelper = nullptr;
    QCheckBox* signOutOnClose = nullptr;
    QCheckBox* goMobileOnExit = nullptr;
    appframe::PopUpButton* mobilePopUpButton = nullptr;
    appframe::PopUpButton* urlHandlerPopUp = nullptr;

protected:
    void loadView(QGroupBox& box) override;
    void initializeFromDefaults() override;

private:
    void addURLHandler(QString const& path);
    void makeDefaultHandler(QString const& path);
    void selectCurrentHandler();

    QStringList m_handlerURLs;
    QStringList m_customHandlerURLs;
};
