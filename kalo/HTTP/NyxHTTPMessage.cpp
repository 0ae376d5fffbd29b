#include "kalo/HTTP/NyxHTTPMessage.h"

#include "kalo/HTTP/NyxHTTPCookie.h"
#include "kalo/HTTP/NyxHTTPText.h"

#include <cstring>
#include <ctime>

char const* const kHTTPHeader_Separator = "\r\n";
char const* const kHTTPHeader_ContentLength_Field = "Content-Length";
char const* const kHTTPHeader_TransferEncoding_Field = "Transfer-Encoding";
char const* const kHTTPHeader_Connection_Field = "Connection";
char const* const kHTTPHeader_Host_Field = "Host";
char const* const kHTTPHeader_ContentType_Field = "Content-Type";
char const* const kHTTPHeader_Cookie_Field = "Cookie";
char const* const kHTTPHeader_Date_Field = "Date";
char const* const kHTTPHeader_UserAgent_Field = "User-Agent";
char const* const kMIMEType_Application_OctetStream = "application/octet-stream";
char const* const kMIMEType_Text_HTML = "text/html";
char const* const kMIMEType_Text_Plain = "text/plain";
char const* const kHTTP_GET = "GET";
char const* const kHTTP_PUT = "PUT";
char const* const kHTTP_POST = "POST";
char const* const kHTTP_HEAD = "HEAD";
char const* const kHTTPResponseMessage_NotModified = "Not Modified";

namespace {

// Places the header and, when it fits too, the body into the buffer.
bool place(std::string const& header, char const* body, long long bodyLength, char* buffer, int& length) {
    long long const total = static_cast<long long>(header.size()) + bodyLength;
    if (total > length) {
        length = total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
        return false;
    }
    std::memcpy(buffer, header.data(), header.size());
    if (body && bodyLength > 0)
        std::memcpy(buffer + header.size(), body, static_cast<std::size_t>(bodyLength));
    length = static_cast<int>(total);
    return true;
}

}  // namespace

NyxHTTPMessage::NyxHTTPMessage(HTTPVersion version) : m_version(version) {}

NyxHTTPMessage::~NyxHTTPMessage() = default;

void NyxHTTPMessage::AddHeaderField(NyxSharedPtr<NyxString> const& name, NyxSharedPtr<NyxString> const& value) {
    if (name)
        m_fields.emplace(name, value ? value : NyxString::make(""));
}

NyxSharedPtr<NyxString> NyxHTTPMessage::GetHeaderValue(NyxSharedPtr<NyxString> const& name) const {
    auto const found = name ? m_fields.find(name) : m_fields.end();
    return found == m_fields.end() ? NyxString::make("") : NyxString::make(found->second);
}

NyxSharedPtr<NyxString> NyxHTTPMessage::GetHeaderValue(char const* name) const {
    return GetHeaderValue(NyxString::make(name));
}

bool NyxHTTPMessage::HasHeaderField(char const* name) const { return m_fields.count(NyxString::make(name)) > 0; }

void NyxHTTPMessage::appendFields(std::string& header) const {
    for (auto const& [name, value] : m_fields)
        header += utf8Of(name) + ": " + utf8Of(value) + kHTTPHeader_Separator;
}

char const* NyxHTTPMessage::versionText() const {
    switch (m_version) {
    case HTTP_0_9:
        return "0.9";
    case HTTP_1_0:
        return "1.0";
    case HTTP_1_2:
        return "1.2";
    default:
        return "1.1";
    }
}

int URLHelpers_Hexit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

NyxSharedPtr<NyxString> NyxHTTPMessage::URLEncode(char const* text) {
    static char const digits[] = "0123456789abcdef";
    std::string encoded;
    for (char const* p = text ? text : ""; *p; ++p) {
        unsigned char const c = static_cast<unsigned char>(*p);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("$-_.+!*'(),", c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += digits[c >> 4];
            encoded += digits[c & 15];
        }
    }
    return NyxString::make(encoded.c_str());
}

NyxSharedPtr<NyxString> NyxHTTPMessage::URLDecode(char const* text) {
    if (!text)
        return NyxString::make("");
    auto const isHex = [](char c) { return std::strchr("0123456789abcdefABCDEF", c) && c; };
    std::string decoded;
    for (char const* p = text; *p; ++p) {
        if (*p == '%' && isHex(p[1]) && isHex(p[2])) {
            decoded += static_cast<char>(URLHelpers_Hexit(p[1]) * 16 + URLHelpers_Hexit(p[2]));
            p += 2;
        } else {
            decoded += *p;
        }
    }
    return NyxString::make(decoded.c_str());
}

char* NyxHTTPMessage::GetDate(long seconds) {
    static char date[30];
    std::time_t const time = static_cast<std::time_t>(seconds);
    std::tm broken{};
    ::gmtime_r(&time, &broken);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S %Z", &broken);
    return date;
}

NyxHTTPRequest::NyxHTTPRequest(HTTPVersion version)
    : NyxHTTPMessage(version), m_path(NyxString::make("")), m_host(NyxString::make("")), m_query(NyxString::make("")) {}

NyxHTTPRequest::~NyxHTTPRequest() = default;

