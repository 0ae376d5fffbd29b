#pragma once

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Streams/NyxStream.h"

// The destination that the collecting clients copy a body into: it keeps the bytes in one
// buffer up to a limit, and refuses a write beyond it with BodyTooLarge, which ends the copy.
class OrvHTTPBodyCollector : public virtual NyxStream {
public:
    explicit OrvHTTPBodyCollector(unsigned int limit);
    ~OrvHTTPBodyCollector() override;

    NyxSharedPtr<NyxBuffer<char>> bytes() const { return m_bytes; }
    bool refused() const { return m_refused; }
    // Why copying a response body into the collector failed: the limit, the body's own fault,
    // or FND_commonUnknownError.
    static NyxError copyFailure(NyxSharedPtr<OrvHTTPBodyCollector> const& collector, NyxSharedPtr<NyxStream> const& body);
    // The fault that ended a response body early, FND_none for a whole one. A copy may report
    // completion at a body's failed end, so a completed copy is checked here as well.
    static NyxError bodyFault(NyxSharedPtr<NyxStream> const& body);

protected:
    int writeImpl(void const* data, unsigned int size, NyxError& error) override;

private:
    NyxSharedPtr<NyxBuffer<char>> m_bytes;
    unsigned int const m_limit;
    bool m_refused = false;
};
