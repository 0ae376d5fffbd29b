#include "kalo/HTTP/NyxDataSource.h"

#include "nyx/Files/NyxPath.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

int const DS_OpenFlag_Read = 1;
int const DS_OpenFlag_Write = 2;
int const DS_OpenFlag_Create = 4;
int const DS_OpenFlag_Overwrite = 6;
int const DS_OpenFlag_Append = 8;
int const DS_OpenFlag_Appendwrite = 10;

NyxDataSource::NyxDataSource() = default;

NyxDataSource::~NyxDataSource() = default;

void NyxDataSource::Close() {}

int NyxDataSource::WriteString(char const* text) {
    if (!text || !*text)
        return 0;
    std::size_t const length = std::strlen(text);
    return Write(text, static_cast<int>(std::min<std::size_t>(length, std::numeric_limits<int>::max())));
}

int NyxDataSource::WriteNumber(int n) {
    char digits[32];
    int const length = std::snprintf(digits, sizeof digits, "%d", n);
    return Write(digits, length);
}

NyxBufferDataSource::NyxBufferDataSource(int capacity)
    : m_capacity(capacity > 0 ? static_cast<std::size_t>(capacity) : 0),
      m_data(m_capacity ? new (std::nothrow) char[m_capacity] : nullptr) {
    if (!m_data)
        m_capacity = 0;
}

NyxBufferDataSource::NyxBufferDataSource(char const* bytes, int n) : NyxBufferDataSource(n) {
    if (m_capacity && bytes) {
        std::memcpy(m_data.get(), bytes, m_capacity);
        m_size = m_capacity;
    }
}

NyxBufferDataSource::~NyxBufferDataSource() = default;

bool NyxBufferDataSource::Open(int flags) {
    if (!(flags & (DS_OpenFlag_Read | DS_OpenFlag_Write)))
        return false;
    if (flags & DS_OpenFlag_Create)
        m_size = 0;
    m_position = (flags & DS_OpenFlag_Append) ? m_size : 0;
    m_open = 1;
    return true;
}

void NyxBufferDataSource::Close() { m_open = 0; }

int NyxBufferDataSource::Read(char* destination, int n) {
    if (!m_open || n <= 0)
        return 0;
    std::size_t const count = std::min(static_cast<std::size_t>(n), m_size - m_position);
    if (count)
        std::memcpy(destination, m_data.get() + m_position, count);
    m_position += count;
    return static_cast<int>(count);
}

int NyxBufferDataSource::Write(char const* source, int n) {
    if (!m_open || n <= 0)
        return 0;
    std::size_t const count = static_cast<std::size_t>(n);
    // An int's worth past the position never overflows a size_t, so the sum below is exact.
    if (m_position + count > m_capacity) {
        std::size_t capacity = m_capacity;
        constexpr std::size_t most = std::numeric_limits<std::size_t>::max() / 2 - 1;
        while (capacity < m_position + count)
            capacity = capacity > most ? m_position + count : capacity * 2 + 2;
        std::unique_ptr<char[]> grown(new (std::nothrow) char[capacity]);
        if (!grown)
            return 0;
        if (m_size)
            std::memcpy(grown.get(), m_data.get(), m_size);
        m_data = std::move(grown);
        m_capacity = capacity;
    }
    std::memcpy(m_data.get() + m_position, source, count);
    m_position += count;
    m_size = std::max(m_size, m_position);
    return n;
}

NyxFileDataSource::NyxFileDataSource(NyxSharedPtr<NyxString> path) { SetFilename(path); }

NyxFileDataSource::~NyxFileDataSource() { Close(); }

void NyxFileDataSource::SetFilename(NyxSharedPtr<NyxString> path) {
    m_path = path;
    m_displayName = path ? NyxPath(path).getName() : nullptr;
}

