#pragma once
// Small conversions between NyxString and std::string for the tests.

#include "nyx/Common/NyxString.h"

#include <string>

inline NyxSharedPtr<NyxString const> str(char const* utf8)
{
    return NyxSharedPtr<NyxString const>(NyxString::make(utf8));
}

inline NyxSharedPtr<NyxString const> str(std::string const& utf8)
{
    return str(utf8.c_str());
}

// The UTF-8 text of a string; "<null>" for an empty reference.
inline std::string utf8(NyxSharedPtr<NyxString const> const& s)
{
    if (!s.get())
        return "<null>";
    NyxSharedPtr<NyxBuffer<char> const> bytes = s->toUTF8();
    return bytes->length() ? std::string(bytes->data(), bytes->length()) : std::string();
}
