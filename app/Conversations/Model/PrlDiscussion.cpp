/*
 * Keeps a discussion's transcript and moves messages, notifiers, webcam sessions and file offers
 * between the delegate, the request service and the archive. Messages enter through addMessage and
 * notifiers through addNotifier; both end in m_history, and an archivable discussion is then
 * passed to the archive controller. For writing, archiveSnapshot freezes the transcript and
 * PrlArchiveFile::write encodes it, splitting it over numbered files when it outgrows the limits.
 * Reading runs from discussionWithContentsOfFile through discussionWithData to decodeFields, which
 * rejects an archive that breaks the writer's rules. The frozen copies follow m_history by index,
 * so the two must be cleared together.
 */
#include "app/Conversations/Model/PrlDiscussion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QRegularExpression>
#include <QTextDocument>

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

#include "app/Conversations/Controllers/PrlMessageArchiveController.h"
#include "app/Conversations/Model/PrlChat.h"
#include "app/Conversations/Model/PrlConversation.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/Conversations/Model/PrlLProcessor.h"
#include "app/Conversations/Model/PrlMessagesTransformer.h"
#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/UI/PrlFileAdditions.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/FileReplacement.h"
#include "platform/appframe/PropertyList.h"

QString const PrlDiscussion::kPrlDiscussionArchiveGroupChats APPFRAME_CONSTANT = QStringLiteral("Group Chats");
QString const PrlDiscussion::archiveExtension APPFRAME_CONSTANT = QStringLiteral("orvchat");

namespace {

// Links the two halves of an incoming offer: addFTInvitation stores the offered files under this
// key in the notifier, and acceptFileTransfer reads them back from there.
QString const kFilesDictionary = QStringLiteral("filesDictionary");

QVariantList asVariants(auto const& list)
{
    QVariantList values;
    for (auto const& item : list)
        values << QVariant::fromValue(item);
    return values;
}

// An entry that is neither a message nor a notifier, or a null one, gives an invalid date, which
// index() leaves out.
QDateTime entryDate(PrlHistoryEntry const& entry)
{
    if (auto const message = std::dynamic_pointer_cast<PrlDiscussionMessage>(entry))
        return message->timeDate();
    if (auto const notifier = std::dynamic_pointer_cast<PrlNotifier>(entry))
        return notifier->created();
    return {};
}

// The session of a notifier's action, the notifier being the sender of its action.
QString sessionOf(appframe::Sender sender)
{
    auto const* const notifier = qobject_cast<PrlNotifier const*>(sender);
    return notifier ? notifier->actionObject().toString() : QString();
}

} // namespace

PrlDiscussion::PrlDiscussion() : m_notifiers(std::make_unique<PrlConversationNotifierManager>(this))
{
    m_notifiers->setDelegate(this);
}

PrlDiscussion::~PrlDiscussion()
{
    // The manager is a member and outlives this body, so it is cut off first; otherwise a call
    // made during its own destruction could reach a discussion that is already being torn down.
    m_notifiers->setDelegate(nullptr);
}

// The list of classes handed to the unarchiver for discussion files, built once on first use. A
// new kind of discussion, message or user that is to be read from archives belongs here too.
appframe::KeyedUnarchiver::AllowedClasses const& PrlDiscussion::archiveClasses()
{
    static appframe::KeyedUnarchiver::AllowedClasses const classes = appframe::KeyedUnarchiver::AllowedClasses()
                                                                         .add<PrlConversation>()
                                                                         .add<PrlConference>()
                                                                         .add<PrlChat>()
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

PrlDiscussionPtr PrlDiscussion::discussionWithContentsOfFile(QString const& path, QString* error)
{
    QFile file(path);
    qsizetype const limit = appframe::PlistLimits{}.maximumBytes;
    // The size is checked before anything is read, and readAtMost applies the same limit again in
    // case the file grows in between. In the error branch an open file means that the size was the
    // reason, a closed one that opening failed.
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit) {
        if (error)
            *error = file.isOpen() ? QStringLiteral("the file is too large") : file.errorString();
        return nullptr;
    }
    PrlDiscussionPtr const discussion = discussionWithData(appframe::readAtMost(file, limit), error);
    // Set after decoding, because decodeFields clears the name. Later writes then go back to the
    // file that was opened.
    if (discussion)
        discussion->m_archiveFileName = path;
    return discussion;
}

PrlDiscussionPtr PrlDiscussion::discussionWithData(QByteArray const& data, QString* error)
{
    try {
        return appframe::KeyedUnarchiver::unarchiveObject<PrlDiscussion>(data, archiveClasses(), error);
    } catch (std::bad_alloc const&) {
        // Files are opened on the main thread: one beyond the memory left is refused, not fatal.
        if (error)
            *error = QStringLiteral("there is not enough memory to read the archive");
        return nullptr;
    }
}

