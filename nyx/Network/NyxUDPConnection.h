#pragma once
// The datagram endpoint: one UDP socket bound to a local connection string, sending to a
// destination given with each datagram or to a default peer set with connect, and receiving
// datagrams with their sender. Asynchronous endpoints report every readiness of the socket
// thread as a connection event, whatever their state.

#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "nyx/Network/NyxSocketConnection.h"

class NyxUDPConnection : public virtual NyxSocketConnection, public NyxConnectionClass<NyxUDPConnection> {
public:
    static constexpr char s_className[] = "NyxUDPConnection";
    NyxUDPConnection();
    ~NyxUDPConnection() override;


    // An empty string binds to any local address and a free port. Binding again takes the old
    // socket from the socket thread first.
    void bind(NyxSharedPtr<NyxString const> connectionString, int asynchronous, NyxError& error) override;
    using NyxNetworkConnection::connect;
    // Sets the default peer, binding first when needed; an empty string drops it.
    void connect(NyxSharedPtr<NyxString const> connectionString, int asynchronous, unsigned int milliseconds,
                 NyxError& error) override;
    // Drops the default peer: a fresh socket, bound again to the old local address and watched
    // like the old one, so the endpoint keeps receiving there.
    virtual void disconnect(NyxError& error);
    void listen(NyxError& error) override;
    // A datagram of length 0 is read as 0 bytes; readFrom then also gives its sender, while a read
    // that found nothing leaves the sender as it was.
    int read(char* buffer, int length) override;
    int read(char* buffer, int length, unsigned int milliseconds) override;
    virtual int readFrom(char* buffer, int length, NyxSharedPtr<NyxString>& sender);
    virtual int readFrom(char* buffer, int length, NyxSharedPtr<NyxString>& sender, unsigned int milliseconds);
    int write(char const* data, int length) override;
    int write(char const* data, int length, unsigned int milliseconds) override;
    virtual int writeTo(char const* data, int length, NyxSharedPtr<NyxString const> destination);
    virtual int writeTo(char const* data, int length, NyxSharedPtr<NyxString const> destination,
                        unsigned int milliseconds);
    void shutdown() override;
    int isAsynchronous() const override { return static_cast<int>(m_asynchronous); }
    int isConnected() const override { return m_connected; }
    virtual int isBound() const { return m_bound; }
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    void parseConnectionString(NyxSharedPtr<NyxString const> connectionString, NyxSharedPtr<NyxString>& host,
                               unsigned short& port, NyxError& error);
    void createConnectionString(NyxSharedPtr<NyxString const> host, unsigned short port,
                                NyxSharedPtr<NyxString>& result, NyxError& error);

private:
    // A new socket of this endpoint, bound to host and port and watched when asynchronous.
    void openSocket(NyxSharedPtr<NyxString> const& host, unsigned short port, NyxError& error);
    // The connection events of a failed read (parameter 1) or write (2).
    int failed(NyxError const& error, ErrorSource source);

    unsigned int m_asynchronous = 0;
    int m_connected = 0;
    int m_bound = 0;
    NyxSharedPtr<NyxString> m_boundHost;  // the host part of the last bind
};
