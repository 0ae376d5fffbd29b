#pragma once
// The stream connection: one TCP socket, connected to a connection string (host ":" port), or
// bound, listening and accepting. Asynchronous connections are watched by the socket thread and
// report connect, read, write, disconnect and error events; synchronous ones block and report
// nothing. No buffering of its own: reads and writes go straight between the caller's memory and
// the socket, and the caller keeps what a write did not take.

#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "nyx/Network/NyxSocketConnection.h"

class NyxTimer;

class NyxTCPConnection : public virtual NyxSocketConnection, public NyxConnectionClass<NyxTCPConnection> {
public:
    static constexpr char s_className[] = "NyxTCPConnection";
    enum NyxNetworkConnectionState { Bound = 0, Connecting = 1, Connected = 2, Closed = 3, Listening = 4 };
    // The code of the timer that bounds an asynchronous connect; handled by the connection itself.
    static char const* const ConnectTimeoutEvent;

    NyxTCPConnection();
    ~NyxTCPConnection() override;

    // "host:port" into host and port; FND.0208 without ":" or for a port above 65535 or below 0.
    // A missing or non-numeric port gives 0.
    static void parseConnectionString(NyxSharedPtr<NyxString const> connectionString, NyxSharedPtr<NyxString>& host,
                                      unsigned short& port, NyxError& error);
    static NyxSharedPtr<NyxString> createConnectionString(NyxSharedPtr<NyxString const> host, unsigned short port);

    using NyxNetworkConnection::connect;
    // The port must be 1 to 65535 (FND.0208). Asynchronous with a time limit: ConnectionFailureEvent
    // (FND.0203) when the connect has not ended within it. A failed asynchronous connect leaves the
    // connection closed, ready to connect again.
    void connect(NyxSharedPtr<NyxString const> connectionString, int asynchronous, unsigned int milliseconds,
                 NyxError& error) override;
    void listen(NyxError& error) override;
    void bind(NyxSharedPtr<NyxString const> connectionString, int asynchronous, NyxError& error) override;
    NyxSharedPtr<NyxNetworkConnection> accept(NyxError& error) override;
    NyxSharedPtr<NyxNetworkConnection> accept(unsigned int milliseconds, NyxError& error) override;
    // At the peer's end of sending: -1 and one DisconnectEvent; the connection stays connected for
    // writing (a half-close) until it is shut down.
    int read(char* buffer, int length) override;
    int read(char* buffer, int length, unsigned int milliseconds) override;
    // A stream socket read short has been emptied: later data brings a new edge.
    bool shortReadEmpties() const override { return true; }
    int write(char const* data, int length) override;
    int write(char const* data, int length, unsigned int milliseconds) override;
    // Sends up to length bytes of the open file from the offset without copying them through the
    // caller, as write sends from memory: the count taken, or -1; the rest waits for WriteEvent.
    int sendFile(int file, long long offset, int length);
    void shutdown() override;
    int isAsynchronous() const override { return m_asynchronous; }
    int isConnected() const override { return m_state == Connected; }
    void processEvent(NyxSharedPtr<NyxEvent> event) override;
    virtual void setUnderlyingSocket(NyxSharedPtr<NyxSocketImp> socket);

    NyxNetworkConnectionState state() const { return m_state; }

private:
    void setState(NyxNetworkConnectionState state) { m_state = state; }
    // The outcome of a write or sendFile as the caller gets it.
    int written(int count, NyxError const& error);
    void startConnectTimer(unsigned int milliseconds);
    void stopConnectTimer();
    void connectingEvent(char const* code, NyxSharedPtr<NyxEvent> const& event);
    // After a failed or timed-out asynchronous connect: closed, so that connect may be called again.
    void failConnect(NyxSharedPtr<NyxObject> payload, unsigned int parameter);

    int m_asynchronous = 0;
    NyxNetworkConnectionState m_state = Closed;
    bool m_readEnded = false;  // the peer's end has been read; writing goes on
    NyxSharedPtr<NyxTimer> m_connectTimer;
};