void PrlDiscussion::setParticipants(QList<PrlUserPtr> const& participants, bool notifyDelegate)
{
    // Decided once, before the change, so that the delegate gets both the will and the did call or
    // neither.
    bool const tell = notifyDelegate && m_delegate;
    if (tell)
        m_delegate->discussionWillSetParticipants(*this, participants);
    m_participants = participants;
    emit participantsChanged();
    if (tell)
        m_delegate->discussionDidSetParticipants(*this, participants);
}

// Sorts each entry into the message or notifier alternative by its dynamic type; an entry of
// another type is left out, so the result can be shorter than m_history.
QList<OrvTranscriptEntry> PrlDiscussion::transcript() const
{
    QList<OrvTranscriptEntry> entries;
    for (PrlHistoryEntry const& entry : m_history) {
        if (auto message = std::dynamic_pointer_cast<PrlDiscussionMessage>(entry))
            entries << std::move(message);
        else if (auto notifier = std::dynamic_pointer_cast<PrlNotifier>(entry))
            entries << std::move(notifier);
    }
    return entries;
}

QString PrlDiscussion::messageHTML(PrlDiscussionMessage const& message, bool smileyPictures) const
{
    PrlLProcessor processor;
    if (smileyPictures)
        processor.setFlags(processor.flags() | PrlLProcessor::SmileyPictures);
    return processor.HTMLize(message.text());
}

QString PrlDiscussion::description() const
{
    if (m_messageHistory.isEmpty())
        return {};
    return QStringLiteral("%1, %2 messages").arg(m_messageHistory.first()->description()).arg(m_messageHistory.size());
}

void PrlDiscussion::sendTextMessage(QTextDocument const& text)
{
    PrlUserPtr const recipient = firstParticipant();
    // Returning here adds nothing to the history, which is how an overriding method can tell that
    // no message was sent.
    if (text.isEmpty() || !recipient || !okayToSendMessage())
        return;
    auto const message = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::TextMessage);
    message->setSender(m_identity);
    message->setRecipient(recipient);
    message->setAttributedText(text);
    // Must come before sendIM, so that the message goes out, and is later shown, without
    // formatting for a recipient that cannot take it.
    if (!recipient->isCapableOf(PrlUser::IM_PRETTY_TEXT))
        message->setHasFormatting(false);
    // A text that did not go out is never shown as sent.
    if (PrlDiscussionRequests::shared().sendIM(*message))
        addMessage(message);
    else if (recipient->isSMS())
        addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierAlert, PrlPhoneNumberHelpers::notTextedTitle(),
                                                    PrlPhoneNumberHelpers::notTextedText(PrlPhoneNumberHelpers::displayName(*recipient))));
}

void PrlDiscussion::addNewIncomingMessage(PrlDiscussionMessagePtr const& message)
{
    if (!message)
        return;
    // The delegate decides whether the message counts as unread; without a delegate it goes to the
    // history alone.
    if (m_delegate && m_delegate->discussionShouldUpdateMessageHistory(*this))
        appendToUnread(message);
    addMessage(message);
}

void PrlDiscussion::addMessage(PrlDiscussionMessagePtr const& message)
{
    if (!message)
        return;
    // The delegate is told before the message is in either list, so one that reads the history
    // during this call does not find it there yet.
    if (m_delegate)
        m_delegate->discussionDidAddMessage(*this, message);
    // Messages are kept twice: m_messageHistory holds messages alone, while m_history mixes them
    // with notifiers in order of arrival. Both appends belong together.
    m_messageHistory.append(message);
    appendToHistory(message);
    if (!isArchivable())
        return;
    PrlMessageArchiveController& archive = PrlMessageArchiveController::sharedController();
    // shared_from_this requires the discussion to be owned by a shared pointer, so an archivable
    // one must not live on the stack.
    PrlDiscussionArchivePtr const entry = archive.archiveForDiscussion(shared_from_this());
    // Each participant gets the archive entry once. As this runs for every message added, the
    // containsDiscussion test keeps the second message from listing the same entry again.
    for (PrlUserPtr const& participant : std::as_const(m_participants))
        if (participant && !participant->containsDiscussion(entry.get()))
            participant->addDiscussion(entry);
    archive.addDiscussionToArchive(*this);
}

void PrlDiscussion::appendToHistory(PrlHistoryEntry const& entry)
{
    m_history.append(entry);
    emit historyChanged();
}

void PrlDiscussion::appendToUnread(PrlHistoryEntry const& entry)
{
    m_unreadMessages.append(entry);
    emit unreadMessagesChanged();
}

void PrlDiscussion::markAllMessagesRead()
{
    m_unreadMessages.clear();
    emit unreadMessagesChanged();
}

// Takes the date of the first history entry, be it a message or a notifier. Entries are appended,
// so the value stays the same while the transcript grows, and generateArchiveFileName can build a
// name on it.
QDateTime PrlDiscussion::lastMessageDate() const
{
    return m_history.isEmpty() ? QDateTime() : entryDate(m_history.first());
}

