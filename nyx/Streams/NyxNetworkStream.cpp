#include "nyx/Streams/NyxNetworkStream.h"

#include <algorithm>

NyxNetworkStream::NyxNetworkStream(NyxSharedPtr<NyxNetworkConnection> connection) : m_connection(connection)
{
    if (m_connection)
        m_connection->setListener(NyxWeakPtr<NyxEventListener>(this));
}

NyxNetworkStream::NyxNetworkStream(NyxNetworkStream const& other)
    : NyxObject(), NyxEventEmitter(), NyxStream(other), NyxEventListener(other), m_connection(other.m_connection)
{
}

NyxNetworkStream::~NyxNetworkStream() = default;

namespace {

int clamp(unsigned int size) { return static_cast<int>(std::min<unsigned int>(size, 0x7fffffff)); }

// Counts a call of the connection for as long as it lasts.
class Underway {
public:
    explicit Underway(std::atomic<int>& calls) : m_calls(calls) { ++m_calls; }
    ~Underway() { --m_calls; }
    Underway(Underway const&) = delete;
    Underway& operator=(Underway const&) = delete;

private:
    std::atomic<int>& m_calls;
};

}  // namespace

int NyxNetworkStream::readImpl(void* buffer, unsigned int size, NyxError&)
{
    Underway const reading(m_callsUnderWay);
    return m_connection ? m_connection->read(static_cast<char*>(buffer), clamp(size)) : -1;
}

int NyxNetworkStream::writeImpl(void const* data, unsigned int size, NyxError&)
{
    Underway const writing(m_callsUnderWay);
    return m_connection ? m_connection->write(static_cast<char const*>(data), clamp(size)) : -1;
}

void NyxNetworkStream::processEvent(NyxSharedPtr<NyxEvent> event)
{
    char const* code = event->eventCode();
    char const* streamCode = nullptr;
    if (code == NyxNetworkConnection::ReadEvent || code == NyxNetworkConnection::DisconnectEvent)
        streamCode = ReadEvent;
    else if (code == NyxNetworkConnection::WriteEvent)
        streamCode = WriteEvent;
    else if (code == NyxNetworkConnection::ErrorEvent)
        streamCode = ErrorEvent;
    if (!streamCode)
        return;
    if (streamCode == WriteEvent && m_callsUnderWay == 0 && listener().isValid() &&
        targetThreadId() == NyxEventListener::threadId())
        sendEvent(streamCode, event->eventData(), event->eventParameter());
    else
        postEvent(streamCode, event->eventData(), event->eventParameter());
}
