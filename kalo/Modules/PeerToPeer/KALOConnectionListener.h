#pragma once
// A listening TCP socket on all local interfaces that hands every accepted connection to one
// acceptor callback. It neither logs nor vets: the owner of the callback checks the peers on
// what it builds over the connections.

#include "nyx/Events/NyxEventListener.h"
#include "nyx/Network/NyxNetworkConnection.h"

#include <vector>

class KALOConnectionListener : public NyxEventListener {
public:
    using AcceptorCallback = void (*)(NyxSharedPtr<NyxNetworkConnection>, NyxWeakPtr<NyxObject>);

    ~KALOConnectionListener() override { shutdown(); }

    // Listens on the port (0: one the system picks), after closing an earlier socket; true when
    // bound and listening.
    int startup(int port);
    void shutdown();
    int isListening() const { return m_listening; }
    // The listening socket's port; 0 without one.
    int getPort() const;
    void setAcceptorCallback(AcceptorCallback callback, NyxWeakPtr<NyxObject> context);
    void addIPToAllowList(NyxSharedPtr<NyxString> const& address);
    int isPeerAllowed(NyxSharedPtr<NyxString> const& address) const;

    void processEvent(NyxSharedPtr<NyxEvent> event) override;

private:
    std::vector<NyxSharedPtr<NyxString>> m_allowList;
    AcceptorCallback m_callback = nullptr;
    NyxWeakPtr<NyxObject> m_context;
    int m_listening = 0;
    NyxSharedPtr<NyxNetworkConnection> m_connection;
};
