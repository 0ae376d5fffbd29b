#pragma once
// Tries the server's ports one after the other, each through a route of its own, and hands the
// first route that comes up (its raw transport's port check answered) to its observer. Each
// port gets ten seconds; a port refused at once hands over to the next at once.

#include "kalo/Configuration/KALOConfigurationDatabase.h"
#include "kalo/Transport/KALONetworkController.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Events/NyxTimer.h"

#include <vector>

class KALOPortSelectorObserver : public virtual NyxObject {
public:
    // The route is up on the port; the observer takes it over.
    virtual void onColoPortSelected(NyxSharedPtr<KALONetworkController> route, short port) = 0;
    // No port of the server could be reached.
    virtual void onColoPortFailed(NyxError const& error) = 0;
    ~KALOPortSelectorObserver() override = default;
};

class KALOPortSelector : public virtual NyxEventListener {
public:
    static char const* const ConnectionTimeout;
    static constexpr double s_portSeconds = 10.0;
    enum PollPolicy { OnePortAtATime = 0 };

    // A null host means the configured connection server.
    KALOPortSelector(NyxSharedPtr<KALOConfigurationDatabase> configuration, NyxSharedPtr<NyxString const> host,
                     NyxWeakPtr<KALOPortSelectorObserver> observer, unsigned int serviceInstanceId);
    ~KALOPortSelector() override;

    void initLogger(NyxSharedPtr<NyxLogLogger> parent, NyxSharedPtr<NyxString> suffix);
    // The connection port, then the client-server ports; the error reports only what fails at once.
    void pollPorts(NyxError& error);
    // False when no port is left.
    bool pollNextPort(NyxError& error);
    void pollPort(short port, NyxError& error);
    unsigned int getServiceInstanceId() const { return m_serviceInstanceId; }

    void processEvent(NyxSharedPtr<NyxEvent> event) override;

private:
    struct Live {
        NyxSharedPtr<KALONetworkController> route;
        short port;
    };

    void startTimer();
    void stopTimer();
    void endLiveRoutes();
    void fail(NyxError const& error);

    NyxSharedPtr<KALOConfigurationDatabase> m_configuration;
    NyxSharedPtr<NyxString const> m_host;
    PollPolicy m_policy = OnePortAtATime;
    std::vector<short> m_ports;
    std::size_t m_position = 0;
    std::vector<Live> m_live;
    NyxWeakPtr<KALOPortSelectorObserver> m_observer;
    NyxSharedPtr<NyxString> m_loggerSuffix;
    NyxSharedPtr<NyxLogLogger> m_logger;
    NyxSharedPtr<NyxTimer> m_timer;
    unsigned int m_serviceInstanceId;
};
