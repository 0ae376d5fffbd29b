#pragma once
// A connection without a socket, for tests and fuzz targets: it connects at once, takes every
// write whole, and answers each read with what produce() gives (0: nothing for now).

#include "nyx/Network/NyxNetworkConnection.h"

class KaloMemoryConnection : public NyxNetworkConnection {
public:
    NyxSharedPtr<NyxString> localConnectionString() const override { return NyxString::make("127.0.0.1:1"); }
    NyxSharedPtr<NyxString> remoteConnectionString() const override { return NyxString::make("127.0.0.1:2"); }
    void connect(NyxSharedPtr<NyxString const>, int, NyxError&) override { m_connected = true; }
    void shutdown() override { m_connected = false; }
    int isAsynchronous() const override { return 1; }
    int isConnected() const override { return m_connected; }
    int read(char* buffer, int length) override { return m_connected ? produce(buffer, length) : -1; }
    int read(char* buffer, int length, unsigned int) override { return read(buffer, length); }
    int write(char const*, int length) override { return m_connected ? length : -1; }
    int write(char const*, int length, unsigned int) override { return write(nullptr, length); }
    void processEvent(NyxSharedPtr<NyxEvent>) override {}

protected:
    virtual int produce(char* buffer, int length) = 0;

private:
    bool m_connected = false;
};
