#include "http/OrvHTTPSimple.h"

#include "http/OrvHTTPBodyCollector.h"
#include "http/OrvHTTPErrors.h"
#include "http/OrvHTTPLog.h"
#include "nyx/Errors/NyxCommonErrors.h"

char const* const OrvHTTPSimple::SuccessEvent = "OrvHTTPSimple::SuccessEvent";
char const* const OrvHTTPSimple::FailureEvent = "OrvHTTPSimple::FailureEvent";

OrvHTTPSimple::OrvHTTPSimple() = default;

OrvHTTPSimple::~OrvHTTPSimple() = default;

void OrvHTTPSimple::execute(NyxSharedPtr<NyxString const> url, NyxSharedPtr<OrvHTTPRequest> request,
                            NyxSharedPtr<OrvHTTPConnectionConfig> config, NyxError& error) {
    m_response.reset();
    m_finished = false;
    m_maxBodySize = config ? config->maxBodySize : OrvHTTPConnectionConfig::defaultMaxBodySize;
    m_clientId = OrvHTTPClient::executeSingleRequest(url, request, NyxSharedPtr<NyxEventListener>(this), config, error);
}

void OrvHTTPSimple::execute(NyxSharedPtr<NyxString const> url, NyxSharedPtr<OrvHTTPRequest> request, NyxError& error) {
    execute(url, request, nullptr, error);
}

void OrvHTTPSimple::execute(NyxSharedPtr<NyxString const> url, NyxError& error) {
    execute(url, nullptr, nullptr, error);
}

bool OrvHTTPSimple::ready(NyxError& error) const {
    if (error != NyxError())
        return false;
    if (!m_response) {
        error = NyxError(OrvHTTPErrors::InvalidState);
        return false;
    }
    return true;
}

int OrvHTTPSimple::code(NyxError& error) { return ready(error) ? static_cast<int>(m_response->code()) : 0; }

NyxSharedPtr<NyxBuffer<char>> OrvHTTPSimple::body(NyxError& error) { return ready(error) ? m_body : nullptr; }

NyxSharedPtr<OrvHTTPResponse> OrvHTTPSimple::response(NyxError& error) { return ready(error) ? m_response : nullptr; }

void OrvHTTPSimple::resetAll() {
    m_bodyCopier.reset();
    m_collector.reset();
    m_body.reset();
    m_response.reset();
}

void OrvHTTPSimple::processEvent(NyxSharedPtr<NyxEvent> event) {
    // One outcome per request: what is still on its way after it is dropped.
    if (m_finished)
        return;
    char const* const code = event->eventCode();
    if (code == OrvHTTPClient::ResponseEvent) {
        m_response = event->eventData().dynamicCast<OrvHTTPResponse>();
        NyxError error;
        if (!m_response || !m_response->body()) {
            failWith(NyxSharedPtr<NyxObject>(new NyxEventDataHolder<NyxError>(NyxCommonErrors::FND_commonUnknownError)));
            return;
        }
        m_collector.reset(new OrvHTTPBodyCollector(m_maxBodySize));
        m_body = m_collector->bytes();
        m_bodyCopier.reset(new NyxStreamDumper(0));
        m_bodyCopier->setListener(NyxWeakPtr<NyxEventListener>(this));
        m_bodyCopier->setStreams(m_response->body(), m_collector, error);
        m_bodyCopier->dump(error);
        if (error != NyxError()) {
            failWith(NyxSharedPtr<NyxObject>(new NyxEventDataHolder<NyxError>(error)));
            return;
        }
        if (orvHTTPLogs(NyxLogLevel::Debug))
            orvHTTPLogger()->logFormat(NyxLogLevel::Debug, "[%u] Got http response, consuming stream", m_clientId);
    } else if (code == NyxStreamDumper::CompleteEvent) {
        NyxError const fault = OrvHTTPBodyCollector::bodyFault(m_response ? m_response->body() : nullptr);
        if (fault != NyxError()) {
            failWith(NyxSharedPtr<NyxObject>(new NyxEventDataHolder<NyxError>(fault)));
            return;
        }
        if (orvHTTPLogs(NyxLogLevel::Debug))
            orvHTTPLogger()->logFormat(NyxLogLevel::Debug, "[%u] finished consuming stream, %u bytes read", m_clientId,
                                       m_body ? m_body->length() : 0u);
        m_bodyCopier.reset();
        m_finished = true;
        postEvent(SuccessEvent, nullptr, m_response ? m_response->code() : 0);
    } else if (code == NyxStreamDumper::FailureEvent) {
        // A body that could not be read whole: cut short, malformed or too large.
        NyxError const reason = OrvHTTPBodyCollector::copyFailure(m_collector, m_response ? m_response->body() : nullptr);
        failWith(NyxSharedPtr<NyxObject>(new NyxEventDataHolder<NyxError>(reason)));
    } else {
        failWith(event->eventData());
    }
}

void OrvHTTPSimple::failWith(NyxSharedPtr<NyxObject> payload) {
    resetAll();
    m_finished = true;
    if (!payload)
        payload.reset(new NyxEventDataHolder<NyxError>(NyxCommonErrors::FND_commonUnknownError));
    postEvent(FailureEvent, payload, 0);
}
