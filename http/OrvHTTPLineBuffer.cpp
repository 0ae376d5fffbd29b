#include "http/OrvHTTPLineBuffer.h"

#include <algorithm>
#include <cstring>

char* OrvHTTPLineBuffer::space(std::uint32_t& room) {
    if (m_start + m_length == m_capacity && m_start > 0) {
        std::memmove(m_data.get(), data(), m_length);
        m_start = 0;
    }
    if (m_length == m_capacity && m_capacity < maxSize) {
        std::uint32_t const grown = std::min(maxSize, std::max(initialSize, m_capacity * 2));
        std::unique_ptr<char[]> storage(new char[grown]);
        if (m_length)
            std::memcpy(storage.get(), m_data.get(), m_length);
        m_data = std::move(storage);
        m_capacity = grown;
    }
    room = m_capacity - m_start - m_length;
    return m_data.get() + m_start + m_length;
}

std::uint32_t OrvHTTPLineBuffer::append(char const* bytes, std::uint32_t count) {
    std::uint32_t copied = 0;
    while (copied < count) {
        std::uint32_t room = 0;
        char* at = space(room);
        if (room == 0)
            break;
        std::uint32_t const n = std::min(room, count - copied);
        std::memcpy(at, bytes + copied, n);
        commit(n);
        copied += n;
    }
    return copied;
}

bool OrvHTTPLineBuffer::getLine(std::string_view& line) {
    if (m_length == 0)
        return false;
    void const* feed = std::memchr(data(), '\n', m_length);
    if (!feed)
        return false;
    auto const end = static_cast<std::uint32_t>(static_cast<char const*>(feed) - data());
    line = std::string_view(data(), end);
    adjust(end + 1);
    return true;
}

bool OrvHTTPLineBuffer::headersComplete() {
    // Empty lines before a head are left over from the message before (a CR LF after a body).
    std::uint32_t blank = 0;
    char const* bytes = data();
    while (blank < m_length && (bytes[blank] == '\n' || (bytes[blank] == '\r' && blank + 1 < m_length && bytes[blank + 1] == '\n')))
        blank += bytes[blank] == '\n' ? 1 : 2;
    if (blank > 0)
        adjust(blank);
    bytes = data();
    // The head ends at its first empty line: a line feed, a carriage return before it or not.
    for (std::uint32_t at = m_scanned; at < m_length; ++at) {
        if (bytes[at] != '\n')
            continue;
        std::uint32_t next = at + 1;
        if (next < m_length && bytes[next] == '\r')
            ++next;
        if (next >= m_length) {
            m_scanned = at;  // looked at again once more has arrived
            return false;
        }
        if (bytes[next] == '\n')
            return true;
    }
    m_scanned = m_length;
    return false;
}

long OrvHTTPLineBuffer::findString(std::string_view text) const {
    if (text.empty())
        return -1;
    if (m_length == 0)
        return -1;
    std::size_t const at = std::string_view(data(), m_length).find(text);
    return at == std::string_view::npos ? -1 : static_cast<long>(at);
}

void OrvHTTPLineBuffer::adjust(std::uint32_t count) {
    count = std::min(count, m_length);
    m_length -= count;
    m_start = m_length == 0 ? 0 : m_start + count;
    m_scanned = m_scanned > count ? m_scanned - count : 0;
}
