#pragma once
// Small conversions shared by the HTTP library's tests.

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Common/NyxString.h"

#include <string>

namespace http_test {

inline NyxSharedPtr<NyxString const> str(char const* utf8) { return NyxString::make(utf8); }
inline NyxSharedPtr<NyxString> mstr(char const* utf8) { return NyxString::make(utf8); }

// The UTF-8 text of a string, "<none>" for an empty reference.
template <class S>
std::string text(NyxSharedPtr<S> const& s) {
    if (!s)
        return "<none>";
    auto const utf8 = s->toUTF8();
    return utf8->data() ? std::string(utf8->data(), utf8->length()) : std::string();
}

inline std::string bytes(NyxSharedPtr<NyxBuffer<char>> const& buffer) {
    if (!buffer)
        return "<none>";
    return buffer->data() ? std::string(buffer->data(), buffer->length()) : std::string();
}

inline std::string orNone(char const* text) { return text ? text : "<null>"; }

}  // namespace http_test
