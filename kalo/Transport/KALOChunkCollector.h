#pragma once
// Joins a payload that the server split over several packets of one service code and vendor id:
// every chunk but the last carries status 9 (SVC_STATUS_CHUNKING). A packet that is not chunked
// passes straight through, uncopied. Reassembly is bounded: a joined payload beyond s_maxJoinedLength, or a
// partial beyond the number the collector keeps, is dropped with an error line.

#include "kalo/Core/KALOBuffer.h"
#include "kalo/Core/KALOMessageHeader.h"

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

#include "kalo/Transport/KALOTransport.h"

class KALOChunkCollector : public NyxObject {
public:
    // Room for the longest buddy list the buddy module keeps (20,000 contacts), which the server
    // sends as one message in many chunks.
    static constexpr std::uint32_t s_maxJoinedLength = 4u << 20;
    static constexpr std::size_t s_maxPartials = 64;

    // A complete payload: the bytes of a packet that came whole (valid as long as the caller's),
    // or those of a joined one, which `joined` holds.
    struct Payload {
        bool complete = false;
        std::string_view bytes;
        NyxSharedPtr<KALOBuffer> joined;
        explicit operator bool() const { return complete; }
    };

    // The whole payload, with the header's length set to it; incomplete while chunks are still
    // arriving, or when the payload was dropped. The transport (may be null) logs the chunk.
    Payload processChunk(KALOMessageHeader& header, char const* payload, std::uint32_t length,
                                          NyxSharedPtr<KALOTransport> const& transport);
    std::size_t partialCount() const { return m_partials.size(); }

private:
    std::map<std::pair<std::uint16_t, std::uint16_t>, NyxSharedPtr<KALOBuffer>> m_partials;
};