void PrlDiscussion::clearDiscussion()
{
    // What the file lacks is written first; the transcript that follows starts a file of its own.
    if (PrlMessageArchiveController* const archive = PrlMessageArchiveController::existingController(); archive && m_archiveFile)
        archive->flush(*this);
    m_archiveFileName.clear();
    // Dropping the shared file object also cuts off a write still under way: its writer may hold
    // the old object, but archiveFileWritten will no longer recognise it.
    m_archiveFile.reset();
    // Must be emptied along with m_history, because archiveSnapshot goes on from the frozen count.
    // With 5 frozen entries left over and 3 new ones in the history, its loop would run from 5 to
    // 3 and freeze nothing.
    m_frozenHistory.clear();
    m_frozenUsers.clear();
    m_messageHistory.clear();
    m_history.clear();
    setParticipants({});
    markAllMessagesRead();
}

void PrlDiscussion::archiveFileWritten(std::shared_ptr<PrlArchiveFile> const& file, QString const& path)
{
    // A write can end after clearDiscussion has begun a new transcript. Its file is then not the
    // current one, and taking over its path would make the new transcript overwrite the old.
    if (file == m_archiveFile)
        m_archiveFileName = path;
}

QVariantList PrlDiscussion::participantsValue() const
{
    return asVariants(m_participants);
}

QVariantList PrlDiscussion::historyValue() const
{
    return asVariants(m_history);
}

QVariantList PrlDiscussion::unreadValue() const
{
    return asVariants(m_unreadMessages);
}

// ---- notifiers

void PrlDiscussion::addNotifier(PrlNotifierPtr const& notifier)
{
    // Null is allowed: sendFiles passes on a refusal that may not have been filled in.
    if (!notifier)
        return;
    m_notifiers->addNotifier(notifier);
    emit notifierAdded(notifier);
    // Notifiers with actions and modal ones are shown through the manager and announced by the
    // signal, but stay out of the history and so out of the archive.
    if (notifier->isActionNotifier() || notifier->isModalNotifier())
        return;
    appendToHistory(notifier);
    if (!isArchivable())
        return;
    PrlMessageArchiveController::sharedController().addDiscussionToArchive(*this);
}

void PrlDiscussion::updateNotifier(PrlNotifierPtr const& notifier)
{
    m_notifiers->updateNotifier(notifier);
    if (m_delegate)
        m_delegate->discussionDidUpdateNotifier(*this, notifier);
}

// Passes the notifier on to the discussion's own delegate and answers true whether or not there is
// one. shared_from_this needs the notifier to be held by a shared pointer.
std::optional<bool> PrlDiscussion::displayPrlNotifier(PrlNotifier& notifier)
{
    if (m_delegate)
        m_delegate->discussionDidAddNotifier(*this, notifier.shared_from_this());
    return true;
}

std::optional<bool> PrlDiscussion::removePrlNotifier(PrlNotifier& notifier)
{
    if (m_delegate)
        m_delegate->discussionWillRemoveNotifier(*this, notifier.shared_from_this());
    return true;
}

// ---- webcam

void PrlDiscussion::startViewingWebcamForParticipants()
{
    PrlWebcamEngine* const engine = PrlWebcamEngine::shared();
    if (!engine)
        return;
    // Participants without the webcam capability are passed over rather than asked in vain.
    for (PrlUserPtr const& participant : std::as_const(m_participants))
        if (participant && participant->isCapableOf(PrlUser::WEBCAM))
            engine->viewWebcamOf(m_identity, participant);
}

void PrlDiscussion::startBroadcastingWebcamForParticipants()
{
    for (PrlUserPtr const& participant : m_participants)
        startBroadcastingWebcamForParticipant(participant);
}

void PrlDiscussion::startBroadcastingWebcamForParticipant(PrlUserPtr const& user)
{
    PrlWebcamEngine* const engine = PrlWebcamEngine::shared();
    // A return of 0 counts as started; with any other value, or without an engine or user, the
    // delegate hears nothing.
    if (engine && user && engine->startBroadcastingAs(m_identity, user) == 0 && m_delegate)
        m_delegate->discussionStartedBroadcastingWebcamForUser(*this, user);
}

void PrlDiscussion::stopBroadcastingWebcamToParticipants()
{
    for (PrlUserPtr const& participant : m_participants)
        stopBroadcastingWebcamToParticipant(participant);
}

void PrlDiscussion::stopBroadcastingWebcamToParticipant(PrlUserPtr const& user)
{
    if (PrlWebcamEngine* const engine = PrlWebcamEngine::shared(); engine && user)
        engine->stopBroadcastingTo(user);
    // Runs even when there is no engine, so the delegate can still drop its display of the viewer.
    participantStoppedViewingWebcam(user);
}

void PrlDiscussion::participantStoppedViewingWebcam(PrlUserPtr const& user)
{
    if (m_delegate && user)
        m_delegate->discussionStoppedBroadcastingWebcamToUser(*this, user);
}

