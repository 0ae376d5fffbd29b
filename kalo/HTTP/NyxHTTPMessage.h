#pragma once

#include "kalo/HTTP/NyxDataSource.h"

#include <map>
#include <string>

class NyxHTTPCookie;

// The texts written on the wire.
extern char const* const kHTTPHeader_Separator;            // "\r\n"
extern char const* const kHTTPHeader_ContentLength_Field;  // "Content-Length"
extern char const* const kHTTPHeader_TransferEncoding_Field;
extern char const* const kHTTPHeader_Connection_Field;
extern char const* const kHTTPHeader_Host_Field;
extern char const* const kHTTPHeader_ContentType_Field;
extern char const* const kHTTPHeader_Cookie_Field;
extern char const* const kHTTPHeader_Date_Field;
extern char const* const kHTTPHeader_UserAgent_Field;
extern char const* const kMIMEType_Application_OctetStream;
extern char const* const kMIMEType_Text_HTML;
extern char const* const kMIMEType_Text_Plain;
extern char const* const kHTTP_GET;
extern char const* const kHTTP_PUT;
extern char const* const kHTTP_POST;
extern char const* const kHTTP_HEAD;
extern char const* const kHTTPResponseMessage_NotModified;

// An HTTP message of the embedded client and server: version, header fields and a body held in
// a data source. Header names compare without case, as HTTP has them: "content-length" and
// "Content-Length" are one field, and the first one added wins.
class NyxHTTPMessage : public virtual NyxObject {
public:
    enum HTTPVersion : int { HTTP_0_9 = 0, HTTP_1_0 = 1, HTTP_1_1 = 2, HTTP_1_2 = 3 };

    explicit NyxHTTPMessage(HTTPVersion version);
    ~NyxHTTPMessage() override;

    virtual void SetVersion(HTTPVersion version) { m_version = version; }
    // Keeps the first value of a name.
    virtual void AddHeaderField(NyxSharedPtr<NyxString> const& name, NyxSharedPtr<NyxString> const& value);
    virtual void SetContent(NyxSharedPtr<NyxDataSource> content) { m_content = content; }
    virtual HTTPVersion GetVersion() const { return m_version; }
    // The value under the name, or a new empty text.
    virtual NyxSharedPtr<NyxString> GetHeaderValue(NyxSharedPtr<NyxString> const& name) const;
    virtual NyxSharedPtr<NyxDataSource> GetContent() { return m_content; }
    // Places the start line and header, and a body when one fits, into the buffer. On entry
    // length is its capacity; on return the byte count the packet needs. True when everything
    // was placed.
    virtual bool MakePacket(char* buffer, int& length, char* body, int bodyLength) = 0;

    NyxSharedPtr<NyxString> GetHeaderValue(char const* name) const;
    bool HasHeaderField(char const* name) const;
    std::map<NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, NyxString::less_ci> const& fields() const {
        return m_fields;
    }

    // Letters, digits and "$-_.+!*'()," stay; every other byte becomes "%" and two lower-case
    // hexadecimal digits.
    static NyxSharedPtr<NyxString> URLEncode(char const* text);
    // "%" and two hexadecimal digits become their byte; anything else stays; the text ends at
    // the first zero byte.
    static NyxSharedPtr<NyxString> URLDecode(char const* text);
    // The time as an HTTP date ("Thu, 01 Jan 1970 00:00:00 GMT"), in a static buffer.
    static char* GetDate(long seconds);

protected:
    // The header fields, each "name: value\r\n", in order.
    void appendFields(std::string& header) const;
    // The version's text: "0.9", "1.0", "1.1" or "1.2".
    char const* versionText() const;

private:
    HTTPVersion m_version;
    NyxSharedPtr<NyxDataSource> m_content;
    std::map<NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, NyxString::less_ci> m_fields;
};

// The value of one hexadecimal digit of either case; 0 for any other character.
int URLHelpers_Hexit(char c);

class NyxHTTPRequest : public NyxHTTPMessage {
public:
    enum RequestCommand : int { GET = 0, PUT = 1, POST = 2, HEAD = 3 };

    explicit NyxHTTPRequest(HTTPVersion version);
    ~NyxHTTPRequest() override;

    void SetCommand(RequestCommand command, NyxSharedPtr<NyxString> path);
    RequestCommand GetCommand() const { return m_command; }
    NyxSharedPtr<NyxString> GetPath() const { return m_path; }
    void SetHost(NyxSharedPtr<NyxString> host, unsigned short port);
    void GetHost(NyxSharedPtr<NyxString>& host, unsigned short& port) const;
    void SetQuery(NyxSharedPtr<NyxString> query) { m_query = query; }
    NyxSharedPtr<NyxString> GetQuery() const { return m_query; }
    // Keeps the first cookie of a name.
    void AddCookie(NyxSharedPtr<NyxString> const& name, NyxSharedPtr<NyxHTTPCookie> const& cookie);
    std::map<NyxSharedPtr<NyxString>, NyxSharedPtr<NyxHTTPCookie>, NyxString::less> const& cookies() const {
        return m_cookies;
    }

    // The request line, "Content-Length", the fields, one "Cookie" line of name=value pairs and,
    // above HTTP/1.0, "Host"; then the body (the given one, else the content's) when it fits.
    bool MakePacket(char* buffer, int& length, char* body, int bodyLength) override;

private:
    RequestCommand m_command = GET;
    NyxSharedPtr<NyxString> m_path;
    NyxSharedPtr<NyxString> m_host;
    unsigned short m_port = 80;
    NyxSharedPtr<NyxString> m_query;
    std::map<NyxSharedPtr<NyxString>, NyxSharedPtr<NyxHTTPCookie>, NyxString::less> m_cookies;
};

class NyxHTTPResponse : public NyxHTTPMessage {
public:
    explicit NyxHTTPResponse(HTTPVersion version);
    ~NyxHTTPResponse() override;

    void SetResponseStatus(int code, NyxSharedPtr<NyxString> text);
    // The text from the status table.
    void SetResponseStatus(int code);
    int GetResponseCode() const { return m_code; }
    NyxSharedPtr<NyxString> GetResponseText() const { return m_text; }
    // Announces the content's size but sends no body: the answer to HEAD.
    void SetHeaderOnly(int headerOnly) { m_headerOnly = headerOnly; }
    int IsHeaderOnly() const { return m_headerOnly; }

    // None while the answer is header-only.
    NyxSharedPtr<NyxDataSource> GetContent() override;
    // The status line, "Content-Length", "Content-Type: application/octet-stream" and the
    // fields; then the given body, when everything fits.
    bool MakePacket(char* buffer, int& length, char* body, int bodyLength) override;

    // The status table's text for a code ("Response Code Unknown" outside it).
    static char const* StatusText(int code);

private:
    int m_headerOnly = 0;
    int m_code = 0;
    NyxSharedPtr<NyxString> m_text;
};
