/*
 * Polls a list of hosts over HTTP and tells a weakly held observer about the first whose answer
 * reports room. pollColos starts one client per host and one timer for them all; their events come
 * back to processEvent, which strikes finished requests off m_outstanding and settles the outcome
 * under the lock. A list that fails or times out goes to tryBackupColosOrFail, which polls the
 * backup list once before it reports failure. Observer calls are made after the lock is released.
 */
#include "kalo/Transport/KALOColoSelector.h"

#include "kalo/Core/KALOErrors.h"
#include "kalo/Transport/KALOTransportConfigurator.h"
#include "kalo/Util/KALOLogging.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Events/NyxNotification.h"
#include "platform/Patmatch/PatmatchRegex.h"

char const* const KALOColoSelector::TimeoutTimer = "KALOColoSelector::TimeoutTimer";
char const* const KALOColoSelector::ProgressEvent = "KALOColoSelector::ProgressEvent";

namespace {

bool failed(NyxError const& error)
{
    return error != NyxError(NyxCommonErrors::FND_none);
}

// The error that a failure event carries, or the unknown error when its data is not an error
// holder.
NyxError failureOf(NyxSharedPtr<NyxEvent> const& event)
{
    auto const carried = event->eventData().dynamicCast<NyxEventDataHolder<NyxError>>();
    return carried ? carried->m_value : NyxError(NyxCommonErrors::FND_commonUnknownError);
}

// Group 1 is the room flag and group 2 the server address. White space may surround the line, but
// other text before or after it makes the match fail.
char const* const s_answerPattern = "^\\s*COLO_CAPACITY=([0|1])\\s+CS_IP_ADDRESS=(\\d+\\.\\d+\\.\\d+\\.\\d+)\\s*$";

// Compiled once for every selector.
PatmatchRegex const& answerPattern()
{
    static PatmatchRegex pattern;
    // The initialiser of a function-local static runs once, even with several threads calling, so
    // the pattern is compiled on first use and then shared.
    static bool const compiled = [] {
        NyxError ignored;
        return pattern.compile(s_answerPattern, 0, ignored, nullptr);
    }();
    static_cast<void>(compiled);
    return pattern;
}

}  // namespace

// The time-out is read through the member, because the parameter has been moved from by then; this
// relies on m_configuration being declared before m_responseTimeout. A null configuration gives 0,
// which the body replaces with 3000 ms.
KALOColoSelector::KALOColoSelector(NyxSharedPtr<KALOConfigurationDatabase> configuration,
                                   NyxWeakPtr<KALOColoSelectorObserver> observer, NyxSharedPtr<NyxLogLogger> logger)
    : m_configuration(std::move(configuration)),
      m_observer(std::move(observer)),
      m_logger(std::move(logger)),
      m_responseTimeout(m_configuration ? m_configuration->getColoResponseTimeout() : 0),
      m_lock(new NyxMutex)
{
    // A configuration without a time-out of its own would end every poll at once.
    if (m_responseTimeout <= 0)
        m_responseTimeout = s_defaultResponseTimeout;
}

KALOColoSelector::~KALOColoSelector()
{
    stopTimer();
}

void KALOColoSelector::cleanUp()
{
    NyxMutex::Scope hold(*m_lock);
    stopTimer();
}

// Takes no lock itself: cleanUp and the polling code call it with m_lock held. Letting go of the
// timer lets processEvent tell a late event of the old timer from one of its successor.
void KALOColoSelector::stopTimer()
{
    if (m_responseTimer)
        m_responseTimer->stop();
    m_responseTimer.reset();
}

void KALOColoSelector::pollColos(KALOColoList const& regular, KALOColoList const& backup, NyxError& error)
{
    NyxMutex::Scope hold(*m_lock);
    // With an empty regular list and backup [a, b], the first poll asks [a, b] and m_backup is
    // left empty, so a failure is reported at once instead of asking the same hosts again.
    KALOColoList const first = regular.empty() ? backup : regular;
    m_backup = regular.empty() ? KALOColoList() : backup;
    m_backupInUse = 0;
    doPollColos(first, error);
}

