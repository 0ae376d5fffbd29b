#include "kvb/KVBBinParser.h"

#include "kvb/KVBErrors.h"
#include "kvb/KVBJSONParser.h"

#include "nyx/Errors/NyxCommonErrors.h"

#include <algorithm>
#include <string>
#include <utility>

NyxSharedPtr<KVBBinProtoHeader> KVBBinParser::readHeader(NyxSharedPtr<NyxStream> const& stream, NyxError& error)
{
    m_header.reset();
    if (!canRead(stream, error))
        return {};
    std::string bytes;
    int const last = readUpTo(*stream, bytes, KVBBinProtoHeader::size, error);
    if (bytes.size() != KVBBinProtoHeader::size) {
        // Replaces what the stream reported: the caller learns that the header is missing.
        error = shortInput(bytes, last);
        return {};
    }
    if (KVBErrors::isSet(error))
        return {};
    KVBBinProtoHeader::Bytes wire;
    std::copy(bytes.begin(), bytes.end(), wire.begin());
    m_header = NyxSharedPtr<KVBBinProtoHeader>(new KVBBinProtoHeader());
    m_header->decode(wire);
    return m_header;
}

NyxSharedPtr<KVBObject> KVBBinParser::parse(NyxSharedPtr<NyxStream> const& stream, NyxSharedPtr<NyxString>&,
                                            NyxError& error)
{
    if (!canRead(stream, error))
        return {};
    if (!m_header.get() && !readHeader(stream, error).get())
        return {};
    NyxSharedPtr<KVBBinProtoHeader> const header = std::move(m_header);
    if (header->signature != KVBBinProtoHeader::g_signature) {
        error = NyxError(KVBErrors::KVB_serialSignatureMismatch);
        return {};
    }
    if (header->length > maxTextLength()) {
        error = NyxError(NyxCommonErrors::FND_netMessageSizeTooLong);
        return {};
    }
    std::string text;
    int const last = readUpTo(*stream, text, header->length, error);
    if (KVBErrors::isSet(error))
        return {};
    if (text.size() < header->length) {
        error = shortInput(text, last);
        return {};
    }
    return KVBJSONParser::parseText(std::move(text), error);
}
