#include "http/OrvHTTPResponse.h"

namespace {

char const* asciiOf(NyxSharedPtr<NyxString> const& text) {
    if (!text)
        return nullptr;
    char const* bytes = text->toAscii()->data();
    return bytes ? bytes : "";
}

}  // namespace

OrvHTTPResponse::OrvHTTPResponse() = default;

OrvHTTPResponse::~OrvHTTPResponse() = default;

char const* OrvHTTPResponse::codeString() const { return asciiOf(m_codeString); }

char const* OrvHTTPResponse::httpVersion() const { return asciiOf(m_httpVersion); }

void OrvHTTPResponse::setHttpVersion(char const* version) {
    m_httpVersion = version ? NyxString::make(version) : nullptr;
}

void OrvHTTPResponse::setURL(NyxSharedPtr<OrvHTTPURL const> url) {
    m_url = url ? NyxSharedPtr<OrvHTTPURL>(new OrvHTTPURL(*url)) : nullptr;
}
