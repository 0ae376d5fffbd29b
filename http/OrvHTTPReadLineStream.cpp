#include "http/OrvHTTPReadLineStream.h"

#include <algorithm>
#include <cstring>
#include <string>

void orvHTTPPassOn(NyxEventEmitter& relay, long long handlingOn, NyxSharedPtr<NyxEvent> const& event) {
    if (relay.listener().isValid() && relay.targetThreadId() == handlingOn)
        relay.sendEvent(event);
    else
        relay.postEvent(event->eventCode(), event->eventData(), event->eventParameter());
}

OrvHTTPReadLineStream::OrvHTTPReadLineStream(NyxSharedPtr<NyxStream> source) : m_source(source) {
    m_source->setListener(NyxWeakPtr<NyxEventListener>(this));
}

OrvHTTPReadLineStream::~OrvHTTPReadLineStream() = default;

int OrvHTTPReadLineStream::tryRead() {
    bool drained = false;
    return readSome(drained);
}

int OrvHTTPReadLineStream::readSome(bool& drained) {
    if (m_sourceEnded)
        return -1;
    std::uint32_t room = 0;
    char* space = m_lines.space(room);
    if (room == 0)
        return 0;
    NyxError error;
    int const count = m_source->read(space, room, error);
    if (count < 0 || error != NyxError()) {
        m_sourceEnded = true;
        return -1;
    }
    m_lines.commit(static_cast<std::uint32_t>(count));
    m_received += static_cast<unsigned int>(count);
    drained = static_cast<std::uint32_t>(count) < room;
    return count;
}

// A read that fills less than the room it was given has taken all the source has now: what comes
// later (the peer's end as well) comes with a read event of its own, so a further read would only
// find nothing.
int OrvHTTPReadLineStream::populateBuffer() {
    int total = 0;
    int count = 0;
    bool drained = false;
    while (!drained && (count = readSome(drained)) > 0)
        total += count;
    return total > 0 ? total : count;
}

NyxSharedPtr<NyxString> OrvHTTPReadLineStream::getLine() {
    std::string_view line;
    while (!m_lines.getLine(line))
        if (tryRead() < 1)
            return nullptr;
    return NyxString::make(std::string(line).c_str());
}

int OrvHTTPReadLineStream::readImpl(void* buffer, unsigned int size, NyxError& error) {
    if (m_lines.length() == 0) {
        int const count = m_source->read(buffer, size, error);
        m_received += count > 0 ? static_cast<unsigned int>(count) : 0u;
        return count;
    }
    std::uint32_t const count = std::min<std::uint32_t>(size, m_lines.length());
    std::memcpy(buffer, m_lines.data(), count);
    m_lines.adjust(count);
    if (m_lines.length() > 0)
        postEvent(ReadEvent);
    return static_cast<int>(count);
}

// Nothing is written through this stream: that its source can take data is news to nobody here.
void OrvHTTPReadLineStream::processEvent(NyxSharedPtr<NyxEvent> event) {
    if (event->eventCode() != NyxStream::WriteEvent)
        orvHTTPPassOn(*this, NyxEventListener::threadId(), event);
}