// Expects m_lock to be held and error to be clear. It succeeds if at least one request is under
// way, and only then starts the response timer.
void KALOColoSelector::doPollColos(KALOColoList const& colos, NyxError& error)
{
    if (failed(error))
        return;
    // With every cluster banned there is nobody to ask: waiting for the time-out would only
    // delay the same answer.
    if (colos.empty()) {
        error = NyxError(KALO_ParlaneSystemBusy);
        return;
    }
    KALOTransportConfigurator const configurator(m_configuration, {});
    for (auto const& [host, port] : colos) {
        NyxSharedPtr<OrvHTTPURL> url(new OrvHTTPURL());
        url->setScheme(NyxString::make("http"));
        url->setHost(host);
        url->setPort(static_cast<unsigned short>(port));
        url->setPath(NyxString::make("/capacity"));
        NyxSharedPtr<OrvHTTPRequest> const request = configurator.createHttpRequest(url);
        KALOLogFormat(m_logger, NyxLogLevel::Info, "KALOColoSelector: Polling colo %s:%d for capacity",
                      UTF8Text(host).c_str(), int(port));
        // Cleared for each host, since execute returns at once when handed an error: one host that
        // could not be asked must not stop the next from being asked.
        error = NyxError();
        NyxSharedPtr<KALOHttpClient> const client = configurator.createHttpClient(m_logger);
        client->setMaxBodySize(m_maxAnswerSize);
        client->setListener(NyxWeakPtr<NyxEventListener>(this));
        client->execute(request, error);
        // The entry keeps the client alive until its event arrives; a client that failed to start
        // is dropped here.
        if (!failed(error))
            m_outstanding.push_back({client, host, port});
    }
    // If three hosts are tried and the last cannot be started, error still holds that failure
    // although two requests are running, so it is cleared. With none running, the last host's
    // error is returned.
    if (!m_outstanding.empty())
        error = NyxError();
    if (failed(error))
        return;
    stopTimer();
    m_responseTimer = new NyxTimer(NyxWeakPtr<NyxEventListener>(this), TimeoutTimer, 0);
    // The time-out is in milliseconds and the timer takes seconds: 3000 becomes 3.0.
    m_responseTimer->setIntervalSeconds(m_responseTimeout / 1000.0);
    m_responseTimer->start();
}

// Takes the error by value because a backup poll that cannot start replaces it, and the observer
// then receives the backup list's error.
void KALOColoSelector::tryBackupColosOrFail(NyxError error)
{
    {
        NyxMutex::Scope hold(*m_lock);
        if (!m_backupInUse && !m_backup.empty()) {
            KALOLogFormat(m_logger, NyxLogLevel::Error,
                          "KALOColoSelector: colo selection failed for the regular colo list with '%s'",
                          error.nonLocalizedError());
            KALOLogFormat(m_logger, NyxLogLevel::Info, "KALOColoSelector: trying the backup colo list...");
            stopTimer();
            error = NyxError();
            // Set before polling, so that when the backup list fails in its turn the error goes to
            // the observer and not into another round.
            m_backupInUse = 1;
            doPollColos(m_backup, error);
            if (!failed(error))
                return;
        }
    }
    // The lock's scope has ended, so the observer can call back into the selector from here.
    if (NyxSharedPtr<KALOColoSelectorObserver> const observer = m_observer.makeStrong())
        observer->onColoSelectionFailed(error);
}

// Finds the request by its client and removes it. No result means that the client is no longer
// waited for, as after a time-out or a selection, and its event is ignored.
std::optional<KALOColoSelector::Outstanding> KALOColoSelector::takeOutstanding(NyxEventEmitter const* source)
{
    for (auto request = m_outstanding.begin(); request != m_outstanding.end(); ++request) {
        if (static_cast<NyxEventEmitter const*>(request->client.get()) != source)
            continue;
        // Copied before the erase destroys the entry; the copy also keeps the client alive while
        // its answer is read.
        Outstanding taken = *request;
        m_outstanding.erase(request);
        return taken;
    }
    return std::nullopt;
}

void KALOColoSelector::announce(int stage, NyxError const& error, int statusCode)
{
    // The data lives on this stack frame, so a receiver must not keep a pointer to it.
    ProgressEventData data(stage, error, statusCode);
    NyxNotificationManager::raiseNotification(NyxWeakPtr<NyxObject>(this), ProgressEvent, &data);
}

NyxSharedPtr<NyxString> KALOColoSelector::readCapacityAnswer(char const* bytes, unsigned int length, NyxError& error)
{
    // Null bytes are read as an empty text whatever the length says; that does not match, so the
    // answer counts as busy.
    NyxSharedPtr<NyxString> const text = NyxString::make(bytes ? bytes : "", bytes ? length : 0);
    NyxSharedPtr<PatmatchRegexMatch> const match = answerPattern().match(text, 0, error);
    if (failed(error))
        return {};
    // An answer of another form and a flag of 0 end alike, as a busy cluster.
    if (!match || UTF8Text(match->capturedString(1)) != "1") {
        error = NyxError(KALO_ParlaneSystemBusy);
        return {};
    }
    return match->capturedString(2);
}

