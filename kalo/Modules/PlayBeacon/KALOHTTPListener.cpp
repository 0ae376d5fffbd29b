#include "kalo/Modules/PlayBeacon/KALOHTTPListener.h"

#include "http/OrvHTTPClient.h"
#include "kalo/Modules/PlayBeacon/KALOPlayBeaconModule.h"

#include <cstring>

namespace {

constexpr unsigned int s_readSize = 2048;
constexpr std::uint32_t s_initialRoom = 6144;
constexpr std::uint32_t s_failed = static_cast<std::uint32_t>(-1);

}  // namespace

KALOHTTPListener::KALOHTTPListener(NyxWeakPtr<KALOPlayBeaconModule> module, std::uint32_t limit)
    : m_module(std::move(module)), m_limit(limit)
{
}

void KALOHTTPListener::processEvent(NyxSharedPtr<NyxEvent> event)
{
    NyxSharedPtr<KALOPlayBeaconModule> module = m_module.makeStrong();
    if (!module || !event || m_finished)
        return;
    // The module drops its reference when the download ends, which may be during this call.
    NyxSharedPtr<KALOHTTPListener> const keep(this);
    char const* const code = event->eventCode();
    if (code && std::strcmp(code, OrvHTTPClient::ResponseEvent) == 0) {
        m_response = event->eventData().dynamicCast<OrvHTTPResponse>();
        if (!m_response || m_response->code() != 200 || !m_response->body()) {
            finish()->onHttpRequestFailure(m_requestId, 0);
            return;
        }
        NyxSharedPtr<NyxStream> body = m_response->body();
        body->setListener(NyxWeakPtr<NyxEventListener>(this));
        NyxError error;
        m_expectedLength = body->length(error);
        if (error != NyxError())
            m_expectedLength = -1;
        tryRead();
    } else if (code && std::strcmp(code, NyxStream::ReadEvent) == 0) {
        if (m_response)
            tryRead();
    } else if (code && (std::strcmp(code, OrvHTTPClient::FailureEvent) == 0 || std::strcmp(code, NyxStream::ErrorEvent) == 0)) {
        finish()->onHttpRequestFailure(m_requestId, s_failed);
    }
}

// One read per event. A read of nothing means no bytes for now; the end of the body is a read of
// -1 without an error, a cut-short or broken body one with an error.
void KALOHTTPListener::tryRead()
{
    static unsigned char s_buffer[s_readSize];
    NyxError error;
    int const count = m_response->body()->read(s_buffer, s_readSize, error);
    if (count < 0) {
        if (error != NyxError())
            finish()->onHttpRequestFailure(m_requestId, s_failed);
        else
            finish()->onHttpRequestComplete(m_requestId, m_response->code(), m_data);
        return;
    }
    if (count == 0)
        return;
    if (!m_data)
        m_data.reset(new NyxBuffer<unsigned char>(s_initialRoom));
    if (m_data->length() + static_cast<std::uint32_t>(count) > m_limit) {
        finish()->onHttpRequestFailure(m_requestId, s_failed);
        return;
    }
    m_data->append(s_buffer, static_cast<std::uint32_t>(count));
    if (m_expectedLength >= 0 && m_data->length() == static_cast<std::uint32_t>(m_expectedLength))
        finish()->onHttpRequestComplete(m_requestId, m_response->code(), m_data);
}

// Marks the download over, so that what the stream still posts is dropped, and gives the module to
// report to (processEvent holds it).
NyxSharedPtr<KALOPlayBeaconModule> KALOHTTPListener::finish()
{
    m_finished = true;
    return m_module.makeStrong();
}
