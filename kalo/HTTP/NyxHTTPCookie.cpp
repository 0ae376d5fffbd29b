#include "kalo/HTTP/NyxHTTPCookie.h"

#include "kalo/HTTP/NyxHTTPText.h"
#include "kalo/HTTP/NyxHTTPMessage.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>

char const* const NyxHTTPCookieJar::ServiceCookieDomain = ".parlane.net";

namespace {

NyxSharedPtr<NyxString> make(std::string const& text) { return NyxString::make(text.c_str()); }

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

NyxHTTPCookie::NyxHTTPCookie() { Clear(); }

NyxHTTPCookie::NyxHTTPCookie(NyxSharedPtr<NyxString> const& text) {
    Clear();
    SetFromString(text);
}

NyxHTTPCookie::~NyxHTTPCookie() = default;

void NyxHTTPCookie::Clear() {
    m_name = NyxString::make("Cookie");
    m_value = NyxString::make("");
    m_path = NyxString::make("/");
    m_domain = NyxString::make(".");
    m_expires = 0;
    m_secure = 0;
}

bool NyxHTTPCookie::SetFromString(NyxSharedPtr<NyxString> const& text) {
    Clear();
    std::string const all = utf8Of(text);
    std::size_t start = 0;
    for (;;) {
        std::size_t const end = std::min(all.find(';', start), all.size());
        if (!ParseCookiePart(make(all.substr(start, end - start))))
            return false;
        if (end == all.size())
            return true;
        start = end + 1;
        while (start < all.size() && std::isspace(static_cast<unsigned char>(all[start])))
            ++start;
        if (start == all.size())
            return true;
    }
}

bool NyxHTTPCookie::ParseCookiePart(NyxSharedPtr<NyxString> const& part) {
    std::string const text = utf8Of(part);
    if (text.empty())
        return false;
    if (text == "secure") {
        m_secure = 1;
        return true;
    }
    std::size_t const equals = text.find('=');
    if (equals == std::string::npos)
        return true;
    std::string const key = text.substr(0, equals);
    NyxSharedPtr<NyxString> const value = make(text.substr(equals + 1));
    if (key == "domain")
        m_domain = value;
    else if (key == "path")
        m_path = value;
    else if (key == "expires")
        m_expires = -1;
    else {
        m_name = make(key);
        m_value = value;
    }
    return true;
}

void NyxHTTPCookie::GetClientString(NyxSharedPtr<NyxString>& text) const {
    text = make(utf8Of(m_name) + "=" + utf8Of(m_value));
}

void NyxHTTPCookie::GetAsString(NyxSharedPtr<NyxString>& text) const {
    std::string out = utf8Of(m_name) + "=" + utf8Of(m_value);
    if (!utf8Of(m_path).empty())
        out += "; path=" + utf8Of(m_path);
    if (!utf8Of(m_domain).empty())
        out += "; domain=" + utf8Of(m_domain);
    if (m_expires > 0) {
        std::time_t const when = m_expires;
        std::tm local{};
        char line[64];
        ::localtime_r(&when, &local);
        out += "; expires=";
        out += ::asctime_r(&local, line);
    }
    if (m_secure)
        out += "; secure";
    text = make(out);
}

void NyxHTTPCookie::PrintCookie(std::FILE* stream) const {
    std::fprintf(stream, "Cookie\n======\nName:   %s\nValue:  %s\nDomain: %s\nPath:   %s\n", utf8Of(m_name).c_str(),
                 utf8Of(m_value).c_str(), utf8Of(m_domain).c_str(), utf8Of(m_path).c_str());
    if (m_secure)
        std::fprintf(stream, "SECURE\n");
    std::fprintf(stream, "\n");
}

NyxHTTPCookieJar::NyxHTTPCookieJar() = default;

NyxHTTPCookieJar::~NyxHTTPCookieJar() = default;

void NyxHTTPCookieJar::AddCookie(NyxSharedPtr<NyxHTTPCookie> const& cookie) {
    if (!cookie)
        return;
    Table& table = m_domains[NyxString::make(cookie->GetDomain())];
    if (cookie->GetName() && !cookie->GetName()->isEmpty())
        table[cookie->GetName()] = cookie;
}

void NyxHTTPCookieJar::AddCookieForDomain(NyxSharedPtr<NyxString> const& text, NyxSharedPtr<NyxString> const& domain) {
    NyxSharedPtr<NyxHTTPCookie> const cookie(new NyxHTTPCookie());
    if (!cookie->SetFromString(text))
        return;
    cookie->SetDomain(domain ? domain : NyxString::make(""));
    AddCookie(cookie);
}

bool NyxHTTPCookieJar::DomainMatches(std::string const& host, std::string const& domain) {
    std::string const name = lower(host.substr(0, host.find(':')));
    std::string const wanted = lower(domain);
    if (wanted.empty() || wanted == "." || name.empty())
        return false;
    if (wanted.front() != '.')
        return name == wanted;
    return name == wanted.substr(1) ||
           (name.size() > wanted.size() && name.compare(name.size() - wanted.size(), wanted.size(), wanted) == 0);
}

void NyxHTTPCookieJar::AddCookiesToRequest(NyxSharedPtr<NyxHTTPRequest> const& request) const {
    if (!request)
        return;
    NyxSharedPtr<NyxString> host;
    unsigned short port = 0;
    request->GetHost(host, port);
    for (auto const& [domain, table] : m_domains)
        if (DomainMatches(utf8Of(host), utf8Of(domain)))
            for (auto const& [name, cookie] : table)
                request->AddCookie(name, cookie);
}
