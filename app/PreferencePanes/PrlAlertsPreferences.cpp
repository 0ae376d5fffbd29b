/*
 * Shows and edits how one event type at a time announces itself. loadView builds the controls and
 * ties user actions to the handlers, which write to the preferences at once. A refresh runs down
 * the chain doEventType, doPlaySound, doSoundMenu with a null sender, each step relying on the
 * controls that the step before has set. A user action passes its control as sender, which lets
 * postChange announce the change and doSoundMenu play a preview. Besides its controls the pane
 * keeps the name of the file it previewed last.
 */
#include "app/PreferencePanes/PrlAlertsPreferences.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <limits>

#include "app/PreferencePanes/PrlPreferencesWindowController.h"
#include "app/Preferences/PrlPreferences.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"

QString const kGlobalAlertChanged APPFRAME_CONSTANT = QStringLiteral("PrlP_GlobalAlertChanged");

namespace {

int const sendMessageEvent = 4;

// The position is the event type under which settings are stored, so moving an entry would give
// stored settings another meaning. The number of entries has to match eventTypeCount, which
// loadView counts up to.
char const* const eventTitles[] = {
    "A friend signs in", "A friend signs out", "A friend buzzes me", "A message arrives", "I send a message",
    "A webcam invitation arrives", "Mail arrives", "A calendar reminder arrives", "A personals alert arrives",
    "I sign in", "I sign out", "A friend broadcasts a webcam", "A conversation starts", "An alert arrives",
    "My voice account changes", "A file transfer arrives",
};
// The position is the menu tag, and the stored sound ID is one more: "Buzz" at index 7 has ID 8.
// ID 0 is left for sound files.
char const* const soundTitles[] = {"Send Message", "Receive Message", "Friend Online", "Friend Offline", "Sign In", "Sign Out",
                                   "Alert", "Buzz", "Parlane", "Webcam Request", "Webcam On"};

} // namespace

QString PrlAlertsPreferences::eventTitle(int type)
{
    // The cast turns a negative type into a huge unsigned one, so -1 fails the same test as 16 and
    // gives an empty string.
    return quint32(type) < std::size(eventTitles) ? localized(QString::fromUtf8(eventTitles[type])) : QString();
}

QString PrlAlertsPreferences::soundTitle(int index)
{
    return quint32(index) < std::size(soundTitles) ? localized(QString::fromUtf8(soundTitles[index])) : QString();
}

QStringList PrlAlertsPreferences::desktopThemeSounds()
{
    // The freedesktop sound theme, from the first data folder that has it.
    for (QString const& folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("sounds/freedesktop/stereo"), QStandardPaths::LocateDirectory)) {
        QStringList sounds;
        QDir const dir(folder);
        for (QString const& name : dir.entryList(QStringList{QStringLiteral("*.oga"), QStringLiteral("*.ogg"), QStringLiteral("*.wav")},
                                                 QDir::Files | QDir::Readable, QDir::Name))
            sounds << dir.filePath(name);
        // A folder without a readable file of these kinds does not end the search; the next one is
        // tried.
        if (!sounds.isEmpty())
            return sounds;
    }
    return {};
}

QString PrlAlertsPreferences::themeSoundTitle(QString const& path)
{
    // Drops the folder and the last suffix: "phone-incoming-call.oga" becomes "phone incoming
    // call", and then "Phone incoming call".
    QString title = QFileInfo(path).completeBaseName().replace(u'-', u' ');
    if (!title.isEmpty())
        title[0] = title[0].toUpper();
    return title;
}

QStringList PrlAlertsPreferences::soundUnfilteredFileTypes()
{
    return {QStringLiteral("wav"), QStringLiteral("oga"), QStringLiteral("ogg"), QStringLiteral("flac")};
}

