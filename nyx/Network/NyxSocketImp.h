#pragma once
// The abstract socket under every TCP and UDP endpoint. A blocking socket does its work on the
// caller's thread; a non-blocking one is watched by the socket thread (NyxFastSocketManager), which
// posts "SE.read", "SE.write" and "SE.error" from the socket to its listener.

#include "nyx/Errors/NyxError.h"
#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/Network/NyxIPAddress.h"

// Socket event codes, compared by identity. The event parameter is always 0.
extern char const* const SE_Read;   // readable, or a connection waits to be accepted
extern char const* const SE_Write;  // writable, or a non-blocking connect has ended
extern char const* const SE_Error;  // payload: NyxEventDataHolder<NyxErrorEx>
extern char const* const SE_Close;  // never posted; the connections still test for it

class NyxSocketImp : public virtual NyxEventEmitter {
public:
    enum Kind { TCP = 1, UDP = 2 };
    // Readiness mask of select, for the request and the answer.
    enum Readiness : unsigned int { Readable = 0x001, Writable = 0x010, Exceptional = 0x100 };

    ~NyxSocketImp() override;

    // A new socket without a descriptor.
    static NyxSharedPtr<NyxSocketImp> create();

    // A blocking socket of the kind; listen with the default backlog; bind to any port.
    void initialize(int kind, NyxError& error);
    void listen(NyxError& error);
    void bind(NyxSharedPtr<NyxString> host, NyxError& error);

    virtual void initialize(int kind, int nonBlocking, NyxError& error) = 0;
    // Time limit in milliseconds (0: none); a non-blocking socket resolves the host asynchronously.
    virtual void connect(NyxSharedPtr<NyxString> host, unsigned short port, unsigned int milliseconds,
                         NyxError& error) = 0;
    virtual void bind(NyxSharedPtr<NyxString> host, unsigned short port, NyxError& error) = 0;
    virtual void shutdown() = 0;
    virtual void close() = 0;
    // The kinds of the mask that are ready within the time limit; 0 for none.
    virtual int select(unsigned int const& mask, unsigned int const& milliseconds) = 0;
    virtual void read(char* buffer, int size, int& count, NyxError& error) = 0;
    virtual void readFrom(char* buffer, int size, int& count, NyxSharedPtr<NyxString>& host, unsigned short& port,
                          NyxError& error) = 0;
    virtual void write(char const* data, int size, int& count, NyxError& error) = 0;
    // Writes up to size bytes of the open file from the offset, as write does from memory.
    virtual void sendFile(int file, long long offset, int size, int& count, NyxError& error) = 0;
    virtual void writeTo(char const* data, int size, int& count, NyxSharedPtr<NyxString> const& host,
                         unsigned short const& port, NyxError& error) = 0;
    // A backlog of -1 means 128.
    virtual void listen(int backlog, NyxError& error) = 0;
    virtual NyxSharedPtr<NyxSocketImp> accept() = 0;
    virtual int socketHandle() = 0;
    virtual int getConnectionSuccess() = 0;
    virtual NyxSharedPtr<NyxIPAddress> localAddress(NyxError& error) = 0;
    virtual NyxSharedPtr<NyxIPAddress> remoteAddress(NyxError& error) = 0;

    virtual void setReuseAddr(int on, NyxError& error) = 0;
    virtual void setReusePort(int on, NyxError& error) = 0;
    virtual void setLinger(int on, unsigned int time, NyxError& error) = 0;
    virtual void setRecvBufferSize(unsigned int size, NyxError& error) = 0;
    virtual unsigned int recvBufferSize(NyxError& error) = 0;
    virtual void setSendBufferSize(unsigned int size, NyxError& error) = 0;
    virtual unsigned int sendBufferSize(NyxError& error) = 0;
    virtual void setNoDelay(int on, NyxError& error) = 0;
    virtual int noDelay(NyxError& error) = 0;
    virtual void setKeepAlive(int on, NyxError& error) = 0;
    virtual int keepAlive(NyxError& error) = 0;
    virtual int reuseAddr() const = 0;
    virtual int reusePort() const = 0;
    virtual int exclusiveAddrUse(NyxError& error) const = 0;
    virtual void setExclusiveAddrUse(int on, NyxError& error) = 0;
    virtual int linger(unsigned int& time) const = 0;

    // Whether a write that took every byte has the socket thread report the socket writable again
    // (the default, for owners that send a piece per "SE.write"). An owner that never waits for
    // "SE.write" after connecting turns it off and saves an event through its run loop per write;
    // a write cut short still has the next edge reported.
    void setWriteEventsWanted(bool wanted) { m_writeEventsWanted = wanted; }
    bool writeEventsWanted() const { return m_writeEventsWanted; }

private:
    bool m_writeEventsWanted = true;
};
