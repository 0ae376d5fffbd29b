#pragma once
// The Alerts pane: for each of the sixteen event types, its system alert, its in-program alert
// and its sound (one of eleven built-in sounds or a sound file), with the global switch of alert
// sounds. One event type shows at a time; the choice is remembered.

#include <QCheckBox>
#include <QPointer>

#include "app/PreferencePanes/PrlPreferencesModule.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/Panels.h"

extern QString const kGlobalAlertChanged;

class PrlAlertsPreferences : public PrlPreferencesModule {
    Q_OBJECT
public:
    static constexpr int eventTypeCount = 16;
    static constexpr int builtInSoundCount = 11;
    // The sound menu's item of the sound file.
    static constexpr int soundFileTag = 99;
    // The items of the desktop sound theme's files (stored as sound files).
    static constexpr int themeSoundTag = 98;
    static QStringList desktopThemeSounds();
    static QString themeSoundTitle(QString const& path);
    // The sound file types the platform's player plays.
    static QStringList soundUnfilteredFileTypes();
    // The localized titles of an event type's and of a built-in sound's menu items.
    static QString eventTitle(int type);
    static QString soundTitle(int index);
    // The localized titles of the two alert check boxes for the event type.
    static std::pair<QString, QString> alertTitlesForEventType(int type);

    explicit PrlAlertsPreferences(PrlPreferencesEnvironment& environment);
    ~PrlAlertsPreferences() override;

    // Stops and forgets the preview sound.
    void saveChanges() override;

    // A sender is a user's action; internal calls pass null and post nothing.
    void doEnableAlertSounds(appframe::Sender sender);
    void doEventType(appframe::Sender sender);
    void doSysAlert(appframe::Sender sender);
    void doOrvAlert(appframe::Sender sender);
    void doPlaySound(appframe::Sender sender);
    void doSoundMenu(appframe::Sender sender);
    void doSoundPath(appframe::Sender sender);
    void doBrowseSoundPath(appframe::Sender sender);
    // The end of the sound file chooser.
    void soundPanelDidEnd(int returnCode, QStringList const& files);

    int selectedEventType() const { return eventTypeMenu->selectedTag(); }
    // The file previewed last; empty when none plays.
    QString previewSound() const { return m_lastAlertSound; }

    QCheckBox* enableAlertSounds = nullptr;
    appframe::PopUpButton* eventTypeMenu = nullptr;
    QCheckBox* sysAlertCheckbox = nullptr;
    QCheckBox* orvAlertCheckbox = nullptr;
    QCheckBox* playSoundCheckbox = nullptr;
    appframe::PopUpButton* soundMenu = nullptr;
    appframe::TextField* soundPathTextField = nullptr;
    appframe::Button* browseSoundButton = nullptr;

protected:
    void loadView(QGroupBox& box) override;
    void initializeFromDefaults() override;

private:
    void postChange(appframe::Sender sender);
    void stopPreview();
    void preview(QString const& file);

    QString m_lastAlertSound;
};