// ---- files

bool PrlDiscussion::canSendFile(QString const& path, PrlNotifierPtr*)
{
    QFileInfo const info(path);
    QString message;
    // The link test is needed beside isFile, which follows links and is true for a link to a
    // regular file. A path that does not exist fails isFile and gets this same message.
    if (info.isSymLink() || !info.isFile() || info.isBundle())
        message = QStringLiteral("The file \"%@\" can not be transferred.  Folders, symbolic links, and bundles "
                                 "(including applications) cannot be transferred.");
    else if (info.size() == 0)
        message = QStringLiteral("The file \"%@\" cannot be transferred because it is empty.  Only files with content can be transferred.");
    if (message.isEmpty())
        return true;
    // The reason is shown at once and the caller's refusal pointer is not filled. A caller must
    // therefore expect a false result with a null refusal.
    addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierAlert, PrlLocalizedFormat(QStringLiteral("File can not be sent")),
                                                PrlLocalizedFormat(message, {info.completeBaseName()})));
    return false;
}

bool PrlDiscussion::sendFiles(QStringList const& paths)
{
    QStringList remaining = paths;
    PrlNotifierPtr refusal;
    // Runs from the end so that a removal does not shift the entries still to be checked: taking
    // index 1 out of three leaves index 0 where it was.
    for (qsizetype index = remaining.size() - 1; index >= 0; --index)
        if (!canSendFile(remaining[index], &refusal))
            remaining.removeAt(index);
    if (remaining.isEmpty()) {
        // A refusal from an overriding canSendFile is shown just when no file is left to send. If
        // several were refused, it is the one set last, which belongs to the earliest such path in
        // the list.
        addNotifier(refusal);
        return false;
    }
    bool offered = false;
    // A copy, because sending and adding notifiers call out to other code; were the participants
    // replaced meanwhile, iterating over the member itself would break.
    QList<PrlUserPtr> const participants = m_participants;
    for (PrlUserPtr const& participant : participants) {
        if (!participant || !participant->isOrvane())
            continue;
        // Set before the session is known, so the result tells that a participant on this network
        // was asked, not that a session came about.
        offered = true;
        QString const session = PrlDiscussionRequests::shared().sendFTInvitationToUser(participant, m_identity, remaining);
        if (session.isEmpty())
            continue;
        if (PrlFileTransfers* const transfers = PrlFileTransfers::shared()) {
            // Maps each full path to its size in bytes. An incoming offer is noted in the same
            // shape, but with the peer's names as keys and false in place of true.
            QVariantMap files;
            for (QString const& path : std::as_const(remaining))
                files.insert(path, QFileInfo(path).size());
            transfers->noteOffer(session, this, participant->displayName(), true, files);
        }
        QString const format = remaining.size() > 1 ? QStringLiteral("Waiting for %@ to accept %d files.")
                                                    : QStringLiteral("Waiting for %@ to accept %d file.");
        // The session is the action object, from which cancelFileTransfer learns which offer to
        // end.
        addNotifier(PrlNotifier::notifierWithFamily(
            kPrlNotifierFileTransfer, PrlLocalizedFormat(QStringLiteral("Starting File Transfer")),
            PrlLocalizedFormat(format, {participant->displayName(), QString::number(remaining.size())}), {}, {},
            PrlLocalizedFormat(QStringLiteral("Cancel")), "cancelFileTransfer:", this, session));
    }
    return offered;
}

// Reduces a peer's file name to its last part, or to an empty string when nothing usable is left.
// When neither separator occurs, cut is -1 and the whole name is kept; "docs/a.txt" becomes
// "a.txt", and "../.." becomes ".." and is refused.
QString PrlDiscussion::safeFileName(QString const& offered)
{
    // Either separator counts: the peer may run on any system.
    qsizetype const cut = std::max(offered.lastIndexOf(u'/'), offered.lastIndexOf(u'\\'));
    // Format characters go: a direction override would show "invoice\u202Etxt.exe" as "invoiceexe.txt".
    QList<uint> points = offered.mid(cut + 1).toUcs4();
    // Works on whole code points, since a format character outside the basic plane would be split
    // into two surrogates in UTF-16 and be missed.
    points.removeIf([](uint point) { return QChar::category(char32_t(point)) == QChar::Other_Format; });
    QString const name = QString::fromUcs4(reinterpret_cast<char32_t const*>(points.constData()), points.size());
    // Tested after the stripping, because that can produce a forbidden name: a dot followed by a
    // direction override is reduced to "." and must be refused as well.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0)))
        return {};
    return name;
}

