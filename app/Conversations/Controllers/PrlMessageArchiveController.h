#pragma once
// The writing side of the message archive: the archive root folder, the archive preferences, and
// naming and writing the files of archivable discussions. A discussion's archive entry is, until
// the archive browser keeps entries of its own, the discussion itself.

#include <QObject>
#include <QString>

#include <memory>

#include "app/Alerts/PrlNotifier.h"
#include "app/Conversations/Model/PrlDiscussion.h"

class PrlAppUser;
class PrlPreferences;

class PrlMessageArchiveController {
public:
    // Home folder + "Library/Application Support/Parlane/Logs".
    static QString defaultArchiveRoot();
    // The installed controller, else one over the shared preferences and account and the default root.
    static PrlMessageArchiveController& sharedController();
    static void setShared(PrlMessageArchiveController* controller);

    // The root folder is made with its parents when missing; registers the transformers of the
    // archive window ("PrlUserArrayTransformer", "PrlMessagesTransformer").
    PrlMessageArchiveController(PrlPreferences& preferences, PrlAppUser& account, QString archiveRoot);

    QString archiveRoot() const { return m_archiveRoot; }
    // The account whose primary user names the archive's folder; none signed in, nothing is written.
    PrlAppUser& account() const { return m_account; }
    // The discussion's archive entry.
    std::shared_ptr<QObject> archiveForDiscussion(PrlDiscussionPtr const& discussion) const { return discussion; }
    // Names the file when it has none and writes it, when the archive preferences allow it
    // (messages, and for chats chat rooms); whether it was written.
    bool addDiscussionToArchive(PrlDiscussion& discussion);
    // A new transcript entry of an archived discussion, for its open archive entry (nothing to do
    // until entries are kept apart from the discussions).
    void addMessage(PrlDiscussionMessagePtr const&, PrlDiscussion&) {}
    void addNotifier(PrlNotifierPtr const&, PrlDiscussion&) {}

private:
    bool allowsArchiving(PrlDiscussion const& discussion) const;

    PrlPreferences& m_preferences;
    PrlAppUser& m_account;
    QString const m_archiveRoot;
};
