/*
 * Negotiates file transfers between two users and follows them file by file: messages agree on a
 * session, and the bytes move over channels of a data transfer object that exists from going
 * online until going offline. A received message is read into one Received record, checked, and
 * matched to a session by findFTSession before anything is changed. The sender offers the first
 * file left, the receiver answers and fetches or takes it, and a finished file leaves the
 * session's map so that the next can be offered. A direct transfer that fails is offered again
 * through the relay. Ended sessions stay in the table for a while, queued by retire, so that their
 * ids remain taken.
 */
#include "kalo/Modules/FileTransfer/KALOFileTransferModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Util/KALOLogging.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Common/NyxTime.h"
#include "nyx/Errors/NyxCommonErrors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <strings.h>
#include <utility>

using namespace kalo_modules;

namespace {

// These numbers travel in KALO_FLD_ACTION_TYPE, so both ends have to agree on them. Withdraw comes
// from the inviting side, Accept and Decline from the invited one; a received number outside 1 to
// 4 is ignored.
enum Action : int { Invite = 1, Withdraw = 2, Accept = 3, Decline = 4 };
// Sent as KALO_FLD_ERROR_CODE. CodeTryRelay travels in an error message but leaves the session
// going; a received code that is neither CodeCancel nor CodeTryRelay counts as a failure, 0
// included.
enum Code : int { CodeCancel = -1, CodeError = -2, CodeTryRelay = -3 };
// The status numbers passed to onFileTransferProgressUpdate. Cancelled, Failed and Complete also
// steer internalUpdateFileTransferStatus; the other values are just reported.
enum Status : int { Started = 0, Sent = 1, Received = 2, Cancelled = 3, Failed = 4, Complete = 5 };
// Counted in bytes of UTF-8, not in letters: a name of 128 two-byte letters is 256 bytes long and
// is refused.
constexpr std::size_t s_maxNameBytes = 255;

// A default-constructed NyxError stands for no error, so a variable that no call has filled reads
// as success.
bool failed(NyxError const& error) { return error != NyxError(); }

// Null reads as an empty string, which lets callers log and compare without a test but hides the
// difference between the two.
std::string text(NyxSharedPtr<NyxString const> const& value) { return value ? UTF8Text(value) : std::string(); }

NyxSharedPtr<NyxString> make(std::string const& value) { return NyxString::make(value.c_str()); }

// A missing identity gives an empty name, so two missing ones would match in samePeer; the
// handlers of received messages therefore test named() first.
std::string nameOf(NyxSharedPtr<KALOIdentity> const& identity)
{
    return identity ? text(NyxSharedPtr<KALOIdentity const>(identity)->username()) : std::string();
}

// User names match without regard to case, as "Anna" and "anna" do. The cloud set by read() takes
// no part in the comparison.
bool samePeer(NyxSharedPtr<KALOIdentity> const& a, NyxSharedPtr<KALOIdentity> const& b)
{
    return strcasecmp(nameOf(a).c_str(), nameOf(b).c_str()) == 0;
}

// The state alone decides. An accepted session whose files have all gone is still live while it is
// in the table, which is what lets the receiver ask for the last file again through the relay.
bool isLive(OrvFTSession const& session)
{
    return session.state == FTSession_Invited || session.state == FTSession_Accepted;
}

// An offered size: a decimal count of bytes below 2^32 - 1 (which would read as the -1 of no size);
// anything else is no size (0), and an offer of a file without a size is declined.
unsigned long long sizeOf(NyxSharedPtr<NyxString const> const& value)
{
    std::string const digits = text(value);
    // At most ten digits go on to strtoull, and 9999999999 fits in 64 bits, so the conversion
    // cannot overflow. Leading zeros count too: an eleven-digit "00000000005" is no size.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 10)
        return 0;
    unsigned long long const size = std::strtoull(digits.c_str(), nullptr, 10);
    // "4294967294" is the largest size that passes; "4294967295" gives 0.
    return size < 0xFFFFFFFFull ? size : 0;
}

// stat follows symbolic links, so a link to a readable regular file passes, while a directory, a
// pipe or a missing path does not.
bool isReadableFile(std::string const& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

// "/home/x/a.txt" gives "a.txt"; a path without a slash is returned whole, and one that ends in a
// slash gives an empty string.
std::string lastComponent(std::string const& path)
{
    std::size_t const slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

char const* roleText(int role)
{
    switch (role) {
    case OrvFTSession::None: return "None (un-initialized)";
    case OrvFTSession::Sender: return "Sender";
    case OrvFTSession::Receiver: return "Receiver";
    default: return "Invalid!";
    }
}

char const* stateText(int state)
{
    // Indexed by the state's number, so the order of the names has to follow that of
    // OrvFTSessionState.
    static char const* const names[] = {"Invited", "Accepted", "Declined", "Cancelled", "Failed"};
    return state >= 0 && state < 5 ? names[state] : "Invalid!";
}

// A data source of its own for one channel that reads the file: a channel given up midway
// leaves its source open where it stopped, and the next one starts from the first byte.
NyxSharedPtr<NyxFileDataSource> forChannel(NyxSharedPtr<NyxFileDataSource> const& file)
{
    NyxSharedPtr<NyxFileDataSource> source(new NyxFileDataSource(file->GetFilename()));
    // The new source is built from the path alone, so the offered size and the token have to be
    // carried over by hand.
    source->SetSize(file->GetOfferedSize());
    source->SetToken(file->GetToken());
    return source;
}

}  // namespace

// What a received 220, 221 or 222 says, read in one pass: a later field wins.
struct KALOFileTransferModule::Received {
    // Both identities exist from the start, which lets read() set names on them in whatever order
    // the fields come.
    NyxSharedPtr<KALOIdentity> peer{new KALOIdentity};
    NyxSharedPtr<KALOIdentity> local{new KALOIdentity};
    NyxSharedPtr<NyxString> id;
    NyxSharedPtr<NyxString> thumbnail;
    // An absent file, tag or token reads as empty text, whereas an absent id or thumbnail stays
    // null.
    NyxSharedPtr<NyxString> file = NyxString::make("");
    NyxSharedPtr<NyxString> tag = NyxString::make("");
    NyxSharedPtr<NyxString> token = NyxString::make("");
    // Zero stands for a field that did not come: the handlers drop a message with action 0, or an
    // offer or answer with type 0.
    int action = 0;
    int count = 0;
    int type = 0;
    int code = 0;
    int done = 0;

    // The least a message must hold before a handler acts on it: without both names and an id it
    // can neither be matched to a session nor answered.
    bool named() const { return !nameOf(peer).empty() && !nameOf(local).empty() && hasText(id); }
};

// ---- the adapter ----

void KALODataXferObserverImp::OnDataTransferred(unsigned int id, int status, unsigned int bytes, unsigned int total,
                                                NyxSharedPtr<NyxString>)
{
    // A failed channel also reports an error, which is what is passed on.
    if (status == KALODataXfer::XferFailed)
        return;
    // The adapter holds the module weakly, so a report that arrives after the module has gone is
    // dropped; the strong pointer keeps the module alive for the length of the call.
    if (NyxSharedPtr<KALOFileTransferModule> const module = m_module.makeStrong())
        module->internalUpdateFileTransferStatus(
            id, KALODataXfer::MapXferStatus(static_cast<KALODataXfer::XFER_STATUS>(status)), bytes, total);
}

// The error's own number is not passed on. Any channel error becomes Failed with no byte counts,
// and internalUpdateFileTransferStatus decides between the relay and a report.
void KALODataXferObserverImp::OnDataTransferError(unsigned int id, int)
{
    if (NyxSharedPtr<KALOFileTransferModule> const module = m_module.makeStrong())
        module->internalUpdateFileTransferStatus(id, Failed, 0, 0);
}

// ---- the module and its sessions ----

char const* const KALOFileTransferModule::TimerTryRelay = "KALOFileTransferModule::TimerTryRelay";

// The timer is made here but not started; sendDueRelayRequests sets its interval before each
// start. It refers to the listener weakly and so does not keep the module alive.
KALOFileTransferModule::KALOFileTransferModule()
    : KALOModule(NyxString::make(KALO_MODULE_NAME), s_capabilities),
      m_relayTimer(new NyxTimer(NyxWeakPtr<NyxEventListener>(listener().get()), TimerTryRelay, 0))
{
}

KALOFileTransferModule::~KALOFileTransferModule() { m_relayTimer->stop(); }

void KALOFileTransferModule::processEvent(NyxSharedPtr<NyxEvent> event)
{
    // The timer says only that something may be due; which requests are is worked out afresh from
    // the queue.
    if (event && event->eventCode() == TimerTryRelay)
        sendDueRelayRequests();
}

// Receiver's side: queues a request that the sender offer the current file again through the
// relay. It does nothing unless the session is live and this side receives.
void KALOFileTransferModule::askForRelay(NyxSharedPtr<NyxString> const& id, NyxSharedPtr<NyxString> const& token)
{
    SessionRef found;
    if (!findFTSession(id, OrvFTSession::Receiver, nullptr, found))
        return;
    // The delay runs from the arrival of the offer, not from the failure. A transfer that fails 2
    // seconds after its offer waits the delay less 2 seconds; one that fails after the delay has
    // passed is asked for at once by the call below.
    unsigned int const due = found->second->directOfferAt + NyxTime::secondsToInterval(s_tryRelayDelaySeconds);
    m_relayRequests.push_back({id, token ? token : NyxString::make(""), due});
    sendDueRelayRequests();
}

// Sends the requests whose time has come, drops those whose session is no longer live, and sets
// the one timer for the earliest of the rest.
void KALOFileTransferModule::sendDueRelayRequests()
{
    unsigned int const now = NyxTime::intervalNow();
    std::vector<RelayRequest> waiting;
    // The queue is taken out of the member before the loop, so a request added while one is being
    // sent cannot disturb the iteration.
    for (RelayRequest const& request : std::exchange(m_relayRequests, {})) {
        SessionRef found;
        if (!findFTSession(request.id, OrvFTSession::Receiver, nullptr, found))
            continue;
        // The signed difference stays right when the counter wraps: with now = 5 and due =
        // 4294967291, now - due is 10, so the request is due. This holds while the two are less
        // than 2^31 apart.
        if (static_cast<int>(now - request.due) >= 0)
            sendFTReceiveTryRelayServer(*found->second, request.id, request.token);
        else
            waiting.push_back(request);
    }
    // Put back by insertion, not assignment, so that requests queued during the loop are kept.
    m_relayRequests.insert(m_relayRequests.end(), waiting.begin(), waiting.end());
    if (m_relayRequests.empty())
        return;
    // Distances from now are compared, not the due times, because a due time may have wrapped past
    // zero: now = 4294967290 and due = 4 are 10 apart.
    unsigned int next = m_relayRequests.front().due - now;
    for (RelayRequest const& request : m_relayRequests)
        next = std::min(next, request.due - now);
    // Dividing by 1000.0 keeps the fraction of a second: 2500 ms become 2.5 s, not 2.
    m_relayTimer->setIntervalSeconds(NyxTime::intervalToMilliseconds(next) / 1000.0);
    m_relayTimer->start();
}

// Accepts a string that can stand as a single name inside a folder. Separators would make it a
// path, and a leading dot covers "." and ".." as well as hidden files: "report.txt" passes,
// "../report.txt" and ".profile" do not.
bool KALOFileTransferModule::isSafeFileName(std::string const& name)
{
    if (name.empty() || name.front() == '.' || name.size() > s_maxNameBytes)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, the bytes of non-ASCII letters are negative and would fall below
        // 0x20; as unsigned bytes they pass.
        auto const byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
    });
}