NyxSharedPtr<NyxString> KALOColoSelector::readAnswer(Outstanding const& request, NyxError& error)
{
    announce(ProgressEventData::ResponseReceived, error, 200);
    int const status = request.client->code(error);
    std::string shown;
    NyxSharedPtr<NyxString> server;
    // An error from reading the status is kept as it is and ends up with the caller.
    if (failed(error)) {
    } else if (status == 200) {
        announce(ProgressEventData::StatusOk, error, status);
        NyxSharedPtr<NyxBuffer<char>> const body = request.client->body(error);
        if (!failed(error)) {
            shown.assign(body->data() ? body->data() : "", body->length());
            announce(ProgressEventData::BodyRead, error, status);
            server = readCapacityAnswer(body->data(), body->length(), error);
            // A busy answer still counts as recognised and is announced without an error; an error
            // of the pattern engine is announced as BodyRead.
            bool const matched = server || error == NyxError(KALO_ParlaneSystemBusy);
            announce(matched ? ProgressEventData::AnswerRecognised : ProgressEventData::BodyRead,
                     matched ? NyxError() : error, status);
        }
    } else {
        // A failure to fetch the status text must not replace the protocol error set below, hence
        // the separate variable.
        NyxError ignored;
        shown = std::to_string(status) + " " + UTF8Text(request.client->codeString(ignored));
        error = NyxError(NyxCommonErrors::FND_netProtocolError);
        announce(ProgressEventData::ResponseReceived, error, status);
    }
    if (!server && m_logger && m_logger->isDebugEnabled())
        KALOLogFormat(m_logger, NyxLogLevel::Info, "KALOColoSelector: Colo %s:%d returns invalid response %s",
                      UTF8Text(request.host).c_str(), int(request.port), shown.c_str());
    return server;
}

void KALOColoSelector::processEvent(NyxSharedPtr<NyxEvent> event)
{
    if (!event)
        return;
    char const* const code = event->eventCode();
    // The outcome is noted under the lock and acted on after it, because tryBackupColosOrFail
    // takes the lock itself and the observer may call back.
    std::optional<NyxError> listFailed;
    std::optional<Selection> selected;
    {
        NyxMutex::Scope hold(*m_lock);
        NyxSharedPtr<NyxEventEmitter> const source = event->eventSource().makeStrong();
        if (code == KALOHttpClient::SuccessEvent || code == KALOHttpClient::FailureEvent) {
            std::optional<Outstanding> const request = takeOutstanding(source.get());
            if (!request)
                return;
            NyxError error;
            if (code == KALOHttpClient::SuccessEvent) {
                if (NyxSharedPtr<NyxString> const server = readAnswer(*request, error)) {
                    KALOLogFormat(m_logger, NyxLogLevel::Info, "KALOColoSelector: Colo %s:%d reports capacity available",
                                  UTF8Text(request->host).c_str(), int(request->port));
                    // Drops the slower hosts: their later answers find no entry, and a time-out
                    // that still comes finds the list empty and returns.
                    m_outstanding.clear();
                    selected = Selection{server, request->host};
                }
            } else if (failureOf(event) == NyxError(NyxCommonErrors::FND_streamWriteError)) {
                // The cluster answered, but at a length no capacity answer has.
                KALOLogFormat(m_logger, NyxLogLevel::Info,
                              "KALOColoSelector: Colo %s:%d returns invalid response (over %u bytes)",
                              UTF8Text(request->host).c_str(), int(request->port), m_maxAnswerSize);
                error = NyxError(NyxCommonErrors::FND_netProtocolError);
            } else {
                if (m_logger && m_logger->isDebugEnabled())
                    KALOLogFormat(m_logger, NyxLogLevel::Info, "KALOColoSelector: Colo %s:%d failed to return response",
                                  UTF8Text(request->host).c_str(), int(request->port));
                error = NyxError(NyxCommonErrors::FND_netConnectionFailure);
            }
            // A failed host ends the poll only when it is the last one waited for: with three
            // hosts, two failures change nothing until the third has finished. The list then fails
            // with that last host's error.
            if (!selected && m_outstanding.empty())
                listFailed = error;
        } else if (code == TimeoutTimer) {
            // Ignores a timer that has since been replaced, and a time-out after the last request
            // has finished.
            if (source.get() != static_cast<NyxEventEmitter*>(m_responseTimer.get()) || m_outstanding.empty())
                return;
            m_outstanding.clear();
            if (m_logger && m_logger->isDebugEnabled())
                KALOLogFormat(m_logger, NyxLogLevel::Error, "KALOColoSelector: colo response timeout expired");
            listFailed = NyxError(NyxCommonErrors::FND_netConnectionTimeout);
        }
    }
    if (selected) {
        if (NyxSharedPtr<KALOColoSelectorObserver> const observer = m_observer.makeStrong())
            observer->onColoSelected(selected->server, selected->colo);
    } else if (listFailed) {
        tryBackupColosOrFail(*listFailed);
    }
}
