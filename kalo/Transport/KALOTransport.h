#pragma once
// The common base of the concrete transports: connection string, session id, logger, the ten
// traffic counters and the packet log. A transport reports to its route by posting events from
// its emitter side.

#include "kalo/Transport/ITransport.h"
#include "kalo/Util/KALOLogging.h"
#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Events/NyxTimer.h"

class KALOTransport : public virtual ITransport, public virtual NyxEventListener, public virtual NyxEventEmitter {
public:
    // The traffic counters, in the order getStats reports them.
    enum Counter {
        HeadersRead,
        ValidPackets,
        InvalidPackets,
        InvalidPayloadLength,
        InvalidServiceCode,
        InvalidHeader,
        StrayBytesBeforeHeader,
        GapOfZeros,
        GapWithPartialSignature,
        GapUnknown,
        CounterCount
    };

    KALOTransport();
    ~KALOTransport() override;

    NyxSharedPtr<NyxString const> connectionString() const override { return m_connectionString; }
    void setConnectionString(NyxSharedPtr<NyxString const> connection) override;
    void beginSession(NyxError& error) override;
    void endSession() override {}
    // The part common to every transport: logs the message (or the attempt while disconnected)
    // and answers whether the network is connected.
    bool sendMessage(NyxSharedPtr<KALOMessage> message) override;
    unsigned int getSessionID() override { return m_sessionID; }
    void setSessionID(unsigned int id) override { m_sessionID = id; }
    void setHeaderByteOrder(KALOHeaderByteOrder order) override { m_headerByteOrder = order; }
    void setCookies(NyxSharedPtr<NyxString> const&, NyxSharedPtr<NyxString> const&) override {}
    void initLogger(NyxSharedPtr<NyxLogLogger> parent, NyxSharedPtr<NyxString> suffix) override;
    NyxSharedPtr<NyxLogLogger> logger() override { return m_logger; }

    virtual NyxSharedPtr<NyxString const> loggingName() const = 0;
    virtual NyxSharedPtr<NyxBuffer<char>> makeNetPacket(NyxSharedPtr<KALOMessage const> message) = 0;
    virtual bool isNetworkConnected() const = 0;

    // Adds each counter to its out-parameter and clears the counters.
    void getStats(unsigned int& headersRead, unsigned int& validPackets, unsigned int& invalidPackets,
                  unsigned int& invalidLength, unsigned int& invalidService, unsigned int& invalidHeader,
                  unsigned int& strayBytes, unsigned int& gapZeros, unsigned int& gapSignature, unsigned int& gapUnknown);
    void clearStatCounters();
    unsigned int counter(Counter which) const { return m_counters[which]; }

    // The labelled packet log at Info, with the payload attached (secret values masked). Length
    // -1: the data up to its first zero byte, at most the header's payload length.
    void logMessage(NyxSharedPtr<NyxString const> label, KALOMessageHeader const& header, char const* data, int length);
    void logMessage(KALOMessageHeader const& header, char const* data, int sent);
    // A whole wire packet: header (network order) and payload.
    void logMessage(char const* packet, int length, int sent);

protected:
    void count(Counter which) { ++m_counters[which]; }
    // Logs a formatted line when a logger is set.
    template <typename... Arguments>
    void logf(NyxLogLevel level, char const* format, Arguments... arguments)
    {
        KALOLogFormat(m_logger, level, format, arguments...);
    }
    // Whether lines at the level are logged: arguments that cost something are only worked out then.
    bool logs(NyxLogLevel level) const { return KALOLogEnabled(m_logger, level); }
    std::string nameOf(KALOMessage const& message) const;

    NyxSharedPtr<NyxString> m_connectionString;
    unsigned int m_sessionID = 0;
    KALOHeaderByteOrder m_headerByteOrder = KALO_NetworkOrder;
    NyxSharedPtr<NyxTimer> m_timer;
    NyxSharedPtr<NyxLogLogger> m_logger;
    NyxSharedPtr<NyxString> m_loggerSuffix;
    unsigned int m_counters[CounterCount] = {};
    int m_currentPacketValid = 1;
};
