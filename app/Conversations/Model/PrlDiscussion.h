#pragma once
// A discussion the user takes part in: the account it is held in, the other participants, its
// messages, its transcript (messages and plain notifiers) and unread entries, its notifier bars
// and its archive state. It sends typed text and files, turns incoming file offers into notifier
// bars and answers them, shares the own webcam, and writes itself to an archive file.
//
// The archive file is a keyed archive whose root object is the discussion ("participants",
// "identity", "history", "version" 0, "displayName"). Files are outside input: they are read
// with an allow-list of the discussion, message, notifier, user and identity classes. A long
// transcript is archived in parts, each a file of its own under the next name of the
// discussion's naming (" #2", " #3", ...), so that every file stays readable.
//
// Discussions are identities (copying one shares it) held by shared pointers; the delegate, the
// view that shows it, is not owned. Main thread only, except that a discussion read from a file
// may be used by the thread that read it until it is handed over.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

#include "app/Alerts/PrlNotifier.h"
#include "app/Alerts/PrlNotifierManager.h"
#include "app/Conversations/Model/PrlDiscussionMessage.h"
#include "app/Conversations/WebView/OrvTranscriptDiscussion.h"
#include "platform/appframe/KeyedArchive.h"
#include "platform/appframe/Responder.h"

class QTextDocument;
class PrlDiscussion;
class PrlConference;
using PrlDiscussionPtr = std::shared_ptr<PrlDiscussion>;

// A transcript entry: a message or a notifier.
using PrlHistoryEntry = appframe::CodablePtr;

// What the archive's writer needs of a discussion, frozen on the main thread: copies of its
// messages and users that nothing changes later (the transcript's plain notifiers do not change
// once added), so that a thread of its own can encode them while the discussion goes on.
struct PrlArchiveSnapshot {
    QString className;
    QList<PrlUserPtr> participants;
    PrlUserPtr identity;
    QString displayName;
    QList<PrlHistoryEntry> history;  // the whole transcript
};

// The archive file a discussion is written to, and which entries of its transcript the file
// holds. One thread at a time uses it: the main thread for the first write, the archive's writer
// after that.
struct PrlArchiveFile {
    QString path;
    qsizetype start = 0;    // the first entry the file holds
    qsizetype written = 0;  // the entries written so far
    // Writes the entries from start on; past the file's limits the file keeps what it held and
    // the rest goes on in the next file of the discussion's naming (path moves on). A file that
    // cannot be written keeps what it held, and the reason goes to *error.
    bool write(PrlArchiveSnapshot const& snapshot, QString* error = nullptr);
};

// What a discussion tells the view that shows it.
class PrlDiscussionDelegate {
public:
    virtual ~PrlDiscussionDelegate() = default;
    // An incoming message or file offer arrives: true when it counts as unread.
    virtual bool discussionShouldUpdateMessageHistory(PrlDiscussion& discussion) = 0;
    // Before the message enters the lists.
    virtual void discussionDidAddMessage(PrlDiscussion& discussion, PrlDiscussionMessagePtr const& message) = 0;
    virtual void discussionWillSetParticipants(PrlDiscussion&, QList<PrlUserPtr> const&) {}
    virtual void discussionDidSetParticipants(PrlDiscussion&, QList<PrlUserPtr> const&) {}
    virtual void discussionDidAddParticipant(PrlDiscussion&, PrlUserPtr const&) {}
    virtual void discussionDidRemoveParticipant(PrlDiscussion&, PrlUserPtr const&) {}
    virtual void discussionDidAddNotifier(PrlDiscussion&, PrlNotifierPtr const&) {}
    virtual void discussionDidUpdateNotifier(PrlDiscussion&, PrlNotifierPtr const&) {}
    virtual void discussionWillRemoveNotifier(PrlDiscussion&, PrlNotifierPtr const&) {}
    // An offered transfer was accepted: the destination folder, or a null text to refuse it.
    virtual QString discussionPathForFileTransferWithID(PrlDiscussion&, QString const& sessionID) = 0;
    virtual void discussionStartedBroadcastingWebcamForUser(PrlDiscussion&, PrlUserPtr const&) {}
    virtual void discussionStoppedBroadcastingWebcamToUser(PrlDiscussion&, PrlUserPtr const&) {}
    virtual void conferenceSetTopic(PrlConference&, QString const&) {}
    // Conversations: a buzz is to be shown (as the event actions decide); the peer's typing state changed.
    virtual void performBuzzForConversation(PrlDiscussion&) {}
    virtual void conversationTypingStatusChangedTo(PrlDiscussion&, bool) {}
};

