#pragma once
// A data source (in practice the file being transferred) seen as a byte stream: the body of an
// upload that the HTTP layer reads, or the sink of a download that it writes. The stream neither
// opens nor closes the data source; the end of the source is a read of -1 with no error.

#include "kalo/HTTP/NyxDataSource.h"
#include "nyx/Streams/NyxStream.h"

class KALODataSourceStream : public NyxStream {
public:
    explicit KALODataSourceStream(NyxSharedPtr<NyxDataSource> source) : m_source(std::move(source)) {}

protected:
    int readPositionImpl(NyxError&) override { return m_readPosition; }
    int readImpl(void* buffer, unsigned int size, NyxError& error) override;
    // The source's size; -1 when unknown or beyond what the stream's count can hold.
    int lengthImpl(NyxError& error) override;
    int writePositionImpl(NyxError&) override { return m_writePosition; }
    int writeImpl(void const* data, unsigned int size, NyxError& error) override;
    void flushImpl(NyxError&) override {}

private:
    NyxSharedPtr<NyxDataSource> m_source;
};
