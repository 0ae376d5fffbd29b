#pragma once
// One line of a discussion: who sent it to whom, when (whole seconds since 1970, 64 bits so that
// times after 2038 keep their order), the text in the service's wire form (formatting codes
// after ESC and font tags) or plain, the plain text, a type and the source. Conversation
// messages add the delivery status, the message hash and a voxclip's identifiers; conference and
// chat messages name their room through the recipient identity.

#include <QDateTime>
#include <QTimeZone>
#include <QString>

#include <memory>

#include "app/Conversations/Model/PrlRoomIdentity.h"
#include "app/Users/PrlUser.h"

class QTextDocument;
class PrlDiscussionMessage;
using PrlDiscussionMessagePtr = std::shared_ptr<PrlDiscussionMessage>;

class PrlDiscussionMessage : public appframe::Codable {
public:
    enum Source { SystemSource = 0, LocalSource = 1, RemoteSource = 2 };

    // Now, from the local user, type 0, no plain text, no formatting.
    PrlDiscussionMessage();
    // As above, at the given time in seconds since the epoch.
    explicit PrlDiscussionMessage(qint64 timestamp);
    ~PrlDiscussionMessage() override;

    qint64 timestamp() const { return m_timestamp; }
    void setTimestamp(qint64 seconds) { m_timestamp = seconds; }
    int source() const { return m_source; }
    void setSource(int source) { m_source = source; }
    PrlUserPtr sender() const { return m_sender; }
    bool hasSender() const { return m_sender != nullptr; }
    void setSender(PrlUserPtr const& sender) { m_sender = sender; }
    PrlUserPtr recipient() const { return m_recipient; }
    // Also makes the user's identity the recipient identity.
    void setRecipient(PrlUserPtr const& recipient);
    PrlIdentityPtr recipientIdentity() const { return m_recipientIdentity; }
    void setRecipientIdentity(PrlIdentityPtr const& identity) { m_recipientIdentity = identity; }
    int type() const { return m_type; }
    bool hasFormatting() const { return m_hasFormatting; }
    void setHasFormatting(bool formatting) { m_hasFormatting = formatting; }
    // Conference and chat messages were delivered as sent.
    virtual int status() const { return 1; }

    virtual QString text() const { return m_text; }
    // Replaces the text and clears the formatting flag; the plain text stays.
    void setText(QString const& text);
    // The wire text of the document's runs, with the formatting flag, and its plain characters.
    void setAttributedText(QTextDocument const& document);
    // The plain text when there is one, else the text.
    QString plainText() const { return m_plainText.isNull() ? text() : m_plainText; }
    QString description() const { return m_text; }

    QDateTime timeDate() const { return QDateTime::fromSecsSinceEpoch(m_timestamp, QTimeZone::utc()); }
    // The time in the locale's short form, after the short date unless the message is of today.
    // The time of day, after the date when it is not the day of `now`.
    QString formattedTimestamp(QDateTime const& now = QDateTime::currentDateTime()) const;
    // By the texts, as strings.
    int compare(PrlDiscussionMessage const& other) const { return QString::compare(description(), other.description()); }
    // By time; a non-message (null) is in the same order.
    int compareWithDate(PrlDiscussionMessage const* other) const;

    // A new message of the same class: the users shared, the texts and identity copied.
    virtual PrlDiscussionMessagePtr copy() const;

    // "sender", "recipient", "recipientIdentity", "text", "type", "source", "date", "hasFormatting".
    void encode(appframe::KeyedArchiver& archiver) const override;

    // The service's formatted wire text of a document's runs: the codes of bold, italic,
    // underline and colour where they change, a font tag where the family or the size changes
    // (the size times 0.75, rounded), the characters unchanged, one closing tag at the end.
    static QString wireText(QTextDocument const& document);

protected:
    virtual PrlDiscussionMessagePtr makeEmpty() const = 0;
    void copyInto(PrlDiscussionMessage& copy) const;
    void setType(int type) { m_type = type; }
    // Reads the keys of encode into a bare message.
    void decodeFields(appframe::KeyedUnarchiver& unarchiver);

private:
    qint64 m_timestamp;
    int m_source = LocalSource;
    PrlUserPtr m_sender;
    PrlUserPtr m_recipient;
    PrlIdentityPtr m_recipientIdentity;
    QString m_text;
    QString m_plainText;
    int m_type = 0;
    bool m_hasFormatting = false;
};

class PrlConversationMessage : public PrlDiscussionMessage {
public:
    static QString const archiveName;
    enum Type { TextMessage = 0, VoxclipMessage = 1, BuzzMessage = 2 };
    enum Status { OfflineStatus = 0, DeliveredStatus = 1 };

    using PrlDiscussionMessage::PrlDiscussionMessage;
    static std::shared_ptr<PrlConversationMessage> conversationMessageOfType(int type);
    // A message of the time it carries, without reading the clock.
    static std::shared_ptr<PrlConversationMessage> conversationMessageOfType(int type, qint64 timestamp);

    using PrlDiscussionMessage::setType;
    // A buzz reads "<ding>" whatever is stored.
    QString text() const override;
    int status() const override { return m_status; }
    void setStatus(int status) { m_status = status; }
    bool isOffline() const { return m_status == OfflineStatus; }
    QString messageHash() const { return m_messageHash; }
    void setMessageHash(QString const& hash) { m_messageHash = hash; }
    QString voxclipID() const { return m_voxclipID; }
    void setVoxclipID(QString const& id) { m_voxclipID = id; }
    QString voxclipHash() const { return m_voxclipHash; }
    void setVoxclipHash(QString const& hash) { m_voxclipHash = hash; }

    // The message hash is not copied.
    PrlDiscussionMessagePtr copy() const override;
    QString archiveClassName() const override { return archiveName; }
    // The keys of every message, then "status", "voxclipID", "voxclipHash".
    void encode(appframe::KeyedArchiver& archiver) const override;
    static std::shared_ptr<PrlConversationMessage> decode(appframe::KeyedUnarchiver& unarchiver);

protected:
    PrlDiscussionMessagePtr makeEmpty() const override { return std::make_shared<PrlConversationMessage>(); }

private:
    QString m_messageHash;
    QString m_voxclipID;
    QString m_voxclipHash;
    int m_status = DeliveredStatus;
};

class PrlConferenceMessage : public PrlDiscussionMessage {
public:
    static QString const archiveName;
    static std::shared_ptr<PrlConferenceMessage> conferenceMessage() { return std::make_shared<PrlConferenceMessage>(); }

    PrlIdentityPtr roomIdentity() const { return recipientIdentity(); }
    QString archiveClassName() const override { return archiveName; }
    static std::shared_ptr<PrlConferenceMessage> decode(appframe::KeyedUnarchiver& unarchiver);

protected:
    PrlDiscussionMessagePtr makeEmpty() const override { return std::make_shared<PrlConferenceMessage>(); }
};

class PrlChatMessage : public PrlDiscussionMessage {
public:
    static QString const archiveName;
    enum Type { OrdinaryText = 1, Emote = 2, Thought = 3 };

    static std::shared_ptr<PrlChatMessage> chatMessageOfType(int type);

    using PrlDiscussionMessage::setType;
    PrlIdentityPtr chatRoomIdentity() const { return recipientIdentity(); }
    QString archiveClassName() const override { return archiveName; }
    static std::shared_ptr<PrlChatMessage> decode(appframe::KeyedUnarchiver& unarchiver);

protected:
    PrlDiscussionMessagePtr makeEmpty() const override { return std::make_shared<PrlChatMessage>(); }
};
