#pragma once

#include "http/OrvHTTPHeaderMap.h"
#include "http/OrvHTTPURL.h"
#include "nyx/Streams/NyxStream.h"

#include <optional>
#include <string>

// An HTTP response: status code and reason text, version, headers and the URL of the request it
// answers. Texts handed out as char const* stay valid while the response lives and the value is
// not replaced.
class OrvHTTPResponse : public virtual NyxObject {
public:
    OrvHTTPResponse();
    ~OrvHTTPResponse() override;

    unsigned int code() const { return m_code; }
    void setCode(unsigned int code) { m_code = code; }
    // The reason text in ASCII; null when none was set.
    char const* codeString() const;
    // Null gives an empty reason text.
    void setCodeString(char const* reason);
    // The version text after "HTTP/" (such as "1.1"); null when none was set.
    char const* httpVersion() const;
    void setHttpVersion(char const* version);

    NyxSharedPtr<NyxString> header(NyxSharedPtr<NyxString const> name) const { return m_headers.get(name); }
    bool setHeader(NyxSharedPtr<NyxString const> name, NyxSharedPtr<NyxString> value) {
        return m_headers.set(name, value);
    }
    // Joins a repeated field to the earlier value with ", ".
    void addHeader(NyxSharedPtr<NyxString const> name, NyxSharedPtr<NyxString> value) {
        m_headers.add(name, value);
    }
    OrvHTTPHeaderMap::Keys getHeaderKeys() const { return m_headers.keys(); }
    void clearHeaders() { m_headers.clear(); }
    OrvHTTPHeaderMap const& headers() const { return m_headers; }
    OrvHTTPHeaderMap& headers() { return m_headers; }

    // The body stream (shared, not copied); none for a message without a body.
    NyxSharedPtr<NyxStream> body() const { return m_body; }
    void setBody(NyxSharedPtr<NyxStream> body) { m_body = body; }

    NyxSharedPtr<OrvHTTPURL const> URL() const { return m_url; }
    // Shares the URL, which nobody may change any more: a request's URL() is such a one, since
    // the request changes only a URL of its own alone. None stays none.
    void setURL(NyxSharedPtr<OrvHTTPURL const> url) { m_url = std::move(url); }

private:
    OrvHTTPHeaderMap m_headers;
    NyxSharedPtr<NyxStream> m_body;
    unsigned int m_code = 200;
    // The texts in ASCII, as the getters hand them out.
    std::optional<std::string> m_codeString;
    std::optional<std::string> m_httpVersion;
    NyxSharedPtr<OrvHTTPURL const> m_url;
};
