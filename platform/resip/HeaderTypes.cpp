#include "platform/resip/HeaderTypes.h"

#include "platform/resip/BaseException.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace resip {
namespace detail {

std::optional<std::string> getParam(osip_list_t* params, const std::string& name)
{
    osip_generic_param_t* found = nullptr;
    if (osip_generic_param_get_byname(params, const_cast<char*>(name.c_str()), &found) != 0 || !found) {
        return std::nullopt;
    }
    return std::string(found->gvalue ? found->gvalue : "");
}

void removeParam(osip_list_t* params, const std::string& name)
{
    for (int i = osip_list_size(params) - 1; i >= 0; --i) {
        auto* param = static_cast<osip_generic_param_t*>(osip_list_get(params, i));
        if (param->gname && osip_strcasecmp(param->gname, name.c_str()) == 0) {
            osip_list_remove(params, i);
            osip_generic_param_free(param);
        }
    }
}

void setParam(osip_list_t* params, const std::string& name, const std::string& value)
{
    osip_generic_param_t* found = nullptr;
    char* copy = value.empty() ? nullptr : osip::duplicate(value);
    if (osip_generic_param_get_byname(params, const_cast<char*>(name.c_str()), &found) == 0 && found) {
        osip_free(found->gvalue);
        found->gvalue = copy;
    } else {
        osip_generic_param_add(params, osip::duplicate(name), copy);
    }
}

} // namespace detail

namespace {

int toPort(const char* text)
{
    int port = 0;
    if (!text || std::from_chars(text, text + strlen(text), port).ec != std::errc()) {
        return 0;
    }
    return port;
}

char* portText(int port)
{
    return port > 0 ? osip::duplicate(std::to_string(port)) : nullptr;
}

std::string text(const char* value)
{
    return value ? std::string(value) : std::string();
}

void replace(char*& field, const std::string& value)
{
    osip_free(field);
    field = value.empty() ? nullptr : osip::duplicate(value);
}

// oSIP reads terminated text. A NUL can only stand in a quoted pair of a display name (the
// message reader refuses it anywhere else); oSIP reads it as a blank.
std::string terminated(std::string_view text)
{
    std::string copy(text);
    std::replace(copy.begin(), copy.end(), '\0', ' ');
    return copy;
}

} // namespace

Uri Uri::cloneOf(const osip_uri_t* uri) { return Uri(Element::cloneOf(uri)); }

Uri::Uri(std::string_view value)
{
    if (osip_uri_parse(uri_.get(), terminated(value).c_str()) != 0 || !uri_->scheme) {
        throw ParseException("bad URI");
    }
}

std::string Uri::scheme() const { return text(uri_->scheme); }
void Uri::setScheme(const std::string& scheme) { replace(uri_->scheme, scheme); }

std::string Uri::user() const
{
    std::string user = text(uri_->username);
    if (!user.empty()) {
        __osip_uri_unescape(user.data());
        user.resize(strlen(user.c_str()));
    }
    return user;
}

void Uri::setUser(const std::string& user)
{
    osip_free(uri_->username);
    // Kept as given: the parser writes the user part escaped.
    uri_->username = user.empty() ? nullptr : osip_strdup(user.c_str());
}

std::string Uri::host() const { return text(uri_->host); }
void Uri::setHost(const std::string& host) { replace(uri_->host, host); }
int Uri::port() const { return toPort(uri_->port); }

void Uri::setPort(int port)
{
    osip_free(uri_->port);
    uri_->port = portText(port);
}

bool Uri::hasHeaders() const { return osip_list_size(&uri_->url_headers) > 0; }

std::optional<std::string> Uri::param(const std::string& name) const
{
    return detail::getParam(&uri_->url_params, name);
}

void Uri::setParam(const std::string& name, const std::string& value)
{
    detail::setParam(&uri_->url_params, name, value);
}

void Uri::removeParam(const std::string& name) { detail::removeParam(&uri_->url_params, name); }

std::string Uri::str() const
{
    char* out = nullptr;
    if (osip_uri_to_str(uri_.get(), &out) != 0) {
        return {};
    }
    return osip::take(out);
}

NameAddr::NameAddr(std::string_view value)
{
    if (osip_from_parse(addr_.get(), terminated(value).c_str()) != 0 || !addr_->url) {
        throw ParseException("bad name-addr");
    }
}

NameAddr::NameAddr(const Uri& uri) { setUri(uri); }

std::string NameAddr::displayName() const
{
    std::string name = text(addr_->displayname);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
    }
    return name;
}

void NameAddr::setDisplayName(const std::string& name)
{
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    replace(addr_->displayname, name.empty() ? std::string() : quoted + '"');
}

Uri NameAddr::uri() const { return Uri::cloneOf(addr_->url); }

void NameAddr::setUri(const Uri& uri)
{
    if (addr_->url) {
        osip_uri_free(addr_->url);
    }
    osip_uri_clone(uri.osip(), &addr_->url);
}

std::optional<std::string> NameAddr::param(const std::string& name) const
{
    return detail::getParam(&addr_->gen_params, name);
}

void NameAddr::setParam(const std::string& name, const std::string& value)
{
    detail::setParam(&addr_->gen_params, name, value);
}

void NameAddr::removeParam(const std::string& name) { detail::removeParam(&addr_->gen_params, name); }

std::string NameAddr::str() const
{
    char* out = nullptr;
    if (osip_from_to_str(addr_.get(), &out) != 0) {
        return {};
    }
    return osip::take(out);
}

Via::Via()
{
    replace(via_->version, "2.0");
    replace(via_->protocol, "TCP");
}

Via::Via(std::string_view value)
{
    if (osip_via_parse(via_.get(), terminated(value).c_str()) != 0 || !via_->host || !via_->protocol) {
        throw ParseException("bad Via");
    }
}

std::string Via::transport() const { return text(via_->protocol); }
void Via::setTransport(const std::string& transport) { replace(via_->protocol, transport); }
std::string Via::host() const { return text(via_->host); }
void Via::setHost(const std::string& host) { replace(via_->host, host); }
int Via::port() const { return toPort(via_->port); }

void Via::setPort(int port)
{
    osip_free(via_->port);
    via_->port = portText(port);
}

std::optional<std::string> Via::param(const std::string& name) const
{
    return detail::getParam(&via_->via_params, name);
}

void Via::setParam(const std::string& name, const std::string& value)
{
    detail::setParam(&via_->via_params, name, value);
}

void Via::removeParam(const std::string& name) { detail::removeParam(&via_->via_params, name); }

std::string Via::str() const
{
    char* out = nullptr;
    if (osip_via_to_str(via_.get(), &out) != 0) {
        return {};
    }
    return osip::take(out);
}

} // namespace resip