std::pair<QString, QString> PrlAlertsPreferences::alertTitlesForEventType(int type)
{
    // These titles hold unless a case replaces one or both: type 0 keeps the two, type 5 changes
    // the second and type 6 the first.
    char const* system = "Mark the window as wanting attention";
    char const* own = "Display a notification";
    switch (type) {
    case 2: system = "Bring the message window to the front", own = "Shake the message window"; break;
    case 3:
    case 12:
    case 15: own = "Bring the message window to the front"; break;
    case 5: own = "Bring Parlane to the front"; break;
    case 6: system = "Show the count on the launcher icon"; break;
    default: break;
    }
    return {localized(QString::fromUtf8(system)), localized(QString::fromUtf8(own))};
}

PrlAlertsPreferences::PrlAlertsPreferences(PrlPreferencesEnvironment& environment)
    : PrlPreferencesModule(environment, QStringLiteral("AlertsPreferences"), QStringLiteral("AlertsPreferences"))
{
}

PrlAlertsPreferences::~PrlAlertsPreferences() = default;

void PrlAlertsPreferences::loadView(QGroupBox& box)
{
    auto* const layout = new QVBoxLayout(&box);
    enableAlertSounds = new QCheckBox(localized(QStringLiteral("Play alert sounds")), &box);
    eventTypeMenu = new appframe::PopUpButton(&box);
    for (int type = 0; type < eventTypeCount; ++type)
        eventTypeMenu->addItem(eventTitle(type), type);
    sysAlertCheckbox = new QCheckBox(&box);
    orvAlertCheckbox = new QCheckBox(&box);
    playSoundCheckbox = new QCheckBox(localized(QStringLiteral("Play a sound")), &box);
    soundMenu = new appframe::PopUpButton(&box);
    for (int index = 0; index < builtInSoundCount; ++index)
        soundMenu->addItem(soundTitle(index), index);
    // The theme's items share one tag and differ by the path kept as represented object, so
    // doPlaySound finds them again by path.
    QStringList const themeSounds = desktopThemeSounds();
    if (!themeSounds.isEmpty())
        soundMenu->insertSeparator(soundMenu->count());
    for (QString const& path : themeSounds)
        soundMenu->addItem(themeSoundTitle(path), themeSoundTag, path);
    soundMenu->insertSeparator(soundMenu->count());
    soundMenu->addItem(localized(QStringLiteral("Sound file")), soundFileTag);
    soundPathTextField = new appframe::TextField(&box);
    // QLineEdit stops at 32767 characters by default, which would cut a longer path short.
    soundPathTextField->setMaxLength(std::numeric_limits<int>::max());
    browseSoundButton = new appframe::Button(localized(QStringLiteral("Choose…")), &box);

    // As the other panes: a form of natural heights, the spare room below it.
    auto* const form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->addRow(enableAlertSounds);
    form->addRow(localized(QStringLiteral("When:")), eventTypeMenu);
    form->addRow(QString(), sysAlertCheckbox);
    form->addRow(QString(), orvAlertCheckbox);
    form->addRow(playSoundCheckbox, soundMenu);
    auto* const file = new QHBoxLayout;
    file->addWidget(soundPathTextField, 1);
    file->addWidget(browseSoundButton);
    form->addRow(QString(), file);
    soundPathTextField->setMinimumWidth(240);
    layout->addLayout(form);
    layout->addStretch();

    // These signals come from the user and not from setChecked, setCurrentIndex or setText, so the
    // refresh code can set the controls without running the handlers.
    connect(enableAlertSounds, &QCheckBox::clicked, this, [this] { doEnableAlertSounds(enableAlertSounds); });
    connect(eventTypeMenu, &QComboBox::activated, this, [this] { doEventType(eventTypeMenu); });
    connect(sysAlertCheckbox, &QCheckBox::clicked, this, [this] { doSysAlert(sysAlertCheckbox); });
    connect(orvAlertCheckbox, &QCheckBox::clicked, this, [this] { doOrvAlert(orvAlertCheckbox); });
    connect(playSoundCheckbox, &QCheckBox::clicked, this, [this] { doPlaySound(playSoundCheckbox); });
    connect(soundMenu, &QComboBox::activated, this, [this] { doSoundMenu(soundMenu); });
    connect(soundPathTextField, &QLineEdit::editingFinished, this, [this] { doSoundPath(soundPathTextField); });
    connect(browseSoundButton, &QPushButton::clicked, this, [this] { doBrowseSoundPath(browseSoundButton); });
}

