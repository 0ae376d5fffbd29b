#include "http/OrvHTTPSyncClient.h"

#include "http/OrvHTTPErrors.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Events/NyxApplication.h"
#include "nyx/Streams/NyxBufferStream.h"

#include <chrono>
#include <sys/syscall.h>
#include <unistd.h>

char const* const OrvHTTPSyncClient::ExecuteEvent = "OrvHTTPSyncClient::ExecuteEvent";
char const* const OrvHTTPSyncClient::AbandonEvent = "OrvHTTPSyncClient::AbandonEvent";

namespace {

// How long a caller whose time-out has passed waits for the run loop to drop the request.
constexpr auto abandonBound = std::chrono::seconds(5);

NyxError failureIn(NyxSharedPtr<NyxObject> const& payload) {
    auto const holder = payload.dynamicCast<NyxEventDataHolder<NyxError>>();
    return holder ? holder->m_value : NyxError(NyxCommonErrors::FND_commonUnknownError);
}

}  // namespace

OrvHTTPSyncClient::OrvHTTPSyncClient() : m_monitor(new NyxMutex()), m_calls(new NyxEventEmitter()) {
    m_calls->setListener(NyxWeakPtr<NyxEventListener>(this));
}

OrvHTTPSyncClient::~OrvHTTPSyncClient() = default;

void OrvHTTPSyncClient::setConnectionConfig(NyxSharedPtr<OrvHTTPConnectionConfig> config) {
    NyxMutex::Scope hold(*m_monitor);
    m_config = config;
}

NyxSharedPtr<OrvHTTPConnectionConfig> OrvHTTPSyncClient::connectionConfig() {
    NyxMutex::Scope hold(*m_monitor);
    if (!m_config)
        m_config.reset(new OrvHTTPConnectionConfig());
    return m_config;
}

void OrvHTTPSyncClient::connect(NyxSharedPtr<NyxString const> host, unsigned short port, NyxError& error) {
    if (error != NyxError())
        return;
    NyxMutex::Scope hold(*m_monitor);
    m_host = NyxString::make(host);
    m_port = port;
}

// Every request has a connection of its own, closed when it ends: nothing is left to close.
void OrvHTTPSyncClient::disconnect() {}

bool OrvHTTPSyncClient::deliveredHere() const {
    // A named run loop is recognised by its thread; the main run loop is the one the program's
    // first thread pumps.
    long long const loop = threadId();
    if (loop != 0)
        return NyxApplication::getPumpThreadId() == loop;
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

NyxSharedPtr<OrvHTTPResponse> OrvHTTPSyncClient::executeRequest(NyxSharedPtr<NyxString const> uri,
                                                                NyxSharedPtr<OrvHTTPRequest> request,
                                                                unsigned int timeout, NyxError& error) {
    if (error != NyxError())
        return nullptr;
    if (deliveredHere()) {
        error = NyxError(OrvHTTPErrors::WrongThread);
        return nullptr;
    }
    NyxMutex::Scope hold(*m_monitor);
    m_uri = uri;
    m_request = request;
    m_done = false;
    m_error = NyxError();
    m_result.reset();
    unsigned int const serial = ++m_serial;
    if (!m_calls->postEvent(ExecuteEvent, nullptr, serial)) {
        error = NyxError(OrvHTTPErrors::InvalidState);
        return nullptr;
    }
    auto const waitUntil = [this](std::chrono::steady_clock::time_point deadline) {
        while (!m_done) {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return;
            m_monitor->wait(static_cast<unsigned int>(left.count()));
        }
    };
    if (timeout == 0) {
        while (!m_done)
            m_monitor->wait();
    } else {
        waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout));
    }
    if (!m_done) {
        // The run loop drops the request, so that none of it goes on behind the caller's back.
        if (m_calls->postEvent(AbandonEvent, nullptr, serial))
            waitUntil(std::chrono::steady_clock::now() + abandonBound);
        error = NyxError(OrvHTTPErrors::TimedOut);
        return nullptr;
    }
    error = m_error;
    return m_result;
}

