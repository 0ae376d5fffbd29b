/*
 * Passes the reads and writes of a stream on to a data source, keeping a position for each
 * direction and posting an event after a transfer so that the other side comes back for more. A
 * read or write first checks that there is a source, and moves nothing once the time slice is
 * spent; its event is then posted later, from the slice's callback.
 */
#include "kalo/FileTransfer/KALODataSourceStream.h"

#include "nyx/Errors/NyxCommonErrors.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// The data sources count in int.
int clampedCount(unsigned int size) { return static_cast<int>(std::min<unsigned int>(size, INT_MAX)); }

}  // namespace

KALODataSourceStream::KALODataSourceStream(NyxSharedPtr<NyxDataSource> source)
    : m_source(std::move(source)), m_slice([this] { postEvent(std::exchange(m_heldBack, nullptr)); })
{
}

bool KALODataSourceStream::holdsBack(char const* event)
{
    if (!m_slice.spent())
        return false;
    m_heldBack = event;
    return true;
}

int KALODataSourceStream::readImpl(void* buffer, unsigned int size, NyxError& error)
{
    if (!m_source) {
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return -1;
    }
    // Asked before the slice, so that the end is reported at once and not as a 0 that promises
    // more.
    if (m_source->IsAtEOF())
        return -1;
    if (holdsBack(ReadEvent))
        return 0;
    int const count = m_source->Read(static_cast<char*>(buffer), clampedCount(size));
    if (count < 0) {
        // A source may notice its end only in the read itself; that is an end, not an error.
        if (m_source->IsAtEOF())
            return -1;
        error = NyxError(NyxCommonErrors::FND_streamReadError);
        return count;
    }
    m_readPosition += count;
    postEvent(ReadEvent);
    return count;
}

int KALODataSourceStream::writeImpl(void const* data, unsigned int size, NyxError& error)
{
    if (!m_source) {
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return -1;
    }
    if (holdsBack(WriteEvent))
        return 0;
    int const count = m_source->Write(static_cast<char const*>(data), clampedCount(size));
    if (count < 0) {
        error = NyxError(NyxCommonErrors::FND_streamWriteError);
        return count;
    }
    if (count > 0) {
        m_writePosition += count;
        postEvent(WriteEvent);
    }
    return count;
}

int KALODataSourceStream::lengthImpl(NyxError& error)
{
    if (!m_source) {
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return -1;
    }
    long long const size = m_source->GetSize();
    return size >= 0 && size <= INT_MAX ? static_cast<int>(size) : -1;
}