void PrlDiscussion::addFTInvitation(QString const& sessionID, QVariantMap const& files)
{
    PrlUserPtr const sender = firstParticipant();
    // One unusable name refuses the whole offer, as does an empty list. The lines below can
    // therefore rely on safeFileName giving a name for each file.
    bool const safe = !files.isEmpty() && std::ranges::all_of(files.keys(), [](QString const& name) { return !safeFileName(name).isEmpty(); });
    if (!sender || !safe) {
        sendFileTransferInviteResponse(false, {}, {}, sessionID);
        return;
    }
    QStringList lines;
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        // The size is the peer's claim. A negative one is raised to 0 before the unsigned
        // conversion, where -1 would turn into 18446744073709551615 bytes.
        qint64 const size = std::max<qint64>(file.value().toLongLong(), 0);
        lines << QStringLiteral("%1 (%2)").arg(safeFileName(file.key()), PrlAdditions::bytesAsString(static_cast<std::uint64_t>(size)));
    }
    QString const format = files.size() > 1 ? QStringLiteral("%@ would like to send you %d files, %@.")
                                            : QStringLiteral("%@ would like to send you %d file, %@.");
    PrlNotifierPtr const notifier = PrlNotifier::notifierWithFamily(
        kPrlNotifierFileTransfer, PrlLocalizedFormat(QStringLiteral("File Transfer Offer")),
        PrlLocalizedFormat(format, {sender->displayName(), QString::number(files.size()), lines.join(u'\n')}),
        PrlLocalizedFormat(QStringLiteral("Accept")), "acceptFileTransfer:", PrlLocalizedFormat(QStringLiteral("Decline")),
        "declineFileTransfer:", this, sessionID);
    // The names are kept exactly as offered, since the acceptance must refer to the files by the
    // peer's own names.
    notifier->setUserInfo({{kFilesDictionary, files}});
    if (PrlFileTransfers* const transfers = PrlFileTransfers::shared())
        transfers->noteOffer(sessionID, this, sender->displayName(), false, files);
    addNotifier(notifier);
    if (m_delegate && m_delegate->discussionShouldUpdateMessageHistory(*this))
        appendToUnread(notifier);
}

void PrlDiscussion::acceptFileTransfer(appframe::Sender sender)
{
    auto const* const notifier = qobject_cast<PrlNotifier const*>(sender);
    if (!notifier)
        return;
    QString const session = notifier->actionObject().toString();
    QString const folder = m_delegate ? m_delegate->discussionPathForFileTransferWithID(*this, session) : QString();
    // Without a delegate, or when it gives no folder, accepting turns into declining, so the peer
    // still gets an answer.
    if (folder.isEmpty()) {
        sendFileTransferInviteResponse(false, {}, {}, session);
        return;
    }
    QDir const destination(folder);
    QVariantMap renamed;
    QVariantMap const files = notifier->userInfo().value(kFilesDictionary).toMap();
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        // Reduced again from the offered name, as the stored keys are the raw ones. An unusable
        // name declines the whole transfer before any response has accepted it.
        QString const name = safeFileName(file.key());
        if (name.isEmpty()) {
            sendFileTransferInviteResponse(false, {}, {}, session);
            return;
        }
        QFileInfo const original(name);
        QString const base = original.completeBaseName();
        QString const extension = original.suffix().isEmpty() ? QString() : u'.' + original.suffix();
        QString candidate = name;
        // Counts up until the name is free in the folder: with "report.pdf" and "report 2.pdf"
        // present, the result is "report 3.pdf". The number goes before the last suffix, so
        // "a.tar.gz" becomes "a.tar 2.gz".
        for (int count = 2; QFileInfo::exists(destination.filePath(candidate)); ++count)
            candidate = QStringLiteral("%1 %2%3").arg(base).arg(count).arg(extension);
        // Compared with the name as offered, not the reduced one, so that "docs/a.txt" saved as
        // "a.txt" is also listed as renamed.
        if (candidate != file.key())
            renamed.insert(file.key(), candidate);
    }
    sendFileTransferInviteResponse(true, folder, renamed, session);
}

void PrlDiscussion::declineFileTransfer(appframe::Sender notifier)
{
    sendFileTransferInviteResponse(false, {}, {}, sessionOf(notifier));
}

void PrlDiscussion::cancelFileTransfer(appframe::Sender notifier)
{
    QString const session = sessionOf(notifier);
    PrlDiscussionRequests::shared().cancelFileTransfer(session);
    if (PrlFileTransfers* const transfers = PrlFileTransfers::shared())
        transfers->offerEnded(session, 7, PrlFileTransfers::EndedBy::ThisSide);
}

void PrlDiscussion::sendFileTransferInviteResponse(bool accept, QString const& directory, QVariantMap const& fileNames,
                                                   QString const& sessionID)
{
    PrlDiscussionRequests::shared().sendFTInvitationResponse(accept, directory, fileNames, sessionID);
    // A refusal ends the noted offer here; an accepted one stays open for the transfer that
    // follows.
    if (PrlFileTransfers* const transfers = PrlFileTransfers::shared(); transfers && !accept)
        transfers->offerEnded(sessionID, 9, PrlFileTransfers::EndedBy::ThisSide);
}

