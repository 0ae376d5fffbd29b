#pragma once

#include "nyx/Common/NyxString.h"

#include <string>

// The UTF-8 bytes of a text, as the embedded HTTP writes and compares them; "" for none.
inline std::string utf8Of(NyxSharedPtr<NyxString const> const& text) {
    if (!text)
        return {};
    auto const bytes = text->toUTF8();
    return bytes->data() ? std::string(bytes->data(), bytes->length()) : std::string();
}
