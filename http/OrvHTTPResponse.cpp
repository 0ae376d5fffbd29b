#include "http/OrvHTTPResponse.h"

#include <algorithm>
#include <cstring>

namespace {

// The ASCII form of UTF-8 text, as a string's conversion gives it: ASCII text as it is.
std::string asciiForm(char const* text) {
    if (std::all_of(text, text + std::strlen(text), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text;
    // Held here until copied: the temporary string lets go of its converted form with the statement.
    NyxSharedPtr<NyxBuffer<char> const> const ascii = NyxString::make(text)->toAscii();
    char const* const bytes = ascii ? ascii->data() : nullptr;
    return bytes ? bytes : "";
}

char const* textOf(std::optional<std::string> const& text) { return text ? text->c_str() : nullptr; }

}  // namespace

OrvHTTPResponse::OrvHTTPResponse() = default;

OrvHTTPResponse::~OrvHTTPResponse() = default;

char const* OrvHTTPResponse::codeString() const { return textOf(m_codeString); }

void OrvHTTPResponse::setCodeString(char const* reason) { m_codeString = reason ? asciiForm(reason) : std::string(); }

char const* OrvHTTPResponse::httpVersion() const { return textOf(m_httpVersion); }

void OrvHTTPResponse::setHttpVersion(char const* version) {
    if (version)
        m_httpVersion = asciiForm(version);
    else
        m_httpVersion.reset();
}
