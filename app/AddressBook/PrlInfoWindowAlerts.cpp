// The contact information window's alert settings: per event type, whether the system alert and
// the program's alert are given and which sound plays, for this contact alone. What the contact
// does not set follows the application-wide setting of the event type. The record is edited in
// the window and stored by OK.

#include <QFileInfo>

#include "app/AddressBook/PrlInfoWindowController.h"
#include "app/PreferencePanes/PrlAlertsPreferences.h"
#include "app/Preferences/PrlPreferences.h"

namespace {

// These are tags of eventTypeMenu.
int const sendMessageEvent = 4, mailEvent = 6;
// Stored sound IDs: -1 is silence, 0 the contact's own file, 1 to 11 the built-in sounds. The
// sound menu's tags start at 0, so tag 3 is sound ID 4.
int const noSound = -1, soundFile = 0, lastBuiltInSound = 11;

} // namespace

QVariantMap PrlInfoWindowController::eventSettings() const
{
    // An event the contact has no settings for reads as an empty map, which sends each lookup to
    // the application-wide value.
    return m_userActions.value(PrlPreferences::keyNameForEventType(m_selectedEventType)).toMap();
}

// A copy of the event's settings with the one value changed takes the settings' place.
void PrlInfoWindowController::setEventSetting(QString const& key, QVariant const& value)
{
    // An event type without a key name has nowhere to be stored, so the change is dropped.
    QString const event = PrlPreferences::keyNameForEventType(m_selectedEventType);
    if (event.isEmpty())
        return;
    QVariantMap settings = eventSettings();
    settings.insert(key, value);
    m_userActions.insert(event, settings);
}

bool PrlInfoWindowController::effectiveFlag(QString const& key) const
{
    // Presence decides, not the value: a stored 0 must keep the alert off for this contact while
    // the application has it on.
    QVariantMap const settings = eventSettings();
    if (settings.contains(key))
        return settings.value(key).toInt() != 0;
    PrlPreferences& preferences = m_environment.preferences();
    return key == kPrlPrefKey_SysAlert ? preferences.sysAlertForEventType(m_selectedEventType)
                                       : preferences.orvAlertForEventType(m_selectedEventType);
}

int PrlInfoWindowController::effectiveSoundID() const
{
    // A stored -1 counts as set too, and silences the event for this contact alone.
    QVariantMap const settings = eventSettings();
    if (settings.contains(kPrlPrefKey_SoundID))
        return settings.value(kPrlPrefKey_SoundID).toInt();
    return m_environment.preferences().soundIDForEventType(m_selectedEventType);
}

void PrlInfoWindowController::doEventType(appframe::Sender)
{
    m_selectedEventType = eventTypeMenu->selectedTag();
    bool const alertsApply = m_selectedEventType != sendMessageEvent;
    auto [system, own] = PrlAlertsPreferences::alertTitlesForEventType(m_selectedEventType);
    if (m_selectedEventType == mailEvent)  // a contact's mail badges nothing
        system = PrlAlertsPreferences::alertTitlesForEventType(0).first;
    sysAlertCheckbox->setEnabled(alertsApply);
    orvAlertCheckbox->setEnabled(alertsApply);
    if (alertsApply) {
        sysAlertCheckbox->setText(system);
        orvAlertCheckbox->setText(own);
    }
    // setChecked does not emit clicked, the signal these boxes are connected by, so filling the
    // page records no setting.
    sysAlertCheckbox->setChecked(alertsApply && effectiveFlag(kPrlPrefKey_SysAlert));
    orvAlertCheckbox->setChecked(alertsApply && effectiveFlag(kPrlPrefKey_OrvAlert));
    playSoundCheckbox->setChecked(effectiveSoundID() != noSound);
    // A null sender only refreshes the sound controls; it stores nothing.
    doPlaySound(nullptr);
}

void PrlInfoWindowController::doSysAlert(appframe::Sender sender)
{
    // Once stored, the value overrides the application's even where both agree, until
    // useApplicationAlerts clears it.
    setEventSetting(kPrlPrefKey_SysAlert, sysAlertCheckbox->isChecked() ? 1 : 0);
    updateApplicationAlertsButton();
    setEdited(sender);
}

void PrlInfoWindowController::doOrvAlert(appframe::Sender sender)
{
    setEventSetting(kPrlPrefKey_OrvAlert, orvAlertCheckbox->isChecked() ? 1 : 0);
    updateApplicationAlertsButton();
    setEdited(sender);
}

