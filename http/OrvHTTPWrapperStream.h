#pragma once

#include "http/OrvHTTPChunkDecoder.h"
#include "http/OrvHTTPReadLineStream.h"

#include <functional>

// One message body read from a line stream: up to a known length, by chunked transfer coding,
// or (length -1, not chunked) to the end of the connection. A body of known length is never read
// past its end, and a chunked one never past its last chunk, so what follows stays in the line
// stream. A body cut short (the source ends before the length or the last chunk, or, by the end
// check, a body to the end of a connection that stopped unsoundly) ends with -1 and
// TruncatedBody, broken chunk framing with -1 and MalformedBody: never with a quiet end.
// The line stream's events but its writability are passed on from this stream.
class OrvHTTPWrapperStream : public virtual NyxStream, public virtual NyxEventListener {
public:
    OrvHTTPWrapperStream(NyxSharedPtr<OrvHTTPReadLineStream> lines, long long contentLength, int chunked);
    ~OrvHTTPWrapperStream() override;

    NyxSharedPtr<NyxStream> stream() const { return m_lines; }
    // What ended the body early (TruncatedBody, MalformedBody or the source's error); FND_none
    // while it is whole so far.
    NyxError failure() const { return m_failure; }
    // Whether the body has been read to its end (or its failure).
    bool ended() const { return m_ended; }
    // Ends the body with the error: the next read gives -1 and it.
    void abort(NyxError const& reason);
    // For a body that runs to the end of the connection: what that end means, FND_none for a
    // sound one (a TLS session that the peer closed), else the error the body ends with.
    void setEndCheck(std::function<NyxError()> check) { m_endCheck = std::move(check); }
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

protected:
    int readImpl(void* buffer, unsigned int size, NyxError& error) override;
    // The content length (-1 when unknown or chunked, or too large to tell as an int).
    int lengthImpl(NyxError& error) override;

private:
    int readLength(char* buffer, unsigned int size, NyxError& error);
    int readChunked(char* buffer, unsigned int size, NyxError& error);
    // Posts the read event that brings the reader back for bytes or an end it has not read yet.
    void bringReaderBack();

    NyxSharedPtr<OrvHTTPReadLineStream> m_lines;
    long long const m_contentLength;
    long long m_delivered = 0;
    bool const m_chunked;
    bool m_ended = false;
    NyxError m_failure;
    NyxError m_aborted;
    OrvHTTPChunkDecoder m_decoder;
    std::function<NyxError()> m_endCheck;
};
