#pragma once

#include "http/OrvHTTPLineBuffer.h"
#include "nyx/Common/NyxString.h"
#include "nyx/Streams/NyxStream.h"

// Passes on, from a stream that relays its source's events, one that it is handling on its own run
// loop `handlingOn`: sent at once when its listener belongs to that run loop too, so that an
// answer's read events cross the streams over a connection in one trip through the queue, else
// posted to the listener's run loop. Its source's events reach a relay only from the run loop,
// never from inside a read, so the listener is never entered from inside a read either.
void orvHTTPPassOn(NyxEventEmitter& relay, long long handlingOn, NyxSharedPtr<NyxEvent> const& event);

// Collects what arrives from a connection's stream into a bounded line buffer for the head
// parsers, and afterwards hands out the rest as bytes: first what is buffered, then straight from
// the source. Every event of the source but its writability is passed on from this stream.
class OrvHTTPReadLineStream : public virtual NyxStream, public virtual NyxEventListener {
public:
    explicit OrvHTTPReadLineStream(NyxSharedPtr<NyxStream> source);
    ~OrvHTTPReadLineStream() override;

    // The next line without its line feed, reading from the source while none is buffered; none
    // when no whole line can be had now.
    NyxSharedPtr<NyxString> getLine();
    // Whether the buffered bytes hold the end of a head; reads nothing.
    bool headersComplete() { return m_lines.headersComplete(); }
    // Reads what the source has now: the bytes added, or a negative value when the source ended
    // or failed before giving any. A full buffer adds nothing.
    int populateBuffer();
    // One read from the source into the buffer's free space (see populateBuffer).
    int tryRead();
    // Whether the source has reported its end or a failure.
    bool sourceEnded() const { return m_sourceEnded; }
    // Every byte read from the source so far.
    unsigned long long received() const { return m_received; }
    // Whether the buffer is full without the end of a head: the peer's head is beyond the limit.
    bool headTooLarge() { return m_lines.full() && !m_lines.headersComplete(); }

    OrvHTTPLineBuffer& lines() { return m_lines; }
    NyxSharedPtr<NyxStream> stream() const { return m_source; }

    void processEvent(NyxSharedPtr<NyxEvent> event) override;

protected:
    int readImpl(void* buffer, unsigned int size, NyxError& error) override;

private:
    // tryRead, telling whether the read took less than the room it had.
    int readSome(bool& drained);

    NyxSharedPtr<NyxStream> m_source;
    OrvHTTPLineBuffer m_lines;
    bool m_sourceEnded = false;
    unsigned long long m_received = 0;
};
