#include "nyx/Streams/NyxStreamDumper.h"

#include "nyx/Log/NyxLogNamedLogger.h"
#include "nyx/Network/NyxNetworkSupport.h"

#include <utility>

using nyx_net::failed;

char const* const NyxStreamDumper::CompleteEvent = "NyxStreamDumper::CompleteEvent";
char const* const NyxStreamDumper::FailureEvent = "NyxStreamDumper::FailureEvent";

namespace {

// Never destroyed: threads still running while the process exits may log.
NyxLogNamedLogger& g_logger = *new NyxLogNamedLogger("StreamDumper");

}  // namespace

NyxStreamDumper::NyxStreamDumper(int bothWays) : m_bothWays(bothWays) {}

NyxStreamDumper::~NyxStreamDumper() = default;

void NyxStreamDumper::setStreams(NyxSharedPtr<NyxStream> source, NyxSharedPtr<NyxStream> destination, NyxError& error)
{
    if (failed(error))
        return;
    if (!source || !destination) {
        error = NyxCommonErrors::FND_commonInvalidParameter;
        return;
    }
    m_source = source;
    m_destination = destination;
    m_source->setListener(NyxWeakPtr<NyxEventListener>(this));
    m_destination->setListener(NyxWeakPtr<NyxEventListener>(this));
    // Grown as bytes wait, up to the limit: most copies are a few hundred bytes.
    m_forward.reset(new NyxBuffer<char>());
    m_backward.reset(new NyxBuffer<char>());
}

int NyxStreamDumper::tryRead(NyxSharedPtr<NyxStream> stream, NyxSharedPtr<NyxBuffer<char>> buffer, NyxError& error)
{
    if (failed(error))
        return -1;
    if (buffer->length() >= s_bufferLimit)
        return 0;
    // Bytes pass through one scratch area per thread, taken only for the read: a copier of each
    // request with a 64 KiB area of its own made the heap's top grow and shrink with every
    // request. A read that brings about another copier's read on this thread (through an event
    // sent at once) finds the area taken and uses one of its own.
    thread_local std::unique_ptr<char[]> const shared(new char[s_bufferLimit]);
    thread_local bool taken = false;
    std::unique_ptr<char[]> own(taken ? new char[s_bufferLimit] : nullptr);
    char* const scratch = own ? own.get() : shared.get();
    struct Take {
        bool& taken;
        bool const before = std::exchange(taken, true);
        ~Take() { taken = before; }
    } take{taken};
    int result = stream->read(scratch, s_bufferLimit - buffer->length(), error);
    if (result > 0)
        buffer->append(scratch, static_cast<std::uint32_t>(result));
    nyx_net::debug(
        g_logger, "read %d from %x", result, static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(stream.get())));
    return result;
}

int NyxStreamDumper::tryWrite(NyxSharedPtr<NyxBuffer<char>> buffer, NyxSharedPtr<NyxStream> stream, NyxError& error)
{
    if (failed(error))
        return -1;
    if (buffer->length() == 0)
        return 0;
    int result = stream->write(buffer->data(), buffer->length(), error);
    if (result > 0 && !failed(error))
        buffer->remove(0, static_cast<std::uint32_t>(result));
    if (result < 0)
        fail();
    nyx_net::debug(
        g_logger, "wrote %d to %x", result, static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(stream.get())));
    return result;
}

// One side suffices when copying one way; copying both ways, both directions must have ended.
void NyxStreamDumper::completeCheck()
{
    if (m_finished)
        return;
    if (m_bothWays ? m_sourceEnded && m_destinationEnded : m_sourceEnded) {
        m_finished = 1;
        postEvent(CompleteEvent);
    }
}

void NyxStreamDumper::fail()
{
    if (m_finished)
        return;
    m_finished = 1;
    postEvent(FailureEvent);
}

void NyxStreamDumper::readSide(NyxSharedPtr<NyxStream> const& stream, NyxSharedPtr<NyxBuffer<char>> const& buffer,
                               int& ended, NyxError& error)
{
    if (tryRead(stream, buffer, error) < 0 && buffer->length() == 0 && !failed(error))
        ended = 1;
}

void NyxStreamDumper::dump(NyxError& error)
{
    if (failed(error) || !m_source)
        return;
    nyx_net::debug(g_logger, "dumping");
    readSide(m_source, m_forward, m_sourceEnded, error);
    tryWrite(m_forward, m_destination, error);
    if (m_bothWays) {
        readSide(m_destination, m_backward, m_destinationEnded, error);
        tryWrite(m_backward, m_source, error);
    }
    if (failed(error))
        fail();
    else
        completeCheck();
}

void NyxStreamDumper::processEvent(NyxSharedPtr<NyxEvent> event)
{
    nyx_net::debug(g_logger, "got event %s", event->eventCode());
    if (m_finished || !m_source)
        return;
    NyxEventEmitter* from = event->eventSource().unsafeGet();
    bool fromSource = from == static_cast<NyxEventEmitter*>(m_source.get());
    if (!fromSource && from != static_cast<NyxEventEmitter*>(m_destination.get()))
        return;
    NyxError error;
    char const* code = event->eventCode();
    if (code == NyxStream::ReadEvent && (fromSource || m_bothWays)) {
        auto const& buffer = fromSource ? m_forward : m_backward;
        readSide(fromSource ? m_source : m_destination, buffer, fromSource ? m_sourceEnded : m_destinationEnded, error);
        tryWrite(buffer, fromSource ? m_destination : m_source, error);
        completeCheck();
    } else if (code == NyxStream::WriteEvent && (!fromSource || m_bothWays)) {
        // The side that can take data gets what waits for it, then its feeder is read again.
        auto const& buffer = fromSource ? m_backward : m_forward;
        auto const& feeder = fromSource ? m_destination : m_source;
        tryWrite(buffer, fromSource ? m_source : m_destination, error);
        if (buffer->length() < s_bufferLimit)
            readSide(feeder, buffer, fromSource ? m_destinationEnded : m_sourceEnded, error);
        completeCheck();
    } else if (code == NyxStream::ErrorEvent) {
        error = NyxCommonErrors::FND_commonUnknownError;
    }
    if (failed(error))
        fail();
}
