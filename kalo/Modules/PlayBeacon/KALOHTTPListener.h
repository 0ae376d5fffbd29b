#pragma once
// Collects the body of one download of the games-presence module, one read per readable event,
// and tells the module by request id when it is complete or has failed. Other events of the
// client and the stream (such as the stream's writeable notice) change nothing.

#include "http/OrvHTTPResponse.h"
#include "nyx/Common/NyxBuffer.h"
#include "nyx/Events/NyxEventListener.h"

#include <cstdint>

class KALOPlayBeaconModule;

class KALOHTTPListener : public NyxEventListener {
public:
    // A body longer than the limit fails the download.
    KALOHTTPListener(NyxWeakPtr<KALOPlayBeaconModule> module, std::uint32_t limit);

    void setRequestId(std::uint32_t id) { m_requestId = id; }
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

private:
    void tryRead();
    NyxSharedPtr<KALOPlayBeaconModule> finish();

    std::uint32_t m_requestId = 0;
    std::int32_t m_expectedLength = 0;  // -1 when the body stream cannot tell
    NyxSharedPtr<OrvHTTPResponse> m_response;
    NyxSharedPtr<NyxBuffer<unsigned char>> m_data;  // null until the first bytes arrive
    NyxWeakPtr<KALOPlayBeaconModule> m_module;
    std::uint32_t const m_limit;
    bool m_finished = false;
};
