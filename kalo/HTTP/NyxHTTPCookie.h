#pragma once

#include "nyx/Common/NyxString.h"

#include <cstdio>
#include <map>

class NyxHTTPRequest;

// One cookie of the embedded client, read from a Set-Cookie value.
class NyxHTTPCookie : public NyxObject {
public:
    NyxHTTPCookie();
    explicit NyxHTTPCookie(NyxSharedPtr<NyxString> const& text);
    ~NyxHTTPCookie() override;

    // Parses "name=value; attribute=value; ...": false when a part is empty.
    bool SetFromString(NyxSharedPtr<NyxString> const& text);
    // "secure", "domain=", "path=", "expires=" (any date gives -1); a part without "=" is
    // ignored; any other key sets name and value. Exact and case-sensitive.
    bool ParseCookiePart(NyxSharedPtr<NyxString> const& part);
    void Clear();
    // name=value with its attributes.
    void GetAsString(NyxSharedPtr<NyxString>& text) const;
    // name=value, the form a client sends back.
    void GetClientString(NyxSharedPtr<NyxString>& text) const;
    void PrintCookie(std::FILE* stream) const;

    NyxSharedPtr<NyxString> GetName() const { return m_name; }
    NyxSharedPtr<NyxString> GetValue() const { return m_value; }
    NyxSharedPtr<NyxString> GetPath() const { return m_path; }
    NyxSharedPtr<NyxString> GetDomain() const { return m_domain; }
    void SetDomain(NyxSharedPtr<NyxString> const& domain) { m_domain = domain; }
    int GetExpires() const { return m_expires; }
    int IsSecure() const { return m_secure; }

private:
    NyxSharedPtr<NyxString> m_name;
    NyxSharedPtr<NyxString> m_value;
    NyxSharedPtr<NyxString> m_path;
    NyxSharedPtr<NyxString> m_domain;
    int m_expires = 0;
    int m_secure = 0;
};

// Cookies by domain and name. A request gets the cookies of every domain that its host belongs
// to, and no others.
class NyxHTTPCookieJar : public NyxObject {
public:
    // The domain under which the application files the service's session cookies.
    static char const* const ServiceCookieDomain;

    NyxHTTPCookieJar();
    ~NyxHTTPCookieJar() override;

    // Files the cookie under its domain and name, replacing one of the same name.
    void AddCookie(NyxSharedPtr<NyxHTTPCookie> const& cookie);
    // Parses the text and files the cookie under the given domain; a text that does not parse
    // is dropped.
    void AddCookieForDomain(NyxSharedPtr<NyxString> const& text, NyxSharedPtr<NyxString> const& domain);
    void AddCookiesToRequest(NyxSharedPtr<NyxHTTPRequest> const& request) const;
    // Leave the cookies in place: refreshed cookies replace older ones by name.
    void ClearAllCookies() {}
    void ClearCookiesForDomain(NyxSharedPtr<NyxString> const&) {}

    // Whether a host belongs to a cookie domain: ".x.org" holds "x.org" and "a.x.org", "x.org"
    // only itself; without case.
    static bool DomainMatches(std::string const& host, std::string const& domain);

private:
    using Table = std::map<NyxSharedPtr<NyxString>, NyxSharedPtr<NyxHTTPCookie>, NyxString::less>;
    std::map<NyxSharedPtr<NyxString>, Table, NyxString::less> m_domains;
};
