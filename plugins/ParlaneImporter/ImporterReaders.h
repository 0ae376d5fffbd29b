#pragma once
// The importer's readers of the objects in an archive file, under the class names the
// application archives them with, in a namespace of their own (the importer links nothing of the
// application). They decode the keys the application writes; an archive is read with the
// allow-list of these classes only.

#include <QDateTime>
#include <QList>
#include <QTimeZone>
#include <QString>

#include <memory>
#include <optional>

#include "platform/appframe/KeyedArchive.h"

namespace ParlaneImporterReaders {

// What the readers raise for an archive they cannot make sense of.
struct ImportFailure {
    QString reason;
};

// Readers decode only.
class Reader : public appframe::Codable {
public:
    void encode(appframe::KeyedArchiver&) const override {}
};

#define PARLANE_READER(Class)                                                                                          \
    static inline QString const archiveName = QStringLiteral(#Class);                                                 \
    QString archiveClassName() const override { return archiveName; }                                                 \
    static std::shared_ptr<Class> decode(appframe::KeyedUnarchiver& unarchiver)

class PrlIdentity : public Reader {
public:
    PARLANE_READER(PrlIdentity);
    QString userID() const { return m_userID; }
    int cloudType() const { return m_cloudType; }

protected:
    void decodeFields(appframe::KeyedUnarchiver& unarchiver);

private:
    QString m_userID;  // null when unset
    int m_cloudType = 0;
};

class PrlRoomIdentity : public PrlIdentity {
public:
    PARLANE_READER(PrlRoomIdentity);
    QString roomName() const { return userID(); }
};

class PrlChatRoomIdentity : public PrlRoomIdentity {
public:
    PARLANE_READER(PrlChatRoomIdentity);
    QString joinName() const { return userID(); }
    unsigned spaceID() const { return 0; }  // not archived
};

class PrlUser : public Reader {
public:
    PARLANE_READER(PrlUser);
    std::shared_ptr<PrlIdentity> identity() const { return m_identity; }
    // Null without an identity.
    QString userID() const { return m_identity ? m_identity->userID() : QString(); }
    int cloudType() const { return m_identity ? m_identity->cloudType() : 0; }
    // Null when unset.
    QString prettyName() const { return m_prettyName; }

private:
    std::shared_ptr<PrlIdentity> m_identity;
    QString m_prettyName;
};

// A transcript entry: its date, and its text (none when unset).
class PrlDiscussionEvent {
public:
    virtual ~PrlDiscussionEvent() = default;
    virtual QDateTime timeDate() const = 0;
    virtual std::optional<QString> description() const = 0;
};

class PrlDiscussionMessage : public Reader, public PrlDiscussionEvent {
public:
    PARLANE_READER(PrlDiscussionMessage);
    QDateTime timeDate() const override { return QDateTime::fromSecsSinceEpoch(m_timestamp, QTimeZone::utc()); }
    // The stored text.
    std::optional<QString> description() const override { return m_text; }
    qint64 timestamp() const { return m_timestamp; }
    int source() const { return m_source; }
    int type() const { return m_type; }
    std::shared_ptr<PrlUser> sender() const { return m_sender; }
    std::shared_ptr<PrlUser> recipient() const { return m_recipient; }
    std::shared_ptr<PrlIdentity> recipientIdentity() const { return m_recipientIdentity; }
    bool hasFormatting() const { return m_hasFormatting; }

protected:
    void decodeFields(appframe::KeyedUnarchiver& unarchiver);

private:
    qint64 m_timestamp = 0;  // whole seconds since 1970
    int m_source = 1;
    std::shared_ptr<PrlUser> m_sender, m_recipient;
    std::shared_ptr<PrlIdentity> m_recipientIdentity;
    std::optional<QString> m_text;
    int m_type = 0;
    bool m_hasFormatting = false;
};

class PrlConversationMessage : public PrlDiscussionMessage {
public:
    PARLANE_READER(PrlConversationMessage);
    int status() const { return m_status; }
    QString voxclipID() const { return m_voxclipID; }
    QString voxclipHash() const { return m_voxclipHash; }
    // "<ding>" for a buzz; what the importer indexes is the stored text (description).
    QString text() const { return type() == 2 ? QStringLiteral("<ding>") : description().value_or(QString()); }

private:
    int m_status = 1;
    QString m_voxclipID, m_voxclipHash;
};

class PrlConferenceMessage : public PrlDiscussionMessage {
public:
    PARLANE_READER(PrlConferenceMessage);
    std::shared_ptr<PrlIdentity> roomIdentity() const { return recipientIdentity(); }
};

class PrlChatMessage : public PrlDiscussionMessage {
public:
    PARLANE_READER(PrlChatMessage);
    std::shared_ptr<PrlIdentity> chatRoomIdentity() const { return recipientIdentity(); }
};

class PrlNotifier : public Reader, public PrlDiscussionEvent {
public:
    PARLANE_READER(PrlNotifier);
    QDateTime timeDate() const override { return m_created; }
    std::optional<QString> description() const override { return message(); }
    QString family() const { return m_family.isNull() ? QStringLiteral("") : m_family; }
    QString title() const { return m_title.isNull() ? QStringLiteral("") : m_title; }
    QString message() const { return m_message.isNull() ? QStringLiteral("") : m_message; }
    QDateTime created() const { return m_created; }

private:
    QString m_family, m_title, m_message;
    QDateTime m_created;
};

class PrlDiscussion : public Reader {
public:
    PARLANE_READER(PrlDiscussion);
    std::shared_ptr<PrlUser> identity() const { return m_identity; }
    QList<std::shared_ptr<PrlUser>> participants() const { return m_participants; }
    QList<std::shared_ptr<PrlDiscussionEvent>> history() const { return m_history; }
    // The empty text when unset.
    QString displayName() const { return m_displayName; }
    // The first entry's date; invalid without entries.
    QDateTime firstMessageDate() const { return m_history.isEmpty() ? QDateTime() : m_history.first()->timeDate(); }

protected:
    // False (the archive refused) for another version or values of other classes.
    bool decodeFields(appframe::KeyedUnarchiver& unarchiver);
    template <class T>
    static std::shared_ptr<T> decodeAs(appframe::KeyedUnarchiver& unarchiver);

private:
    std::shared_ptr<PrlUser> m_identity;
    QList<std::shared_ptr<PrlUser>> m_participants;
    QString m_displayName;
    QList<std::shared_ptr<PrlDiscussionEvent>> m_history;
};

class PrlConversation : public PrlDiscussion {
public:
    PARLANE_READER(PrlConversation);
    std::shared_ptr<PrlUser> targetUser() const { return participants().value(0); }
};

class PrlConference : public PrlDiscussion {
public:
    PARLANE_READER(PrlConference);
};

class PrlChat : public PrlConference {
public:
    PARLANE_READER(PrlChat);
};

#undef PARLANE_READER

// The classes an archive file may hold, for the importer's unarchiver.
appframe::KeyedUnarchiver::AllowedClasses const& readerClasses();

} // namespace ParlaneImporterReaders