void PrlAlertsPreferences::initializeFromDefaults()
{
    PrlPreferencesModule::initializeFromDefaults();
    // Compared as unsigned, a stored -1 or 16 falls back to type 0, while 15 is kept.
    quint32 const stored = quint32(m_preferences.selectedEventType());
    int const type = stored < quint32(eventTypeCount) ? int(stored) : 0;
    enableAlertSounds->setChecked(m_preferences.enableAlertSoundsFlag());
    // doEventType reads the type back from this menu, so the item must be chosen first.
    eventTypeMenu->selectItemWithTag(type);
    doEventType(nullptr);
    m_lastAlertSound.clear();
}

// The handlers have stored the settings as they changed, so the preview is what is left to end.
void PrlAlertsPreferences::saveChanges() { stopPreview(); }

void PrlAlertsPreferences::postChange(appframe::Sender sender)
{
    if (sender)
        appframe::NotificationCenter::defaultCenter().post(kGlobalAlertChanged, selectedEventType());
}

void PrlAlertsPreferences::doEnableAlertSounds(appframe::Sender)
{
    // Stored before the refresh, because doEventType enables the sound check box from the stored
    // flag.
    m_preferences.setEnableAlertSoundsFlag(enableAlertSounds->isChecked());
    doEventType(nullptr);
}

void PrlAlertsPreferences::doEventType(appframe::Sender)
{
    int const type = selectedEventType();
    auto const [system, own] = alertTitlesForEventType(type);
    // For type 4 both alert boxes show unchecked whatever is stored, and the stored values are not
    // touched.
    bool const alertsApply = type != sendMessageEvent;
    sysAlertCheckbox->setText(system);
    orvAlertCheckbox->setText(own);
    sysAlertCheckbox->setEnabled(alertsApply);
    orvAlertCheckbox->setEnabled(alertsApply);
    m_preferences.setSelectedEventType(type);
    sysAlertCheckbox->setChecked(alertsApply && m_preferences.sysAlertForEventType(type));
    orvAlertCheckbox->setChecked(alertsApply && m_preferences.orvAlertForEventType(type));
    // doPlaySound writes this box's state back to the preferences, so the box must show the new
    // type's flag before that call. Otherwise the previous type's choice would be stored for this
    // one.
    playSoundCheckbox->setChecked(m_preferences.playSoundFlagForEventType(type));
    playSoundCheckbox->setEnabled(m_preferences.enableAlertSoundsFlag());
    doPlaySound(nullptr);
}

void PrlAlertsPreferences::doSysAlert(appframe::Sender sender)
{
    m_preferences.setSysAlert(sysAlertCheckbox->isChecked(), selectedEventType());
    postChange(sender);
}

void PrlAlertsPreferences::doOrvAlert(appframe::Sender sender)
{
    m_preferences.setOrvAlert(orvAlertCheckbox->isChecked(), selectedEventType());
    postChange(sender);
}

void PrlAlertsPreferences::doPlaySound(appframe::Sender sender)
{
    int const type = selectedEventType();
    bool const on = playSoundCheckbox->isChecked();
    // While alert sounds are off as a whole, the type's own flag stays as stored.
    if (m_preferences.enableAlertSoundsFlag())
        m_preferences.setPlaySoundFlag(on, type);
    // ID 0 is a file: its path is sought among the theme items first, then the item with tag 99 is
    // taken. ID 3 selects tag 2, "Friend Online". An ID without an item leaves nothing selected.
    qint32 const sound = m_preferences.soundIDForEventType(type);
    // A file of the desktop's theme is stored as any sound file, and shown by its item.
    if (!on)
        soundMenu->setCurrentIndex(-1);
    else if (!(sound == 0 && soundMenu->selectItemWithRepresentedObject(m_preferences.soundPathForEventType(type))) &&
             !soundMenu->selectItemWithTag(sound == 0 ? soundFileTag : sound - 1))
        soundMenu->setCurrentIndex(-1);
    soundMenu->setEnabled(on);
    // The null sender updates the path field without a preview or a notification, so a click is
    // reported once, by postChange below.
    doSoundMenu(nullptr);
    postChange(sender);
}

