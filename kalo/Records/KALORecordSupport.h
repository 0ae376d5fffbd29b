#pragma once
// Small helpers shared by the protocol records.

#include "nyx/Common/NyxString.h"

// A new string with a copy of the text; an empty reference gives an empty string.
inline NyxSharedPtr<NyxString> copyOf(NyxSharedPtr<NyxString const> const& text) { return NyxString::make(text); }

inline NyxSharedPtr<NyxString> emptyString() { return NyxString::make(""); }
