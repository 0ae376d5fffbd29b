#include "platform/resip/HeaderTypes.h"

#include "platform/resip/BaseException.h"
#include "platform/resip/ParseUtil.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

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
    osip::removeIf<osip_generic_param_t>(params, [&](const osip_generic_param_t* param) {
        return param->gname && osip_strcasecmp(param->gname, name.c_str()) == 0;
    }, [](osip_generic_param_t* param) { osip_generic_param_free(param); });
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

bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

std::string text(const char* value)
{
    return value ? std::string(value) : std::string();
}

// RFC 3261's hostname: labels of letters, digits and "-" within, split by "." (and "_", which
// names in use hold), the last of them not beginning with a digit, with a final "." or none.
bool isHostName(std::string_view name)
{
    if (name.ends_with('.')) {
        name.remove_suffix(1);
    }
    std::vector<std::string_view> labels = cut(name, '.');
    return std::all_of(labels.begin(), labels.end(), [](std::string_view label) {
        return !label.empty() && label.front() != '-' && label.back() != '-'
            && std::all_of(label.begin(), label.end(), [](unsigned char c) {
                   return isAlpha(c) || isDigit(c) || c == '-' || c == '_';
               });
    }) && !isDigit(labels.back().front());
}

bool isIPv4(std::string_view address)
{
    std::vector<std::string_view> parts = cut(address, '.');
    return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
        return part.size() <= 3 && parseNumber(part, 255);
    });
}

bool isIPv6(std::string_view address)
{
    in6_addr parsed{};
    return inet_pton(AF_INET6, std::string(address).c_str(), &parsed) == 1;
}

// A host and port as written: a hostname, an IPv4 address or a bracketed IPv6 address, then
// nothing or ":" and RFC 3261's port, 1*DIGIT in the range of a transport's port, blanks around
// the ":" allowed. The host as oSIP keeps it (an IPv6 address without its brackets) and the port
// text, empty for none; nothing for any other text.
std::optional<std::pair<std::string_view, std::string_view>> readHostPort(std::string_view written)
{
    written = trim(written);
    bool bracketed = written.starts_with('[');
    size_t end = bracketed ? written.find(']') : std::min(written.find_first_of(": \t"), written.size());
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view host = bracketed ? written.substr(1, end - 1) : written.substr(0, end);
    std::string_view rest = trim(written.substr(end + bracketed));
    std::string_view port = trim(rest.substr(std::min<size_t>(1, rest.size())));
    if (!(bracketed ? isIPv6(host) : isHostName(host) || isIPv4(host))
        || (!rest.empty() && (rest.front() != ':' || !parseNumber(port, 65535)))) {
        return std::nullopt;
    }
    return std::pair(host, port);
}

// oSIP takes a host of any characters but those that end it (a ">" printed inside the brackets of
// a name-address ends it there), and reads "h:5060:5061" as host "h:5060" and port 5061, "::1"
// as host ":" and port 1, and "[::1]junk" as "::1"; it takes an empty port (before a blank), which
// it prints as "h:" that it then cannot read, and one of any characters. Only a host and port
// that read as written are kept.
bool readsAsWritten(std::string_view written, const char* host, const char* port)
{
    auto read = readHostPort(written);
    return read && read->first == text(host) && read->second == text(port);
}

// A Via as written, "SIP/2.0/UDP host:port;... (comment)", read as oSIP read it: RFC 3261's
// sent-protocol (blanks around its "/" allowed) and sent-by, and the comment whole. oSIP takes any
// protocol name and version, which it prints as "SIP/2.0", and any text up to the blank as the
// transport; it keeps a comment up to its first ")" and drops what follows.
bool viaReadsAsWritten(const osip_via_t* via, std::string_view written)
{
    size_t first = written.find('/');
    size_t second = first == std::string_view::npos ? first : written.find('/', first + 1);
    if (second == std::string_view::npos || !equalNoCase(trim(written.substr(0, first)), "SIP")
        || trim(written.substr(first + 1, second - first - 1)) != "2.0") {
        return false;
    }
    std::string_view rest = trim(written.substr(second + 1));
    size_t blank = std::min(rest.find_first_of(" \t"), rest.size());
    std::string_view transport = rest.substr(0, blank);
    std::string_view sentBy = rest.substr(blank);
    return isToken(transport) && transport == text(via->protocol)
        && readsAsWritten(sentBy.substr(0, sentBy.find_first_of(";(")), via->host, via->port)
        && (!via->comment || written.ends_with('(' + text(via->comment) + ')'));
}

