/*
 * Serves reads from a constant text by copying from m_readPosition onwards, and posts read events
 * so that an event-driven reader keeps going until the text is used up.
 */
#include "nyx/Streams/NyxStringStream.h"

#include <algorithm>
#include <cstring>

#include "nyx/Errors/NyxCommonErrors.h"

NyxStringStream::NyxStringStream(char const* text) : m_text(text) { postOnceConstructed(ReadEvent); }

NyxStringStream::NyxStringStream(NyxStringStream const& other)
    : NyxObject(), NyxEventEmitter(), NyxStream(other), m_text(other.m_text)
{
}

NyxStringStream::~NyxStringStream() = default;

// Counted afresh at each call; a null text counts as empty.
int NyxStringStream::textLength() const { return m_text ? static_cast<int>(std::strlen(m_text)) : 0; }

int NyxStringStream::readPositionImpl(NyxError&) { return m_readPosition; }

void NyxStringStream::readSeekImpl(NyxOrigin_ origin, int offset, NyxError& error)
{
    int length = textLength();
    int target;
    switch (origin) {
    case NyxOriginStart:
        target = offset;
        break;
    case NyxOriginCurrent:
        target = m_readPosition + offset;
        break;
    case NyxOriginEnd:
        // The offset counts backwards from the end: length 10 and offset 3 give position 7.
        target = length - offset;
        break;
    default:
        return;
    }
    // The length itself is a valid position, from which the next read answers -1.
    if (target < 0 || target > length)
        error = NyxCommonErrors::FND_streamSeekError;
    else
        m_readPosition = target;
}

int NyxStringStream::readImpl(void* buffer, unsigned int size, NyxError&)
{
    if (!buffer || size == 0)
        return 0;
    int left = textLength() - m_readPosition;
    if (left <= 0)
        return -1;
    // Capped at the largest int first, so that a huge size cannot turn negative in the cast.
    int count = std::min(left, static_cast<int>(std::min<unsigned int>(size, 0x7fffffff)));
    std::memcpy(buffer, m_text + m_readPosition, static_cast<size_t>(count));
    m_readPosition += count;
    if (count < left)
        postEvent(ReadEvent);
    return count;
}

int NyxStringStream::lengthImpl(NyxError&) { return textLength(); }