// The gate for work on a session. Role 0 takes either side, and a null file or peer skips that
// test; a given file must still be in the session, and the session must be accepted. The reference
// returned in found points into m_sessions and ends with the entry.
bool KALOFileTransferModule::findFTSession(NyxSharedPtr<NyxString> const& id, int role, NyxSharedPtr<NyxString> const& file,
                                           SessionRef& found, NyxSharedPtr<KALOIdentity> const& peer)
{
    // Cleared first, so that after a false return found holds no session, not one left from an
    // earlier call.
    found = noSession();
    SessionRef const entry = id ? m_sessions.find(id) : noSession();
    // An ended session may still be in the table to keep its id taken; here it counts as unknown.
    if (entry == noSession() || !isLive(*entry->second)) {
        KALOLogFormat(logger(), NyxLogLevel::Debug, "No such session '%s' on record.", text(id).c_str());
        return false;
    }
    OrvFTSession const& session = *entry->second;
    if (role != 0 && role != session.role) {
        KALOLogFormat(logger(), NyxLogLevel::Debug, "KALOFileTransferModule::FindFTSession(): Role mismatch");
        return false;
    }
    // Knowing the id is not enough: a received message has to come from the user the session is
    // with.
    if (peer && !samePeer(peer, session.remote)) {
        KALOLogFormat(logger(), NyxLogLevel::Debug, "KALOFileTransferModule::FindFTSession(): '%s' is not the session's peer",
                      nameOf(peer).c_str());
        return false;
    }
    if (file) {
        if (!session.files.count(file)) {
            KALOLogFormat(logger(), NyxLogLevel::Debug, "KALOFileTransferModule::FindFTSession(): ");
            KALOLogFormat(logger(), NyxLogLevel::Debug, "No such file '%s' on record.", text(file).c_str());
            return false;
        }
        if (session.state != FTSession_Accepted) {
            KALOLogFormat(logger(), NyxLogLevel::Debug,
                          "KALOFileTransferModule::FindFTSession(): File sent prior to acceptance of transfer session");
            return false;
        }
    }
    found = entry;
    return true;
}

void KALOFileTransferModule::insertSession(NyxSharedPtr<NyxString> const& id, NyxSharedPtr<OrvFTSession> const& session)
{
    // Assignment would replace a session of the same id, so both callers first make sure that the
    // id is free.
    m_sessions[id] = session;
}

// Changes the state and, when the new one is final, queues the session for removal. The entry
// itself stays, so callers go on using their reference to send the closing message and close the
// channel.
void KALOFileTransferModule::setState(SessionRef const& session, OrvFTSessionState state)
{
    session->second->state = state;
    if (!isLive(*session->second))
        retire(session->first);
}

// Keeps the most recently ended sessions and erases older ones. Ids kept this way make
// onReceiveFTInvitation ignore a late repeat of an invitation.
void KALOFileTransferModule::retire(NyxSharedPtr<NyxString> const& id)
{
    // A session can come here twice, from setState and from killFTFile. Queued twice, it would
    // take up two of the places kept; compare gives 0 for equal ids.
    if (std::find_if(m_finished.begin(), m_finished.end(), [&](auto const& kept) { return !kept->compare(id); }) !=
        m_finished.end())
        return;
    m_finished.push_back(id);
    // The oldest id goes first. The one just added stands last, so as long as at least one is
    // kept, the caller's own session is not the one erased.
    while (m_finished.size() > s_finishedSessionsKept) {
        m_sessions.erase(m_finished.front());
        m_finished.erase(m_finished.begin());
    }
}

// Counts only offers this side has not yet answered; accepting or declining one makes room for
// another.
std::size_t KALOFileTransferModule::liveInvitationsFrom(NyxSharedPtr<KALOIdentity> const& peer) const
{
    return static_cast<std::size_t>(std::count_if(m_sessions.begin(), m_sessions.end(), [&](auto const& entry) {
        OrvFTSession const& session = *entry.second;
        return session.role == OrvFTSession::Receiver && session.state == FTSession_Invited && samePeer(session.remote, peer);
    }));
}

void KALOFileTransferModule::setService(NyxWeakPtr<KALOService> link)
{
    KALOModule::setService(link);
    // The service may already be online when the module is attached. Applying its present state at
    // once creates the data transfer object without waiting for the next change.
    if (NyxSharedPtr<KALOService> const owner = service())
        onConnectionStateChanged(owner->connectionState());
}

