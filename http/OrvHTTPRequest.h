#pragma once

#include "http/OrvHTTPHeaderMap.h"
#include "http/OrvHTTPURL.h"
#include "nyx/Streams/NyxStream.h"
#include "nyx/Network/NyxIPAddress.h"

#include <optional>
#include <string>

// An HTTP request: method, version, headers and the URL that holds host, port, path and query
// string. Texts handed out as char const* stay valid while the request lives and the value is not
// replaced.
class OrvHTTPRequest : public virtual NyxObject {
public:
    OrvHTTPRequest();
    ~OrvHTTPRequest() override;

    char const* method() const { return m_method.c_str(); }
    void setMethod(char const* method) { m_method = method ? method : ""; }
    // The version text such as "1.1"; null until one is set. Null clears it.
    char const* httpVersion() const { return m_httpVersion ? m_httpVersion->c_str() : nullptr; }
    void setHttpVersion(char const* version);

    NyxSharedPtr<NyxString const> host() const { return m_url->host(); }
    void setHost(NyxSharedPtr<NyxString const> host) { ownURL().setHost(host); }
    // The URL's port cut to 16 bits: 65535 when the URL has none.
    unsigned short port() const { return static_cast<unsigned short>(m_url->port()); }
    void setPort(unsigned short port) { ownURL().setPort(port); }
    // The path as UTF-8; empty when the URL has none.
    char const* path() const;
    void setPath(char const* path);
    // The query string as UTF-8; null when the URL has none.
    char const* queryString() const;
    // Null sets an empty query string.
    void setQueryString(char const* query);

    // Shared and never changed: a later change of the request's URL goes to a copy of its own.
    NyxSharedPtr<OrvHTTPURL const> URL() const { return m_url; }
    // Stores a copy: later changes to the caller's object do not reach the request.
    void setURL(NyxSharedPtr<OrvHTTPURL const> url);
    // Shares a URL that its holders no longer change, without copying it: a change that the
    // request makes goes to a copy of its own.
    void shareURL(NyxSharedPtr<OrvHTTPURL const> url);

    NyxSharedPtr<NyxString> header(NyxSharedPtr<NyxString const> name) const { return m_headers.get(name); }
    bool setHeader(NyxSharedPtr<NyxString const> name, NyxSharedPtr<NyxString> value) {
        return m_headers.set(name, value);
    }
    OrvHTTPHeaderMap::Keys getHeaderKeys() const { return m_headers.keys(); }
    void clearHeaders() { m_headers.clear(); }
    OrvHTTPHeaderMap const& headers() const { return m_headers; }
    OrvHTTPHeaderMap& headers() { return m_headers; }

    // The body stream (shared, not copied); none for a message without a body.
    NyxSharedPtr<NyxStream> body() const { return m_body; }
    void setBody(NyxSharedPtr<NyxStream> body) { m_body = body; }

    // The peer that sent a received request (shared, not copied).
    NyxSharedPtr<NyxIPAddress> origin() const { return m_origin; }
    void setOrigin(NyxSharedPtr<NyxIPAddress> origin) { m_origin = origin; }
    // The server's address: where the client sends the request, or where the server received it.
    NyxSharedPtr<NyxIPAddress const> server() const { return m_server; }
    // Stores a copy.
    void setServer(NyxSharedPtr<NyxIPAddress const> server);

private:
    // The URL to change, copied first while anybody else holds it.
    OrvHTTPURL& ownURL();

    std::string m_method;
    std::optional<std::string> m_httpVersion;
    OrvHTTPHeaderMap m_headers;
    NyxSharedPtr<NyxStream> m_body;
    NyxSharedPtr<OrvHTTPURL> m_url;
    // m_url is shared (through shareURL, or the common empty URL of a new request) and not the
    // request's to change.
    bool m_urlShared = true;
    NyxSharedPtr<NyxIPAddress> m_server;
    NyxSharedPtr<NyxIPAddress> m_origin;
};