void OrvHTTPSyncClient::processEvent(NyxSharedPtr<NyxEvent> event) {
    NyxMutex::Scope hold(*m_monitor);
    char const* const code = event->eventCode();
    NyxEventEmitter* const source = event->eventSource().unsafeGet();
    if (code == ExecuteEvent) {
        start(event->eventParameter());
    } else if (code == AbandonEvent) {
        if (event->eventParameter() == m_serial && !m_done)
            finish(nullptr, NyxError(OrvHTTPErrors::TimedOut));
    } else if (m_done) {
        // Late events of a request that has ended.
    } else if (code == OrvHTTPClient::ResponseEvent && source == static_cast<NyxEventEmitter*>(m_client.get())) {
        m_response = event->eventData().dynamicCast<OrvHTTPResponse>();
        m_collector.reset(new OrvHTTPBodyCollector(m_client->connectionConfig()->maxBodySize));
        m_bodyCopier.reset(new NyxStreamDumper(0));
        m_bodyCopier->setListener(NyxWeakPtr<NyxEventListener>(this));
        NyxError error;
        m_bodyCopier->setStreams(m_response ? m_response->body() : nullptr, m_collector, error);
        m_bodyCopier->dump(error);
        if (error != NyxError())
            finish(nullptr, error);
    } else if (code == OrvHTTPClient::FailureEvent && source == static_cast<NyxEventEmitter*>(m_client.get())) {
        finish(nullptr, failureIn(event->eventData()));
    } else if (m_bodyCopier && source == static_cast<NyxEventEmitter*>(m_bodyCopier.get())) {
        if (code == NyxStreamDumper::FailureEvent) {
            finish(nullptr, OrvHTTPBodyCollector::copyFailure(m_collector, m_response->body()));
        } else if (code == NyxStreamDumper::CompleteEvent) {
            NyxError const fault = OrvHTTPBodyCollector::bodyFault(m_response->body());
            if (fault == NyxError())
                m_response->setBody(NyxSharedPtr<NyxStream>(new NyxBufferStream<char>(m_collector->bytes())));
            finish(fault == NyxError() ? m_response : nullptr, fault);
        }
    }
}

void OrvHTTPSyncClient::start(unsigned int serial) {
    if (serial != m_serial || m_done)
        return;
    m_client.reset(new OrvHTTPClient());
    m_client->setListener(NyxWeakPtr<NyxEventListener>(this));
    if (m_config)
        m_client->setConnectionConfig(m_config);
    NyxError error;
    m_client->connect(m_host, m_port, error);
    m_client->executeRequest(m_uri, m_request, error);
    if (error != NyxError())
        finish(nullptr, error);
}

void OrvHTTPSyncClient::finish(NyxSharedPtr<OrvHTTPResponse> response, NyxError const& error) {
    m_result = response;
    m_error = error;
    m_done = true;
    m_response.reset();
    m_bodyCopier.reset();
    m_collector.reset();
    if (m_client)
        m_client->disconnect();
    m_monitor->notifyAll();
}

NyxSharedPtr<OrvHTTPResponse> OrvHTTPSyncClient::executeSingleRequest(NyxSharedPtr<NyxString const> url,
                                                                      NyxSharedPtr<OrvHTTPRequest> request,
                                                                      unsigned int timeout,
                                                                      NyxSharedPtr<OrvHTTPConnectionConfig> config,
                                                                      NyxError& error) {
    request = OrvHTTPClient::singleRequest(url, request, error);
    if (!request)
        return nullptr;
    NyxSharedPtr<OrvHTTPSyncClient> client(new OrvHTTPSyncClient());
    if (config)
        client->setConnectionConfig(config);
    client->connect(request->host(), request->port(), error);
    if (error != NyxError())
        return nullptr;
    return client->executeRequest(request->URL()->fullPath(), request, timeout, error);
}

NyxSharedPtr<OrvHTTPResponse> OrvHTTPSyncClient::executeSingleRequest(NyxSharedPtr<NyxString const> url,
                                                                      NyxSharedPtr<OrvHTTPRequest> request,
                                                                      unsigned int timeout, NyxError& error) {
    return executeSingleRequest(url, request, timeout, nullptr, error);
}

NyxSharedPtr<OrvHTTPResponse> OrvHTTPSyncClient::executeSingleRequest(NyxSharedPtr<NyxString const>,
                                                                      NyxSharedPtr<NyxStream>,
                                                                      NyxSharedPtr<OrvHTTPRequest>,
                                                                      NyxSharedPtr<OrvHTTPConnectionConfig>, unsigned int,
                                                                      NyxError& error) {
    if (error == NyxError())
        error = NyxError(NyxCommonErrors::FND_commonNotSupported);
    return nullptr;
}
