/*
 * Rebuilds a discussion from an unarchiver's keyed values: the discussion holds users and
 * transcript entries, users hold identities, and messages refer to users again. A decode here
 * makes an empty object and fills it, and decodeObject calls fetch the nested parts. Identities,
 * users and entries come back as objects even when a value has the wrong type, which they report
 * through the unarchiver's fail. A discussion alone can refuse: its decodeFields returns false and
 * decodeAs turns that into a null pointer. readerClasses lists the classes that may take part.
 */
#include "plugins/ParlaneImporter/ImporterReaders.h"

#include <QSet>

namespace ParlaneImporterReaders {
namespace {

// A text of the archive; null when the key is absent.
QString optionalString(appframe::KeyedUnarchiver& unarchiver, QString const& key)
{
    QVariant const value = unarchiver.decode(key);
    // Reporting a wrong type does not leave the function: the converted value is still returned
    // and the caller goes on filling its object. The refusal comes later, when
    // PrlDiscussion::decodeFields asks failed().
    if (value.isValid() && value.typeId() != QMetaType::QString)
        unarchiver.fail(QStringLiteral("\"%1\" is not text").arg(key));
    // An absent key must give a null text and not merely an empty one, because callers test
    // isNull() to recognise an unset value.
    return value.isValid() ? value.toString() : QString();
}

// The filling is passed in as a lambda written inside the class's own decode, since the fields are
// private and decodeFields is protected; this free function could reach neither.
template <class T>
std::shared_ptr<T> made(auto&& fill)
{
    auto object = std::make_shared<T>();
    fill(*object);
    return object;
}

} // namespace

// The two room identities run this same code, so the roomName and joinName they offer are whatever
// the key "userID" holds.
void PrlIdentity::decodeFields(appframe::KeyedUnarchiver& unarchiver)
{
    m_userID = optionalString(unarchiver, QStringLiteral("userID"));
    m_cloudType = int(unarchiver.decodeInt(QStringLiteral("cloudType")));
}

std::shared_ptr<PrlIdentity> PrlIdentity::decode(appframe::KeyedUnarchiver& unarchiver)
{
    return made<PrlIdentity>([&](PrlIdentity& identity) { identity.decodeFields(unarchiver); });
}

// The lambda must take a PrlRoomIdentity: a derived class may call an inherited protected method
// only through an object of its own type, so a PrlIdentity& would not compile here.
std::shared_ptr<PrlRoomIdentity> PrlRoomIdentity::decode(appframe::KeyedUnarchiver& unarchiver)
{
    return made<PrlRoomIdentity>([&](PrlRoomIdentity& identity) { identity.decodeFields(unarchiver); });
}

std::shared_ptr<PrlChatRoomIdentity> PrlChatRoomIdentity::decode(appframe::KeyedUnarchiver& unarchiver)
{
    return made<PrlChatRoomIdentity>([&](PrlChatRoomIdentity& identity) { identity.decodeFields(unarchiver); });
}

std::shared_ptr<PrlUser> PrlUser::decode(appframe::KeyedUnarchiver& unarchiver)
{
    return made<PrlUser>([&](PrlUser& user) {
        user.m_identity = unarchiver.decodeObject<PrlIdentity>(QStringLiteral("identity"));
        user.m_prettyName = optionalString(unarchiver, QStringLiteral("prettyName"));
    });
}

void PrlDiscussionMessage::decodeFields(appframe::KeyedUnarchiver& unarchiver)
{
    m_sender = unarchiver.decodeObject<PrlUser>(QStringLiteral("sender"));
    m_recipient = unarchiver.decodeObject<PrlUser>(QStringLiteral("recipient"));
    m_recipientIdentity = unarchiver.decodeObject<PrlIdentity>(QStringLiteral("recipientIdentity"));
    // Without the key m_text stays unset, and textContent then fails the whole import.
    if (QString const text = optionalString(unarchiver, QStringLiteral("text")); !text.isNull())
        m_text = text;
    m_type = int(unarchiver.decodeInt(QStringLiteral("type")));
    m_source = int(unarchiver.decodeInt(QStringLiteral("source")));
    QDateTime const date = unarchiver.decode(QStringLiteral("date")).toDateTime();
    // A message without a valid date gets 0, which timeDate turns into 1970-01-01 UTC. That is a
    // valid date, so such a message passes the date check in import.
    m_timestamp = date.isValid() ? date.toSecsSinceEpoch() : 0;
    m_hasFormatting = unarchiver.decodeBool(QStringLiteral("hasFormatting"));
}

std::shared_ptr<PrlDiscussionMessage> PrlDiscussionMessage::decode(appframe::KeyedUnarchiver& unarchiver)
{
    return made<PrlDiscussionMessage>([&](PrlDiscussionMessage& message) { message.decodeFields(unarchiver); });
}

std::shared_ptr<PrlConversationMessage> PrlConversationMessage::decode(appframe::KeyedUnarchiver& unarchiver)
{
    return made<PrlConversationMessage>([&](PrlConversationMessage& message) {
        message.decodeFields(unarchiver);
        message.m_status = int(unarchiver.decodeInt(QStringLiteral("status")));
        message.m_voxclipID = optionalString(unarchiver, QStringLiteral("voxclipID"));
        message.m_voxclipHash = optionalString(unarchiver, QStringLiteral("voxclipHash"));
    });
}

std::shared_ptr<PrlConferenceMessage> PrlConferenceMessage::decode(appframe::KeyedUnarchiver& unarchiver)
{
    return made<PrlConferenceMessage>([&](PrlConferenceMessage& message) { message.decodeFields(unarchiver); });
}

std::shared_ptr<PrlChatMessage> PrlChatMessage::decode(appframe::KeyedUnarchiver& unarchiver)
{
    return made<PrlChatMessage>([&](PrlChatMessage& message) { message.decodeFields(unarchiver); });
}

std::shared_ptr<PrlNotifier> PrlNotifier::decode(appframe::KeyedUnarchiver& unarchiver)
{
    return made<PrlNotifier>([&](PrlNotifier& notifier) {
        notifier.m_family = optionalString(unarchiver, QStringLiteral("family"));
        notifier.m_title = optionalString(unarchiver, QStringLiteral("title"));
        notifier.m_message = optionalString(unarchiver, QStringLiteral("message"));
        // A missing date stays invalid here, unlike a message's, so import fails when such a
        // notifier is the first entry.
        notifier.m_created = unarchiver.decode(QStringLiteral("created")).toDateTime();
    });
}

// After a false return decodeAs drops the half-filled object, so fields set before the refusal are
// not seen by a caller.
bool PrlDiscussion::decodeFields(appframe::KeyedUnarchiver& unarchiver)
{
    // Only version 0 is read. This refusal does not go through fail(); it shows only as the null
    // pointer from decodeAs.
    if (unarchiver.decodeInt(QStringLiteral("version")) != 0)
        return false;
    m_identity = unarchiver.decodeObject<PrlUser>(QStringLiteral("identity"));
    // The application archives each participant and entry once: one met twice is a forged archive.
    QSet<void const*> seen;
    // A set does not grow when it is given a pointer it already holds: the first insert takes it
    // from 0 to 1 and gives false, the same pointer again leaves it at 1 and gives true. Accepted
    // objects are kept in the lists, so no address can be reused during the check. The
    // discussion's own identity is not entered, so that user may also be a participant.
    auto const twice = [&](void const* object) {
        qsizetype const before = seen.size();
        seen.insert(object);
        return seen.size() == before;
    };
    // An absent list reads as an empty one and is accepted here; titleOf later fails a
    // conversation without participants.
    for (QVariant const& value : unarchiver.decode(QStringLiteral("participants")).toList()) {
        // A value that holds no object gives a null pointer, which the cast passes on, so a plain
        // text or number in the list is refused like an object of another class.
        auto user = std::dynamic_pointer_cast<PrlUser>(value.value<appframe::CodablePtr>());
        if (!user)
            return unarchiver.fail(QStringLiteral("a participant is not a user")), false;
        if (twice(user.get()))
            return unarchiver.fail(QStringLiteral("a participant appears twice")), false;
        m_participants << std::move(user);
    }
    for (QVariant const& value : unarchiver.decode(QStringLiteral("history")).toList()) {
        // PrlDiscussionEvent does not derive from the archive's base class; messages and notifiers
        // inherit both side by side. Only a dynamic cast can cross from one base to the other.
        auto event = std::dynamic_pointer_cast<PrlDiscussionEvent>(value.value<appframe::CodablePtr>());
        if (!event)
            return unarchiver.fail(QStringLiteral("a transcript entry is neither a message nor a notifier")), false;
        if (twice(event.get()))
            return unarchiver.fail(QStringLiteral("a transcript entry appears twice")), false;
        m_history << std::move(event);
    }
    m_displayName = unarchiver.decode(QStringLiteral("displayName")).toString();
    // Catches what the steps above do not test themselves, such as a wrong type reported by
    // optionalString.
    return !unarchiver.failed();
}

template <class T>
std::shared_ptr<T> PrlDiscussion::decodeAs(appframe::KeyedUnarchiver& unarchiver)
{
    // The object must be made as T itself, because titleOf picks the title by the archiveClassName
    // of the finished object.
    auto discussion = std::make_shared<T>();
    return discussion->decodeFields(unarchiver) ? discussion : nullptr;
}

std::shared_ptr<PrlDiscussion> PrlDiscussion::decode(appframe::KeyedUnarchiver& unarchiver)
{
    return decodeAs<PrlDiscussion>(unarchiver);
}

std::shared_ptr<PrlConversation> PrlConversation::decode(appframe::KeyedUnarchiver& unarchiver)
{
    return decodeAs<PrlConversation>(unarchiver);
}

std::shared_ptr<PrlConference> PrlConference::decode(appframe::KeyedUnarchiver& unarchiver)
{
    return decodeAs<PrlConference>(unarchiver);
}

std::shared_ptr<PrlChat> PrlChat::decode(appframe::KeyedUnarchiver& unarchiver)
{
    return decodeAs<PrlChat>(unarchiver);
}

appframe::KeyedUnarchiver::AllowedClasses const& readerClasses()
{
    // Built on the first call and kept until the program ends, so the reference stays valid. A new
    // reader class has to be added here as well, or the allow-list will not contain it.
    static appframe::KeyedUnarchiver::AllowedClasses const classes = appframe::KeyedUnarchiver::AllowedClasses()
                                                                         .add<PrlDiscussion>()
                                                                         .add<PrlConversation>()
                                                                         .add<PrlConference>()
                                                                         .add<PrlChat>()
                                                                         .add<PrlDiscussionMessage>()
                                                                         .add<PrlConversationMessage>()
                                                                         .add<PrlConferenceMessage>()
                                                                         .add<PrlChatMessage>()
                                                                         .add<PrlNotifier>()
                                                                         .add<PrlUser>()
                                                                         .add<PrlIdentity>()
                                                                         .add<PrlRoomIdentity>()
                                                                         .add<PrlChatRoomIdentity>();
    return classes;
}

} // namespace ParlaneImporterReaders