// ---- archive

QString PrlDiscussion::folderNameForUserID(QString const& text)
{
    // Unlike safeFileName this rejects a slash instead of cutting at it: shortening an ID could
    // put two users into the same folder.
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("..") || text.contains(u'/') ||
        text.contains(QChar(0)))
        return {};
    return text;
}

QString PrlDiscussion::generateArchiveFileName() const
{
    // A name once chosen is kept, so that later writes replace the same file instead of starting a
    // new one.
    if (!m_archiveFileName.isEmpty())
        return m_archiveFileName;
    PrlMessageArchiveController const& archive = PrlMessageArchiveController::sharedController();
    PrlUserPtr const own = archive.account().primaryUser();
    QString const ownFolder = own ? folderNameForUserID(own->userID()) : QString();
    QString peerFolder;
    // All group chats share one folder, while a single peer gets one from its ID and cloud type:
    // "ann" with type 1 gives "ann.1". Any other number of participants leaves the folder empty,
    // and no name is made.
    if (isGroupDiscussion())
        peerFolder = kPrlDiscussionArchiveGroupChats;
    else if (m_participants.size() == 1 && m_participants.first())
        peerFolder = folderNameForUserID(QStringLiteral("%1.%2").arg(m_participants.first()->userID()).arg(m_participants.first()->cloudType()));
    if (ownFolder.isEmpty() || peerFolder.isEmpty())
        return {};
    QDir const folder(QDir(archive.archiveRoot()).filePath(ownFolder + u'/' + peerFolder));
    if (!QFileInfo(folder.path()).isDir() && !QDir().mkpath(folder.path()))
        return {};
    // The name is built from the first entry's date, so an empty transcript cannot have one.
    if (m_history.isEmpty())
        return {};
    QString const base = lastMessageDate().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm"));
    // The date goes down to the minute, so a second transcript begun at 14.07 on the same day
    // finds the name taken and gets one ending in "14.07 #2". Numbering starts at 2 because the
    // plain name counts as the first.
    for (int number = 1;; ++number) {
        QString const name = (number == 1 ? base : QStringLiteral("%1 #%2").arg(base).arg(number)) + u'.' + archiveExtension;
        if (!QFileInfo::exists(folder.filePath(name)))
            return folder.filePath(name);
    }
}

