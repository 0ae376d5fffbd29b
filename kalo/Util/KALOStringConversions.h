#pragma once
// Conversions of the decimal texts that packets and documents carry.

#include "nyx/Common/NyxString.h"

// The leading decimal number of the text's ASCII form, read as the C library reads decimals:
// leading white space skipped, an optional sign, digits up to the first other character. 0 for
// no string or no digits. Numbers beyond 32 bits keep their low 32 bits.
int StrToIntegerValue(NyxSharedPtr<NyxString const> const& text);

// The same read as 64 bits and returned as its unsigned bits: "-1" gives all bits set, and the
// decimal text of any unsigned 64-bit value reads back unchanged.
unsigned long long StrTo64BitValue(NyxSharedPtr<NyxString const> const& text);

// 1 when the number is above 0, else 0.
int StrToBooleanValue(NyxSharedPtr<NyxString const> const& text);
