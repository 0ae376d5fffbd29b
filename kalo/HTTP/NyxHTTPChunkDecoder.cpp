#include "kalo/HTTP/NyxHTTPChunkDecoder.h"

#include "kalo/HTTP/NyxHTTPHeaderParser.h"

#include <algorithm>

void NyxHTTPChunkDecoder::reset() {
    m_state = State::Size;
    m_size.clear();
    m_left = 0;
    m_lineEmpty = true;
}

bool NyxHTTPChunkDecoder::sizeLineDone() {
    std::optional<long long> const size = NyxHTTPHeaderParser::ChunkSize(m_size);
    m_size.clear();
    if (!size) {
        m_state = State::Malformed;
        return false;
    }
    m_left = *size;
    m_state = m_left == 0 ? State::Trailer : State::Data;
    m_lineEmpty = true;
    return true;
}

// An empty trailer line ends the body.
void NyxHTTPChunkDecoder::trailerLineDone() {
    m_state = m_lineEmpty ? State::Done : State::Trailer;
    m_lineEmpty = true;
}

NyxHTTPChunkDecoder::Status NyxHTTPChunkDecoder::decode(char const* input, std::size_t length, std::size_t& consumed,
                                                        std::function<void(char const*, std::size_t)> const& sink) {
    std::size_t i = 0;
    while (i < length && m_state != State::Done && m_state != State::Malformed) {
        char const c = input[i];
        switch (m_state) {
        case State::Size:
            if (c == '\r')
                m_state = State::SizeEnd;
            else if (c == '\n')
                sizeLineDone();
            else if (c == ';' || c == ' ' || c == '\t')
                m_state = State::Extension;
            else if (m_size.size() < 16)
                m_size += c;
            else
                m_state = State::Malformed;
            ++i;
            break;
        case State::Extension:
            if (c == '\r')
                m_state = State::SizeEnd;
            else if (c == '\n')
                sizeLineDone();
            ++i;
            break;
        case State::SizeEnd:
            if (c == '\n')
                sizeLineDone();
            else
                m_state = State::Malformed;
            ++i;
            break;
        case State::Data: {
            std::size_t const take =
                static_cast<std::size_t>(std::min<long long>(m_left, static_cast<long long>(length - i)));
            sink(input + i, take);
            i += take;
            m_left -= static_cast<long long>(take);
            if (m_left == 0)
                m_state = State::DataEnd;
            break;
        }
        case State::DataEnd:
            m_state = c == '\r' ? State::DataLineEnd : c == '\n' ? State::Size : State::Malformed;
            ++i;
            break;
        case State::DataLineEnd:
            m_state = c == '\n' ? State::Size : State::Malformed;
            ++i;
            break;
        case State::Trailer:
            if (c == '\r')
                m_state = State::TrailerLineEnd;
            else if (c == '\n')
                trailerLineDone();
            else
                m_lineEmpty = false;
            ++i;
            break;
        case State::TrailerLineEnd:
            if (c == '\n')
                trailerLineDone();
            else
                m_state = State::Malformed;
            ++i;
            break;
        default:
            break;
        }
    }
    consumed = i;
    return m_state == State::Done ? Status::Done : m_state == State::Malformed ? Status::Malformed : Status::NeedMore;
}