namespace {

// A part of a frozen transcript as the root of an archive file.
class ArchivePart : public appframe::Codable {
public:
    ArchivePart(PrlArchiveSnapshot const& snapshot, qsizetype begin, qsizetype end) : m_snapshot(snapshot), m_begin(begin), m_end(end) {}
    QString archiveClassName() const override { return m_snapshot.className; }
    void encode(appframe::KeyedArchiver& archiver) const override
    {
        PrlDiscussion::encodeArchive(archiver, m_snapshot.participants, m_snapshot.identity,
                                     m_snapshot.history.mid(m_begin, m_end - m_begin), m_snapshot.displayName);
    }

private:
    // A reference, not a copy: the snapshot has to outlive the part. PrlArchiveFile::write meets
    // this by creating and dropping its parts within one call.
    PrlArchiveSnapshot const& m_snapshot;
    qsizetype const m_begin, m_end;
};

// The next free name after the path's among the names " #2", " #3", ... of its base, claimed by
// creating the file (so that no other writer takes it meanwhile); empty when none could be made.
QString claimNextPart(QString const& path)
{
    QFileInfo const info(path);
    // An existing number is removed first, so that the file after "talk #2" is "talk #3" and not
    // "talk #2 #2".
    static QRegularExpression const numbered(QStringLiteral(" #\\d+$"));
    QString const base = info.completeBaseName().remove(numbered);
    for (int number = 2; number < 100'000; ++number) {
        QFile candidate(info.dir().filePath(QStringLiteral("%1 #%2.%3").arg(base).arg(number).arg(info.suffix())));
        // NewOnly makes the test and the creation one step: opening fails if the file is already
        // there.
        if (candidate.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate.fileName();
        // A failure with the file present means the name is taken, and the next number is tried. A
        // failure without it means the folder cannot be written to, where trying on would fail
        // alike for each number.
        if (!candidate.exists())
            return {};
    }
    return {};
}

bool failed(QString* error, QString const& reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

// Writes the entries from start onward, going on to a new file as often as the limits demand.
// Start and written survive the call, so finished parts are left alone and a later snapshot
// rewrites just the last file. If a file may hold 1000 entries, 2500 are stored as 0 to 1000, 1000
// to 2000 and 2000 to 2500.
bool PrlArchiveFile::write(PrlArchiveSnapshot const& snapshot, QString* error)
{
    qsizetype const total = snapshot.history.size();
    if (path.isEmpty() || total == 0)
        return false;
    for (qsizetype end = total;;) {
        end = std::min(end, start + PrlDiscussion::maximumArchiveEntries);
        auto const part = std::make_shared<ArchivePart>(snapshot, start, end);
        QByteArray const data = appframe::KeyedArchiver::archivedData(part);
        // A single entry is written even when it is over the byte limit, as it cannot be divided
        // further; without that exception the loop would not end.
        if (data.size() > PrlDiscussion::maximumArchiveBytes && end - start > 1) {
            // The file keeps what it held at its last write (or, written the first time, what fits).
            end = written > start && written < end ? written : start + (end - start) / 2;
            continue;
        }
        if (data.isEmpty())
            return failed(error, QStringLiteral("the transcript could not be encoded"));
        if (std::optional<QString> const failure = appframe::replaceFile(path, data))
            return failed(error, *failure);
        // Moved on after the file has been replaced, so a failed write leaves the state as it was
        // and the next call tries the same range again.
        written = end;
        if (end == total)
            return true;
        // The next file is claimed once the current part is on disk. If that fails, path and start
        // still belong to the current part and the object stays usable.
        QString const next = claimNextPart(path);
        if (next.isEmpty())
            return failed(error, QStringLiteral("no file could be made for the next part of %1").arg(path));
        path = next;
        // Start now equals written, which marks the new file as holding nothing yet; an oversized
        // range is then halved.
        start = end;
        end = total;
    }
}

std::shared_ptr<PrlArchiveFile> PrlDiscussion::archiveFile()
{
    // Created at the first write and then kept, because its start and written positions must last
    // from one write to the next.
    if (!m_archiveFile)
        m_archiveFile = std::make_shared<PrlArchiveFile>(PrlArchiveFile{m_archiveFileName});
    return m_archiveFile;
}

bool PrlDiscussion::writeToArchive(QString* error)
{
    if (m_archiveFileName.isEmpty() || m_history.isEmpty())
        return failed(error, QStringLiteral("the conversation has no archive file or no entry"));
    std::shared_ptr<PrlArchiveFile> const file = archiveFile();
    bool const written = file->write(archiveSnapshot(), error);
    // Taken over on failure too, since the write may have finished some parts and gone on to a new
    // file before it failed.
    m_archiveFileName = file->path;
    return written;
}

// Gives a detached copy of a user, carrying identity and pretty name alone. The copy is shared by
// all entries frozen while these two stay the same.
PrlUserPtr PrlDiscussion::frozenUser(PrlUserPtr const& user)
{
    if (!user)
        return nullptr;
    PrlUserPtr& frozen = m_frozenUsers[user.get()];
    if (!frozen || frozen->prettyName() != user->prettyName() || frozen->identity() != user->identity()) {
        // A changed user gets a new copy instead of an update of the old one: entries frozen
        // earlier, and snapshots still being written, keep the name they were frozen with.
        frozen = PrlUser::initWithIdentity(user->identity());
        if (frozen)
            frozen->setPrettyName(user->prettyName());
    }
    return frozen;
}

namespace {

template <typename Message>
std::shared_ptr<PrlDiscussionMessage> copyOf(PrlDiscussionMessage const& message)
{
    // Gives null when the message is of another type, so that the caller can try the message
    // classes one after another.
    auto const* const typed = dynamic_cast<Message const*>(&message);
    return typed ? std::make_shared<Message>(*typed) : nullptr;
}

} // namespace

PrlHistoryEntry PrlDiscussion::frozenEntry(PrlHistoryEntry const& entry)
{
    auto const message = std::dynamic_pointer_cast<PrlDiscussionMessage>(entry);
    // Notifiers are not copied; the snapshot shares them with the live history.
    if (!message)
        return entry;
    std::shared_ptr<PrlDiscussionMessage> copy = copyOf<PrlConversationMessage>(*message);
    if (!copy)
        copy = copyOf<PrlChatMessage>(*message);
    if (!copy)
        copy = copyOf<PrlConferenceMessage>(*message);
    if (!copy)
        return entry;
    // The copied message still points to the live users; they are replaced so that encoding reads
    // the frozen ones.
    copy->setSender(frozenUser(message->sender()));
    copy->setRecipient(frozenUser(message->recipient()));
    return copy;
}

PrlArchiveSnapshot PrlDiscussion::archiveSnapshot()
{
    m_archiveWriteFailed = false;
    // Continues where the last snapshot stopped, so the cost follows the number of new entries. A
    // message is kept as it was when first frozen; a later change to it does not reach the archive
    // this way.
    for (qsizetype index = m_frozenHistory.size(); index < m_history.size(); ++index)
        m_frozenHistory.append(frozenEntry(m_history[index]));
    QList<PrlUserPtr> participants;
    for (PrlUserPtr const& participant : std::as_const(m_participants))
        participants.append(frozenUser(participant));
    return {archiveClassName(), participants, frozenUser(m_identity), displayName(), m_frozenHistory};
}

// Builds the short description of the discussion for lists. The length given to first() is held to
// the history's size, because asking an empty list for one element breaks that function's
// precondition.
QVariantMap PrlDiscussion::index() const
{
    // The history's preview is its first entry's: the others are not wrapped.
    QVariantList const first = asVariants(m_history.first(std::min<qsizetype>(m_history.size(), 1)));
    QVariantMap index{{QStringLiteral("participants"), participantsValue()},
                      {QStringLiteral("history"), PrlMessagesTransformer().transformedValue(first)}};
    if (QDateTime const date = lastMessageDate(); date.isValid())
        index.insert(QStringLiteral("lastMessageDate"), date);
    if (!m_archiveFileName.isEmpty())
        index.insert(QStringLiteral("archiveFileName"), m_archiveFileName);
    return index;
}

// Shares encodeArchive with ArchivePart, so that a live discussion and a part of a frozen one have
// the same layout.
void PrlDiscussion::encode(appframe::KeyedArchiver& archiver) const
{
    encodeArchive(archiver, m_participants, m_identity, m_history, displayName());
}

void PrlDiscussion::encodeArchive(appframe::KeyedArchiver& archiver, QList<PrlUserPtr> const& participants, PrlUserPtr const& identity,
                                  QList<PrlHistoryEntry> const& history, QString const& displayName)
{
    // Each participant and entry once: the reader refuses an archive that shares one.
    QSet<appframe::Codable const*> seen;
    auto const once = [&seen](appframe::Codable const* object) {
        // Comparing the size around the insertion shows whether the object was new. A participant
        // listed as A, B, A is thus written as A, B.
        qsizetype const before = seen.size();
        seen.insert(object);
        return seen.size() > before;
    };
    QVariantList users;
    for (PrlUserPtr const& participant : participants)
        if (once(participant.get()))
            users << QVariant::fromValue(appframe::CodablePtr(participant));
    QVariantList entries;
    for (PrlHistoryEntry const& entry : history)
        if (once(entry.get()))
            entries << QVariant::fromValue(entry);
    archiver.encode(QStringLiteral("participants"), users);
    archiver.encode(QStringLiteral("identity"), appframe::CodablePtr(identity));
    archiver.encode(QStringLiteral("history"), entries);
    archiver.encode(QStringLiteral("version"), kPrlDiscussionVersion);
    archiver.encode(QStringLiteral("displayName"), displayName);
}

bool PrlDiscussion::decodeFields(appframe::KeyedUnarchiver& unarchiver)
{
    // Checked first, so that nothing is read from an archive whose layout may differ. Raising
    // kPrlDiscussionVersion makes all earlier files unreadable unless this test is widened.
    if (unarchiver.decodeInt(QStringLiteral("version")) != kPrlDiscussionVersion) {
        unarchiver.fail(QStringLiteral("the archive's version is not %1").arg(kPrlDiscussionVersion));
        return false;
    }
    m_identity = unarchiver.decodeObject<PrlUser>(QStringLiteral("identity"));
    // The writer archives each participant and entry once: one met twice is a forged archive.
    QSet<appframe::Codable const*> seen;
    // Records the error in the unarchiver as well as returning false, so the callers below need
    // just leave.
    auto const once = [&](appframe::CodablePtr const& object) {
        if (seen.contains(object.get())) {
            unarchiver.fail(QStringLiteral("the archive holds a participant or transcript entry twice"));
            return false;
        }
        seen.insert(object.get());
        return true;
    };
    // A participant or entry that reads as none (one that names nobody, whose object the reader
    // left out) is passed over: the rest of the discussion stays readable.
    for (QVariant const& value : unarchiver.decode(QStringLiteral("participants")).toList()) {
        if (!value.isValid())
            continue;
        auto const user = std::dynamic_pointer_cast<PrlUser>(value.value<appframe::CodablePtr>());
        if (!user) {
            unarchiver.fail(QStringLiteral("a participant is not a user"));
            return false;
        }
        if (!once(user))
            return false;
        m_participants.append(user);
    }
    for (QVariant const& value : unarchiver.decode(QStringLiteral("history")).toList()) {
        if (!value.isValid())
            continue;
        PrlHistoryEntry const entry = value.value<appframe::CodablePtr>();
        // Rebuilds both lists in archive order, with the same split that addMessage keeps. A
        // failure further on leaves them partly filled, so the object must then be thrown away.
        if (auto const message = std::dynamic_pointer_cast<PrlDiscussionMessage>(entry))
            m_messageHistory.append(message);
        else if (!std::dynamic_pointer_cast<PrlNotifier>(entry)) {
            unarchiver.fail(QStringLiteral("a transcript entry is neither a message nor a notifier"));
            return false;
        }
        if (!once(entry))
            return false;
        m_history.append(entry);
    }
    // The archive does not contain its own path; discussionWithContentsOfFile sets it afterwards.
    m_archiveFileName.clear();
    m_archivable = false;
    // Catches errors that did not stop the decoding above, such as one recorded while the identity
    // was read.
    return !unarchiver.failed();
}
