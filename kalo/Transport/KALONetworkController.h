#pragma once
// One message route: a transport (to the server, or to one peer), the rate limiter in front of
// it and the link to reliable messaging of the service instance. Towards its owner it is a
// transport that re-raises its transport's events; towards the rate limiter and reliable
// messaging it is the route they hand messages back to.
//
// Outgoing: rate limiter, then reliable messaging when the service has it, then the transport.
// Incoming: the transport, then reliable messaging, then the owner.

#include "kalo/Configuration/KALOConfigurationDatabase.h"
#include "kalo/ReliableMessaging/KALOReliableMessaging.h"
#include "kalo/Transport/INetworkControllerNotifier.h"
#include "kalo/Transport/ITransport.h"
#include "kalo/Transport/KALOMessageRateLimiter.h"
#include "kalo/Transport/KALOTransport.h"
#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Network/NyxNetworkConnection.h"

class KALONetworkController : public ITransport,
                              public INetworkControllerNotifier,
                              public virtual NyxEventListener,
                              public virtual NyxEventEmitter {
public:
    // Spacing of routes set up from the configuration; routes on an open connection have none.
    static constexpr double s_configuredInterval = 0.128;

    explicit KALONetworkController(unsigned int serviceInstanceId);
    ~KALONetworkController() override;

    unsigned int getID() const { return m_routeId; }
    unsigned int getServiceInstanceId() const { return m_serviceInstanceId; }

    // Set-up through the configuration: the destination (the configuration's server when host
    // is null), a peer flag and, in the retry forms, the retry number.
    void createTransport(NyxSharedPtr<KALOConfigurationDatabase> configuration, NyxSharedPtr<NyxString const> host,
                         unsigned short port, int peer, NyxSharedPtr<NyxLogLogger> logger, NyxError& error);
    void createTransport(NyxSharedPtr<KALOConfigurationDatabase> configuration, NyxSharedPtr<NyxString const> host,
                         unsigned short port, int peer, NyxSharedPtr<NyxLogLogger> logger, unsigned int retry,
                         NyxError& error);
    void createTransport(NyxSharedPtr<KALOConfigurationDatabase> configuration, NyxSharedPtr<NyxLogLogger> logger,
                         unsigned int retry, NyxError& error);
    // Set-up on a connection that is already open (a peer connection): no spacing, no port check.
    void createRawTransport(NyxSharedPtr<NyxNetworkConnection> const& connection, NyxSharedPtr<NyxLogLogger> logger);

    NyxSharedPtr<KALOTransport> transport() const { return m_transport; }

    // ITransport
    NyxSharedPtr<NyxString const> connectionString() const override;
    void setConnectionString(NyxSharedPtr<NyxString const> connection) override;
    void beginSession(NyxError& error) override;
    void endSession() override;
    bool isConnected() const override;
    bool sendMessage(NyxSharedPtr<KALOMessage> message) override { return sendMessage(message, 0); }
    // A non-zero atHead puts the message at the head of the rate limiter's queue.
    bool sendMessage(NyxSharedPtr<KALOMessage> message, int atHead);
    unsigned int getSessionID() override;
    void setSessionID(unsigned int id) override;
    void setHeaderByteOrder(KALOHeaderByteOrder order) override;
    void setCookies(NyxSharedPtr<NyxString> const& orvCookie, NyxSharedPtr<NyxString> const& tCookie) override;
    void initLogger(NyxSharedPtr<NyxLogLogger> parent, NyxSharedPtr<NyxString> suffix) override;
    NyxSharedPtr<NyxLogLogger> logger() override { return m_logger; }

    // INetworkControllerNotifier
    void onSendMessage(NyxSharedPtr<KALOMessage> message) override;
    void onReceiveMessage(NyxSharedPtr<KALOMessage> message) override;
    void onWriteToTransport(NyxSharedPtr<KALOMessage> message) override;
    void onResendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> profile,
                         NyxSharedPtr<KALOIdentity> user) override;
    void getStats(unsigned int& headersRead, unsigned int& validPackets, unsigned int& invalidPackets,
                  unsigned int& invalidLength, unsigned int& invalidService, unsigned int& invalidHeader,
                  unsigned int& strayBytes, unsigned int& gapZeros, unsigned int& gapSignature,
                  unsigned int& gapUnknown) override;

    void processEvent(NyxSharedPtr<NyxEvent> event) override;

private:
    void adopt(NyxSharedPtr<KALOTransport> transport, double interval, unsigned int serviceId);
    NyxWeakPtr<INetworkControllerNotifier> self();
    void reRaise(NyxSharedPtr<NyxEvent> const& event);

    NyxSharedPtr<KALOMessageRateLimiter> m_rateLimiter;
    NyxSharedPtr<KALOReliableMessaging> m_reliableMessaging;
    NyxSharedPtr<KALOTransport> m_transport;
    NyxSharedPtr<NyxString> m_loggerSuffix;
    NyxSharedPtr<NyxLogLogger> m_logger;
    unsigned int m_routeId;
    unsigned int m_serviceInstanceId;
};