// Only Offline and Online act; states in between leave the data transfer object as it is. Sessions
// survive going offline, but work on files does nothing while m_xfer is null.
void KALOFileTransferModule::onConnectionStateChanged(KALO_ConnectionState state)
{
    KALOModule::onConnectionStateChanged(state);
    NyxSharedPtr<KALOService> const owner = service();
    if (state == PrlS_Offline) {
        if (m_xfer)
            m_xfer->Shutdown();
        m_xfer.reset();
        m_adapter.reset();
        // Emptied so that the next offer resolves the relay's address anew, through the new data
        // transfer object.
        m_relayAddress = NyxString::make("");
    } else if (state == PrlS_Online && !m_xfer) {
        // Reached just when there is no object yet, so a repeated Online does not replace one
        // whose channels are running.
        m_xfer.reset(new KALODataXfer);
        m_xfer->Initialize(NyxWeakPtr<KALOService>(owner.get()));
        if (!m_adapter)
            m_adapter.reset(new KALODataXferObserverImp(NyxWeakPtr<KALOFileTransferModule>(this)));
        // The observer is handed over as a weak pointer, so m_adapter is what keeps it alive.
        m_xfer->SetObserver(NyxWeakPtr<KALODataXferObserver>(m_adapter.get()));
    }
}

NyxSharedPtr<NyxString> KALOFileTransferModule::ftInfo() const
{
    std::string out = "File transfer sessions:\n";
    // Holds only the short fixed lines; ids, names and paths can be longer than this and are
    // appended to the string directly.
    char line[256];
    for (auto const& [id, session] : m_sessions) {
        out += "ID: " + text(id) + "\n";
        std::snprintf(line, sizeof line, "    Role: %s\n", roleText(session->role));
        out += line;
        std::snprintf(line, sizeof line, "    State: %s\n", stateText(session->state));
        out += line;
        out += "    Local identity: " + nameOf(session->local) + "\n";
        out += "    Remote user: " + nameOf(session->remote) + "\n";
        out += "    Files:\n";
        for (auto const& [name, source] : session->files) {
            out += "    Name: " + text(name) + "\n";
            std::snprintf(line, sizeof line, "        Size: %u\n", static_cast<unsigned int>(source->GetSize()));
            out += line;
            out += "        Path: " + text(source->GetFilename()) + "\n";
        }
    }
    return make(out);
}

void KALOFileTransferModule::logLine(char const* operation, bool enter) const
{
    auto const log = logger();
    // Tested before the text is built, because ftInfo walks the whole table with the files of each
    // session.
    if (!log || !log->isEnabledFor(NyxLogLevel::DetailedDebug))
        return;
    KALOLogFormat(log, NyxLogLevel::DetailedDebug, "KALOFileTransferModule::%s() [%s]: %s", operation,
                  enter ? "Enter" : "Exit", text(ftInfo()).c_str());
}

// ---- messages sent ----

void KALOFileTransferModule::send(NyxSharedPtr<KALOMessage> const& message)
{
    // Without a service the message is dropped and the caller is not told.
    if (NyxSharedPtr<KALOService> const owner = service())
        owner->sendMessage(message);
}

// Puts in what the other side needs to match the message: the local user as KALO_FLD_CURRENT_ID,
// which its read() takes as the peer, the remote user as KALO_FLD_TARGET_USER, and the session's
// id.
NyxSharedPtr<KALOMessage> KALOFileTransferModule::newMessage(unsigned int code, int status, OrvFTSession const& session,
                                                             NyxSharedPtr<NyxString> const& id) const
{
    NyxSharedPtr<KALOMessage> message = newRequest(code, status);
    appendText(*message, KALO_FLD_CURRENT_ID, NyxSharedPtr<KALOIdentity const>(session.local)->username());
    appendText(*message, KALO_FLD_TARGET_USER, NyxSharedPtr<KALOIdentity const>(session.remote)->username());
    appendText(*message, KALO_FLD_FT_SESSION_ID, id);
    return message;
}

// Carries all four actions of an invitation. Only Invite has a file list; withdrawing, accepting
// and declining pass an empty map.
void KALOFileTransferModule::sendFTInvite(OrvFTSession const& session, NyxSharedPtr<NyxString> const& id, int action,
                                          OrvFTFilesMap const& files, NyxSharedPtr<NyxString const> const& thumbnail)
{
    NyxSharedPtr<KALOMessage> message = newMessage(SVC_FXFER_INVITE, SVC_STATUS_OK, session, id);
    message->appendFieldWithIntValue(KALO_FLD_ACTION_TYPE, action);
    if (action == Invite) {
        // The reader stops after this many closed records, so the count has to equal the number of
        // records written below.
        message->appendFieldWithIntValue(KALO_FLD_TOTAL_FILE_COUNT, static_cast<unsigned int>(files.size()));
        message->appendFieldWithIntValue(KALO_FLD_START_OF_LIST, KALO_FLD_FILE_INFO);
        for (auto const& [name, source] : files) {
            message->appendFieldWithIntValue(KALO_FLD_START_OF_RECORD, KALO_FLD_FILE_INFO);
            appendText(*message, KALO_FLD_FILE_NAME, name);
            message->appendFieldWithIntValue(KALO_FLD_FILE_SIZE, static_cast<unsigned int>(source->GetSize()));
            message->appendFieldWithIntValue(KALO_FLD_END_OF_RECORD, KALO_FLD_FILE_INFO);
        }
        message->appendFieldWithIntValue(KALO_FLD_END_OF_LIST, KALO_FLD_FILE_INFO);
    }
    // The thumbnail is optional: when the message has no room for it by testAppendField, the
    // invitation goes without it.
    if (hasText(thumbnail) && message->testAppendField(KALO_FLD_THUMBNAIL, thumbnail))
        message->appendField(KALO_FLD_THUMBNAIL, thumbnail);
    send(message);
}

// One service with two forms, chosen by the file name. With a name it is an offer and typeOrCode
// is the transfer type; without one it is an error message and typeOrCode is a Code.
void KALOFileTransferModule::sendFTSend(OrvFTSession const& session, NyxSharedPtr<NyxString> const& id,
                                        NyxSharedPtr<NyxString> const& file, int typeOrCode, NyxSharedPtr<NyxString> const& tag)
{
    bool const offer = hasText(file);
    NyxSharedPtr<KALOMessage> message = newMessage(SVC_FXFER_SEND, offer ? SVC_STATUS_OK : SVC_STATUS_ERR, session, id);
    if (!offer) {
        message->appendFieldWithIntValue(KALO_FLD_ERROR_CODE, typeOrCode);
    } else {
        appendText(*message, KALO_FLD_FILE_NAME, file);
        message->appendFieldWithIntValue(KALO_FLD_TRANSFER_TYPE, typeOrCode);
        // The tag is the file's address for a direct download and the relay's address for a relay.
        // An offer of a direct upload has none, because the receiver names the address in its
        // answer.
        if (typeOrCode == KALODataXfer::XferDirectDownload || typeOrCode == KALODataXfer::XferRelay)
            appendText(*message, KALO_FLD_TRANSFER_TAG, tag);
    }
    send(message);
}

// The receiver's counterpart of sendFTSend, with the same two forms. Here the tag goes with a
// direct upload, as the address the sender is to post the file to.
void KALOFileTransferModule::sendFTReceive(OrvFTSession const& session, NyxSharedPtr<NyxString> const& id,
                                           NyxSharedPtr<NyxString> const& file, int typeOrCode,
                                           NyxSharedPtr<NyxString> const& tag, NyxSharedPtr<NyxString> const& token)
{
    bool const answer = hasText(file);
    NyxSharedPtr<KALOMessage> message = newMessage(SVC_FXFER_RECEIVE, answer ? SVC_STATUS_OK : SVC_STATUS_ERR, session, id);
    if (!answer) {
        message->appendFieldWithIntValue(KALO_FLD_ERROR_CODE, typeOrCode);
    } else {
        appendText(*message, KALO_FLD_FILE_NAME, file);
        message->appendFieldWithIntValue(KALO_FLD_TRANSFER_TYPE, typeOrCode);
        if (typeOrCode == KALODataXfer::XferDirectUpload)
            appendText(*message, KALO_FLD_TRANSFER_TAG, tag);
    }
    // Tested for null, not for empty text: the error forms pass an empty token when they have
    // none.
    if (token)
        appendText(*message, KALO_FLD_TOKEN, token);
    send(message);
}

