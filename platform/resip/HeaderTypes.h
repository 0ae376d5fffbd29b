#pragma once

// Value types of the structured header fields: URIs, name-addresses and Vias. oSIP parses and
// prints them; these classes own the parsed form and give it a C++ face.
#include "platform/resip/Osip.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace resip {

// The most parameters and URI headers that one URI, name-address or Via is read with. oSIP
// appends each to its list with a walk to the list's end, so that reading n of them costs n * n.
// The clients and proxies met write a few in a value (a Contact's "expires" and instance, a
// Record-Route's "lr" and tags), rarely ten. A head full of values at this bound still reads
// in about the time of one of short values.
inline constexpr size_t MaxParameters = 64;

namespace detail {
// Parameter lists (";name=value") that URIs, name-addresses and Vias share.
std::optional<std::string> getParam(osip_list_t* params, const std::string& name);
void setParam(osip_list_t* params, const std::string& name, const std::string& value);
void removeParam(osip_list_t* params, const std::string& name);
} // namespace detail

class Uri {
public:
    Uri() = default;
    // Reads every absolute URI of RFC 3986: SIP and SIPS URIs in their parts, those of other
    // schemes as oSIP keeps the schemes it does not know (the scheme and the rest as written).
    // Throws ParseException for anything else and for a malformed SIP URI, among them one that
    // would not read back whole from its print: a host that is no hostname, IPv4 address or
    // bracketed IPv6 address, or is followed by more than a port; a port that is empty or no
    // number up to 65535; a parameter without a name or with "=" and no value, a header without
    // "=", either of them holding "<", ">", '"' or a blank unescaped; an escaped NUL past the host.
    explicit Uri(std::string_view text);

    std::string scheme() const;
    void setScheme(const std::string& scheme);
    // The user part with its escapes resolved once: "a%2541" reads "a%41", and an escaped NUL
    // is a NUL byte in it.
    std::string user() const;
    // Written escaped where RFC 3261 asks.
    void setUser(const std::string& user);
    std::string host() const;
    void setHost(const std::string& host);
    // 0 when the URI names no port.
    int port() const;
    void setPort(int port);
    bool hasHeaders() const;

    std::optional<std::string> param(const std::string& name) const;
    // An empty value writes the parameter without "=".
    void setParam(const std::string& name, const std::string& value = {});
    void removeParam(const std::string& name);

    std::string str() const;

    osip_uri_t* osip() const { return uri_.get(); }
    static Uri cloneOf(const osip_uri_t* uri);

private:
    using Element = osip::Element<osip_uri_t, osip_uri_init, osip_uri_free, osip_uri_clone>;
    explicit Uri(Element uri) : uri_(std::move(uri)) {}
    Element uri_;
};

// A name-address: From, To, Contact, Route and Record-Route values.
class NameAddr {
public:
    NameAddr() = default;
    // Throws ParseException for a malformed name-address, among them one whose "<" is not closed,
    // follows anything but a display name or is closed before more than parameters.
    explicit NameAddr(std::string_view text);
    explicit NameAddr(const Uri& uri);

    // The display name as written, without its quotes.
    std::string displayName() const;
    // Written as a quoted string.
    void setDisplayName(const std::string& name);
    Uri uri() const;
    void setUri(const Uri& uri);

    std::optional<std::string> param(const std::string& name) const;
    void setParam(const std::string& name, const std::string& value = {});
    void removeParam(const std::string& name);
    std::string tag() const { return param("tag").value_or(std::string()); }

    std::string str() const;

private:
    osip::Element<osip_from_t, osip_from_init, osip_from_free, osip_from_clone> addr_;
};

class Via {
public:
    Via();
    // Throws ParseException for a malformed Via, among them one of a sent-protocol other than
    // "SIP/2.0/<transport>" and a host or port as a URI's refuses.
    explicit Via(std::string_view text);

    // "UDP", "TCP", ... as written.
    std::string transport() const;
    void setTransport(const std::string& transport);
    std::string host() const;
    void setHost(const std::string& host);
    int port() const;
    void setPort(int port);

    std::optional<std::string> param(const std::string& name) const;
    void setParam(const std::string& name, const std::string& value = {});
    void removeParam(const std::string& name);
    std::string branch() const { return param("branch").value_or(std::string()); }

    std::string str() const;

private:
    osip::Element<osip_via_t, osip_via_init, osip_via_free, osip_via_clone> via_;
};

} // namespace resip
