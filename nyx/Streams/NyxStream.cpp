#include "nyx/Streams/NyxStream.h"

#include <type_traits>

#include "nyx/Events/NyxApplication.h"
#include "nyx/Network/NyxNetworkSupport.h"

using nyx_net::failed;

char const* const NyxStream::ReadEvent = "SME.readable";
char const* const NyxStream::WriteEvent = "SME.writeable";
char const* const NyxStream::ErrorEvent = "SME.error";

namespace {

int unsupported(NyxError& error)
{
    if (!failed(error))
        error = NyxCommonErrors::FND_streamUnsupportedOperation;
    return -1;
}

}  // namespace

// Receives an event posted through the run loop and sends it on from the stream, if the stream
// still exists. It listens on the run loop of the thread that constructed the stream.
class NyxStream::Relay : public virtual NyxEventListener {
public:
    Relay(NyxStream* stream, long long pumpThreadId) : m_stream(stream) { setThreadId(pumpThreadId); }
    void processEvent(NyxSharedPtr<NyxEvent> event) override
    {
        if (NyxSharedPtr<NyxEventEmitter> stream = m_stream.makeStrong())
            stream->sendEvent(event);
    }

private:
    NyxWeakPtr<NyxEventEmitter> m_stream;
};

// Most streams never post through the run loop: their relay, and the weak reference to the stream
// that it holds, are made only when one does.
NyxStream::NyxStream() : m_pumpThreadId(NyxApplication::getPumpThreadId()) {}

NyxStream::NyxStream(NyxStream const& other)
    : NyxObject(), NyxEventEmitter(), m_readPosition(other.m_readPosition), m_writePosition(other.m_writePosition),
      m_pumpThreadId(NyxApplication::getPumpThreadId())
{
}

NyxStream& NyxStream::operator=(NyxStream const& other)
{
    m_readPosition = other.m_readPosition;
    m_writePosition = other.m_writePosition;
    return *this;
}

NyxStream::~NyxStream()
{
    if (Relay* made = m_relay.load(std::memory_order_acquire))
        intrusive_ptr_release(made);
}

NyxStream::Relay& NyxStream::relay()
{
    Relay* made = m_relay.load(std::memory_order_acquire);
    if (made)
        return *made;
    auto* fresh = new Relay(this, m_pumpThreadId);
    intrusive_ptr_add_ref(fresh);
    if (m_relay.compare_exchange_strong(made, fresh, std::memory_order_acq_rel))
        return *fresh;
    intrusive_ptr_release(fresh);  // another thread's came first
    return *made;
}

void NyxStream::postThroughRunLoop(char const* code)
{
    NyxSharedPtr<NyxEvent> event(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(this), code));
    NyxApplication::postEvent(NyxWeakPtr<NyxEventListener>(&relay()), event);
}

// The public operations: nothing with an error already held, else the slot under the mutex.
template <class Slot>
auto NyxStream::guarded(NyxError& error, Slot slot) -> decltype(slot())
{
    if (failed(error)) {
        if constexpr (std::is_void_v<decltype(slot())>)
            return;
        else
            return -1;
    }
    std::lock_guard const lock(m_mutex);
    return slot();
}

int NyxStream::read(void* buffer, unsigned int size, NyxError& error)
{
    return guarded(error, [&] { return readImpl(buffer, size, error); });
}

int NyxStream::write(void const* data, unsigned int size, NyxError& error)
{
    return guarded(error, [&] { return writeImpl(data, size, error); });
}

void NyxStream::readSeek(NyxOrigin_ origin, int offset, NyxError& error)
{
    if (offset < 0 && !failed(error))
        error = NyxCommonErrors::FND_commonInvalidParameter;
    guarded(error, [&] { readSeekImpl(origin, offset, error); });
}

void NyxStream::writeSeek(NyxOrigin_ origin, int offset, NyxError& error)
{
    if (offset < 0 && !failed(error))
        error = NyxCommonErrors::FND_commonInvalidParameter;
    guarded(error, [&] { writeSeekImpl(origin, offset, error); });
}

int NyxStream::readPosition(NyxError& error)
{
    return guarded(error, [&] { return readPositionImpl(error); });
}

int NyxStream::writePosition(NyxError& error)
{
    return guarded(error, [&] { return writePositionImpl(error); });
}

int NyxStream::length(NyxError& error)
{
    return guarded(error, [&] { return lengthImpl(error); });
}

void NyxStream::flush(NyxError& error)
{
    guarded(error, [&] { flushImpl(error); });
}

int NyxStream::hint(Hints hint, NyxError& error) { return failed(error) ? 0 : hintImpl(hint); }

int NyxStream::readPositionImpl(NyxError& error) { return unsupported(error); }
void NyxStream::readSeekImpl(NyxOrigin_, int, NyxError& error) { unsupported(error); }
int NyxStream::readImpl(void*, unsigned int, NyxError& error) { return unsupported(error); }
int NyxStream::lengthImpl(NyxError& error) { return unsupported(error); }
int NyxStream::hintImpl(Hints) { return 0; }
int NyxStream::writePositionImpl(NyxError& error) { return unsupported(error); }
void NyxStream::writeSeekImpl(NyxOrigin_, int, NyxError& error) { unsupported(error); }
int NyxStream::writeImpl(void const*, unsigned int, NyxError& error) { return unsupported(error); }
void NyxStream::flushImpl(NyxError& error) { unsupported(error); }
