#include "http/OrvHTTPTransaction.h"

#include "http/OrvHTTPChunkerStream.h"
#include "http/OrvHTTPErrors.h"
#include "http/OrvHTTPProto.h"
#include "nyx/Streams/NyxBufferStream.h"

#include <atomic>
#include <string_view>
#include <strings.h>

char const* const OrvHTTPTransaction::FailureEvent = "OrvHTTPTransaction::FailureEvent";
char const* const OrvHTTPTransaction::CompleteEvent = "OrvHTTPTransaction::CompleteEvent";

namespace {

std::atomic<unsigned int> g_lastId{7000};

unsigned int takeId() {
    unsigned int current = g_lastId.load();
    unsigned int next;
    do
        next = OrvHTTPTransaction::nextId(current);
    while (!g_lastId.compare_exchange_weak(current, next));
    return next;
}

NyxSharedPtr<NyxString const> name(char const* text) { return NyxString::make(text); }

// Bodies up to this size go out in the same write as the head.
constexpr int smallBody = 64 * 1024;

// Moves what the body has ready of its first `length` bytes behind the head; true when the whole
// body is there, false when the rest must follow from the stream.
bool appendBody(NyxBuffer<char>& head, NyxStream& body, int length) {
    std::uint32_t const start = head.length();
    head.allocate(start + static_cast<std::uint32_t>(length));
    int taken = 0;
    while (taken < length) {
        NyxError error;
        int const count = body.read(head.data() + start + taken, static_cast<unsigned int>(length - taken), error);
        if (count <= 0 || error != NyxError())
            break;
        taken += count;
    }
    head.setLength(start + static_cast<std::uint32_t>(taken));
    return taken == length;
}

// Whether a Connection header lists the token "close", in any case.
bool asksToClose(NyxSharedPtr<NyxString> const& connection) {
    if (!connection)
        return false;
    std::string_view const value = connection->toUTF8()->data() ? connection->toUTF8()->data() : "";
    for (std::size_t start = 0; start <= value.size();) {
        std::size_t const end = std::min(value.find(',', start), value.size());
        std::string_view token = value.substr(start, end - start);
        while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
            token.remove_prefix(1);
        while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
            token.remove_suffix(1);
        if (token.size() == 5 && strncasecmp(token.data(), "close", 5) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

OrvHTTPTransaction::OrvHTTPTransaction(NyxSharedPtr<NyxStream> stream, NyxSharedPtr<OrvHTTPRequest> request)
    : m_id(takeId()), m_stream(stream), m_request(request) {}

OrvHTTPTransaction::~OrvHTTPTransaction() = default;

void OrvHTTPTransaction::frame(NyxSharedPtr<OrvHTTPResponse> const& response, bool headOnly) {
    char const* const version = m_request->httpVersion();
    bool const http11 = version && std::string_view(version) == "1.1";
    bool const responseCloses = asksToClose(response->headers().get(OrvHTTPProto::ConnectionHeader));
    NyxSharedPtr<NyxStream> const body = response->body();
    NyxError local;
    int const length = body ? body->length(local) : 0;
    bool framed = true;
    if (body && (length < 0 || local != NyxError())) {
        framed = http11 && !responseCloses;
        if (framed) {
            response->setBody(NyxSharedPtr<NyxStream>(new OrvHTTPChunkerStream(body)));
            response->setHeader(name(OrvHTTPProto::TransferEncodingHeader),
                                NyxString::make(OrvHTTPProto::ChunkedTransferEncodingValue));
        }
    } else {
        // Also 0: a connection that stays open needs the end of every body marked.
        response->setHeader(name(OrvHTTPProto::ContentLengthHeader), NyxString::make(length));
    }
    // A request body is not read by every handler: its connection is not used again.
    m_keepConnection = http11 && framed && !responseCloses && !m_request->body() &&
                       !asksToClose(m_request->headers().get(OrvHTTPProto::ConnectionHeader));
    if (!m_keepConnection && !responseCloses)
        response->setHeader(name(OrvHTTPProto::ConnectionHeader), NyxString::make("close"));
    if (headOnly)
        response->setBody(nullptr);
}

void OrvHTTPTransaction::sendResponse(NyxSharedPtr<OrvHTTPResponse> response, NyxError& error) {
    if (error != NyxError())
        return;
    if (m_response || !response) {
        error = NyxError(OrvHTTPErrors::InvalidState);
        return;
    }
    response->setHttpVersion(m_request->httpVersion());
    frame(response, std::string_view(m_request->method()) == "HEAD");
    if (!response->headers().get(OrvHTTPProto::ContentTypeHeader))
        response->setHeader(name(OrvHTTPProto::ContentTypeHeader), NyxString::make("text/plain"));

    NyxSharedPtr<NyxBuffer<char>> const head = OrvHTTPProto::serializeResponse(response, error);
    if (error != NyxError())
        return;
    m_response = response;
    NyxError unknown;
    int const length = response->body() ? response->body()->length(unknown) : -1;
    if (length >= 0 && length <= smallBody && unknown == NyxError() && appendBody(*head, *response->body(), length))
        response->setBody(nullptr);
    m_headerCopier.reset(new NyxStreamDumper(0));
    m_headerCopier->setListener(NyxWeakPtr<NyxEventListener>(this));
    m_headerCopier->setStreams(NyxSharedPtr<NyxStream>(new NyxBufferStream<char>(head)), m_stream, error);
    if (response->body()) {
        m_bodyCopier.reset(new NyxStreamDumper(0));
        m_bodyCopier->setListener(NyxWeakPtr<NyxEventListener>(this));
    }
    m_headerCopier->dump(error);
}

void OrvHTTPTransaction::processEvent(NyxSharedPtr<NyxEvent> event) {
    char const* const code = event->eventCode();
    NyxEventEmitter* const source = event->eventSource().unsafeGet();
    if (code == NyxStreamDumper::FailureEvent) {
        postEvent(FailureEvent);
    } else if (code == NyxStreamDumper::CompleteEvent) {
        if (m_headerCopier && source == static_cast<NyxEventEmitter*>(m_headerCopier.get())) {
            m_headerCopier.reset();
            if (!m_bodyCopier) {
                postEvent(CompleteEvent);
                return;
            }
            NyxError error;
            m_bodyCopier->setStreams(m_response->body(), m_stream, error);
            m_bodyCopier->dump(error);
            if (error != NyxError())
                postEvent(FailureEvent);
        } else if (m_bodyCopier && source == static_cast<NyxEventEmitter*>(m_bodyCopier.get())) {
            m_bodyCopier.reset();
            postEvent(CompleteEvent);
        }
    }
}
