#pragma once
// Small helpers shared by the protocol records.

#include "nyx/Common/NyxString.h"

#include <string_view>

// A new string with a copy of the text; an empty reference gives an empty string.
inline NyxSharedPtr<NyxString> copyOf(NyxSharedPtr<NyxString const> const& text) { return NyxString::make(text); }

inline NyxSharedPtr<NyxString> emptyString() { return NyxSharedPtr<NyxString>(new NyxString()); }

// The text, or a new empty string in place of none.
inline NyxSharedPtr<NyxString> orEmpty(NyxSharedPtr<NyxString> const& text) { return text ? text : emptyString(); }

// A new string of UTF-8 bytes (a received field's, say).
inline NyxSharedPtr<NyxString> textOf(std::string_view utf8)
{
    return NyxString::make(utf8.empty() ? "" : utf8.data(), static_cast<unsigned int>(utf8.size()));
}