class PrlDiscussion : public QObject,
                      public appframe::Codable,
                      public appframe::Responder,
                      public PrlNotifierManagerDelegate,
                      public OrvTranscriptDiscussion,
                      public std::enable_shared_from_this<PrlDiscussion> {
    Q_OBJECT
    Q_PROPERTY(QVariantList participants READ participantsValue NOTIFY participantsChanged)
    Q_PROPERTY(QVariantList history READ historyValue NOTIFY historyChanged)
    Q_PROPERTY(QVariantList unreadMessages READ unreadValue NOTIFY unreadMessagesChanged)
    // Follows "unreadMessages".
    Q_PROPERTY(int objectCount READ objectCount NOTIFY unreadMessagesChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)

public:
    static constexpr qint32 kPrlDiscussionVersion = 0;
    static QString const kPrlDiscussionArchiveGroupChats;
    static QString const archiveExtension;

    PrlDiscussion();
    ~PrlDiscussion() override;

    // A discussion read from an archive file, its archive file name the path; null with the
    // reason when the file is missing, unreadable or refused.
    static PrlDiscussionPtr discussionWithContentsOfFile(QString const& path, QString* error = nullptr);
    // The same of an archive file's bytes, without a file name.
    static PrlDiscussionPtr discussionWithData(QByteArray const& data, QString* error = nullptr);
    // The classes an archive file may hold.
    static appframe::KeyedUnarchiver::AllowedClasses const& archiveClasses();

    PrlUserPtr identity() const override { return m_identity; }
    void setIdentity(PrlUserPtr const& identity) { m_identity = identity; }
    QList<PrlUserPtr> participants() const override { return m_participants; }
    void setParticipants(QList<PrlUserPtr> const& participants, bool notifyDelegate = true);
    PrlDiscussionDelegate* delegate() const { return m_delegate; }
    void setDelegate(PrlDiscussionDelegate* delegate) { m_delegate = delegate; }

    virtual QString displayName() const { return {}; }
    // The room of a conference or chat; null otherwise.
    virtual PrlIdentityPtr persistentIdentity() const { return nullptr; }
    // The view of the discussion goes away.
    virtual void willRemoveDiscussionFromController() {}
    // "<first message's text>, <n> messages", or "" without messages.
    QString description() const;

    // ---- messages
    virtual bool okayToSendMessage() const { return true; }
    virtual void sendTextMessage(QTextDocument const& text);
    virtual void addNewIncomingMessage(PrlDiscussionMessagePtr const& message);
    void addMessage(PrlDiscussionMessagePtr const& message);
    QList<PrlHistoryEntry> unreadMessages() const { return m_unreadMessages; }
    int objectCount() const { return static_cast<int>(m_unreadMessages.size()); }
    QList<PrlDiscussionMessagePtr> messages() const { return m_messageHistory; }
    QList<PrlHistoryEntry> history() const { return m_history; }
    // The history as the transcript shows it, and a message as HTML of its markup.
    QList<OrvTranscriptEntry> transcript() const override;
    QString messageHTML(PrlDiscussionMessage const& message, bool smileyPictures) const override;
    bool isEmpty() const { return m_messageHistory.isEmpty(); }
    void markAllMessagesRead();
    // The time of the first transcript entry (when the discussion began); invalid when empty.
    QDateTime lastMessageDate() const;
    // Empties the discussion for a new start (a chat moved to another room): its archive entry
    // ends, written up to here, and what follows goes to a file of its own.
    void clearDiscussion();

    // ---- notifiers
    PrlConversationNotifierManager& notifierManager() { return *m_notifiers; }
    PrlConversationNotifierManager const& notifierManager() const { return *m_notifiers; }
    virtual void addNotifier(PrlNotifierPtr const& notifier);
    void updateNotifier(PrlNotifierPtr const& notifier);
    std::optional<bool> multiplePrlNotifierCapable(PrlNotifier&) override { return true; }
    std::optional<bool> displayPrlNotifier(PrlNotifier& notifier) override;
    std::optional<bool> removePrlNotifier(PrlNotifier& notifier) override;
    // The actions of a notifier shown inside the transcript.
    void handleInlinePromptByPerformingDefaultActionForNotifier(PrlNotifier& notifier) override { notifier.doDefaultAction(); }
    void handleInlinePromptByPerformingAlternateActionForNotifier(PrlNotifier& notifier) override { notifier.doAlternateAction(); }
    void handleInlinePromptByPerformingExtraActionForNotifier(PrlNotifier& notifier) override { notifier.doExtraAction(); }

    // ---- webcam
    void startViewingWebcamForParticipants();
    virtual void startBroadcastingWebcamForParticipants();
    void startBroadcastingWebcamForParticipant(PrlUserPtr const& user);
    void stopBroadcastingWebcamToParticipants();
    void stopBroadcastingWebcamToParticipant(PrlUserPtr const& user);
    void participantStoppedViewingWebcam(PrlUserPtr const& user);

    // ---- files
    // A regular, non-empty file; a refusal adds its notifier. Subclasses may refuse more and put
    // the notifier to show into *refusal.
    virtual bool canSendFile(QString const& path, PrlNotifierPtr* refusal);
    bool sendFiles(QStringList const& paths);
    // An offer from the first participant: file name to size.
    void addFTInvitation(QString const& sessionID, QVariantMap const& files);
    void acceptFileTransfer(appframe::Sender notifier);
    void declineFileTransfer(appframe::Sender notifier);
    void cancelFileTransfer(appframe::Sender notifier);
    void sendFileTransferInviteResponse(bool accept, QString const& directory, QVariantMap const& fileNames,
                                        QString const& sessionID);
    // The last path component of a peer's file name without format characters (Unicode's Cf: the
    // direction controls among them); null when that is empty, ".", ".." or holds a NUL.
    static QString safeFileName(QString const& offered);

    // ---- archive
    // An archive file stays well inside the limits of its reader (the bytes and the objects of a
    // property list): a transcript that would pass them goes on in the next file.
    static constexpr qsizetype maximumArchiveBytes = 12 * 1024 * 1024;
    static constexpr qsizetype maximumArchiveEntries = 20'000;
    bool isArchivable() const { return m_archivable && !m_messageHistory.isEmpty(); }
    void setArchivable(bool archivable) { m_archivable = archivable; }
    QString archiveFileName() const { return m_archiveFileName; }
    void setArchiveFileName(QString const& path) { m_archiveFileName = path; }
    // The path to write to (made of the archive root, the own user ID and the peer's folder or
    // "Group Chats"); null when the discussion cannot be named.
    QString generateArchiveFileName() const;
    // Writes the transcript now, on this thread (while no writer has the discussion's file): see
    // PrlArchiveFile::write; the archive file name follows the part written.
    bool writeToArchive(QString* error = nullptr);
    // The transcript frozen for the writer (entries added since the last snapshot are copied),
    // and the file it goes to.
    PrlArchiveSnapshot archiveSnapshot();
    std::shared_ptr<PrlArchiveFile> archiveFile();
    // The writer wrote the file, now at the path: the archive file name follows it unless the
    // discussion has left that file meanwhile.
    void archiveFileWritten(std::shared_ptr<PrlArchiveFile> const& file, QString const& path);
    // The last write of the transcript failed: it is written again whole at the next snapshot.
    void archiveFileFailed() { m_archiveWriteFailed = true; }
    // Entries added since the last snapshot, or a transcript whose last write failed.
    bool hasUnarchivedEntries() const { return m_archiveWriteFailed || m_frozenHistory.size() < m_history.size(); }
    // The keys of an archive file, as a discussion writes itself.
    static void encodeArchive(appframe::KeyedArchiver& archiver, QList<PrlUserPtr> const& participants, PrlUserPtr const& identity,
                              QList<PrlHistoryEntry> const& history, QString const& displayName);
    QVariantMap index() const;
    // A conference or chat: archived among the group chats.
    virtual bool isGroupDiscussion() const { return false; }
    virtual bool isChat() const { return false; }
    // A folder name made of a user ID: one plain path component, else null.
    static QString folderNameForUserID(QString const& text);

    void encode(appframe::KeyedArchiver& archiver) const override;

signals:
    void participantsChanged();
    void historyChanged();
    void unreadMessagesChanged();
    void displayNameChanged();
    // A notifier was queued for the discussion (an offer with its choices among them).
    void notifierAdded(PrlNotifierPtr const& notifier);

protected:
    // Reads the discussion's keys into a bare discussion; false when refused.
    bool decodeFields(appframe::KeyedUnarchiver& unarchiver);
    void appendToHistory(PrlHistoryEntry const& entry);
    void appendToUnread(PrlHistoryEntry const& entry);
    PrlUserPtr firstParticipant() const { return m_participants.value(0); }

    static inline appframe::ActionTable<PrlDiscussion> const actions{
        {"acceptFileTransfer:", &PrlDiscussion::acceptFileTransfer},
        {"declineFileTransfer:", &PrlDiscussion::declineFileTransfer},
        {"cancelFileTransfer:", &PrlDiscussion::cancelFileTransfer},
    };
    appframe::ActionTableBase const* actionTable() const override { return &actions; }

private:
    QVariantList participantsValue() const;
    QVariantList historyValue() const;
    QVariantList unreadValue() const;
    PrlUserPtr frozenUser(PrlUserPtr const& user);
    PrlHistoryEntry frozenEntry(PrlHistoryEntry const& entry);

    PrlUserPtr m_identity;
    QList<PrlUserPtr> m_participants;
    QString m_archiveFileName;
    QList<PrlHistoryEntry> m_unreadMessages;
    QList<PrlDiscussionMessagePtr> m_messageHistory;
    QList<PrlHistoryEntry> m_history;
    std::unique_ptr<PrlConversationNotifierManager> m_notifiers;
    PrlDiscussionDelegate* m_delegate = nullptr;
    bool m_archivable = true;
    std::shared_ptr<PrlArchiveFile> m_archiveFile;
    QList<PrlHistoryEntry> m_frozenHistory;          // the copies of the entries, for the writer
    bool m_archiveWriteFailed = false;
    QHash<PrlUser const*, PrlUserPtr> m_frozenUsers;  // by the live user
};