// Names no file: the sender takes the message to mean the file on its current channel and goes on
// to the next.
void KALOFileTransferModule::sendFTReceiveFileDone(OrvFTSession const& session, NyxSharedPtr<NyxString> const& id)
{
    NyxSharedPtr<KALOMessage> message = newMessage(SVC_FXFER_RECEIVE, SVC_STATUS_OK, session, id);
    message->appendFieldWithIntValue(KALO_FLD_FT_ONE_FILE_DONE, 1);
    send(message);
}

// Goes out in the error form because it names no file, but the sender answers it with a new offer,
// not by ending the session.
void KALOFileTransferModule::sendFTReceiveTryRelayServer(OrvFTSession const& session, NyxSharedPtr<NyxString> const& id,
                                                         NyxSharedPtr<NyxString> const& token)
{
    sendFTReceive(session, id, nullptr, CodeTryRelay, nullptr, token ? token : NyxString::make(""));
}

// ---- the application's operations ----

NyxSharedPtr<NyxString> KALOFileTransferModule::sendFileTransferInvitation(NyxSharedPtr<KALOIdentity> local,
                                                                           NyxSharedPtr<KALOIdentity> peer,
                                                                           std::vector<NyxSharedPtr<NyxString>> const& paths,
                                                                           NyxSharedPtr<NyxString const> thumbnail)
{
    // Returns the new session's id, or null when there is no service, no id could be made, the id
    // is in use or an identity is not valid. Paths that cannot be read are left out of the offer.
    NyxSharedPtr<KALOService> const owner = service();
    NyxError error;
    NyxSharedPtr<NyxString> const id = owner ? owner->createUUIDHash(error) : NyxSharedPtr<NyxString>();
    OrvFTFilesMap files;
    for (NyxSharedPtr<NyxString> const& path : paths) {
        std::string const full = text(path);
        if (!isReadableFile(full))
            continue;
        // The map's key is the last component, the name the peer sees, and the source keeps the
        // full path. "/a/x.txt" and "/b/x.txt" share the key "x.txt", and the later path takes the
        // place of the earlier.
        files[make(lastComponent(full))] = NyxSharedPtr<NyxFileDataSource>(new NyxFileDataSource(make(full)));
    }
    NyxSharedPtr<NyxString> result;
    withEnterAndExit("sendFileTransferInvitation", [&] {
        // A return here leaves just the lambda, so the function goes on to return the null result.
        if (failed(error) || !id || m_sessions.count(id) || !isIdentityValid(local) || !isIdentityValid(peer))
            return;
        NyxSharedPtr<OrvFTSession> const session(new OrvFTSession);
        session->role = OrvFTSession::Sender;
        session->local = local;
        session->remote = peer;
        session->files = files;
        // The session is recorded before the invitation goes out, so that the answer finds it.
        insertSession(id, session);
        sendFTInvite(*session, id, Invite, files, thumbnail);
        result = id;
        // Asking for the type starts a peer link when there is none yet.
        KALODataXfer::DATAXFER_TYPE type = KALODataXfer::XferRelay;
        if (m_xfer)
            m_xfer->GetXferType(local, peer, KALODataXfer::XferSend, type);
    });
    return result;
}

// Settles an open invitation from either side: the receiver accepts or declines it, the sender
// withdraws it with FTSession_Cancelled. A session that is no longer in the invited state is left
// alone.
void KALOFileTransferModule::sendFileTransferInvitationReply(NyxSharedPtr<NyxString> id, OrvFTSessionState answer,
                                                             NyxSharedPtr<NyxString> folder, NameMap const& saveNames,
                                                             NyxSharedPtr<NyxString const> thumbnail)
{
    SessionRef found;
    bool const live = findFTSession(id, 0, nullptr, found);
    withEnterAndExit("sendFileTransferInvitationReply", [&] {
        if (!live || found->second->state != FTSession_Invited)
            return;
        OrvFTSession& session = *found->second;
        setState(found, answer);
        // Withdraw stands for any answer other than Accepted or Declined, which is how Cancelled
        // reaches the peer.
        int action = Withdraw;
        if (answer == FTSession_Accepted) {
            action = Accept;
            std::string const directory = text(folder);
            std::set<std::string> taken;
            for (auto const& [name, source] : session.files) {
                auto const chosen = saveNames.find(name);
                std::string saveAs = chosen == saveNames.end() ? text(name) : text(chosen->second);
                // A name chosen by the application is held to the same rules as an offered one.
                // The fallback has already passed them, since onReceiveFTInvitation declines an
                // offer with a name that does not.
                if (!isSafeFileName(saveAs)) {
                    KALOLogFormat(logger(), NyxLogLevel::Error,
                                  "KALOFileTransferModule: '%s' is not a file name; '%s' is saved under its own name",
                                  saveAs.c_str(), text(name).c_str());
                    saveAs = text(name);
                }
                // The folder "/tmp" and the name "a.txt" give "/tmp/a.txt"; an empty folder gives
                // plain "a.txt", not "/a.txt".
                bool const slash = !directory.empty() && directory.back() != '/';
                // A file that stands in the folder stays: the new one takes the next free name.
                std::string const wanted = directory + (slash ? "/" : "") + saveAs;
                // None of these files is on disk yet, so the paths given out in this loop are
                // passed along in taken; otherwise two files saved as "a.txt" would be given the
                // same path.
                std::string const free = KALODataXfer::freePath(wanted, taken);
                taken.insert(free.empty() ? wanted : free);
                // From here on the source holds the place to save to, while the map's key stays
                // the offered name, which the later messages use.
                source->SetFilename(make(free.empty() ? wanted : free));
            }
        } else if (answer == FTSession_Declined) {
            action = Decline;
        }
        sendFTInvite(session, id, action, {}, thumbnail);
        if (answer == FTSession_Declined || answer == FTSession_Cancelled)
            killFTSession(found);
    });
}

void KALOFileTransferModule::sendFileTransferInvitationReply(NyxSharedPtr<NyxString> id, OrvFTSessionState answer,
                                                             NyxSharedPtr<NyxString> folder,
                                                             NyxSharedPtr<NyxString const> thumbnail)
{
    // An empty map leaves each file its offered name.
    sendFileTransferInvitationReply(std::move(id), answer, std::move(folder), NameMap(), std::move(thumbnail));
}

// NotSent means that the id is unknown or the service is not online, NothingLeft that the session
// has ended or a receiver has no file left, and Sent that the peer has been messaged.
KALOFileTransferModule::CancelOutcome KALOFileTransferModule::sendFileTransferCancel(NyxSharedPtr<NyxString> id)
{
    NyxSharedPtr<KALOService> const owner = service();
    if (!id || !m_sessions.count(id) || !owner || owner->connectionState() != PrlS_Online)
        return CancelOutcome::NotSent;
    SessionRef found;
    if (!findFTSession(id, 0, nullptr, found))
        return CancelOutcome::NothingLeft;
    NyxSharedPtr<OrvFTSession> const session = found->second;
    bool const receiver = session->role == OrvFTSession::Receiver;
    // An invitation still open is ended through the invitation service: the receiver declines, the
    // sender withdraws. The cancel code below is for accepted sessions, the only ones
    // onReceiveFTEnd acts on.
    if (session->state == FTSession_Invited) {
        sendFileTransferInvitationReply(id, receiver ? FTSession_Declined : FTSession_Cancelled, nullptr, nullptr);
        return CancelOutcome::Sent;
    }
    // A sender whose files have all gone may still be read by the receiver through the relay.
    if (receiver && session->files.empty())
        return CancelOutcome::NothingLeft;
    withEnterAndExit("sendFileTransferCancel", [&] {
        // Either role may use the sender's service here, because processMessage hands the error
        // status of both services to the same handler.
        sendFTSend(*session, id, nullptr, CodeCancel, nullptr);
        endAcceptedSession(found, FTSession_Cancelled);
    });
    return CancelOutcome::Sent;
}

