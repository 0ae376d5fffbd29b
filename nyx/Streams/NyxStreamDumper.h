#pragma once
// Copies one stream into another without blocking, driven by the streams' events: bytes read
// from one side wait in a bounded buffer (64 KiB) until the other side takes them. It can copy
// both ways at once. The copy ends with CompleteEvent, once every byte read has been written and
// the side (both sides, copying both ways) has ended, or with FailureEvent; at most one of the two,
// once.
//
// Order of use: construct, setStreams, set the listener, dump once to start.

#include <memory>

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Streams/NyxStream.h"

class NyxStreamDumper : public virtual NyxEventListener, public virtual NyxEventEmitter {
public:
    static char const* const CompleteEvent;
    static char const* const FailureEvent;
    static constexpr unsigned int s_bufferLimit = 65536;

    // 0 copies source to destination only; any other value copies both ways.
    explicit NyxStreamDumper(int bothWays);
    NyxStreamDumper(NyxStreamDumper const&) = delete;
    NyxStreamDumper& operator=(NyxStreamDumper const&) = delete;
    ~NyxStreamDumper() override;

    // Becomes the listener of both streams; FND.0002 when either is missing.
    void setStreams(NyxSharedPtr<NyxStream> source, NyxSharedPtr<NyxStream> destination, NyxError& error);
    // The first copy step.
    void dump(NyxError& error);
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    // One read into a buffer (0 when it is full) and one write of a whole buffer (0 when empty).
    int tryRead(NyxSharedPtr<NyxStream> stream, NyxSharedPtr<NyxBuffer<char>> buffer, NyxError& error);
    int tryWrite(NyxSharedPtr<NyxBuffer<char>> buffer, NyxSharedPtr<NyxStream> stream, NyxError& error);
    void completeCheck();

private:
    // Reads from the stream into the buffer that it feeds, and marks its end once it has ended
    // with nothing of it left to write.
    void readSide(NyxSharedPtr<NyxStream> const& stream, NyxSharedPtr<NyxBuffer<char>> const& buffer, int& ended,
                  NyxError& error);
    void fail();

    NyxSharedPtr<NyxBuffer<char>> m_forward;
    NyxSharedPtr<NyxBuffer<char>> m_backward;
    NyxSharedPtr<NyxStream> m_source;
    NyxSharedPtr<NyxStream> m_destination;
    int m_sourceEnded = 0;
    int m_destinationEnded = 0;
    int m_finished = 0;
    int m_bothWays;
};
