#include "kvb/KVBString.h"

#include "kvb/KVBUTF8.h"

namespace {

// A copy of `text` that keeps its stored forms, or null.
NyxSharedPtr<NyxString> copyOf(NyxString const* text)
{
    return text ? NyxSharedPtr<NyxString>(new NyxString(*text)) : NyxSharedPtr<NyxString>();
}

} // namespace

KVBString::KVBString(char const* text) : KVBObject(String)
{
    // Kept in UTF-8 form, so that writing it out again converts nothing. The view is the whole
    // input or the repaired copy, NUL-terminated either way.
    std::string repaired;
    std::string_view const wellFormed = wellFormedUTF8(text ? text : "", repaired);
    m_value = NyxSharedPtr<NyxString>(new NyxString(wellFormed.data()));
}

KVBString::KVBString(NyxSharedPtr<NyxString> const& text) : KVBObject(String), m_value(copyOf(text.get()))
{
}

KVBString::KVBString(KVBString const& other)
    : NyxObject(other), KVBObject(other), m_value(copyOf(other.m_value.get()))
{
}

NyxSharedPtr<NyxObject> KVBString::clone() const
{
    return NyxSharedPtr<NyxObject>(new KVBString(*this));
}