bool NyxFileDataSource::Open(int flags) {
    if (m_file && m_file->isOpen())
        return false;
    if (!m_path || m_path->isEmpty())
        return false;
    m_atEnd = 0;
    int const access = (flags & DS_OpenFlag_Read ? NyxFile::ReadAccess : 0) | (flags & DS_OpenFlag_Write ? NyxFile::WriteAccess : 0);
    int const share = (flags & 0x100 ? 1 : 0) | (flags & 0x200 ? 2 : 0);
    // Opened as plain bytes: a body's first bytes are data, never a text encoding's mark.
    m_file.reset(new NyxFile(NyxSharedPtr<NyxPath>(new NyxPath(m_path)), static_cast<NyxFile::FileAccess>(access),
                             static_cast<NyxFile::FileAccess>(share), NyxFile::NoAttributes, 0));
    m_open = m_file->isOpen() ? 1 : 0;
    // A new body replaces the whole file: no bytes of an older, longer one may stay behind it. An
    // empty file is not cut again: the file system would take that for a replaced file and write
    // it all out when it closes.
    if (m_open && (flags & DS_OpenFlag_Create) && (flags & DS_OpenFlag_Write) && m_file->getLength() != 0 &&
        m_file->setLength(0) != 1)
        Close();
    if (m_open && (flags & DS_OpenFlag_Append)) {
        unsigned long long const length = m_file->getLength();
        if (length == std::numeric_limits<unsigned long long>::max() || m_file->seek(length) != 1)
            Close();
    }
    return m_open != 0;
}

void NyxFileDataSource::Close() {
    if (m_file && m_file->isOpen())
        m_file->close();
    TakeFile();
}

NyxSharedPtr<NyxFile> NyxFileDataSource::TakeFile() {
    NyxSharedPtr<NyxFile> file = m_file && m_file->isOpen() ? m_file : NyxSharedPtr<NyxFile>();
    m_file.reset();
    m_atEnd = 0;
    m_open = 0;
    return file;
}

int NyxFileDataSource::Read(char* destination, int n) {
    if (!m_open)
        return 0;
    int const count = m_file->read(reinterpret_cast<unsigned char*>(destination), n);
    if (n >= 1 && count == -1)
        m_atEnd = 1;
    return count;
}

int NyxFileDataSource::Write(char const* source, int n) {
    if (!m_open || n < 1)
        return 0;
    return m_file->write(reinterpret_cast<unsigned char const*>(source), n) == 1 ? n : 0;
}

long long NyxFileDataSource::GetSize() const {
    if (m_offeredSize != 0)
        return m_offeredSize;
    if (m_open) {
        unsigned long long const length = m_file->getLength();
        return length > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                   ? -1
                   : static_cast<long long>(length);
    }
    if (!m_path || m_path->isEmpty())
        return -1;
    NyxPath const path(m_path);
    return path.exists() ? path.getSize() : -1;
}

NyxNullDataSource::NyxNullDataSource() = default;

NyxNullDataSource::~NyxNullDataSource() = default;

bool NyxNullDataSource::Open(int) {
    m_open = 1;
    return true;
}

void NyxNullDataSource::Close() { m_open = 0; }

NyxDataSourceCache::NyxDataSourceCache() = default;

NyxDataSourceCache::~NyxDataSourceCache() = default;

unsigned int NyxDataSourceCache::InsertNewSourceAndTarget(NyxSharedPtr<NyxDataSource> source,
                                                          NyxSharedPtr<NyxDataSource> target) {
    ++m_lastId;
    m_entries[m_lastId] = Entry{source, target, 1};
    return m_lastId;
}

NyxSharedPtr<NyxDataSource> NyxDataSourceCache::GetSource(unsigned int id) const {
    auto const found = m_entries.find(id);
    return found == m_entries.end() ? nullptr : found->second.source;
}

NyxSharedPtr<NyxDataSource> NyxDataSourceCache::GetTarget(unsigned int id) const {
    auto const found = m_entries.find(id);
    return found == m_entries.end() ? nullptr : found->second.target;
}

void NyxDataSourceCache::RemoveDataSource(unsigned int id) {
    auto const found = m_entries.find(id);
    if (found != m_entries.end() && --found->second.references <= 0)
        m_entries.erase(found);
}
