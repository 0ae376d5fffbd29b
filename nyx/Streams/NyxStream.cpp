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

// Receives an event posted while its stream was being constructed and sends it on from the
// stream, if the stream still exists.
class NyxStream::Relay : public virtual NyxEventListener {
public:
    explicit Relay(NyxStream* stream) : m_stream(stream) {}
    void processEvent(NyxSharedPtr<NyxEvent> event) override
    {
        if (NyxSharedPtr<NyxEventEmitter> stream = m_stream.makeStrong())
            stream->sendEvent(event);
    }

private:
    NyxWeakPtr<NyxEventEmitter> m_stream;
};

NyxStream::NyxStream() : m_mutex(new NyxMutex) {}

NyxStream::NyxStream(NyxStream const& other)
    : NyxObject(), NyxEventEmitter(), m_readPosition(other.m_readPosition), m_writePosition(other.m_writePosition),
      m_mutex(new NyxMutex)
{
}

NyxStream& NyxStream::operator=(NyxStream const& other)
{
    m_readPosition = other.m_readPosition;
    m_writePosition = other.m_writePosition;
    return *this;
}

NyxStream::~NyxStream() = default;

void NyxStream::postOnceConstructed(char const* code)
{
    if (!m_relay)
        m_relay.reset(new Relay(this));
    NyxSharedPtr<NyxEvent> event(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(this), code));
    NyxApplication::postEvent(NyxWeakPtr<NyxEventListener>(m_relay.get()), event);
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
    NyxMutex::Scope lock(*m_mutex);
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
