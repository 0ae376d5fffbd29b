#pragma once
// Joins a payload that the server split over several packets of one service code and vendor id:
// every chunk but the last carries status 9 (SVC_STATUS_CHUNKING). A packet that is not chunked
// passes straight through. Reassembly is bounded: a joined payload beyond s_maxJoinedLength, or a
// partial beyond the number the collector keeps, is dropped with an error line.

#include "kalo/Core/KALOBuffer.h"
#include "kalo/Core/KALOMessageHeader.h"

#include <cstdint>
#include <map>
#include <utility>

#include "kalo/Transport/KALOTransport.h"

class KALOChunkCollector : public NyxObject {
public:
    // Room for the longest buddy list the buddy module keeps (20,000 contacts), which the server
    // sends as one message in many chunks.
    static constexpr std::uint32_t s_maxJoinedLength = 4u << 20;
    static constexpr std::size_t s_maxPartials = 64;

    // The whole payload, with the header's length set to it; null while chunks are still
    // arriving, or when the payload was dropped. The transport (may be null) logs the chunk.
    NyxSharedPtr<KALOBuffer> processChunk(KALOMessageHeader& header, char const* payload, std::uint32_t length,
                                          NyxSharedPtr<KALOTransport> const& transport);
    std::size_t partialCount() const { return m_partials.size(); }

private:
    std::map<std::pair<std::uint16_t, std::uint16_t>, NyxSharedPtr<KALOBuffer>> m_partials;
};
