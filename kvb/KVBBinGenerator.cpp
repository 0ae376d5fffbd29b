#include "kvb/KVBBinGenerator.h"

#include "kvb/KVBBinProtoHeader.h"
#include "kvb/KVBErrors.h"

#include "nyx/Errors/NyxCommonErrors.h"

NyxSharedPtr<NyxBuffer<char>> KVBBinGenerator::generate(NyxSharedPtr<KVBObject> const& value, NyxError& error)
{
    std::string text;
    if (KVBErrors::isSet(error) || !writeText(value.get(), text, error))
        return {};
    if (text.size() > UINT32_MAX) {
        error = NyxError(NyxCommonErrors::FND_netMessageSizeTooLong);
        return {};
    }
    KVBBinProtoHeader header;
    header.signature = KVBBinProtoHeader::g_signature;
    header.appData = m_appData;
    header.length = static_cast<std::uint32_t>(text.size());
    KVBBinProtoHeader::Bytes const bytes = header.encoded();
    NyxSharedPtr<NyxBuffer<char>> frame(new NyxBuffer<char>());
    frame->allocate(static_cast<unsigned>(bytes.size() + text.size() + 1));
    frame->append(reinterpret_cast<char const*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    frame->append(text.data(), static_cast<unsigned>(text.size()));
    return frame;
}
