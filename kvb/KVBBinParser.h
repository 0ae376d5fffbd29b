#pragma once

#include "kvb/KVBBinProtoHeader.h"
#include "kvb/KVBParser.h"

// Reads one frame: its header (unless one was set beforehand), then exactly the header's length
// of JSON text, so that frames can follow each other on one stream. Errors: KVB.0102 when the
// stream ends before a header or before any of the text, KVB.0103 when it stops inside either,
// KVB.0100 for a wrong signature, FND.0211 for a length above maxTextLength(), and those of the
// JSON text. Each frame's header is dropped once its frame is read, whatever the outcome. Reads
// never wait: a stream with nothing for the moment (a read of 0) ends the frame with KVB.0103.
class KVBBinParser : public virtual KVBParser {
public:
    ~KVBBinParser() override = default;

    // The header of the next frame (null allowed): the next parse then reads no header.
    void setHeader(NyxSharedPtr<KVBBinProtoHeader> const& header) { m_header = header; }
    // Reads the next 16 bytes as the current header; null on failure, leaving no current header.
    NyxSharedPtr<KVBBinProtoHeader> readHeader(NyxSharedPtr<NyxStream> const& stream, NyxError& error);
    NyxSharedPtr<KVBObject> parse(NyxSharedPtr<NyxStream> const& stream, NyxSharedPtr<NyxString>& text,
                                  NyxError& error) override;

private:
    NyxSharedPtr<KVBBinProtoHeader> m_header;
};
