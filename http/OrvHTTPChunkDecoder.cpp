/*
 * Decodes a chunked body piece by piece, in whatever portions the input arrives. A state machine
 * moves from size line to data to the line end after it, and back, until a size of zero leads to
 * the trailer. The state, the bytes left in the chunk and any partial line persist between calls,
 * so a cut may fall anywhere.
 */
#include "http/OrvHTTPChunkDecoder.h"

#include "http/OrvHTTPProto.h"

#include <algorithm>
#include <cstring>

// Returns true only for a whole line, left in m_line without its line end. False means either that
// more input is needed, with the part kept for the next call, or that the limit was passed, which
// sets Failed.
bool OrvHTTPChunkDecoder::gatherLine(char const* input, std::size_t length, std::size_t& consumed, std::size_t limit) {
    void const* feed = std::memchr(input, '\n', length);
    std::size_t const taken = feed ? static_cast<char const*>(feed) - input : length;
    if (m_line.size() + taken > limit) {
        m_state = State::Failed;
        return false;
    }
    m_line.append(input, taken);
    consumed += feed ? taken + 1 : taken;
    if (!feed)
        return false;
    if (!m_line.empty() && m_line.back() == '\r')
        m_line.pop_back();
    return true;
}

void OrvHTTPChunkDecoder::endLine() { m_line.clear(); }

OrvHTTPChunkDecoder::Status OrvHTTPChunkDecoder::decode(char const* input, std::size_t inputLength, char* output,
                                                        std::size_t outputCapacity, std::size_t& consumed,
                                                        std::size_t& produced) {
    std::size_t in = 0;
    std::size_t out = 0;
    bool outputFull = false;
    while (!outputFull && in < inputLength && m_state != State::Done && m_state != State::Failed) {
        char const* const at = input + in;
        std::size_t const left = inputLength - in;
        switch (m_state) {
        case State::SizeLine:
            if (gatherLine(at, left, in, maxLineLength)) {
                if (!OrvHTTPProto::parseChunkMarker(m_line, m_remaining))
                    m_state = State::Failed;
                else
                    m_state = m_remaining == 0 ? State::Trailer : State::Data;
                endLine();
            }
            break;
        case State::Data: {
            std::size_t const n = std::min({std::size_t(m_remaining), left, outputCapacity - out});
            // Input and chunk both have bytes left here, so zero can only mean that the output is
            // full. The loop then stops, and the chunk resumes on the next call.
            outputFull = n == 0;
            if (outputFull)
                break;
            std::memcpy(output + out, at, n);
            in += n;
            out += n;
            m_remaining -= static_cast<std::uint32_t>(n);
            if (m_remaining == 0)
                m_state = State::DataEnd;
            break;
        }
        case State::DataEnd:
            // Only the line end may follow the data: any other byte means the size was a lie.
            if (*at == '\n') {
                m_state = State::SizeLine;
                endLine();
            } else if (*at == '\r' && m_line.empty()) {
                // The stored '\r' records that half of the line end was seen, even if the '\n'
                // comes in a later call; a second '\r' is malformed.
                m_line.push_back('\r');
            } else {
                m_state = State::Failed;
                break;
            }
            ++in;
            break;
        case State::Trailer: {
            std::size_t const before = in;
            bool const whole = gatherLine(at, left, in, maxLineLength);
            // Counts line ends too, and bounds all trailer lines together, where gatherLine bounds
            // each one.
            m_trailerLength += in - before;
            if (m_trailerLength > maxTrailerLength)
                m_state = State::Failed;
            else if (whole) {
                if (m_line.empty())
                    m_state = State::Done;
                endLine();
            }
            break;
        }
        case State::Done:
        case State::Failed:
            break;
        }
    }
    // Both counts are added to the caller's values, not assigned.
    consumed += in;
    produced += out;
    return status();
}

OrvHTTPChunkDecoder::Status OrvHTTPChunkDecoder::status() const {
    switch (m_state) {
    case State::Done:
        return Status::Done;
    case State::Failed:
        return Status::Malformed;
    default:
        return Status::NeedMore;
    }
}

// Input may also end right after the zero-size line, before any trailer byte.
bool OrvHTTPChunkDecoder::completeAtEnd() const {
    return m_state == State::Done || (m_state == State::Trailer && m_trailerLength == 0);
}
