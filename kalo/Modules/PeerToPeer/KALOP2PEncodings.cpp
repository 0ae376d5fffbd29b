#include "kalo/Modules/PeerToPeer/KALOP2PEncodings.h"

#include "nyx/Common/NyxBase64.h"
#include "nyx/Network/NyxIPAddress.h"

#include <cstdint>
#include <string>

namespace {

NyxSharedPtr<NyxString> base64Of(std::string const& bytes)
{
    if (bytes.empty())
        return NyxString::make("");
    NyxError error;
    NyxSharedPtr<NyxBuffer<char>> text = NyxBase64::encode(reinterpret_cast<unsigned char const*>(bytes.data()),
                                                           static_cast<unsigned int>(bytes.size()), NyxBase64::Standard, error);
    return error == NyxError() && text ? NyxString::make(text->data()) : NyxSharedPtr<NyxString>();
}

// The decoded bytes up to the first zero byte; nothing when the field is not valid Base64.
bool decodedText(NyxSharedPtr<NyxString> const& field, std::string& text)
{
    if (!field)
        return false;
    NyxError error;
    NyxSharedPtr<NyxBuffer<unsigned char>> bytes = NyxBase64::decode(field->toUTF8()->data(), NyxBase64::Standard, error);
    if (error != NyxError() || !bytes)
        return false;
    std::string const all(reinterpret_cast<char const*>(bytes->data()), bytes->length());
    text = all.substr(0, all.find('\0'));
    return true;
}

}  // namespace

int asciiToGFUInt32(char const* text)
{
    if (!text)
        return 0;
    bool const negative = *text == '-';
    if (negative)
        ++text;
    std::uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + static_cast<std::uint32_t>(*text - '0');
    return static_cast<int>(negative ? 0u - value : value);
}

NyxSharedPtr<NyxString> decodeIPAddress(NyxSharedPtr<NyxString> field, NyxSharedPtr<NyxLogLogger>)
{
    std::string digits;
    if (!decodedText(field, digits))
        return NyxString::make("0.0.0.0");
    auto const number = static_cast<std::uint32_t>(asciiToGFUInt32(digits.c_str()));
    unsigned char const bytes[4] = {static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
                                    static_cast<unsigned char>(number >> 16), static_cast<unsigned char>(number >> 24)};
    NyxIPAddress address;
    address.fromBinary(bytes, 4);
    NyxSharedPtr<NyxString> dotted = address.asString(0);
    return dotted ? dotted : NyxString::make("0.0.0.0");
}

NyxSharedPtr<NyxString> decodeAsciiString(NyxSharedPtr<NyxString> field)
{
    std::string text;
    return decodedText(field, text) ? NyxString::make(text.c_str()) : NyxString::make("");
}

NyxSharedPtr<NyxString> encodeIPAddress(NyxSharedPtr<NyxString const> const& dotted)
{
    if (!dotted)
        return {};
    NyxIPAddress address;
    NyxError error;
    address.fromString(dotted, error);
    unsigned char bytes[4];
    if (error != NyxError() || address.toBinary(bytes, sizeof bytes) != 4)
        return {};
    std::uint32_t const number = bytes[0] | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                                 std::uint32_t(bytes[3]) << 24;
    return base64Of(std::to_string(number));
}

NyxSharedPtr<NyxString> encodeAsciiString(NyxSharedPtr<NyxString const> const& text)
{
    return base64Of(text ? std::string(text->toAscii()->data()) : std::string());
}
