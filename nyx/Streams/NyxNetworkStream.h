#pragma once
// A stream over a network connection: reads and writes go straight to the connection, and its
// events become stream events (a disconnection is readable: the reader then reads -1), posted to
// the listener. Word of room that the connection gives outside the stream's reads and writes
// (after its connect, or from the run loop) goes at once to a listener on this run loop: most
// listeners of a stream that reads answers ignore it, and it spares them a trip through the queue.

#include <atomic>

#include "nyx/Network/NyxNetworkConnection.h"
#include "nyx/Streams/NyxStream.h"

class NyxNetworkStream : public virtual NyxStream, public virtual NyxEventListener {
public:
    // The stream becomes the connection's listener.
    explicit NyxNetworkStream(NyxSharedPtr<NyxNetworkConnection> connection);
    // The copy shares the connection, whose events still go to the original stream.
    NyxNetworkStream(NyxNetworkStream const& other);
    NyxNetworkStream& operator=(NyxNetworkStream const& other) = default;
    ~NyxNetworkStream() override;

    NyxSharedPtr<NyxNetworkConnection> connection() const { return m_connection; }
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

protected:
    int readImpl(void* buffer, unsigned int size, NyxError& error) override;
    int writeImpl(void const* data, unsigned int size, NyxError& error) override;

private:
    NyxSharedPtr<NyxNetworkConnection> m_connection;
    std::atomic<int> m_callsUnderWay{0};  // the stream's reads and writes under way
};
