#pragma once
// KALO packets over one network connection (TCP, TCP through SOCKS, or a peer connection). It
// writes each message as one packet, queues packets while earlier ones are being written, cuts
// the incoming bytes (read ahead in blocks) into packets, checks every header, skips garbage
// after a bad one, joins chunked payloads and reports everything to its route as transport
// events. For server
// connections it can confirm the link with a port check (service 76 echoed by the server)
// before it reports the session as connected, and again when a network interface changes.

#include "kalo/Transport/KALOChunkCollector.h"
#include "kalo/Transport/KALOReadAhead.h"
#include "kalo/Transport/KALOTransport.h"
#include "nyx/Network/NyxNetworkConnection.h"

#include <deque>
#include <optional>
#include <string>
#include <utility>

class KALORawTransport : public KALOTransport {
public:
    static char const* const PortCheckTimer;
    static constexpr double s_portCheckSeconds = 6.0;
    static constexpr int s_payloadBufferSize = 50000;
    static constexpr int s_garbageScoop = 1024;
    // A flooding peer cannot keep the reader discarding for ever: after this many bytes the run
    // ends, and the next read event goes on with a header.
    static constexpr int s_maxDiscard = 256 * 1024;

    KALORawTransport();
    ~KALORawTransport() override;

    void initialize(NyxSharedPtr<NyxNetworkConnection> connection);
    void enablePortChecks(int on) { m_portChecksEnabled = on; }
    int portChecksEnabled() const { return m_portChecksEnabled; }
    NyxSharedPtr<NyxNetworkConnection> connection() const { return m_connection; }

    void beginSession(NyxError& error) override;
    void endSession() override;
    bool isConnected() const override;
    bool sendMessage(NyxSharedPtr<KALOMessage> message) override;

    NyxSharedPtr<NyxString const> loggingName() const override;
    NyxSharedPtr<NyxBuffer<char>> makeNetPacket(NyxSharedPtr<KALOMessage const> message) override;
    bool isNetworkConnected() const override;
    std::uint32_t calculatePacketSize(NyxSharedPtr<KALOMessage const> const& message) const;

    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    // Where "KALO" starts in the bytes: the first complete signature, or without requireWhole
    // also an unfinished match that reaches the end.
    static std::optional<int> scanForKaloSignature(unsigned char const* bytes, int length, bool requireWhole);
    static bool isTailKALO(unsigned char const* bytes, int length) { return scanForKaloSignature(bytes, length, false).has_value(); }
    static bool isTailNulls(unsigned char const* bytes, int length);

private:
    enum Phase { ReadingHeader, ReadingPayload };
    struct Request {
        NyxSharedPtr<KALOMessage> message;
        NyxSharedPtr<NyxBuffer<char>> packet;
    };

    void doReadEvent();
    // Runs after a header arrived; false when the header was refused and the stream resynced.
    bool acceptHeader();
    void resync();
    void checkPayloadGap();
    void processPacket(KALOMessageHeader const& header, char const* payload, std::uint32_t length);
    void onConnected();
    void onDisconnected();
    // Ends the session; reportNow delivers the queue's reports before returning, else they are
    // posted.
    void closeSession(bool reportNow);
    void sendPortCheck(int forInterfaceChange);
    void stopPortCheckTimer();
    void onWritable();
    // Writes the front packet's unwritten rest; false on a failed write.
    bool writePending();
    // Reports the front messages written in full and writes the ones behind them, until a write
    // is cut short or the queue is empty.
    void reportWritten();
    void requestFailed(NyxError const& error);
    void awaitHeader();
    void watchInterfaces(bool on);
    void post(char const* code, NyxSharedPtr<NyxObject> data = {});
    std::string peerName() const;

    NyxSharedPtr<NyxNetworkConnection> m_connection;
    int m_sessionUp = 0;
    int m_connected = 0;
    int m_bytesToRead = KALOMessageHeader::SIZE;
    Phase m_phase = ReadingHeader;
    unsigned char m_headerBytes[KALOMessageHeader::SIZE] = {};
    KALOMessageHeader m_header{};
    char m_payload[s_payloadBufferSize];
    KALOReadAhead m_input;
    NyxSharedPtr<KALOChunkCollector> m_chunkCollector;
    std::deque<Request> m_sendQueue;   // not yet written in full, the front one being written
    std::uint32_t m_bytesPending = 0;  // of the front request
    int m_interfaceChange = 0;
    NyxSharedPtr<NyxTimer> m_portCheckTimer;
    int m_portChecksEnabled = 0;
    bool m_watchingInterfaces = false;
};
