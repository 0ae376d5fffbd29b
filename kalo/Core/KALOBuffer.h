#pragma once
// The byte string of one field value. Its bytes are always followed by a zero byte, so a value
// can also be read as text. A buffer either owns its block or is a view into a larger block kept
// alive by an owner (a received payload), which spares a copy and an allocation per field.

#include "nyx/Common/NyxString.h"

#include <cstdint>
#include <string_view>

class KALOBuffer : public NyxObject {
public:
    // Copies length bytes; a null pointer gives length 0 and no block.
    KALOBuffer(unsigned char const* bytes, unsigned int length);
    KALOBuffer(char const* bytes, unsigned int length)
        : KALOBuffer(reinterpret_cast<unsigned char const*>(bytes), length) {}
    // A view of length bytes inside the owner's block; bytes[length] must be a zero byte.
    KALOBuffer(NyxSharedPtr<NyxObject const> owner, unsigned char const* bytes, unsigned int length);
    ~KALOBuffer() override;
    KALOBuffer(KALOBuffer const&) = delete;
    KALOBuffer& operator=(KALOBuffer const&) = delete;

    unsigned char const* buffer() const { return m_bytes; }
    unsigned int length() const { return m_length; }
    std::string_view view() const { return {reinterpret_cast<char const*>(m_bytes), m_length}; }

    // Appends a copy of the bytes. An empty buffer takes them as its whole value, so an empty
    // first chunk of a joined payload is not lost.
    void concatenate(unsigned char const* bytes, unsigned int length);

    // The bytes up to the first zero byte, as UTF-8 text.
    NyxSharedPtr<NyxString> asString() const;
    // The first four bytes as one big-endian number; 0 when there are fewer than four.
    std::uint32_t asUInteger() const;
    std::int32_t asInteger() const { return static_cast<std::int32_t>(asUInteger()); }

private:
    unsigned char* m_owned = nullptr;  // the block this buffer owns, or null for a view
    unsigned char const* m_bytes = nullptr;
    std::uint32_t m_length = 0;
    NyxSharedPtr<NyxObject const> m_owner;  // keeps a view's block alive
};
