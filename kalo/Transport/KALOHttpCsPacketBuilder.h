#pragma once
// The HTTP client-server form of a message: a "Kalo" element whose attributes are the header
// and whose text is the fields, key "^$" escaped value "^$" each. The escaping keeps every byte
// of a value: control bytes and the caret as caret pairs, the raw separator C0 80 as "^$", XML's
// five special characters as entities and other bytes from 80 up as decimal references.

#include "kalo/Core/KALOMessagePacketBuilder.h"
#include "nyx/Common/NyxBuffer.h"
#include "nyx/Common/NyxString.h"

#include <cstdint>
#include <string>
#include <string_view>

// Writes the escaped form of value bytes, one byte per call.
class MessageEncoder {
public:
    explicit MessageEncoder(NyxBuffer<char>& out) : m_out(&out) {}
    void operator()(unsigned char byte);
    // The same as a call per byte; bytes that stand for themselves go out a run at a time.
    void write(unsigned char const* bytes, std::size_t count);
    // Writes a C0 still held back at the end of the value.
    void finish();
    bool pending() const { return m_pendingC0 != 0; }

private:
    void put(std::string_view text) { m_out->append(text.data(), static_cast<std::uint32_t>(text.size())); }
    void escape(unsigned char byte);

    NyxBuffer<char>* m_out;
    int m_pendingC0 = 0;
};

// Turns escaped text back into value bytes, one byte per call.
class HttpCsPayloadDecoder {
public:
    explicit HttpCsPayloadDecoder(std::string& out) : m_out(&out) {}
    void operator()(unsigned char byte);
    bool pending() const { return m_caret != 0; }
    // The text of an element as the XML parser gives it, in UTF-8: characters U+0080 to U+00FF
    // (what the "&#N;" references stand for) are folded back into single bytes, others kept as
    // UTF-8.
    static std::string decodeText(std::string_view utf8);

private:
    void put(char byte) { m_out->push_back(byte); }

    std::string* m_out;
    int m_caret = 0;
};

// Each byte as two upper-case hexadecimal digits, high nibble first.
std::string base16Text(std::string_view bytes);

class KALOHttpCsPacketBuilder : public KALOMessagePacketBuilder {
public:
    static char const m_separator[3];  // "^$"
    static constexpr unsigned int m_separatorLength = 2;

    // The size limit counts the raw form (20 for the header, per field the key's digits, the
    // value's bytes and 4); 0 for none.
    KALOHttpCsPacketBuilder(int countOnly, NyxSharedPtr<NyxBuffer<char>> target, unsigned int sizeLimit);

    unsigned int startMessage(KALOMessageHeader const& header) override;
    unsigned int addField(unsigned int key, NyxSharedPtr<KALOBuffer> const& value) override;
    unsigned int finishMessage() override;
    NyxSharedPtr<NyxBuffer<char>> packet() const { return m_countOnly ? NyxSharedPtr<NyxBuffer<char>>() : m_target; }
    std::uint32_t size() const { return m_size; }

private:
    bool overLimit() const { return m_limit && m_size > m_limit; }
    void put(std::string_view text) { m_target->append(text.data(), static_cast<std::uint32_t>(text.size())); }

    int m_countOnly;
    std::uint32_t m_size = 0;
    NyxSharedPtr<NyxBuffer<char>> m_target;
    std::uint32_t m_limit;
    KALOMessageHeader m_header{};
};
