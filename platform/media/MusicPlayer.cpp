/*
 * Two paths reach the players over D-Bus. To follow them, a bus signal runs refresh(), which reads
 * the players' properties in name order, turns them into a TrackInfo and emits trackChanged when
 * the result differs from m_track. To question or command one, the static helpers look up the
 * first player name afresh and talk to it directly, without m_track, so the two paths can concern
 * different players. Calls to a player block the caller for up to callTimeout.
 */
#include "platform/media/MusicPlayer.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLoggingCategory>

#include <cmath>

namespace platform::media {
namespace {

Q_LOGGING_CATEGORY(lcMusic, "parlane.music")

QString const playerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
QString const playerPath = QStringLiteral("/org/mpris/MediaPlayer2");
QString const playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
QString const propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
int const callTimeout = 1000;  // ms: a player that hangs is passed over

// D-Bus maps can arrive wrapped in a QDBusVariant, still packed in a QDBusArgument, or already as
// a plain map. A value that is none of these, an invalid one included, ends as an empty map.
QVariantMap unpacked(QVariant const& value)
{
    QVariant const inner = value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
    return inner.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(inner.value<QDBusArgument>()) : inner.toMap();
}

// Lists become one text, so the artists "A" and "B" give "A, B". A missing key reaches this as an
// invalid QVariant and gives an empty string.
QString textOf(QVariant const& value)
{
    QVariant const inner = value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
    if (inner.canConvert<QDBusArgument>())
        return qdbus_cast<QStringList>(inner.value<QDBusArgument>()).join(QStringLiteral(", "));
    return inner.metaType().id() == QMetaType::QStringList ? inner.toStringList().join(QStringLiteral(", "))
                                                           : inner.toString();
}

// The player's properties, or an empty map when it does not answer.
QVariantMap propertiesOf(QDBusConnection& bus, QString const& player)
{
    QDBusMessage call = QDBusMessage::createMethodCall(player, playerPath, propertiesInterface, QStringLiteral("GetAll"));
    call << playerInterface;
    QDBusMessage const reply = bus.call(call, QDBus::Block, callTimeout);
    // A timeout or a refusal comes back as an error message, not as a reply, and so ends as the
    // empty map.
    return reply.type() == QDBusMessage::ReplyMessage ? unpacked(reply.arguments().value(0)) : QVariantMap();
}

TrackInfo trackOf(QVariantMap const& properties)
{
    TrackInfo track;
    QString const state = textOf(properties.value(QStringLiteral("PlaybackStatus")));
    // Any other state, a missing one included, leaves the default "Stopped".
    if (state == QLatin1String("Playing") || state == QLatin1String("Paused"))
        track.playerState = state;
    QVariantMap const metadata = unpacked(properties.value(QStringLiteral("Metadata")));
    QString const title = textOf(metadata.value(QStringLiteral("xesam:title")));
    // The prefix matches https as well. The title goes into one of the two fields and the other
    // stays empty.
    bool const stream = textOf(metadata.value(QStringLiteral("xesam:url"))).startsWith(QLatin1String("http"));
    (stream ? track.streamTitle : track.name) = title;
    track.artist = textOf(metadata.value(QStringLiteral("xesam:artist")));
    track.album = textOf(metadata.value(QStringLiteral("xesam:album")));
    return track;
}

// The players on the bus, by name.
QStringList playersOn(QDBusConnection& bus)
{
    QStringList players;
    if (bus.interface())
        for (QString const& name : bus.interface()->registeredServiceNames().value())
            if (name.startsWith(playerPrefix))
                players << name;
    // Sorting makes "first player" the same one in refresh() and firstPlayer(), whatever order the
    // bus lists the names in.
    players.sort();
    return players;
}

} // namespace

QVariantMap TrackInfo::record() const
{
    QVariantMap record{{QStringLiteral("Player State"), playerState}};
    for (auto const& [key, value] : {std::pair{QStringLiteral("Name"), name}, {QStringLiteral("Artist"), artist},
                                     {QStringLiteral("Album"), album}, {QStringLiteral("Stream Title"), streamTitle}})
        if (!value.isEmpty())
            record.insert(key, value);
    return record;
}

MusicPlayer::MusicPlayer(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(lcMusic) << "No session bus: no music player is followed";
        return;
    }
    // Any player's property changes, and players that come and go.
    bus.connect(QString(), playerPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this, SLOT(refresh()));
    // The slot takes no arguments, so what the signals carry is dropped and the state is read
    // anew. NameOwnerChanged also fires for names that are no players; the comparison in refresh()
    // keeps those silent.
    bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this, SLOT(refresh()));
    // Reading after subscribing leaves no gap in which a change could be missed. A trackChanged
    // emitted here comes before a caller can connect, so the initial state has to be read through
    // track().
    refresh();
}

void MusicPlayer::refresh()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    TrackInfo chosen;
    QStringList const players = playersOn(bus);
    // With players a (paused), b (playing) and c (paused), a is taken first, b replaces it and
    // ends the loop, and c is not asked.
    for (QString const& player : players) {
        TrackInfo const track = trackOf(propertiesOf(bus, player));
        if (track.playerState == QLatin1String("Playing")) {
            chosen = track;
            break;
        }
        // Holds only while nothing is chosen yet, so the first paused player stays. A stopped
        // player is not chosen even if it still reports metadata.
        if (chosen.playerState == QLatin1String("Stopped") && track.playerState != chosen.playerState)
            chosen = track;
    }
    if (chosen == m_track)
        return;
    // Stored before the signal, so that a slot calling track() sees the new value.
    m_track = chosen;
    emit trackChanged(m_track);
}

QString MusicPlayer::firstPlayer()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() ? playersOn(bus).value(0) : QString();
}

// An invalid QVariant stands for no player, an error reply and a timeout alike; isPlaying() and
// volume() turn it into false and 0.
QVariant MusicPlayer::playerProperty(QString const& name)
{
    QString const player = firstPlayer();
    if (player.isEmpty())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(player, playerPath, propertiesInterface, QStringLiteral("Get"));
    call << playerInterface << name;
    QDBusMessage const reply = QDBusConnection::sessionBus().call(call, QDBus::Block, callTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    QVariant const value = reply.arguments().value(0);
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

bool MusicPlayer::isPlaying()
{
    return textOf(playerProperty(QStringLiteral("PlaybackStatus"))) == QLatin1String("Playing");
}

int MusicPlayer::volume()
{
    QVariant const volume = playerProperty(QStringLiteral("Volume"));
    // Rounded, not cut off: 0.29 * 100.0 is slightly below 29 in floating point and would
    // otherwise read back as 28.
    return volume.isValid() ? int(std::lround(volume.toDouble() * 100.0)) : 0;
}

void MusicPlayer::setVolume(int volume)
{
    QString const player = firstPlayer();
    if (player.isEmpty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(player, playerPath, propertiesInterface, QStringLiteral("Set"));
    // Set expects its value as a D-Bus variant, hence the QDBusVariant around the number; 37 is
    // sent as 0.37.
    call << playerInterface << QStringLiteral("Volume") << QVariant::fromValue(QDBusVariant(volume / 100.0));
    QDBusConnection::sessionBus().call(call, QDBus::Block, callTimeout);
}

void MusicPlayer::command(QString const& method)
{
    QString const player = firstPlayer();
    if (!player.isEmpty())
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(player, playerPath, playerInterface, method),
                                           QDBus::Block, callTimeout);
}

} // namespace platform::media
