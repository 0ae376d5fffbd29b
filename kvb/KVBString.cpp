#include "kvb/KVBString.h"

#include "kvb/KVBUTF8.h"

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
    m_text = wellFormedUTF8(text, repaired);
}

KVBString::KVBString(NyxSharedPtr<NyxString> const& text)
    : KVBObject(String), m_value(copyOf(text.get())), m_held(true)
{
}

KVBString::KVBString(KVBString const& other)
    : NyxObject(other), KVBObject(other), m_value(copyOf(other.m_value.get())), m_text(other.m_text),
      m_held(other.m_held)
{
}

NyxSharedPtr<NyxObject> KVBString::clone() const
{
    return NyxSharedPtr<NyxObject>(new KVBString(*this));
}

NyxSharedPtr<NyxString> const& KVBString::value() const
{
    if (!m_held) {
        // Made from the UTF-8 bytes as they are: they are well-formed, so nothing is converted.
        m_value = NyxSharedPtr<NyxString>(new NyxString(m_text.c_str()));
        m_text = std::string();
        m_held = true;
    }
    return m_value;
}

std::string_view KVBString::utf8(NyxSharedPtr<NyxBuffer<char> const>& keep) const
{
    return m_held ? utf8Of(m_value.get(), keep) : std::string_view(m_text);
}
