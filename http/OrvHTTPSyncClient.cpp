#include "http/OrvHTTPSyncClient.h"

#include "http/OrvHTTPErrors.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Events/NyxApplication.h"
#include "nyx/Streams/NyxBufferStream.h"

#include <chrono>
#include <sys/syscall.h>
#include <unistd.h>

OrvHTTPSyncClient::OrvHTTPSyncClient() : m_client(new OrvHTTPClient()), m_monitor(new NyxMutex()) {
    m_client->setListener(NyxWeakPtr<NyxEventListener>(this));
}

OrvHTTPSyncClient::~OrvHTTPSyncClient() = default;

void OrvHTTPSyncClient::setConnectionConfig(NyxSharedPtr<OrvHTTPConnectionConfig> config) {
    m_client->setConnectionConfig(config);
}

NyxSharedPtr<OrvHTTPConnectionConfig> OrvHTTPSyncClient::connectionConfig() { return m_client->connectionConfig(); }

void OrvHTTPSyncClient::connect(NyxSharedPtr<NyxString const> host, unsigned short port, NyxError& error) {
    if (error != NyxError())
        return;
    NyxMutex::Scope hold(*m_monitor);
    m_client->connect(host, port, error);
}

void OrvHTTPSyncClient::disconnect() {
    NyxMutex::Scope hold(*m_monitor);
    m_client->disconnect();
}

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
    m_result.reset();
    m_done = false;
    m_client->executeRequest(uri, request, error);
    if (error != NyxError())
        return nullptr;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    while (!m_done) {
        if (timeout == 0) {
            m_monitor->wait();
            continue;
        }
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        m_monitor->wait(static_cast<unsigned int>(left.count()));
    }
    if (!m_done) {
        // Late events of this request must not fill a later one's answer.
        m_client->disconnect();
        m_response.reset();
        m_bodyCopier.reset();
        m_collector.reset();
        error = NyxError(OrvHTTPErrors::TimedOut);
        return nullptr;
    }
    return m_result;
}

void OrvHTTPSyncClient::processEvent(NyxSharedPtr<NyxEvent> event) {
    NyxMutex::Scope hold(*m_monitor);
    char const* const code = event->eventCode();
    if (code == OrvHTTPClient::ResponseEvent) {
        m_response = event->eventData().dynamicCast<OrvHTTPResponse>();
        unsigned int const limit = m_client->connectionConfig()->maxBodySize;
        m_collector.reset(new OrvHTTPBodyCollector(limit));
        m_bodyCopier.reset(new NyxStreamDumper(0));
        m_bodyCopier->setListener(NyxWeakPtr<NyxEventListener>(this));
        NyxError error;
        m_bodyCopier->setStreams(m_response ? m_response->body() : nullptr, m_collector, error);
        m_bodyCopier->dump(error);
        if (error != NyxError())
            finish(nullptr);
    } else if (code == NyxStreamDumper::CompleteEvent && m_response) {
        if (OrvHTTPBodyCollector::bodyFault(m_response->body()) != NyxError()) {
            finish(nullptr);
            return;
        }
        m_response->setBody(NyxSharedPtr<NyxStream>(new NyxBufferStream<char>(m_collector->bytes())));
        finish(m_response);
    } else if (code == NyxStreamDumper::FailureEvent || code == OrvHTTPClient::FailureEvent) {
        finish(nullptr);
    }
}

void OrvHTTPSyncClient::finish(NyxSharedPtr<OrvHTTPResponse> response) {
    m_result = response;
    m_response.reset();
    m_bodyCopier.reset();
    m_done = true;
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
