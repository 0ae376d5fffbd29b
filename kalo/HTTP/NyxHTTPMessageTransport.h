#pragma once

#include "kalo/FileTransfer/KALOLoopSlice.h"
#include "kalo/HTTP/NyxHTTPChunkDecoder.h"
#include "kalo/HTTP/NyxHTTPHeaderParser.h"
#include "kalo/HTTP/NyxHTTPMessage.h"
#include "nyx/Events/NyxTimer.h"
#include "nyx/Network/NyxNetworkConnection.h"

#include <memory>

// Carries HTTP messages over one connection for either side of the embedded HTTP: the client
// side sends requests and reads responses, the server side reads requests and sends responses.
// One exchange at a time; bodies stream between the connection and data sources through two
// fixed buffers. Reports to its listener (the owner) with the HTE_ events. A body that keeps
// coming is read, and one the peer keeps taking is sent, in slices of the loop's time (a file a
// peer uploads faster than it is written, or downloads as fast as it is read).
class NyxHTTPMessageTransport : public virtual NyxEventListener, public virtual NyxEventEmitter {
public:
    static char const* const HTE_Connect;                        // posted
    static char const* const HTE_Error;                          // posted: a body failed or the line went idle
    static char const* const HTE_Disconnect;                     // posted
    static char const* const HTE_MessageSent;                    // sent, with the message
    static char const* const HTE_NeedContentStorageForRequest;   // sent, with the request
    static char const* const HTE_ReceiveDataProgress;            // posted
    static char const* const HTE_SendDataProgress;               // posted
    static char const* const HTE_MessageReceived;                // sent, with the message
    // Sent on the server side for a request it must refuse with 400 Bad Request: a malformed
    // head, one over the buffer, or an unusable body framing. Nothing more is read from the
    // connection; the owner answers and closes.
    static char const* const HTE_BadRequest;

    static constexpr int bufferSize = 0x4000;
    static constexpr unsigned int defaultIdleTimeout = 30000;  // milliseconds
    // The most body bytes a response may bring when it ends with the connection.
    static constexpr long long maxBodyUntilClose = 64LL * 1024 * 1024;

    enum Side : int { ClientSide = 0, ServerSide = 1 };

    NyxHTTPMessageTransport(NyxSharedPtr<NyxNetworkConnection> connection, int side);
    ~NyxHTTPMessageTransport() override;

    virtual bool BeginSession(NyxSharedPtr<NyxString const> address);
    virtual void EndSession();
    virtual void SetDataSource(NyxSharedPtr<NyxDataSource> source);
    virtual void SetDataTarget(NyxSharedPtr<NyxDataSource> target);
    virtual bool SendMessage(NyxSharedPtr<NyxHTTPMessage> message);
    // Server side: reads nothing more of the request (what arrives is read away), so that the
    // owner can answer it at once.
    void StopReceiving();
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    long long GetContentProgress() const { return m_contentProgress; }
    long long GetContentSize() const;
    // A connection without traffic for this long is shut down (HTE_Error); 0 never.
    void setIdleTimeout(unsigned int milliseconds);

private:
    enum class Body { Header, Fixed, Chunked };

    void readHandler();
    void writeHandler();
    void disconnectHandler();
    void drain();
    void readHeader();
    void readBody();
    // The header is in the buffer: parse and interpret it; false when reading stops.
    bool headerArrived();
    bool interpretResponse();
    bool interpretRequest();
    // Passes the body bytes in the receive buffer from `start` on to the target.
    void decodeBody(std::size_t start);
    void bodyComplete();
    void refuse();
    void resetReceiving();
    void closeTarget();
    void touch();
    void armIdle(unsigned int milliseconds);
    void idleTimerFired();

    NyxSharedPtr<NyxDataSource> m_dataSource;
    NyxSharedPtr<NyxDataSource> m_dataTarget;
    NyxSharedPtr<NyxNetworkConnection> m_connection;
    Body m_body = Body::Header;
    int m_state;
    std::size_t m_headerLength = 0;
    std::size_t m_receiveFill = 0;
    std::size_t m_sendPending = 0;
    long long m_contentProgress = 0;
    long long m_expectedLength = 0;  // -1: the body ends with the connection
    int const m_side;
    NyxHTTPHeaderScanner m_scanner;
    NyxHTTPChunkDecoder m_chunks;
    NyxSharedPtr<NyxHTTPMessage> m_received;
    NyxSharedPtr<NyxHTTPMessage> m_outgoing;
    NyxSharedPtr<NyxHTTPResponse> m_response;
    NyxSharedPtr<NyxHTTPRequest> m_request;
    std::unique_ptr<char[]> m_sendBuffer;
    std::unique_ptr<char[]> m_receiveBuffer;
    NyxSharedPtr<NyxNullDataSource> m_null;
    NyxSharedPtr<NyxTimer> m_idle;
    unsigned int m_idleTimeout = defaultIdleTimeout;
    unsigned int m_lastActivity = 0;  // interval ticks
    bool m_idleArmed = false;
    bool m_refused = false;
    KALOLoopSlice m_bodySlice;
    KALOLoopSlice m_sendSlice;
};
