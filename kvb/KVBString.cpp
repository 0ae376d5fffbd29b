/*
 * A text value is in one of two states: UTF-8 bytes seen through m_text, or a foundation string in
 * m_value. Whether m_text has a data pointer tells them apart. The constructors and makeAt() pick
 * the first state, value() moves from bytes to string and never back, and utf8() reads either.
 */
#include "kvb/KVBString.h"

#include "kvb/KVBUTF8.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// A copy of `text` that keeps its stored forms, or null.
NyxSharedPtr<NyxString> copyOf(NyxString const* text)
{
    return text ? NyxSharedPtr<NyxString>(new NyxString(*text)) : NyxSharedPtr<NyxString>();
}

} // namespace

KVBString::KVBString(char const* text) : KVBString(std::string_view(text ? text : ""))
{
}

KVBString::KVBString(std::string_view text) : KVBObject(String)
{
    std::string repaired;
    own(wellFormedUTF8(text, repaired));
}

void KVBString::own(std::string_view text)
{
    // Even empty text gets a one-byte buffer, so m_text has a non-null pointer and held() stays
    // false.
    m_copy.reset(new char[text.size() + 1]);
    std::memcpy(m_copy.get(), text.data(), text.size());
    m_copy[text.size()] = '\0';
    m_text = std::string_view(m_copy.get(), text.size());
}

NyxSharedPtr<KVBObject> KVBString::make(std::string_view text)
{
    return NyxSharedPtr<KVBObject>(makeAt(KVBBlock::allocate(sizeFor(text.size())), text));
}

KVBString* KVBString::makeAt(void* memory, std::string_view text)
{
    auto* const value = ::new (memory) KVBString(TextAfter{});
    // The bytes start right behind the object, in the room sizeFor() adds: "abc" needs
    // sizeof(KVBString) + 4. m_copy stays empty, as there is no separate buffer to free.
    char* const after = reinterpret_cast<char*>(value + 1);
    std::memcpy(after, text.data(), text.size());
    after[text.size()] = '\0';
    value->m_text = std::string_view(after, text.size());
    return value;
}

KVBString::KVBString(NyxSharedPtr<NyxString> const& text)
    : KVBObject(String), m_value(copyOf(text.get()))
{
}

KVBString::KVBString(KVBString const& other)
    : NyxObject(other), KVBObject(other), m_value(copyOf(other.m_value.get()))
{
    // The other value's view points into storage that goes away with it, so the bytes are copied
    // here.
    if (!other.held())
        own(other.m_text);
}

NyxSharedPtr<NyxObject> KVBString::clone() const
{
    return NyxSharedPtr<NyxObject>(new KVBString(*this));
}

NyxSharedPtr<NyxString> const& KVBString::value() const
{
    if (!held()) {
        // Made from the UTF-8 bytes as they are: they are well-formed, so nothing is converted.
        m_value = NyxSharedPtr<NyxString>(new NyxString(m_text.data()));
        // The bytes may be released only after the string is built from them. Views that utf8()
        // gave out into m_copy end here.
        m_text = std::string_view();
        m_copy.reset();
    }
    return m_value;
}

std::string_view KVBString::utf8(NyxSharedPtr<NyxBuffer<char> const>& keep) const
{
    return held() ? utf8Of(m_value.get(), keep) : m_text;
}
