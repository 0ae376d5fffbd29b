#pragma once
// A small base for protocol clients: an event listener that holds one connection. The subclass
// makes itself the connection's listener.

#include "nyx/Network/NyxNetworkConnection.h"

class NyxNetworkClient : public virtual NyxEventListener {
public:
    NyxNetworkClient() = default;
    NyxNetworkClient(NyxNetworkClient const& other) = default;
    NyxNetworkClient& operator=(NyxNetworkClient const& other) = default;
    ~NyxNetworkClient() override;

    virtual NyxSharedPtr<NyxNetworkConnection> connection() const { return m_connection; }
    virtual void setConnection(NyxSharedPtr<NyxNetworkConnection> connection) { m_connection = connection; }

private:
    NyxSharedPtr<NyxNetworkConnection> m_connection;
};
