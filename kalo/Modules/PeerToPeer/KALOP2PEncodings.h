#pragma once
// The two text forms of the peer-to-peer negotiation: an IPv4 address as the Base64 text of the
// little-endian number of its four bytes (192.168.1.2 travels as "MzM2NjMxNjg="), and a list of
// identities as the Base64 text of its comma-separated names.

#include "nyx/Common/NyxString.h"
#include "nyx/Log/NyxLogLogger.h"

// The dotted text of the address in the field; "0.0.0.0" when the field is not valid Base64.
NyxSharedPtr<NyxString> decodeIPAddress(NyxSharedPtr<NyxString> field, NyxSharedPtr<NyxLogLogger> logger);
// The text inside the Base64 field, up to its first zero byte; empty when it is not valid Base64.
NyxSharedPtr<NyxString> decodeAsciiString(NyxSharedPtr<NyxString> field);
// The value of the decimal digits at the start, after an optional '-', in wrapping 32-bit
// arithmetic: every unsigned 32-bit decimal keeps its bit pattern. 0 for null or no digit.
int asciiToGFUInt32(char const* text);

// The field of the dotted address; null when the text is not an IPv4 address.
NyxSharedPtr<NyxString> encodeIPAddress(NyxSharedPtr<NyxString const> const& dotted);
// The field of the text's ASCII form; empty for an empty text.
NyxSharedPtr<NyxString> encodeAsciiString(NyxSharedPtr<NyxString const> const& text);
