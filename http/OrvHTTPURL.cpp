#include "http/OrvHTTPURL.h"

OrvHTTPURL::OrvHTTPURL(OrvHTTPURL const& other)
    : NyxObject(other),
      NyxURL(other),
      m_queryString(other.m_queryString ? NyxString::make(other.m_queryString) : nullptr) {}

OrvHTTPURL::~OrvHTTPURL() = default;

void OrvHTTPURL::parse(NyxSharedPtr<NyxString const> text, NyxError& error) {
    m_queryString.reset();
    NyxURL::parse(text, error);
    if (error != NyxError())
        return;
    NyxSharedPtr<NyxString const> whole = path();
    int const mark = whole ? whole->find('?') : -1;
    if (mark <= 0)
        return;
    m_queryString = whole->substring(mark + 1, -1);
    setPath(whole->substring(0, mark));
}

NyxSharedPtr<NyxString> OrvHTTPURL::generate() const {
    NyxSharedPtr<NyxString> text = NyxURL::generate();
    if (m_queryString) {
        text->append(NyxString::make("?"));
        text->append(m_queryString);
    }
    return text;
}

void OrvHTTPURL::setQueryString(NyxSharedPtr<NyxString const> query) {
    if (!query) {
        m_queryString.reset();
        return;
    }
    m_queryString = NyxString::make(query);
    if (m_queryString->find('?') == 0)
        m_queryString->replace(0, 1, NyxString::make(""));
}

NyxSharedPtr<NyxString> OrvHTTPURL::fullPath() const {
    NyxSharedPtr<NyxString> text = NyxString::make(path());
    if (m_queryString) {
        text->append(NyxString::make("?"));
        text->append(m_queryString);
    }
    return text;
}
