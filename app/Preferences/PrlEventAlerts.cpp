// The alert settings of events: "Actions" holds an entry per event type's key name, and
// "ActionsUsers" the entries of single contacts under their identity strings.

#include <QFileInfo>

#include <array>

#include "app/Preferences/PrlPreferences.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Values.h"

namespace {

// The position in this table is the event type's number, so the order must stay: 0 is
// "user_online", 3 is "message" and 15 is "file_transfer". The texts are also the keys of the
// stored entries, so changing one loses the alerts saved under it.
constexpr std::array<char const*, 16> kEventKeyNames{
    "user_online", "user_offline", "buzz", "message", "send_message", "receive_webcam", "mail", "calendar",
    "personals", "sign_in", "sign_out", "broadcast_webcam", "first_message", "alert", "voice_account_update", "file_transfer"};

// A stored sound ID is the position here plus one: ID 1 is "send_message" and ID 11 is
// "webcam_on". A new sound belongs at the end, or the IDs already stored would play another file.
constexpr std::array<char const*, 11> kBuiltInSounds{"send_message", "receive_message", "contact_online", "contact_offline",
                                                     "login", "logout", "alert", "buzz", "orvane", "request_webcam", "webcam_on"};

constexpr qint32 kNoSound = -1;

// A file type that the sound player reads, in the order they are tried.
constexpr std::array<char const*, 4> kSoundTypes{"wav", "oga", "ogg", "aiff"};

// A bool counts as well, since flagValue reads one too. Text does not, so in readAlerts a
// contact's SoundID stored as text gives way to the event type's.
bool isNumeric(QVariant const& value)
{
    return appframe::isNumber(value) || value.typeId() == QMetaType::Bool;
}

// Until an account writes its own, a file transfer alerts both ways without a sound.
QVariantMap builtInFileTransferEntry()
{
    return {{kPrlPrefKey_SoundFile, QString()}, {kPrlPrefKey_SoundID, kNoSound}, {kPrlPrefKey_SysAlert, 1}, {kPrlPrefKey_OrvAlert, 1}};
}

QString existingFile(QString const& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

} // namespace

QString PrlPreferences::keyNameForEventType(int type)
{
    // The cast to unsigned turns a negative type into a huge number, so one comparison refuses
    // both ends: -1 and 16 give an empty name, 15 gives the last one.
    return quint32(type) < kEventKeyNames.size() ? QString::fromLatin1(kEventKeyNames[size_t(type)]) : QString();
}

QVariant PrlPreferences::eventKeyValue(QString const& subKey, int type, PrlUserPtr const& user)
{
    QString const name = keyNameForEventType(type);
    if (name.isEmpty())
        return {};
    // A contact's value comes back without a fallback: an invalid result tells readAlerts that the
    // contact made no such setting and that the event type's applies.
    if (user)
        return PrlPreferences::mapValue(actionsForUser(user).value(name)).value(subKey);
    QVariant const actions = chained(kPrlPrefKey_Actions);
    if (actions.typeId() != QMetaType::QVariantMap)
        return {};
    QVariant const entry = actions.toMap().value(name);
    // The built-in entry stands in where the whole entry is missing. Once an entry is stored it
    // answers alone, and a sub-key it lacks gives an invalid value.
    if (!entry.isValid() && type == FileTransferEvent)
        return builtInFileTransferEntry().value(subKey);
    return PrlPreferences::mapValue(entry).value(subKey);
}

// Changes one sub-key by rewriting the map around it, so the other settings and event types
// survive. The event types' map is read through the whole chain but written to the account's
// domain, so a first write copies inherited entries into the account. With no account set the
// domain is empty and setObject drops the write.
void PrlPreferences::setEventKey(QString const& subKey, QVariant const& value, int type, PrlUserPtr const& user)
{
    QString const name = keyNameForEventType(type);
    if (name.isEmpty())
        return;
    if (user) {
        QVariantMap actions = actionsForUser(user);
        QVariantMap entry = PrlPreferences::mapValue(actions.value(name));
        entry.insert(subKey, value);
        actions.insert(name, entry);
        setActions(actions, user);
        return;
    }
    QVariantMap actions = PrlPreferences::mapValue(chained(kPrlPrefKey_Actions));
    QVariant const stored = actions.value(name);
    // A first write of the file transfer entry starts from its built-in values, so that the
    // alerts it had stay on.
    QVariantMap entry = !stored.isValid() && type == FileTransferEvent ? builtInFileTransferEntry() : PrlPreferences::mapValue(stored);
    entry.insert(subKey, value);
    actions.insert(name, entry);
    setObject(actions, kPrlPrefKey_Actions, appUserDomain());
}

PrlPreferences::EventAlerts PrlPreferences::readAlerts(int type, PrlUserPtr const& user)
{
    // Each setting is the contact's own where it made one, else the event type's.
    auto const setting = [&](QString const& subKey, auto const& isOwn) {
        QVariant const own = user ? eventKeyValue(subKey, type, user) : QVariant();
        return isOwn(own) ? own : eventKeyValue(subKey, type);
    };
    auto const isText = [](QVariant const& value) { return value.typeId() == QMetaType::QString; };
    EventAlerts alerts;
    alerts.sysAlert = flagValue(setting(kPrlPrefKey_SysAlert, isNumeric));
    alerts.orvAlert = flagValue(setting(kPrlPrefKey_OrvAlert, isNumeric));
    QVariant const soundID = setting(kPrlPrefKey_SoundID, isNumeric);
    // The event type's own value was not checked by setting, so it can still have a wrong type
    // here; such an ID, or none at all, means no sound.
    alerts.soundID = isNumeric(soundID) ? qint32(integerValue(soundID)) : kNoSound;
    QVariant const soundPath = setting(kPrlPrefKey_SoundFile, isText);
    alerts.soundPath = isText(soundPath) ? soundPath.toString() : QString();
    // An ID of 0 still counts as a sound, the one named by soundPath. A false
    // enableAlertSoundsFlag silences the events without touching their stored IDs.
    alerts.playSound = alerts.soundID != kNoSound && enableAlertSoundsFlag();
    return alerts;
}

PrlPreferences::EventAlerts PrlPreferences::alertsForEventType(int type, PrlUserPtr const& user)
{
    auto const generation = m_defaults.recentGeneration();
    QPair<int, PrlUser const*> const place(type, user.get());
    ReadState state;
    {
        // The lock is let go before readAlerts, which goes through chained and so takes the same
        // mutex; holding it would deadlock. The map's key has just the user's address, so a hit
        // must also pass isOf(user).
        std::lock_guard lock(m_mutex);
        state = keptReadState(lock, generation);
        if (auto const found = m_alerts.constFind(place); found != m_alerts.constEnd() && found->isOf(user))
            return found->alerts;
    }
    EventAlerts const alerts = readAlerts(type, user);
    constexpr qsizetype maximumKeptAlerts = 4096;  // a few event types for each contact alerted
    std::lock_guard lock(m_mutex);
    // The alerts are kept only if the settings and the account are still those noted before the
    // read; otherwise they are returned but not kept.
    if (state == m_keptState) {
        // A full map is emptied whole instead of entry by entry, since its contents can be read
        // again from the settings.
        if (m_alerts.size() >= maximumKeptAlerts)
            m_alerts.clear();
        m_alerts.insert(place, {user, alerts});
    }
    return alerts;
}

bool PrlPreferences::sysAlertForEventType(int type, PrlUserPtr const& user)
{
    return alertsForEventType(type, user).sysAlert;
}

void PrlPreferences::setSysAlert(bool on, int type, PrlUserPtr const& user)
{
    setEventKey(kPrlPrefKey_SysAlert, on ? 1 : 0, type, user);
}

bool PrlPreferences::orvAlertForEventType(int type, PrlUserPtr const& user)
{
    return alertsForEventType(type, user).orvAlert;
}

void PrlPreferences::setOrvAlert(bool on, int type, PrlUserPtr const& user)
{
    setEventKey(kPrlPrefKey_OrvAlert, on ? 1 : 0, type, user);
}

qint32 PrlPreferences::soundIDForEventType(int type, PrlUserPtr const& user)
{
    return alertsForEventType(type, user).soundID;
}

void PrlPreferences::setSoundID(qint32 soundID, int type, PrlUserPtr const& user)
{
    setEventKey(kPrlPrefKey_SoundID, soundID, type, user);
}

QString PrlPreferences::soundPathForEventType(int type, PrlUserPtr const& user)
{
    return alertsForEventType(type, user).soundPath;
}

void PrlPreferences::setSoundPath(QString const& path, int type, PrlUserPtr const& user)
{
    setEventKey(kPrlPrefKey_SoundFile, path, type, user);
}

bool PrlPreferences::playSoundFlagForEventType(int type, PrlUserPtr const& user)
{
    return alertsForEventType(type, user).playSound;
}

void PrlPreferences::setPlaySoundFlag(bool play, int type, PrlUserPtr const& user)
{
    // Off stores -1 over the ID, so switching on again starts from ID 1, "send_message", and not
    // from the earlier choice.
    if (play != playSoundFlagForEventType(type, user))
        setSoundID(play ? 1 : kNoSound, type, user);
}

QString PrlPreferences::defaultSoundForIndex(int index) const
{
    if (quint32(index) >= kBuiltInSounds.size())
        return {};
    for (char const* type : kSoundTypes)
        if (QString const path = m_bundle.pathForResource(QString::fromLatin1(kBuiltInSounds[size_t(index)]), QString::fromLatin1(type)); !path.isEmpty())
            return path;
    return {};
}

QString PrlPreferences::soundToPlayForEventType(int type, PrlUserPtr const& user)
{
    return soundToPlay(alertsForEventType(type, user));
}

// The files are looked for at every call: sounds may come and go while the settings stay.
QString PrlPreferences::soundToPlay(EventAlerts const& alerts)
{
    if (!alerts.playSound)
        return {};
    qint32 const soundID = alerts.soundID;
    // IDs 1 to 11 name a built-in sound, so 3 becomes index 2, "contact_online". If its file is
    // missing nothing plays; the path serves the other IDs, such as 0.
    if (soundID >= 1 && soundID <= qint32(kBuiltInSounds.size()))
        return defaultSoundForIndex(soundID - 1);
    QString const path = alerts.soundPath;
    if (path.isEmpty())
        return {};
    // A bare name is a sound of the bundle or of the system, anything else a file of its own; a
    // path is never joined to a folder.
    bool const bareName = !path.contains(QLatin1Char('/'));
    for (char const* soundType : kSoundTypes)
        if (QString const named = bareName ? m_bundle.pathForResource(path, QString::fromLatin1(soundType)) : QString(); !named.isEmpty())
            return named;
    if (QString const file = existingFile(path); !file.isEmpty())
        return file;
    if (!bareName)
        return {};
    // Only a bare name gets this far. A name such as "Ping" is tried as it stands in the system's
    // folder and then as "Ping.aiff"; the bundle was asked earlier, so its sound wins over the
    // system's.
    QString const system = m_systemSoundsFolder + QLatin1Char('/') + path;
    if (QString const file = existingFile(system); !file.isEmpty())
        return file;
    return existingFile(system + QStringLiteral(".aiff"));
}

QVariantMap PrlPreferences::actionsForUser(PrlUserPtr const& user)
{
    return user ? PrlPreferences::mapValue(PrlPreferences::mapValue(chained(kPrlPrefKey_ActionsUsers)).value(keyForUser(user))) : QVariantMap();
}

void PrlPreferences::setActions(QVariantMap const& actions, PrlUserPtr const& user)
{
    if (!user)
        return;
    // The contact's map is replaced whole, so the caller must also pass the event types that are
    // to stay, as setEventKey does. The other contacts' maps are written back unchanged.
    QVariantMap users = PrlPreferences::mapValue(chained(kPrlPrefKey_ActionsUsers));
    users.insert(keyForUser(user), actions);
    setObject(users, kPrlPrefKey_ActionsUsers, appUserDomain());
}

QVariantMap PrlPreferences::selectedEventTypeUsers()
{
    return PrlPreferences::mapValue(chained(kPrlPrefKey_SelectedEventTypeUsers));
}

qint32 PrlPreferences::selectedEventTypeForUser(PrlUserPtr const& user)
{
    QVariant const type = user ? selectedEventTypeUsers().value(keyForUser(user)) : QVariant();
    // Without a numeric entry the answer is 0, the type "user_online".
    return isNumeric(type) ? qint32(integerValue(type)) : 0;
}

void PrlPreferences::setSelectedEventType(qint32 type, PrlUserPtr const& user)
{
    if (!user)
        return;
    QVariantMap types = selectedEventTypeUsers();
    types.insert(keyForUser(user), type);
    setSelectedEventTypeUsers(types);
}
