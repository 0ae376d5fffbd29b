/*
 * Collects a body in memory through stream writes and, when the copy fails, works out which error
 * to report. A refused write leaves a flag behind, which the failure lookup reads before it asks
 * the body itself.
 */
#include "http/OrvHTTPBodyCollector.h"

#include "http/OrvHTTPErrors.h"
#include "http/OrvHTTPWrapperStream.h"
#include "nyx/Errors/NyxCommonErrors.h"

OrvHTTPBodyCollector::OrvHTTPBodyCollector(unsigned int limit) : m_bytes(new NyxBuffer<char>()), m_limit(limit) {}

OrvHTTPBodyCollector::~OrvHTTPBodyCollector() = default;

int OrvHTTPBodyCollector::writeImpl(void const* data, unsigned int size, NyxError& error) {
    // Subtracting avoids the overflow that adding size to the length could cause, and cannot wrap
    // because accepted writes never pass the limit. With a limit of 10 and 8 bytes held, 2 more
    // fit and 3 are refused whole.
    if (size > m_limit - m_bytes->length()) {
        m_refused = true;
        error = NyxError(OrvHTTPErrors::BodyTooLarge);
        return -1;
    }
    // Growing by half again each time keeps collecting a large body linear.
    if (m_bytes->length() + size > m_bytes->maxLength())
        m_bytes->allocate(m_bytes->length() + size + m_bytes->length() / 2);
    m_bytes->append(static_cast<char const*>(data), size);
    return static_cast<int>(size);
}

NyxError OrvHTTPBodyCollector::copyFailure(NyxSharedPtr<OrvHTTPBodyCollector> const& collector,
                                           NyxSharedPtr<NyxStream> const& body) {
    if (collector && collector->refused())
        return NyxError(OrvHTTPErrors::BodyTooLarge);
    // A body that is not a wrapper stream has no fault to give, so the unknown error stands in.
    NyxError const fault = bodyFault(body);
    return fault != NyxError() ? fault : NyxError(NyxCommonErrors::FND_commonUnknownError);
}

NyxError OrvHTTPBodyCollector::bodyFault(NyxSharedPtr<NyxStream> const& body) {
    auto const wrapper = body.dynamicCast<OrvHTTPWrapperStream>();
    return wrapper ? wrapper->failure() : NyxError();
}