void NyxHTTPRequest::SetCommand(RequestCommand command, NyxSharedPtr<NyxString> path) {
    m_command = command;
    m_path = path ? path : NyxString::make("");
}

void NyxHTTPRequest::SetHost(NyxSharedPtr<NyxString> host, unsigned short port) {
    m_host = host ? host : NyxString::make("");
    m_port = port;
}

void NyxHTTPRequest::GetHost(NyxSharedPtr<NyxString>& host, unsigned short& port) const {
    host = NyxString::make(m_host);
    port = m_port;
}

void NyxHTTPRequest::AddCookie(NyxSharedPtr<NyxString> const& name, NyxSharedPtr<NyxHTTPCookie> const& cookie) {
    if (name && cookie)
        m_cookies.emplace(name, cookie);
}

bool NyxHTTPRequest::MakePacket(char* buffer, int& length, char* body, int bodyLength) {
    static char const* const methods[] = {kHTTP_GET, kHTTP_PUT, kHTTP_POST, kHTTP_HEAD};
    NyxSharedPtr<NyxDataSource> const content = GetContent();
    long long const size = body ? bodyLength : content ? std::max(0LL, content->GetSize()) : 0;
    std::string header;
    if (m_command >= GET && m_command <= HEAD)
        header += methods[m_command];
    header += " " + utf8Of(m_path) + " HTTP/" + versionText() + kHTTPHeader_Separator;
    header += std::string(kHTTPHeader_ContentLength_Field) + ": " + std::to_string(size) + kHTTPHeader_Separator;
    appendFields(header);
    if (!m_cookies.empty()) {
        // Name and value only: the attributes tell the client where a cookie belongs and are
        // never sent back to the server.
        std::string line;
        for (auto const& [name, cookie] : m_cookies) {
            NyxSharedPtr<NyxString> text;
            cookie->GetClientString(text);
            line += (line.empty() ? "" : "; ") + utf8Of(text);
        }
        header += std::string(kHTTPHeader_Cookie_Field) + ": " + line + kHTTPHeader_Separator;
    }
    if (GetVersion() > HTTP_1_0) {
        header += std::string(kHTTPHeader_Host_Field) + ": " + utf8Of(m_host);
        if (m_port != 80)
            header += ":" + std::to_string(m_port);
        header += kHTTPHeader_Separator;
    }
    header += kHTTPHeader_Separator;
    if (static_cast<long long>(header.size()) > length) {
        length = static_cast<int>(header.size());
        return false;
    }
    std::memcpy(buffer, header.data(), header.size());
    if (static_cast<long long>(header.size()) + size > length) {
        length = static_cast<int>(header.size());
        return false;
    }
    length = static_cast<int>(header.size() + size);
    char* const at = buffer + header.size();
    if (body)
        std::memcpy(at, body, static_cast<std::size_t>(size));
    else if (size > 0 && content->Open(DS_OpenFlag_Read)) {
        int const read = content->Read(at, static_cast<int>(size));
        content->Close();
        if (read != size) {
            length = static_cast<int>(header.size()) + std::max(read, 0);
            return false;
        }
    }
    return true;
}

NyxHTTPResponse::NyxHTTPResponse(HTTPVersion version) : NyxHTTPMessage(version), m_text(NyxString::make("")) {}

NyxHTTPResponse::~NyxHTTPResponse() = default;

void NyxHTTPResponse::SetResponseStatus(int code, NyxSharedPtr<NyxString> text) {
    m_code = code;
    m_text = text ? text : NyxString::make("");
}

void NyxHTTPResponse::SetResponseStatus(int code) { SetResponseStatus(code, NyxString::make(StatusText(code))); }

char const* NyxHTTPResponse::StatusText(int code) {
    switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Partial Information";
    case 204: return "No Response";
    case 300: return "Multiple Choices";
    case 301: return "Moved";
    case 302: return "Found";
    case 303: return "Method";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Request Entity Too Large";
    case 500: return "Internal Error";
    case 501: return "Not Implemented";
    default: return "Response Code Unknown";
    }
}

NyxSharedPtr<NyxDataSource> NyxHTTPResponse::GetContent() {
    return m_headerOnly ? nullptr : NyxHTTPMessage::GetContent();
}

bool NyxHTTPResponse::MakePacket(char* buffer, int& length, char* body, int bodyLength) {
    NyxSharedPtr<NyxDataSource> const content = NyxHTTPMessage::GetContent();
    long long const size = body ? bodyLength : content ? std::max(0LL, content->GetSize()) : 0;
    std::string header = std::string("HTTP/") + versionText() + " " + std::to_string(m_code) + " " + utf8Of(m_text) +
                         kHTTPHeader_Separator;
    header += std::string(kHTTPHeader_ContentLength_Field) + ": " + std::to_string(size) + kHTTPHeader_Separator;
    header += std::string(kHTTPHeader_ContentType_Field) + ": " + kMIMEType_Application_OctetStream +
              kHTTPHeader_Separator;
    appendFields(header);
    header += kHTTPHeader_Separator;
    return place(header, body, body ? bodyLength : 0, buffer, length);
}
