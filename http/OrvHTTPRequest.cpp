#include "http/OrvHTTPRequest.h"

namespace {

char const* utf8Of(NyxSharedPtr<NyxString const> const& text) {
    char const* bytes = text->toUTF8()->data();
    return bytes ? bytes : "";
}

// The URL of every request that has not been given one; never changed, and never destroyed, so
// that a request still holding it at exit does not outlive it.
NyxSharedPtr<OrvHTTPURL const> const& emptyURL() {
    static NyxSharedPtr<OrvHTTPURL const> const& empty = *new NyxSharedPtr<OrvHTTPURL const>(new OrvHTTPURL());
    return empty;
}

}  // namespace

OrvHTTPRequest::OrvHTTPRequest() : m_method("GET") { shareURL(nullptr); }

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
    if (!url)
        return shareURL(nullptr);
    m_url = NyxSharedPtr<OrvHTTPURL>(new OrvHTTPURL(*url));
    m_urlShared = false;
}

// Held as changeable, a shared URL is only read: ownURL copies it before any change.
void OrvHTTPRequest::shareURL(NyxSharedPtr<OrvHTTPURL const> url) {
    m_url = NyxSharedPtr<OrvHTTPURL>(const_cast<OrvHTTPURL*>((url ? url : emptyURL()).get()));
    m_urlShared = true;
}

OrvHTTPURL& OrvHTTPRequest::ownURL() {
    if (m_urlShared || m_url->strongReferenceCount() > 1)
        m_url = NyxSharedPtr<OrvHTTPURL>(new OrvHTTPURL(*m_url));
    m_urlShared = false;
    return *m_url;
}

void OrvHTTPRequest::setServer(NyxSharedPtr<NyxIPAddress const> server) {
    m_server = server ? NyxSharedPtr<NyxIPAddress>(new NyxIPAddress(*server)) : nullptr;
}
