#pragma once
// A data source (in practice the file being transferred) seen as a byte stream: the body of an
// upload that the HTTP layer reads, or the sink of a download that it writes. The stream neither
// opens nor closes the data source; the end of the source is a read of -1 with no error.
// The file is read and written in slices of the loop's time: from the end of a slice until the
// loop's next pass the stream gives and takes nothing (a read or write of 0, as a socket that has
// nothing or is full), and then ReadEvent or WriteEvent says it does again, so that a file moving
// faster than the network would otherwise keep it leaves the windows their turns.

#include "kalo/HTTP/NyxDataSource.h"
#include "kalo/FileTransfer/KALOLoopSlice.h"
#include "nyx/Streams/NyxStream.h"

class KALODataSourceStream : public NyxStream {
public:
    explicit KALODataSourceStream(NyxSharedPtr<NyxDataSource> source);

protected:
    int readPositionImpl(NyxError&) override { return m_readPosition; }
    int readImpl(void* buffer, unsigned int size, NyxError& error) override;
    // The source's size; -1 when unknown or beyond what the stream's count can hold.
    int lengthImpl(NyxError& error) override;
    int writePositionImpl(NyxError&) override { return m_writePosition; }
    int writeImpl(void const* data, unsigned int size, NyxError& error) override;
    void flushImpl(NyxError&) override {}

private:
    // Whether the slice has ended; the event to post when the next one begins.
    bool holdsBack(char const* event);

    NyxSharedPtr<NyxDataSource> m_source;
    // Which event the end of the slice held back.
    char const* m_heldBack = nullptr;
    KALOLoopSlice m_slice;
};