void KALOFileTransferModule::sendFileTransferFailure(NyxSharedPtr<NyxString> id)
{
    SessionRef found;
    withEnterAndExit("sendFileTransferFailure", [&] {
        if (findFTSession(id, 0, nullptr, found))
            sendFTError(id);
    });
}

// Tells the peer that an accepted session has failed and closes its channel. Observers hear
// nothing from here, so a caller that wants them told fires the event itself.
void KALOFileTransferModule::sendFTError(NyxSharedPtr<NyxString> const& id)
{
    SessionRef found;
    bool const live = findFTSession(id, 0, nullptr, found);
    withEnterAndExit("SendFTError", [&] {
        if (!live || found->second->state != FTSession_Accepted)
            return;
        OrvFTSession& session = *found->second;
        // Set before anything is sent: a second failure in the same session then finds it no
        // longer live, and the peer gets a single error message.
        setState(found, FTSession_Failed);
        if (session.role == OrvFTSession::Sender)
            sendFTSend(session, id, nullptr, CodeError, nullptr);
        else
            sendFTReceive(session, id, nullptr, CodeError, nullptr, NyxString::make(""));
        killFTSession(found);
    });
}

// The application knows transfers by number. The channel leads from the number to the session, so
// a transfer whose channel is no longer found gives NotSent.
KALOFileTransferModule::CancelOutcome KALOFileTransferModule::cancelFileTransfer(unsigned int transfer)
{
    NyxSharedPtr<KALODataXfer::XferChannel> const channel = m_xfer ? m_xfer->GetXferChannel(transfer) : nullptr;
    return channel && channel->session ? sendFileTransferCancel(channel->session) : CancelOutcome::NotSent;
}

void KALOFileTransferModule::fileTransferError(unsigned int transfer)
{
    NyxSharedPtr<KALODataXfer::XferChannel> const channel = m_xfer ? m_xfer->GetXferChannel(transfer) : nullptr;
    if (channel && channel->session && m_sessions.count(channel->session))
        sendFTError(channel->session);
}

void KALOFileTransferModule::sendFTTryRelayServer(NyxSharedPtr<NyxString> id)
{
    SessionRef found;
    findFTSession(id, 0, nullptr, found);
}

// ---- messages received ----

bool KALOFileTransferModule::isIgnored(NyxSharedPtr<KALOIdentity> const& peer) const
{
    NyxSharedPtr<KALOService> const owner = service();
    // Without a service there is no list to ask, and nobody counts as ignored.
    return owner && owner->isIgnored(peer, 0);
}

KALOFileTransferModule::Received KALOFileTransferModule::read(KALOMessage const& message) const
{
    Received in;
    for (unsigned int i = 0; i < message.fieldCount(); ++i) {
        NyxSharedPtr<NyxString> const value = message.getFieldValueAt(i);
        switch (message.getFieldTypeAt(i)) {
        case KALO_FLD_CURRENT_ID:
        // Either field names the user at the other end. What the peer sent as its current id is
        // the remote user here, and its target is the local one.
        case KALO_FLD_SENDER: in.peer->setUsername(value); break;
        case KALO_FLD_TARGET_USER: in.local->setUsername(value); break;
        case KALO_FLD_CLOUD_ID: in.peer->setCloud(NyxSharedPtr<NyxString const>(value)); break;
        case KALO_FLD_FT_SESSION_ID: in.id = value; break;
        case KALO_FLD_ACTION_TYPE: in.action = StrToIntegerValue(value); break;
        case KALO_FLD_TOTAL_FILE_COUNT: in.count = StrToIntegerValue(value); break;
        case KALO_FLD_THUMBNAIL: in.thumbnail = value; break;
        // In an invitation this ends up as the last name of the list and is not used;
        // handleReceiveFTInvitation walks the list itself.
        case KALO_FLD_FILE_NAME: in.file = value; break;
        case KALO_FLD_TRANSFER_TYPE: in.type = StrToIntegerValue(value); break;
        case KALO_FLD_TRANSFER_TAG: in.tag = value; break;
        case KALO_FLD_TOKEN: in.token = value; break;
        case KALO_FLD_ERROR_CODE: in.code = StrToIntegerValue(value); break;
        case KALO_FLD_FT_ONE_FILE_DONE: in.done = StrToIntegerValue(value); break;
        default: break;
        }
    }
    return in;
}

// Invitations and their replies arrive as notifications only. The other two services also carry
// errors, which share one handler because either side may end a session; other statuses are
// ignored.
void KALOFileTransferModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return;
    std::int32_t const status = message->header.status;
    switch (message->header.service) {
    case SVC_FXFER_INVITE:
        if (status == SVC_STATUS_NOTIFY)
            handleReceiveFTInvitation(*message);
        break;
    case SVC_FXFER_SEND:
        if (status == SVC_STATUS_NOTIFY)
            handleReceiveFTSend(*message);
        else if (status == SVC_STATUS_ERR)
            handleReceiveFTError(*message);
        break;
    case SVC_FXFER_RECEIVE:
        if (status == SVC_STATUS_NOTIFY)
            handleReceiveFTReceive(*message);
        else if (status == SVC_STATUS_ERR)
            handleReceiveFTError(*message);
        break;
    default: break;
    }
}

void KALOFileTransferModule::handleReceiveFTInvitation(KALOMessage const& message)
{
    Received const in = read(message);
    if (!in.named() || in.action == 0)
        return;
    // The three replies need no file list and go straight to onReceiveFTInviteReply; what follows
    // reads a new offer.
    switch (in.action) {
    case Invite: break;
    case Withdraw: onReceiveFTInviteReply(in, FTSession_Cancelled); return;
    case Accept: onReceiveFTInviteReply(in, FTSession_Accepted); return;
    case Decline: onReceiveFTInviteReply(in, FTSession_Declined); return;
    default: return;
    }
    if (in.count <= 0)
        return;
    // The file list: records of list type and record type 268, as many as the count says; the
    // size may stand before or after the name.
    OrvFTFilesMap files;
    int listType = 0;
    int recordType = 0;
    int records = 0;
    NyxSharedPtr<NyxString> pendingName;
    unsigned long long pendingSize = 0;
    // One source per name: a name that comes again gets the same source, so a later size replaces
    // the earlier one.
    auto const entryFor = [&](NyxSharedPtr<NyxString> const& name) {
        NyxSharedPtr<NyxFileDataSource>& source = files[name];
        if (!source)
            source.reset(new NyxFileDataSource(name));
        return source;
    };
    // Reading stops once the announced number of records has closed, and later fields are ignored.
    // With fewer records than announced, the offer goes on with those found.
    for (unsigned int i = 0; i < message.fieldCount() && records < in.count; ++i) {
        unsigned int const key = message.getFieldTypeAt(i);
        bool const inRecord = listType == KALO_FLD_FILE_INFO && recordType == KALO_FLD_FILE_INFO;
        if (key == KALO_FLD_START_OF_LIST) {
            listType = numberAt(message, i);
        } else if (key == KALO_FLD_END_OF_LIST) {
            listType = 0;
        } else if (key == KALO_FLD_START_OF_RECORD) {
            recordType = numberAt(message, i);
        } else if (key == KALO_FLD_END_OF_RECORD) {
            if (inRecord)
                ++records;
            recordType = 0;
        } else if (key == KALO_FLD_FILE_NAME && inRecord) {
            pendingName = message.getFieldValueAt(i);
            NyxSharedPtr<NyxFileDataSource> const source = entryFor(pendingName);
            // The size came first. For the size "10" followed by "a.txt", 10 waits in pendingSize
            // until the name gives it a source; in the usual order the name waits in pendingName
            // for the size.
            if (pendingSize > 0) {
                source->SetSize(static_cast<long long>(pendingSize));
                pendingName.reset();
                pendingSize = 0;
            }
        } else if (key == KALO_FLD_FILE_SIZE) {
            pendingSize = sizeOf(message.getFieldValueAt(i));
            if (hasText(pendingName)) {
                // A size that sizeOf reads as 0 is not stored, which leaves the file without an
                // offered size, and onReceiveFTInvitation then declines the offer.
                if (pendingSize > 0)
                    entryFor(pendingName)->SetSize(static_cast<long long>(pendingSize));
                pendingName.reset();
                pendingSize = 0;
            }
        }
    }
    onReceiveFTInvitation(in, files);
}

