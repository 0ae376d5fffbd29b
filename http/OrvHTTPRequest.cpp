#include "http/OrvHTTPRequest.h"

namespace {

char const* utf8Of(NyxSharedPtr<NyxString const> const& text) {
    char const* bytes = text->toUTF8()->data();
    return bytes ? bytes : "";
}

}  // namespace

OrvHTTPRequest::OrvHTTPRequest() : m_method("GET"), m_url(new OrvHTTPURL()) {}

OrvHTTPRequest::~OrvHTTPRequest() = default;

void OrvHTTPRequest::setHttpVersion(char const* version) {
    if (version)
        m_httpVersion = version;
    else
        m_httpVersion.reset();
}

char const* OrvHTTPRequest::path() const {
    NyxSharedPtr<NyxString const> path = m_url->path();
    return path ? utf8Of(path) : "";
}

void OrvHTTPRequest::setPath(char const* path) {
    ownURL().setPath(NyxString::make(path));
}

char const* OrvHTTPRequest::queryString() const {
    NyxSharedPtr<NyxString const> query = m_url->queryString();
    return query ? utf8Of(query) : nullptr;
}

void OrvHTTPRequest::setQueryString(char const* query) {
    ownURL().setQueryString(NyxString::make(query));
}

void OrvHTTPRequest::setURL(NyxSharedPtr<OrvHTTPURL const> url) {
    m_url = url ? NyxSharedPtr<OrvHTTPURL>(new OrvHTTPURL(*url)) : NyxSharedPtr<OrvHTTPURL>(new OrvHTTPURL());
}

OrvHTTPURL& OrvHTTPRequest::ownURL() {
    if (m_url->strongReferenceCount() > 1)
        m_url = NyxSharedPtr<OrvHTTPURL>(new OrvHTTPURL(*m_url));
    return *m_url;
}

void OrvHTTPRequest::setServer(NyxSharedPtr<NyxIPAddress const> server) {
    m_server = server ? NyxSharedPtr<NyxIPAddress>(new NyxIPAddress(*server)) : nullptr;
}