// The rest of a URI of another scheme, kept whole: RFC 3986's characters only. oSIP keeps a
// bare one up to the first ";" whatever it holds, and a ">" or a blank in it would end it, or
// make it unreadable, inside the brackets it is printed in.
bool isUriText(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return isAlpha(c) || isDigit(c)
            || std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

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

// A name-address whose URI starts at uriAt, as oSIP reads it: terminated, and with the display name
// before the "<" trimmed and an unquoted one's tabs as blanks. oSIP refuses a tab there, which
// RFC 3261's linear white space allows.
std::string readableAddr(std::string_view value, size_t uriAt)
{
    if (uriAt == 0) {
        return terminated(value);  // a bare address, without brackets or a display name
    }
    std::string display(trim(value.substr(0, uriAt - 1)));
    if (!display.starts_with('"')) {
        std::replace(display.begin(), display.end(), '\t', ' ');
    }
    return terminated((display.empty() ? display : display + ' ').append(value.substr(uriAt - 1)));
}

// Refuses a value of more parameters and URI headers than MaxParameters before oSIP reads it: each
// begins at a ";", "?" or "&".
void checkParameterCount(std::string_view value, const char* what)
{
    if (static_cast<size_t>(std::count_if(value.begin(), value.end(), [](char c) {
            return c == ';' || c == '?' || c == '&';
        })) > MaxParameters) {
        throw ParseException("more than " + std::to_string(MaxParameters) + " parameters in one " + what);
    }
}

// RFC 3986: a letter, then letters, digits, "+", "-" and ".".
bool isScheme(std::string_view text)
{
    return !text.empty() && isAlpha(text.front())
        && std::all_of(text.begin(), text.end(), [](unsigned char c) {
               return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
           });
}

int hexValue(char c)
{
    if (isDigit(c)) {
        return c - '0';
    }
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Every "%" and two hex digits as the byte they stand for, once; a "%" without them stays.
std::string unescaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// RFC 3261's user part and password: unreserved characters and those the part allows as they
// are, all else escaped.
constexpr std::string_view userPlain = "-_.!~*'()&=+$,;?/";
constexpr std::string_view passwordPlain = "-_.!~*'()&=+$,";

std::string escaped(std::string_view text, std::string_view plain)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isAlpha(c) || isDigit(c) || plain.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// oSIP unescapes a URI's user part and password as it parses them, into terminated texts that an
// escaped NUL cuts short, and escapes them again as it prints them. This layer keeps them escaped
// in oSIP's element instead: taken from the text as written, unescaped once when read, and put
// in place of what oSIP prints.

// The user part and password of a URI as written: after the scheme, before the host.
std::pair<std::string_view, std::string_view> writtenUserinfo(std::string_view uri)
{
    size_t colon = uri.find(':');
    size_t at = colon == std::string_view::npos ? colon : uri.find('@', colon);
    if (at == std::string_view::npos) {
        return {};
    }
    std::string_view userinfo = uri.substr(colon + 1, at - colon - 1);
    size_t split = std::min(userinfo.find(':'), userinfo.size());
    return {userinfo.substr(0, split), userinfo.substr(std::min(split + 1, userinfo.size()))};
}

// The URI of a name-address as written: inside its angle brackets (past a quoted display name),
// or the text before the first parameter without them. oSIP reads a name-address without its
// ">", takes any text before the "<" as a display name (and finds the URI at another "<" in it)
// and drops text after the ">": those are refused.
std::string_view writtenUri(std::string_view addr)
{
    bool quoted = false;
    for (size_t i = 0; i < addr.size(); ++i) {
        if (quoted && addr[i] == '\\') {
            ++i;
        } else if (addr[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && addr[i] == '<') {
            size_t close = addr.find('>', i);
            std::string_view after = close == std::string_view::npos ? "" : trim(addr.substr(close + 1));
            if (close == std::string_view::npos || !isDisplayName(trim(addr.substr(0, i)))
                || !(after.empty() || after.front() == ';')) {
                throw ParseException("bad name-addr");
            }
            return addr.substr(i + 1, close - i - 1);
        }
    }
    return addr.substr(0, addr.find(';'));
}

// RFC 3261's characters that a URI's parameters and headers hold as they are.
constexpr std::string_view paramPlain = "-_.!~*'()[]/:&+$";
constexpr std::string_view headerPlain = "-_.!~*'()[]/?:+$";

// oSIP unescapes a URI's parameters and headers, as it does the user part, into terminated texts
// that an escaped NUL cuts short and whose blanks it trims; it drops one without a name or with
// an empty value, and those after it. They are kept escaped in oSIP's element too.

// Puts the items of the list as written (";a=1;b" or "a=1&b=2", cut at every separator as oSIP
// cuts them) in place of oSIP's; false when oSIP kept another number of them, or when one holds
// what RFC 3261 has escaped there and what would end the URI, or the name-address it is printed
// in, before the item: "<", ">", '"' or a blank.
bool keepWrittenItems(osip_list_t* items, std::string_view written, char separator, std::string_view plain)
{
    std::vector<std::string_view> parts;
    for (std::string_view part : cut(written, separator)) {
        if (part.find_first_of("<>\" \t") != std::string_view::npos) {
            return false;
        }
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    if (parts.size() != static_cast<size_t>(osip_list_size(items))) {
        return false;
    }
    auto part = parts.begin();
    osip::forEach<osip_uri_param_t>(items, [&](osip_uri_param_t* item) {
        size_t equals = part->find('=');
        osip_free(item->gname);
        item->gname = osip::duplicate(escaped(unescaped(part->substr(0, equals)), plain));
        if (equals != std::string_view::npos) {
            osip_free(item->gvalue);
            item->gvalue = osip::duplicate(escaped(unescaped(part->substr(equals + 1)), plain));
        }
        ++part;
    });
    return true;
}

// The host, port, parameters and headers of `written`, the text that oSIP parsed `uri` from: past
// the user part and password.
std::string_view writtenHostPart(const osip_uri_t* uri, std::string_view written)
{
    return written.substr(uri->username ? written.find('@') + 1 : written.find(':') + 1);
}

// The parameters and headers of `written`, the text that oSIP parsed `uri` from, in place of
// oSIP's; false when it did not keep them all.
bool keepWrittenParameters(osip_uri_t* uri, std::string_view written)
{
    if (uri->string) {
        return true;  // a scheme that oSIP keeps whole
    }
    std::string_view hostPart = writtenHostPart(uri, written);
    size_t question = std::min(hostPart.find('?'), hostPart.size());
    size_t semicolon = std::min(hostPart.find(';'), question);
    std::string_view headers = hostPart.substr(std::min(question + 1, hostPart.size()));
    return keepWrittenItems(&uri->url_params, hostPart.substr(semicolon, question - semicolon), ';', paramPlain)
        && keepWrittenItems(&uri->url_headers, headers, '&', headerPlain);
}

// Refuses what oSIP reads of `written` more loosely than RFC 3261 does, and puts the user part,
// password, parameters and headers of `written` in place of oSIP's.
void acceptParsed(osip_uri_t* uri, std::string_view written)
{
    std::string_view hostPart = writtenHostPart(uri, written);
    if (uri->string ? !isUriText(uri->string)
                    : !readsAsWritten(hostPart.substr(0, hostPart.find_first_of(";?")), uri->host, uri->port)) {
        throw ParseException("bad host or port in SIP URI, or bad URI");
    }
    if (!keepWrittenParameters(uri, written)) {
        throw ParseException("bad parameter or header in SIP URI");
    }
    // A user part is never empty, and neither it nor the host holds a bare '@': a second one
    // would let the two readings of the URI name different users.
    std::string_view rest = written.substr(written.find(':') + 1);
    rest = rest.substr(0, rest.find_first_of(";?>"));
    size_t at = rest.find('@');
    if (at != std::string_view::npos && (at == 0 || rest.find('@', at + 1) != std::string_view::npos)) {
        throw ParseException("bad SIP URI");
    }
    if (!uri->username) {
        return;
    }
    auto [user, password] = writtenUserinfo(written);
    replace(uri->username, escaped(unescaped(user), userPlain));
    if (uri->password) {
        replace(uri->password, escaped(unescaped(password), passwordPlain));
    }
}

// Parameters as ";name=value" each, or ";name" for one without a value.
std::string printedParams(const osip_list_t* params)
{
    std::string out;
    osip::forEach<osip_generic_param_t>(params, [&](const osip_generic_param_t* param) {
        out += ';' + text(param->gname);
        if (param->gvalue) {
            out += '=' + text(param->gvalue);
        }
    });
    return out;
}

// A URI's parameters and headers as this layer keeps them, escaped: oSIP would escape them again.
std::string printedParameters(const osip_uri_t* uri)
{
    std::string out = printedParams(&uri->url_params);
    char separator = '?';
    osip::forEach<osip_uri_header_t>(&uri->url_headers, [&](const osip_uri_header_t* header) {
        out += separator + text(header->gname) + '=' + text(header->gvalue);
        separator = '&';
    });
    return out;
}

// As oSIP prints the URI, with the user part and password, parameters and headers as this layer
// writes them.
std::string printed(const osip_uri_t* uri)
{
    char* out = nullptr;
    if (osip_uri_to_str(uri, &out) != 0) {
        return {};
    }
    std::string written = osip::take(out);
    if (uri->string) {
        return written;  // a scheme that oSIP keeps whole
    }
    size_t start = written.find(':') + 1;
    size_t at = uri->username ? written.find('@', start) : std::string::npos;
    if (start != 0 && at != std::string::npos) {
        std::string userinfo = uri->username;
        if (uri->password) {
            userinfo += ':' + text(uri->password);
        }
        written.replace(start, at - start, userinfo);
        start += userinfo.size() + 1;
    }
    written.resize(std::min(written.find_first_of(";?", start), written.size()));
    return written + printedParameters(uri);
}

// RFC 3261's generic-param of a name-address or Via: a token, with no value or one that is a
// token, a host or a quoted string. oSIP reads the ">" after a URI that ends in ";" as a
// parameter's name, which then ends the name-address it is printed in, and trims a value of
// blanks down to an empty one, which it then refuses.
void checkGenericParams(osip_list_t* params)
{
    osip::forEach<osip_generic_param_t>(params, [](const osip_generic_param_t* param) {
        std::string_view value = param->gvalue ? param->gvalue : "";
        bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
        bool plain = (!param->gvalue || !value.empty()) && std::all_of(value.begin(), value.end(), [](char c) {
            return isToken(std::string_view(&c, 1)) || c == ':' || c == '[' || c == ']';
        });
        if (!isToken(text(param->gname)) || !(quoted || plain)) {
            throw ParseException("bad parameter");
        }
    });
}

} // namespace

Uri Uri::cloneOf(const osip_uri_t* uri) { return Uri(Element::cloneOf(uri)); }

Uri::Uri(std::string_view value)
{
    std::string_view scheme = value.substr(0, value.find(':'));
    if (scheme.size() == value.size() || !isScheme(scheme)) {
        throw ParseException("bad URI");
    }
    checkParameterCount(value, "URI");
    if (osip_uri_parse(uri_.get(), terminated(value).c_str()) == 0 && uri_->scheme) {
        acceptParsed(uri_.get(), value);
        return;
    }
    if (equalNoCase(scheme, "sip") || equalNoCase(scheme, "sips")) {
        throw ParseException("bad SIP URI");
    }
    // Schemes that oSIP does not read are kept as it keeps those it does not know: whole.
    uri_ = Element();
    uri_->scheme = osip::duplicate(std::string(scheme));
    uri_->string = osip::duplicate(terminated(value.substr(scheme.size() + 1)));
    if (!isUriText(uri_->string)) {
        throw ParseException("bad URI");
    }
}

std::string Uri::scheme() const { return text(uri_->scheme); }
void Uri::setScheme(const std::string& scheme) { replace(uri_->scheme, scheme); }

std::string Uri::user() const { return unescaped(text(uri_->username)); }
void Uri::setUser(const std::string& user) { replace(uri_->username, escaped(user, userPlain)); }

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
    std::optional<std::string> value = detail::getParam(&uri_->url_params, escaped(name, paramPlain));
    return value ? std::optional(unescaped(*value)) : std::nullopt;
}

void Uri::setParam(const std::string& name, const std::string& value)
{
    detail::setParam(&uri_->url_params, escaped(name, paramPlain), escaped(value, paramPlain));
}

void Uri::removeParam(const std::string& name)
{
    detail::removeParam(&uri_->url_params, escaped(name, paramPlain));
}

std::string Uri::str() const { return printed(uri_.get()); }

NameAddr::NameAddr(std::string_view value)
{
    checkParameterCount(value, "name-address");
    std::string_view written = writtenUri(value);
    const auto uriAt = static_cast<size_t>(written.data() - value.data());
    if (osip_from_parse(addr_.get(), readableAddr(value, uriAt).c_str()) == 0 && addr_->url) {
        acceptParsed(addr_->url, written);
        checkGenericParams(&addr_->gen_params);
        return;
    }
    // oSIP refuses the URIs of some schemes it does not know: the name-address is read around a
    // stand-in, and takes its URI as Uri reads it (which throws for a text that is none).
    Uri uri(written);
    std::string standIn(value);
    standIn.replace(uriAt, written.size(), "sip:stand-in.invalid");
    addr_ = decltype(addr_)();
    if (osip_from_parse(addr_.get(), readableAddr(standIn, uriAt).c_str()) != 0 || !addr_->url) {
        throw ParseException("bad name-addr");
    }
    checkGenericParams(&addr_->gen_params);
    setUri(uri);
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

// As oSIP writes a name-address, with the URI as this layer prints it.
std::string NameAddr::str() const
{
    if (!addr_->url) {
        return {};
    }
    std::string out;
    if (addr_->displayname && *addr_->displayname) {
        out = addr_->displayname;
        out += ' ';
    }
    return out + '<' + printed(addr_->url) + '>' + printedParams(&addr_->gen_params);
}

Via::Via()
{
    replace(via_->version, "2.0");
    replace(via_->protocol, "TCP");
}

Via::Via(std::string_view value)
{
    checkParameterCount(value, "Via");
    if (osip_via_parse(via_.get(), terminated(value).c_str()) != 0 || !via_->host || !via_->protocol
        || !viaReadsAsWritten(via_.get(), trim(value))) {
        throw ParseException("bad Via");
    }
    checkGenericParams(&via_->via_params);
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