// Decides what becomes of a new offer. Ignored users and known ids get no answer, an offer that
// breaks a rule is declined, and what is left becomes a session that waits for the application's
// reply.
void KALOFileTransferModule::onReceiveFTInvitation(Received const& in, OrvFTFilesMap const& files)
{
    if (isIgnored(in.peer))
        return;
    withEnterAndExit("OnReceiveFTInvitation", [&] {
        // Also covers ended sessions that are still kept, so a repeated invitation does not open
        // the session again.
        if (m_sessions.count(in.id))
            return;
        // Serves just to address a decline; it is not put in the table, so a declined offer takes
        // up no place there.
        OrvFTSession answer;
        answer.local = in.local;
        answer.remote = in.peer;
        // One bad entry declines the offer as a whole, not just that file.
        for (auto const& [name, source] : files) {
            // Without a size nothing bounds what the file may grow to.
            char const* const fault = !isSafeFileName(text(name)) ? "is not a file name"
                                      : source->GetOfferedSize() <= 0 ? "has no size"
                                                                      : nullptr;
            if (fault) {
                KALOLogFormat(logger(), NyxLogLevel::Error, "KALOFileTransferModule: declined the offer '%s' of %s: '%s' %s",
                              text(in.id).c_str(), nameOf(in.peer).c_str(), text(name).c_str(), fault);
                sendFTInvite(answer, in.id, Decline, {}, nullptr);
                return;
            }
        }
        if (liveInvitationsFrom(in.peer) >= s_liveInvitationsPerPeer) {
            KALOLogFormat(logger(), NyxLogLevel::Error,
                          "KALOFileTransferModule: declined the offer '%s' of %s: %zu offers of it wait already",
                          text(in.id).c_str(), nameOf(in.peer).c_str(), s_liveInvitationsPerPeer);
            sendFTInvite(answer, in.id, Decline, {}, nullptr);
            return;
        }
        NyxSharedPtr<OrvFTSession> const session(new OrvFTSession);
        session->role = OrvFTSession::Receiver;
        session->local = in.local;
        session->remote = in.peer;
        session->files = files;
        insertSession(in.id, session);
        KALOFileTransferObserver::FileSizes sizes;
        for (auto const& [name, source] : files)
            sizes[name] = static_cast<unsigned int>(source->GetSize());
        // Fired after the session is in the table, so an observer can reply from within the call.
        fireEvent([&](KALOFileTransferObserver& o) { o.onReceiveFTInvitation(in.id, in.peer, in.local, sizes, in.thumbnail); });
    });
}

void KALOFileTransferModule::onReceiveFTInviteReply(Received const& in, OrvFTSessionState state)
{
    SessionRef found;
    // A withdrawal comes from the inviter, so this side must be the receiver; an acceptance or a
    // decline must find this side as the sender.
    int const role = state == FTSession_Cancelled ? OrvFTSession::Receiver : OrvFTSession::Sender;
    bool const live = findFTSession(in.id, role, nullptr, found, in.peer);
    withEnterAndExit("OnReceiveFTInviteReply", [&] {
        // Only the first answer counts: once the state has changed, a repeat does not start the
        // sending again.
        if (!live || found->second->state != FTSession_Invited)
            return;
        setState(found, state);
        // Accepting sets off the first offer at once; the observers are told after it.
        if (state == FTSession_Accepted)
            negotiateFTSend(in.id, false);
        else
            killFTSession(found);
        fireEvent([&](KALOFileTransferObserver& o) { o.onFTStateChange(in.id, in.peer, in.local, state); });
    });
}

void KALOFileTransferModule::handleReceiveFTError(KALOMessage const& message)
{
    Received const in = read(message);
    if (!in.named() || isIgnored(in.peer))
        return;
    // A request for the relay comes from the receiver, so it applies only where this side sends.
    if (in.code == CodeTryRelay) {
        // The token is the one of the offer to come; the current file goes again through the relay.
        SessionRef found;
        if (!findFTSession(in.id, OrvFTSession::Sender, nullptr, found, in.peer))
            return;
        // A file served in full here may still have failed at the receiver. It has then left the
        // map already and must return before it can be offered.
        restoreServed(found);
        // A file already offered through the relay is not started over by a repeated request.
        if (found->second->transferType != KALODataXfer::XferRelay)
            negotiateFTSend(in.id, true);
    } else {
        onReceiveFTEnd(in, in.code == CodeCancel ? FTSession_Cancelled : FTSession_Failed);
    }
}

void KALOFileTransferModule::onReceiveFTEnd(Received const& in, OrvFTSessionState state)
{
    SessionRef found;
    bool const live = findFTSession(in.id, 0, nullptr, found, in.peer);
    withEnterAndExit(state == FTSession_Cancelled ? "OnReceiveFTCancel" : "OnReceiveFTError", [&] {
        // An open invitation is not ended here; that is done by the withdraw and decline actions.
        if (live && found->second->state == FTSession_Accepted)
            endAcceptedSession(found, state);
    });
}

void KALOFileTransferModule::endAcceptedSession(SessionRef const& found, OrvFTSessionState state)
{
    // Copied before the session is torn down, because killFTSession resets currentFile and the
    // event below still needs these values.
    NyxSharedPtr<NyxString> const id = found->first;
    NyxSharedPtr<OrvFTSession> const session = found->second;
    bool const moving = bool(session->currentFile);
    unsigned int const transfer = session->transferId;
    setState(found, state);
    killFTSession(found);
    // Told after the channel is closed: the end of a direct channel is no cause to try the relay.
    if (moving) {
        int const status = state == FTSession_Cancelled ? Cancelled : Failed;
        fireEvent([&](KALOFileTransferObserver& o) { o.onFileTransferProgressUpdate(id, transfer, status, 0, 0); });
    }
}

void KALOFileTransferModule::handleReceiveFTSend(KALOMessage const& message)
{
    Received const in = read(message);
    if (!in.named() || !hasText(in.file) || in.type == 0 || isIgnored(in.peer))
        return;
    // The types run from 1 to 3 and become the index: 0 the receiver downloads, 1 the sender
    // uploads, 2 the relay.
    if (in.type >= KALODataXfer::XferDirectDownload && in.type <= KALODataXfer::XferRelay)
        onReceiveFTSend(in, static_cast<unsigned int>(in.type - 1));
}

void KALOFileTransferModule::handleReceiveFTReceive(KALOMessage const& message)
{
    Received const in = read(message);
    if (!in.named() || isIgnored(in.peer))
        return;
    // Handled before the test for a file name, which this message does not carry.
    if (in.done != 0) {
        onReceiveFTFileDone(in);
        return;
    }
    if (!hasText(in.file) || in.type == 0)
        return;
    if (in.type >= KALODataXfer::XferDirectDownload && in.type <= KALODataXfer::XferRelay)
        onReceiveFTReceive(in, static_cast<unsigned int>(in.type - 1));
}

// ---- the per-file work ----

void KALOFileTransferModule::resolveRelayAddress()
{
    // Takes the first address the relay host has now; when offline or without any address the
    // result is empty, and the next offer tries again.
    std::vector<std::string> const addresses = m_xfer ? m_xfer->relayServerAddresses() : std::vector<std::string>();
    m_relayAddress = make(addresses.empty() ? std::string() : addresses.front());
}