void PrlAlertsPreferences::doSoundMenu(appframe::Sender sender)
{
    int const type = selectedEventType();
    int const selected = soundMenu->currentIndex() < 0 ? -1 : soundMenu->selectedTag();
    // Tags 0 to 10 become IDs 1 to 11. Tags 98 and 99 pass the limit and become 0, as does -1 for
    // no selection.
    int const sound = selected + 1 > builtInSoundCount ? 0 : selected + 1;
    bool const plays = m_preferences.playSoundFlagForEventType(type);
    if (plays)
        m_preferences.setSoundID(sound, type);
    bool const themeSound = plays && selected == themeSoundTag;
    // On a refresh the stored path is what got the item selected, so it is written just when the
    // user picks an item.
    if (themeSound && sender)
        m_preferences.setSoundPath(soundMenu->selectedRepresentedObject().toString(), type);
    bool const usesFile = plays && sound == 0 && !themeSound;
    soundPathTextField->setText(usesFile ? m_preferences.soundPathForEventType(type) : QString());
    soundPathTextField->setEnabled(usesFile);
    browseSoundButton->setEnabled(usesFile);
    // A refresh ends here, so showing another event type neither plays a sound nor opens the
    // chooser.
    if (!sender)
        return;
    // "Sound file" was picked before a path exists, so the user is asked for one; soundPanelDidEnd
    // stores the answer.
    if (usesFile && soundPathTextField->text().isEmpty())
        doBrowseSoundPath(nullptr);
    stopPreview();
    preview(m_preferences.soundToPlayForEventType(type));
    postChange(sender);
}

void PrlAlertsPreferences::doSoundPath(appframe::Sender sender)
{
    m_preferences.setSoundPath(soundPathTextField->text(), selectedEventType());
    postChange(sender);
}

void PrlAlertsPreferences::doBrowseSoundPath(appframe::Sender)
{
    openChooser(soundUnfilteredFileTypes(), {}, [this](int code, QStringList const& files) { soundPanelDidEnd(code, files); });
}

void PrlAlertsPreferences::soundPanelDidEnd(int returnCode, QStringList const& files)
{
    // On Cancel or an empty choice the path, the field and a running preview stay as they were.
    if (returnCode != appframe::PanelOK || files.isEmpty())
        return;
    int const type = selectedEventType();
    // The setText below does not raise editingFinished, so doSoundPath will not store this path.
    m_preferences.setSoundPath(files.first(), type);
    soundPathTextField->setText(files.first());
    stopPreview();
    if (QFileInfo(soundPathTextField->text()).isFile())
        preview(soundPathTextField->text());
    // There is no sender here for postChange to test, so the change is posted directly.
    appframe::NotificationCenter::defaultCenter().post(kGlobalAlertChanged, type);
}

void PrlAlertsPreferences::stopPreview()
{
    // A name is held just after this pane has started a sound. Without one, a sound that is
    // playing is left alone.
    if (!m_lastAlertSound.isEmpty() && m_environment.isSoundPlaying())
        m_environment.stopSound();
    m_lastAlertSound.clear();
}

void PrlAlertsPreferences::preview(QString const& file)
{
    // The name is kept when the player reports success, since stopPreview takes it as the sign
    // that there is something to stop.
    if (!file.isEmpty() && m_environment.playSound(file))
        m_lastAlertSound = file;
}