void PrlInfoWindowController::doPlaySound(appframe::Sender sender)
{
    // Switching on from silence starts with the first built-in sound, ID 1; an ID past the
    // built-in ones is taken as a file, so 12 becomes 0.
    int sound = effectiveSoundID();
    bool const on = playSoundCheckbox->isChecked();
    if (on && sound == noSound)
        sound = 1;
    else if (sound > lastBuiltInSound)
        sound = soundFile;
    if (sender) {
        setEventSetting(kPrlPrefKey_SoundID, on ? sound : noSound);
        updateApplicationAlertsButton();
        setEdited(sender);
    }
    // ID 5 selects tag 4. With the sound off, or with a tag the menu lacks, no item stays
    // selected.
    if (!on || !soundMenu->selectItemWithTag(sound == soundFile ? soundFileTag : sound - 1))
        soundMenu->setCurrentIndex(-1);
    soundMenu->setEnabled(on);
    // Has to follow the menu's selection, which it reads to set up the path field and the browse
    // button.
    doSoundMenu(nullptr);
}

void PrlInfoWindowController::doSoundMenu(appframe::Sender sender)
{
    // Tag 4 gives ID 5, and a tag whose ID would pass 11 gives 0, the file. No selection is -1 and
    // gives 0 as well, but with the box off the path field still stays empty and disabled.
    int const selected = soundMenu->currentIndex() < 0 ? -1 : soundMenu->selectedTag();
    int const sound = selected + 1 > lastBuiltInSound ? soundFile : selected + 1;
    bool const on = playSoundCheckbox->isChecked();
    bool const file = sound == soundFile;
    QVariantMap const settings = eventSettings();
    QString const path = settings.contains(kPrlPrefKey_SoundFile) ? settings.value(kPrlPrefKey_SoundFile).toString()
                                                                  : m_environment.preferences().soundPathForEventType(m_selectedEventType);
    // Only the display is emptied; the stored path stays and returns when the file is selected
    // again.
    soundPathTextField->setText(on && file ? path : QString());
    soundPathTextField->setEnabled(on && file);
    browseSoundButton->setEnabled(on && file);
    if (!sender)
        return;
    // The panel does not block: ID 0 is stored below before the user has picked a file.
    if (file && path.isEmpty())
        doBrowseSoundPath(nullptr);
    setEventSetting(kPrlPrefKey_SoundID, on ? sound : noSound);
    updateApplicationAlertsButton();
    setEdited(sender);
    stopPreview();
    if (sound > 0)
        preview(m_environment.preferences().defaultSoundForIndex(sound - 1));
}

void PrlInfoWindowController::doBrowseSoundPath(appframe::Sender)
{
    if (m_soundPanel)
        return;
    m_soundPanel = new appframe::OpenPanel(window());
    m_soundPanel->setLabelText(QFileDialog::Accept, PrlAlertsPreferences::localized(QStringLiteral("Select")));
    m_soundPanel->setAllowsMultipleSelection(false);
    m_soundPanel->setAllowedFileTypes(PrlAlertsPreferences::soundUnfilteredFileTypes());
    m_soundPanel->beginSheetForWindow(window(), [this](appframe::SavePanel& panel, int code) {
        browseSoundPathDidEnd(code, panel.selectedFiles());
        panel.deleteLater();
    });
}

void PrlInfoWindowController::browseSoundPathDidEnd(int returnCode, QStringList const& files)
{
    if (returnCode != appframe::PanelOK || files.isEmpty())
        return;
    // setText does not emit returnPressed, so doSoundPath is called by hand. Its null sender skips
    // marking the window edited, hence the two calls after it.
    soundPathTextField->setText(files.first());
    doSoundPath(nullptr);
    window()->setWindowModified(true);
    updateOKButton();
}

void PrlInfoWindowController::doSoundPath(appframe::Sender sender)
{
    setEventSetting(kPrlPrefKey_SoundFile, soundPathTextField->text());
    updateApplicationAlertsButton();
    if (!sender)
        return;
    setEdited(sender);
    stopPreview();
    // The text is stored as typed; only an existing file is played.
    if (QFileInfo(soundPathTextField->text()).isFile())
        preview(soundPathTextField->text());
}

void PrlInfoWindowController::useApplicationAlerts(appframe::Sender sender)
{
    // Drops the contact's settings for every event type, not just the one on display; doEventType
    // then shows the application's values.
    m_userActions.clear();
    doEventType(nullptr);
    updateApplicationAlertsButton();
    setEdited(sender);
}

void PrlInfoWindowController::updateApplicationAlertsButton()
{
    useApplicationAlertsButton->setEnabled(!m_userActions.isEmpty());
}

void PrlInfoWindowController::stopPreview()
{
    // The player is shared between windows; m_lastAlertSound tells whether this window started a
    // preview, so one that played nothing stops nothing.
    if (!m_lastAlertSound.isEmpty() && m_environment.sounds().isPlaying())
        m_environment.sounds().stop();
    m_lastAlertSound.clear();
}

void PrlInfoWindowController::preview(QString const& file)
{
    if (!file.isEmpty() && m_environment.sounds().play(file))
        m_lastAlertSound = file;
}