bool KALOFileTransferModule::isRelayAddress(std::string const& address) const
{
    if (address.empty() || !m_xfer)
        return false;
    std::vector<std::string> const addresses = m_xfer->relayServerAddresses();
    return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

// Null without a token or while offline; both callers turn that into an invalid parameter error.
NyxSharedPtr<NyxString> KALOFileTransferModule::relayURL(char const* path, OrvFTSession const& session,
                                                         NyxSharedPtr<NyxFileDataSource> const& source) const
{
    NyxSharedPtr<NyxString> const token = source->GetToken();
    if (!hasText(token) || !m_xfer)
        return nullptr;
    // The name after "sender" is always this client's, the one that makes the request.
    return m_xfer->relayServerUrl(path, make(nameOf(session.local)), make(nameOf(session.remote)), token);
}

// Sender's side: offers the first file left in the map, and is called for the first file, for the
// next one and for another try through the relay. With no file left it sends nothing.
void KALOFileTransferModule::negotiateFTSend(NyxSharedPtr<NyxString> const& id, bool tryRelay)
{
    SessionRef found;
    if (!findFTSession(id, 0, nullptr, found) || !m_xfer)
        return;
    OrvFTSession& session = *found->second;
    // Relay stands unless GetXferType sets another type.
    KALODataXfer::DATAXFER_TYPE type = KALODataXfer::XferRelay;
    m_xfer->GetXferType(session.local, session.remote, KALODataXfer::XferSend, type);
    session.transferType = type;
    if (session.files.empty())
        return;
    auto const& name = session.files.begin()->first;
    auto const& source = session.files.begin()->second;
    session.currentFile = name;
    // Closes the channel of the earlier try before SendFile puts a new number in transferId; the
    // file itself stays in the map.
    endFileTransfer(session.transferId);
    if (m_relayAddress->isEmpty())
        resolveRelayAddress();
    // Overrides the type just found, so that a failed direct transfer is not offered the same way
    // again.
    if (tryRelay)
        session.transferType = KALODataXfer::XferRelay;
    if (session.transferType == KALODataXfer::XferDirectDownload) {
        NyxError error;
        NyxSharedPtr<NyxString> tag;
        KALODataXfer::DATAXFER_TYPE serve = KALODataXfer::XferDirectDownload;
        // Serving starts before the offer, because the tag it yields is the address the receiver
        // downloads from.
        if (m_xfer->SendFile(session.local, session.remote, serve, source->GetFilename(), nullptr, forChannel(source), tag,
                             session.transferId, id, error)) {
            fireEvent([&](KALOFileTransferObserver& o) { o.onFTSendFile(id, session.transferId, source->GetFilename()); });
            sendFTSend(session, id, name, KALODataXfer::XferDirectDownload, tag);
            return;
        }
        KALOLogFormat(logger(), NyxLogLevel::Error,
                      "KALODataXfer::SendFile {get} failed for file %s in session %s, transferType: %d, error: %s",
                      text(source->GetFilename()).c_str(), text(id).c_str(), session.transferType,
                      error.nonLocalizedError());
        // When serving fails, control falls through, and the same call offers the file through the
        // relay.
        session.transferType = KALODataXfer::XferRelay;
    }
    // For an upload and for the relay nothing is sent yet: the transfer starts in
    // onReceiveFTReceive when the receiver has answered.
    if (session.transferType == KALODataXfer::XferDirectUpload)
        sendFTSend(session, id, name, KALODataXfer::XferDirectUpload, NyxString::make(""));
    else
        sendFTSend(session, id, name, KALODataXfer::XferRelay, m_relayAddress);
}

// Receiver's side: takes up an offer by starting the matching kind of transfer and answering it. A
// given file makes findFTSession insist on an accepted session, so nothing moves before the user
// has agreed.
void KALOFileTransferModule::onReceiveFTSend(Received const& in, unsigned int index)
{
    SessionRef found;
    if (!findFTSession(in.id, OrvFTSession::Receiver, in.file, found, in.peer) || !m_xfer)
        return;
    OrvFTSession& session = *found->second;
    NyxSharedPtr<NyxFileDataSource> const source = session.files[in.file];
    session.transferType = static_cast<int>(index) + 1;
    session.currentFile = in.file;
    // The delay in askForRelay counts from here.
    session.directOfferAt = NyxTime::intervalNow();
    if (hasText(in.token))
        source->SetToken(in.token);
    // A new offer of the file replaces the channel that moved it so far.
    endFileTransfer(session.transferId);
    NyxError error;
    NyxSharedPtr<NyxString> url;
    KALODataXfer::DATAXFER_TYPE type = static_cast<KALODataXfer::DATAXFER_TYPE>(session.transferType);
    char const* verb = "get";
    if (index == 0) {
        // The address comes from the message, so it has to be one of the peer's own file server
        // before anything is fetched from it.
        if (!m_xfer->isPeerFileServerUrl(session.remote, in.tag))
            error = NyxCommonErrors::FND_commonInvalidParameter;
        else if (m_xfer->GetFile(session.local, session.remote, type, in.tag, source->GetFilename(), source, url,
                                 session.transferId, in.id, error))
            sendFTReceive(session, in.id, in.file, KALODataXfer::XferDirectDownload, in.tag, source->GetToken());
    } else if (index == 1) {
        // Here this side takes in the file: GetFile gets no address but yields one in url, which
        // the answer hands to the sender to post to.
        verb = "post";
        if (m_xfer->GetFile(session.local, session.remote, type, NyxString::make(""), nullptr, source, url,
                            session.transferId, in.id, error))
            sendFTReceive(session, in.id, in.file, KALODataXfer::XferDirectUpload, url, source->GetToken());
    } else {
        verb = "relay";
        // The relay is the configured one: an address the peer names counts only when it is one
        // of the relay host's.
        if (isRelayAddress(text(in.tag)))
            m_relayAddress = in.tag;
        else
            resolveRelayAddress();
        NyxSharedPtr<NyxString> const download = relayURL("/?", session, source);
        if (!download) {
            error = NyxCommonErrors::FND_commonInvalidParameter;
        } else {
            // Answered before the download starts, because the sender begins its upload to the
            // relay only on this answer.
            sendFTReceive(session, in.id, in.file, KALODataXfer::XferRelay, in.tag, source->GetToken());
            m_xfer->GetFile(session.local, session.remote, type, download, source->GetFilename(), source, url,
                            session.transferId, in.id, error);
        }
    }
    if (!failed(error)) {
        unsigned int const size = static_cast<unsigned int>(source->GetSize());
        fireEvent([&](KALOFileTransferObserver& o) {
            o.onFTReceiveFile(in.id, session.transferId, source->GetFilename(), size);
        });
        return;
    }
    KALOLogFormat(logger(), NyxLogLevel::Error,
                  "KALODataXfer::GetFile {%s} failed for file %s in session %s, transferType: %d, error: %s", verb,
                  text(in.file).c_str(), text(in.id).c_str(), session.transferType, error.nonLocalizedError());
    // A failed direct transfer still has the relay to turn to; a failed relay transfer has nothing
    // after it and ends the session.
    if (index < 2)
        askForRelay(in.id, in.token);
    else
        sendFTError(in.id);
}

// Sender's side: the receiver has agreed to the current offer. For an upload or the relay this is
// where the bytes start to move.
void KALOFileTransferModule::onReceiveFTReceive(Received const& in, unsigned int index)
{
    SessionRef found;
    if (!findFTSession(in.id, OrvFTSession::Sender, in.file, found, in.peer) || !m_xfer)
        return;
    OrvFTSession& session = *found->second;
    // The answer takes the type offered; an upload goes only to the peer's own file server.
    NyxSharedPtr<NyxString> const upload = index == 1 ? in.tag : nullptr;
    // The index is one less than the type, so an answer of index 0 to a relay offer compares 1
    // with 3 and ends the session with an error.
    if (static_cast<int>(index) + 1 != session.transferType || (upload && !m_xfer->isPeerFileServerUrl(session.remote, upload))) {
        KALOLogFormat(logger(), NyxLogLevel::Error,
                      "KALOFileTransferModule: refused the answer of %s in session %s: type %d to an offer of type %d, or "
                      "an upload address that is not its file server",
                      nameOf(in.peer).c_str(), text(in.id).c_str(), static_cast<int>(index) + 1, session.transferType);
        sendFTError(in.id);
        return;
    }
    // The file server has been serving the file since the offer.
    if (index == 0)
        return;
    NyxSharedPtr<NyxFileDataSource> const source = session.files[in.file];
    if (hasText(in.token))
        source->SetToken(in.token);
    session.currentFile = in.file;
    endFileTransfer(session.transferId);
    KALODataXfer::DATAXFER_TYPE type = static_cast<KALODataXfer::DATAXFER_TYPE>(session.transferType);
    // An upload goes to the address the receiver gave. For the relay the address is built here and
    // needs the token, so without one the target is null and the send fails.
    NyxSharedPtr<NyxString> const target = upload ? upload : relayURL("/relay?", session, source);
    NyxError error;
    NyxSharedPtr<NyxString> url;
    if (!target)
        error = NyxCommonErrors::FND_commonInvalidParameter;
    else
        m_xfer->SendFile(session.local, session.remote, type, source->GetFilename(), target, forChannel(source), url,
                         session.transferId, in.id, error);
    if (!failed(error)) {
        fireEvent([&](KALOFileTransferObserver& o) { o.onFTSendFile(in.id, session.transferId, source->GetFilename()); });
        return;
    }
    KALOLogFormat(logger(), NyxLogLevel::Error,
                  "KALODataXfer::GetFile {%s} failed for file %s in session %s, transferType: %d, error: %s",
                  index == 2 ? "relay" : "post", text(in.file).c_str(), text(in.id).c_str(), session.transferType,
                  error.nonLocalizedError());
    unsigned int const transfer = session.transferId;
    fireEvent([&](KALOFileTransferObserver& o) { o.onFileTransferProgressUpdate(in.id, transfer, Failed, 0, 0); });
    // Only a failed relay ends the session; after a failed direct upload it stays live, and the
    // receiver can still ask for the relay.
    if (index == 2)
        sendFTError(in.id);
}

// The receiver has one file and waits for the next. A served file may already have been completed
// by its own channel; when that channel is no longer found, the two calls on it change nothing,
// and the next file is offered either way.
void KALOFileTransferModule::onReceiveFTFileDone(Received const& in)
{
    SessionRef found;
    if (!findFTSession(in.id, OrvFTSession::Sender, nullptr, found, in.peer))
        return;
    if (found->second->files.empty()) {
        sendFTError(in.id);
        return;
    }
    NyxSharedPtr<OrvFTSession> const session = found->second;
    unsigned int const transfer = session->transferId;
    internalUpdateFileTransferStatus(transfer, Complete, 0, 0);
    killFTFile(transfer, true);
    session->served.clear();  // the receiver has it
    negotiateFTSend(in.id, false);
}

// Every status of a channel passes through here: it is reported, a finished file is removed, and a
// failed direct transfer is moved to the relay. The channel leads to the session, so a late status
// of a channel no longer found is dropped.
void KALOFileTransferModule::internalUpdateFileTransferStatus(unsigned int transfer, int status, unsigned int bytes,
                                                              unsigned int total)
{
    NyxSharedPtr<KALODataXfer::XferChannel> const channel = m_xfer ? m_xfer->GetXferChannel(transfer) : nullptr;
    SessionRef const found = channel && channel->session ? m_sessions.find(channel->session) : noSession();
    if (found == noSession())
        return;
    // Held by strong pointers, because the steps below can end the session and take its entry out
    // of the table.
    NyxSharedPtr<NyxString> const id = found->first;
    NyxSharedPtr<OrvFTSession> const session = found->second;
    bool const direct = session->transferType != KALODataXfer::XferRelay;
    // A direct transfer that fails is not reported: it is tried again through the relay.
    if (status != Failed || !direct) {
        unsigned int const current = session->transferId;
        fireEvent([&](KALOFileTransferObserver& o) { o.onFileTransferProgressUpdate(id, current, status, bytes, total); });
    }
    bool const receiver = session->role == OrvFTSession::Receiver;
    if (status == Complete) {
        // Counted before the finished file is removed, so more than one means that another is to
        // come: with two files the message goes after the first and not after the second.
        if (receiver && session->files.size() > 1)
            sendFTReceiveFileDone(*session, id);
        // For a direct download this side knows just that the bytes were served, not that they
        // arrived, so the file is set aside in case the receiver asks for the relay. This has to
        // come before killFTFile takes it out of the map.
        if (!receiver && session->transferType == KALODataXfer::XferDirectDownload && transfer == session->transferId)
            keepServed(*session);
        killFTFile(transfer, true);
        return;
    }
    // Plain progress ends here, and so does a relay transfer that failed or was cancelled: it has
    // been reported above, and there is no other way left to try.
    if ((status != Cancelled && status != Failed) || !direct)
        return;
    // The data transfer has removed what a failed download left; the failed channel goes.
    NyxSharedPtr<NyxString> const token = channel->token;
    endFileTransfer(transfer);
    // The receiver has to ask and may wait for its delay; the sender can make the new offer itself
    // at once.
    if (receiver)
        askForRelay(id, token);
    else
        negotiateFTSend(id, true);
}

void KALOFileTransferModule::keepServed(OrvFTSession& session)
{
    // Holds at most the last file served, since an earlier one has been settled by the time the
    // next is done.
    session.served.clear();
    if (auto const current = session.currentFile ? session.files.find(session.currentFile) : session.files.end();
        current != session.files.end())
        session.served.insert(*current);
}

// Undoes the removal of a served file so that it can be offered again. With nothing set aside it
// changes nothing.
void KALOFileTransferModule::restoreServed(SessionRef const& session)
{
    OrvFTSession& record = *session->second;
    if (record.served.empty())
        return;
    // The served file was the first left when it was offered, and is again; the session it
    // ended is live once more.
    record.files.insert(record.served.begin(), record.served.end());
    record.served.clear();
    auto const same = [&](NyxSharedPtr<NyxString> const& kept) { return !kept->compare(session->first); };
    // The removal of the last file had queued the session; left in the queue, it could be erased
    // while the relay transfer is running.
    m_finished.erase(std::remove_if(m_finished.begin(), m_finished.end(), same), m_finished.end());
}

// Takes a channel's file out of its session and closes the channel. It differs from
// endFileTransfer, which leaves the file in place for another try.
void KALOFileTransferModule::killFTFile(unsigned int transfer, bool dropSessionWhenEmpty)
{
    NyxSharedPtr<KALODataXfer::XferChannel> const channel = m_xfer ? m_xfer->GetXferChannel(transfer) : nullptr;
    SessionRef const found = channel && channel->session ? m_sessions.find(channel->session) : noSession();
    if (found != noSession()) {
        OrvFTSession& session = *found->second;
        // The current channel's file leaves under the name it was offered with; another
        // channel's file under its own name.
        if (transfer == session.transferId && session.currentFile) {
            session.files.erase(session.currentFile);
            session.currentFile.reset();
        } else if (channel->displayName) {
            session.files.erase(channel->displayName);
        }
        // Queued even though the state is still accepted: the session can be found for a late
        // request until newer ones push it out.
        if (session.files.empty())
            retire(found->first);
        // killFTSession calls back into this method with false, so the recursion ends after one
        // step.
        if (dropSessionWhenEmpty && session.files.empty())
            killFTSession(found);
    }
    // Comes last, because the channel was needed above to find the session and the file's name.
    endFileTransfer(transfer);
}

// Closes the current channel and drops its file, but does not erase the session; that is left to
// retire.
void KALOFileTransferModule::killFTSession(SessionRef const& session)
{
    if (session != noSession())
        killFTFile(session->second->transferId, false);
}

void KALOFileTransferModule::endFileTransfer(unsigned int transfer)
{
    // Without the object there are no channels to close: going offline has shut them down already.
    if (m_xfer)
        m_xfer->CloseChannel(transfer);
}
