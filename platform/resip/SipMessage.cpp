/*
 * Reads SIP messages from bytes, checks them and writes them back. parse() finds the header block,
 * hands its first line to parseStartLine(), stores the other lines in order as name and value
 * text, cuts the body and ends with validate(). That text is the message's state: accessors look a
 * field up by name and parse it on each call, apart from From and To, whose parsed form is kept
 * until the field changes. Messages built by the program skip validate(), so their accessors can
 * still throw on missing or bad fields.
 */
#include "platform/resip/SipMessage.h"

#include "platform/resip/BaseException.h"
#include "platform/resip/Headers.h"
#include "platform/resip/ParseUtil.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace resip {
namespace {

constexpr unsigned long long MaxCSeq = 0x7fffffff;   // RFC 3261: below 2**31
constexpr unsigned long long MaxDelta = 0xffffffff;  // delta-seconds: 32 bits

[[noreturn]] void malformed(const std::string& what)
{
    throw ParseException("malformed message: " + what);
}

bool hasBlank(std::string_view text)
{
    return text.find_first_of(" \t\r\n") != std::string_view::npos;
}

// The header block ends at the first empty line; gives its length and that of the separator.
std::pair<size_t, size_t> findHeaderEnd(std::string_view bytes)
{
    // LF LF and LF CR LF both end the block, and the length takes in the LF of the last header
    // line: in "A: b" CR LF CR LF the first LF is at 5, which gives {6, 2}. parse() relies on each
    // line of the block ending in an LF.
    for (size_t i = bytes.find('\n'); i != std::string_view::npos; i = bytes.find('\n', i + 1)) {
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            return {i + 1, 1};
        }
        if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n') {
            return {i + 1, 2};
        }
    }
    return {std::string_view::npos, 0};
}

// Parameters after a URI or sent-by: ";name[=value]" each with a token name.
void checkParams(std::string_view params, const char* field)
{
    if (trim(params).empty()) {
        return;
    }
    if (trim(params).front() != ';') {
        malformed(std::string("junk after ") + field);
    }
    // The leading semicolon is cut off first so that split yields no empty first part. An empty
    // part elsewhere, as in ";a;;b", is no token and is refused. A flag such as lr has no '=' and
    // is tested whole.
    std::vector<std::string_view> parts = split(trim(params).substr(1), ';');
    for (std::string_view part : parts) {
        if (!isToken(trim(part.substr(0, part.find('='))))) {
            malformed(std::string("bad parameter in ") + field);
        }
    }
}

// A SIP name-address or bare address, read more strictly than oSIP does: quotes balance, nothing
// blank inside the angle brackets, a bare address carries no URI headers, parameters are well formed.
void checkNameAddr(std::string_view value, const char* field)
{
    size_t open = std::string_view::npos;
    bool inQuote = false;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash escapes only within quotes; there it hides the next character, so that an
        // escaped quote does not end the string.
        if (inQuote && value[i] == '\\') {
            ++i;
        } else if (value[i] == '"') {
            inQuote = !inQuote;
        } else if (!inQuote && value[i] == '<' && open == std::string_view::npos) {
            // Only the first '<' outside quotes opens the address: in "a<b" <sip:x@y> the quoted
            // one is passed over.
            open = i;
        }
    }
    if (inQuote) {
        malformed(std::string("unbalanced quotes in ") + field);
    }
    if (open == std::string_view::npos) {
        // Without angle brackets, everything from the first semicolon on belongs to the header and
        // not to the URI: "sip:a@b;tag=1" is the address "sip:a@b" with the header parameter tag.
        std::string_view address = value.substr(0, value.find(';'));
        if (address.find('?') != std::string_view::npos || hasBlank(trim(address))) {
            malformed(std::string("bad addr-spec in ") + field);
        }
        checkParams(value.substr(address.size()), field);
        return;
    }
    size_t close = value.find('>', open);
    if (close == std::string_view::npos) {
        malformed(std::string("unclosed <> in ") + field);
    }
    std::string_view inside = value.substr(open + 1, close - open - 1);
    if (inside.empty() || hasBlank(inside)) {
        malformed(std::string("blank inside <> in ") + field);
    }
    // The display name may be missing, as isDisplayName() accepts empty text.
    if (!isDisplayName(trim(value.substr(0, open)))) {
        malformed(std::string("bad display name in ") + field);
    }
    checkParams(value.substr(close + 1), field);
}

// The values that a header field lists apart by commas, at most MaxListItems.
std::vector<std::string_view> listed(std::string_view value, const char* field)
{
    // Commas inside quotes or angle brackets do not split, so "a, b" <sip:x@y> stays one value.
    std::vector<std::string_view> values = split(value, ',');
    if (values.size() > MaxListItems) {
        malformed("more than " + std::to_string(MaxListItems) + " values in one " + field);
    }
    return values;
}

// The fields that the message check reads.
enum class CheckedField : unsigned char {
    Other, From, To, CallId, CSeq, Via, Contact, Route, RecordRoute, MaxForwards, Expires, MinExpires,
    RetryAfter, SessionExpires, MinSE, ContentType,
};

constexpr std::pair<CheckedField, const char*> checkedFields[] = {
    {CheckedField::From, "From"}, {CheckedField::To, "To"}, {CheckedField::CallId, "Call-ID"},
    {CheckedField::CSeq, "CSeq"}, {CheckedField::Via, "Via"}, {CheckedField::Contact, "Contact"},
    {CheckedField::Route, "Route"}, {CheckedField::RecordRoute, "Record-Route"},
    {CheckedField::MaxForwards, "Max-Forwards"}, {CheckedField::Expires, "Expires"},
    {CheckedField::MinExpires, "Min-Expires"}, {CheckedField::RetryAfter, "Retry-After"},
    {CheckedField::SessionExpires, "Session-Expires"}, {CheckedField::MinSE, "Min-SE"},
    {CheckedField::ContentType, "Content-Type"},
};

// The name of a checked field, as the check's messages give it.
constexpr const char* nameOf(CheckedField field)
{
    for (const auto& [checked, name] : checkedFields) {
        if (checked == field) {
            return name;
        }
    }
    return "";
}

// The fields whose values start with delta-seconds, in the order they are checked.
constexpr CheckedField deltaFields[] = {
    CheckedField::Expires, CheckedField::MinExpires, CheckedField::RetryAfter, CheckedField::SessionExpires,
    CheckedField::MinSE,
};

// Which of them a header line's name (full or compact) names.
CheckedField checkedField(std::string_view name)
{
    // The table holds full names only, so a one-letter name goes through knownHeaderName() first.
    const std::string_view full = name.size() == 1 ? knownHeaderName(name) : name;
    for (const auto& [field, fieldName] : checkedFields) {
        if (equalNoCase(full, fieldName)) {
            return field;
        }
    }
    return CheckedField::Other;
}

// A header line holds no bare CR, and a NUL only as a quoted pair ("\\" NUL), which RFC 3261
// allows inside quoted strings.
void checkControls(std::string_view line)
{
    if (line.find('\r') != std::string_view::npos) {
        malformed("CR inside a header line");
    }
    for (size_t at = line.find('\0'); at != std::string_view::npos; at = line.find('\0', at + 1)) {
        if (at == 0 || line[at - 1] != '\\') {
            malformed("NUL in header block");
        }
    }
}

// RFC 3261's SIP-date, RFC 1123 in GMT only: "Fri, 01 Jan 2010 16:00:00 GMT".
std::optional<std::chrono::sys_seconds> parseSipDate(std::string_view text)
{
    // A 0 stands for a digit, w and m for any character, and the rest must match exactly. This
    // fixed width is what lets the code below read its fields at constant offsets.
    static constexpr std::string_view form = "www, 00 mmm 0000 00:00:00 GMT";
    static constexpr std::string_view days = "Mon Tue Wed Thu Fri Sat Sun";
    static constexpr std::string_view months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
    if (text.size() != form.size()) {
        return std::nullopt;
    }
    for (size_t i = 0; i < form.size(); ++i) {
        bool fits = form[i] == '0' ? isdigit(static_cast<unsigned char>(text[i])) != 0
                                   : form[i] == 'w' || form[i] == 'm' || text[i] == form[i];
        if (!fits) {
            return std::nullopt;
        }
    }
    auto named = [](std::string_view names, std::string_view name) {
        size_t at = names.find(name);
        // The names lie four characters apart, so a hit counts only at a multiple of 4: "Feb" is
        // found at 4 and gives 2, while "an " is found at 1 and is refused.
        return at != std::string_view::npos && at % 4 == 0 ? std::optional<unsigned>(at / 4 + 1) : std::nullopt;
    };
    auto number = [text](size_t at, size_t length) {
        // The loop above has left only digits at these offsets, and four digits fit 9999, so there
        // is a number to dereference.
        return static_cast<unsigned>(*parseNumber(text.substr(at, length), 9999));
    };
    std::optional<unsigned> month = named(months, text.substr(8, 3));
    // An unknown month becomes 0, which day.ok() turns down along with dates such as 30 February.
    std::chrono::year_month_day day{std::chrono::year(static_cast<int>(number(12, 4))),
                                    std::chrono::month(month.value_or(0)), std::chrono::day(number(5, 2))};
    unsigned hours = number(17, 2), minutes = number(20, 2), seconds = number(23, 2);
    // Second 60 is let through for a leap second; the sum then rolls over, so 23:59:60 gives
    // 00:00:00 of the next day. The weekday must be a known name but is not compared with the
    // date.
    if (!named(days, text.substr(0, 3)) || !day.ok() || hours > 23 || minutes > 59 || seconds > 60) {
        return std::nullopt;
    }
    return std::chrono::sys_days(day) + std::chrono::hours(hours) + std::chrono::minutes(minutes)
        + std::chrono::seconds(seconds);
}

// Reads the digits up to the first other character, so "1800;refresher=uac" gives 1800. A value
// that starts with something else leaves no digits and gives nothing.
std::optional<unsigned long long> leadingNumber(std::string_view value, unsigned long long limit)
{
    value = trim(value);
    size_t end = value.find_first_not_of("0123456789");
    return parseNumber(value.substr(0, end), limit);
}

} // namespace

std::unique_ptr<SipMessage> SipMessage::parse(std::string_view bytes)
{
    // Empty lines before the start line are skipped, as RFC 3261 asks, so the first line of the
    // block is not empty.
    size_t start = bytes.find_first_not_of("\r\n");
    if (start == std::string_view::npos) {
        malformed("empty");
    }
    bytes.remove_prefix(start);
    auto [headerEnd, separator] = findHeaderEnd(bytes);
    if (headerEnd == std::string_view::npos) {
        malformed("no end of header block");
    }
    if (headerEnd > MaxHeaderBytes) {
        malformed("header block over the limit");
    }
    auto message = std::make_unique<SipMessage>();
    std::string_view block = bytes.substr(0, headerEnd);
    bool first = true;
    std::optional<unsigned long long> contentLength;
    while (!block.empty()) {
        size_t eol = block.find('\n');
        std::string_view line = block.substr(0, eol);
        block.remove_prefix(eol + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        checkControls(line);
        // The line has at least one character here: an empty one would have ended the block, and
        // one with a CR left in it was refused above. front() below depends on this.
        if (first) {
            message->parseStartLine(line);
            first = false;
        } else if (line.front() == ' ' || line.front() == '\t') {
            if (message->headers_.empty()) {
                malformed("continuation without header");
            }
            // A folded line is joined on with one space, so the stored value is a single line: "a"
            // followed by "  b" becomes "a b".
            std::string& value = message->headers_.back().value;
            std::string_view more = trim(line);
            if (!more.empty()) {
                value += value.empty() ? "" : " ";
                value += more;
            }
        } else {
            size_t colon = line.find(':');
            std::string_view name = colon == std::string_view::npos ? line : trim(line.substr(0, colon));
            if (colon == std::string_view::npos || !isToken(name)) {
                malformed("bad header line");
            }
            std::string_view value = trim(line.substr(colon + 1));
            // Content-Length is used up here and not stored, because encode() writes its own from
            // the body's size. A repeated one is refused even when the numbers agree, and one over
            // MaxBodyBytes fails in parseNumber().
            if (headerNamesEqual(name, "Content-Length")) {
                std::optional<unsigned long long> length = parseNumber(value, MaxBodyBytes);
                if (!length || contentLength) {
                    malformed("bad or repeated Content-Length");
                }
                contentLength = length;
                continue;
            }
            message->headers_.push_back({std::string(name), std::string(value)});
        }
    }
    std::string_view body = bytes.substr(headerEnd + separator);
    if (contentLength) {
        if (*contentLength > body.size()) {
            malformed("body shorter than Content-Length");
        }
        // Bytes past the stated length are dropped: a Content-Length of 4 before 6 bytes keeps the
        // first 4.
        body = body.substr(0, *contentLength);
    } else if (body.size() > MaxBodyBytes) {
        malformed("body over the limit");
    }
    message->body_ = std::string(body);
    // Throws at the first broken rule, so a caller gets a checked message or none.
    message->validate();
    message->fromWire_ = true;
    return message;
}

// Cuts at the first two spaces only, so that the third part keeps its own: "SIP/2.0 404 Not Found"
// gives "SIP/2.0", "404" and "Not Found". A doubled space after the first part leaves the second
// one empty, which is refused. A response may end after its code; a request needs all three parts.
void SipMessage::parseStartLine(std::string_view line)
{
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t space = line.find(' ', start);
        parts.push_back(line.substr(start, space - start));
        if (space == std::string_view::npos || parts.size() == 3) {
            if (space != std::string_view::npos) {
                parts.back() = line.substr(start);
            }
            break;
        }
        start = space + 1;
    }
    if (parts.size() < 2 || parts[0].empty()) {
        malformed("bad start line");
    }
    if (parts[0] == "SIP/2.0") {
        std::optional<unsigned long long> code = parseNumber(parts[1], 699);
        // The length test refuses forms such as "0200", which is 200 as a number; the two bounds
        // leave 100 to 699.
        if (parts[1].size() != 3 || !code || *code < 100) {
            malformed("bad status code");
        }
        kind_ = Kind::Response;
        statusCode_ = static_cast<int>(*code);
        reason_ = parts.size() == 3 ? std::string(parts[2]) : std::string();
        return;
    }
    if (parts.size() != 3 || parts[2] != "SIP/2.0" || !isToken(parts[0]) || parts[1].empty()) {
        malformed("bad request line");
    }
    kind_ = Kind::Request;
    method_ = std::string(parts[0]);
    requestUri_ = std::string(parts[1]);
}

void SipMessage::validate()
{
    // Each header line's field is told once; the checks below then walk the lines of theirs.
    std::vector<CheckedField> fields;
    // fields[i] belongs to headers_[i], so nothing in this method may add or remove a header.
    // single() also returns references into headers_.
    fields.reserve(headers_.size());
    for (const Header& header : headers_) {
        fields.push_back(checkedField(header.name));
    }
    const auto each = [&](CheckedField field, auto check) {
        for (size_t i = 0; i < headers_.size(); ++i) {
            if (fields[i] == field) {
                check(headers_[i].value);
            }
        }
    };
    const auto count = [&](CheckedField field) { return std::count(fields.begin(), fields.end(), field); };
    const auto single = [&](CheckedField field) -> const std::string& {
        const std::string* found = nullptr;
        each(field, [&](const std::string& value) { found = found ? found : &value; });
        if (count(field) != 1) {
            malformed(std::string(nameOf(field)) + (found ? " repeated" : " missing"));
        }
        return *found;
    };
    if (isRequest()) {
        Uri uri = requestUri();  // any absolute URI; an element that cannot route it answers 416
        // RFC 3261 bars URI headers from a SIP or SIPS Request-URI; other schemes are not held to
        // that rule.
        if ((equalNoCase(uri.scheme(), "sip") || equalNoCase(uri.scheme(), "sips")) && uri.hasHeaders()) {
            malformed("Request-URI with headers");
        }
    }
    for (auto [field, parsed] : {std::pair{CheckedField::From, &from_}, std::pair{CheckedField::To, &to_}}) {
        const std::string& value = single(field);
        checkNameAddr(value, nameOf(field));
        // Fills the copies that from() and to() answer with. They stay until forgetParsed() drops
        // them, so later reads do not parse the text again.
        parsed->emplace(value);
    }
    const std::string& callId = single(CheckedField::CallId);
    if (callId.empty() || hasBlank(callId)) {
        malformed("bad Call-ID");
    }
    const std::string_view cseq = single(CheckedField::CSeq);
    size_t space = cseq.find_first_of(" \t");
    if (space == std::string_view::npos || !parseNumber(cseq.substr(0, space), MaxCSeq)
        || !isToken(trim(cseq.substr(space)))) {
        malformed("bad CSeq");
    }
    if (isRequest() && trim(cseq.substr(space)) != method_) {
        malformed("CSeq method differs from the request's");
    }
    if (count(CheckedField::Via) == 0) {
        malformed("Via missing");
    }
    each(CheckedField::Via, [](std::string_view field) {
        for (std::string_view via : listed(field, "Via")) {
            if (trim(via).empty()) {
                malformed("empty Via");
            }
            // The object itself is not used further. Building it here means that whatever its
            // constructor throws comes up while the message is parsed and not at a later vias()
            // call.
            Via parsed(trim(via));
            size_t params = via.find(';');
            checkParams(params == std::string_view::npos ? std::string_view() : via.substr(params), "Via");
        }
    });
    for (CheckedField field : {CheckedField::Contact, CheckedField::Route, CheckedField::RecordRoute}) {
        each(field, [field](std::string_view value) {
            for (std::string_view element : listed(value, nameOf(field))) {
                // A lone * is the Contact form with which a REGISTER removes all bindings, and it
                // is no address. In Route and Record-Route it goes on to the address check.
                if (trim(element) == "*" && field == CheckedField::Contact) {
                    continue;
                }
                checkNameAddr(trim(element), nameOf(field));
                NameAddr parsed(trim(element));
            }
        });
    }
    const auto maxForwards = count(CheckedField::MaxForwards);
    // The field may be absent. single() is reached only when the count is 1, so it does not throw
    // here.
    if (maxForwards > 1 || (maxForwards == 1 && !parseNumber(single(CheckedField::MaxForwards), 255))) {
        malformed("bad Max-Forwards");
    }
    for (CheckedField field : deltaFields) {
        each(field, [field](std::string_view value) {
            if (!leadingNumber(value, MaxDelta)) {
                malformed(std::string("bad ") + nameOf(field));
            }
        });
    }
    if (count(CheckedField::ContentType) != 0) {
        // The result is dropped: the call is made for the exception that a bad type raises, and
        // single() refuses a repeated field.
        Mime::parse(single(CheckedField::ContentType));
    }
}

MethodTypes SipMessage::method() const
{
    if (isRequest()) {
        return getMethodType(method_);
    }
    // A response has no method of its own and takes the one in its CSeq. Without a CSeq the answer
    // is UNKNOWN; a malformed one throws.
    return exists("CSeq") ? getMethodType(cseq().method) : UNKNOWN;
}

std::string SipMessage::methodName() const
{
    return isRequest() ? method_ : (exists("CSeq") ? cseq().method : std::string());
}

void SipMessage::setRequestLine(const std::string& method, const Uri& uri)
{
    kind_ = Kind::Request;
    method_ = method;
    requestUri_ = uri.str();
}

void SipMessage::setStatusLine(int code, const std::string& reason)
{
    kind_ = Kind::Response;
    statusCode_ = code;
    reason_ = reason;
}

Uri SipMessage::requestUri() const { return Uri(requestUri_); }

bool SipMessage::exists(std::string_view name) const
{
    return std::any_of(headers_.begin(), headers_.end(),
                       [name](const Header& header) { return headerNamesEqual(header.name, name); });
}

std::optional<std::string> SipMessage::value(std::string_view name) const
{
    for (const Header& header : headers_) {
        if (headerNamesEqual(header.name, name)) {
            return header.value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> SipMessage::values(std::string_view name) const
{
    std::vector<std::string> found;
    for (const Header& header : headers_) {
        if (headerNamesEqual(header.name, name)) {
            found.push_back(header.value);
        }
    }
    return found;
}

std::vector<std::string> SipMessage::tokens(std::string_view name) const
{
    std::vector<std::string> found;
    for (const std::string& value : values(name)) {
        for (std::string_view token : split(value, ',')) {
            if (!trim(token).empty()) {
                found.emplace_back(trim(token));
            }
        }
    }
    return found;
}

std::optional<unsigned long> SipMessage::number(std::string_view name) const
{
    std::optional<std::string> first = value(name);
    if (!first) {
        return std::nullopt;
    }
    std::optional<unsigned long long> parsed = leadingNumber(*first, MaxDelta);
    return parsed ? std::optional<unsigned long>(*parsed) : std::nullopt;
}

std::optional<std::string> SipMessage::headerParam(std::string_view name, std::string_view param) const
{
    std::optional<std::string> first = value(name);
    if (!first) {
        return std::nullopt;
    }
    std::vector<std::string_view> parts = split(*first, ';');
    // Part 0 is the field's main value. split keeps angle brackets whole, so parameters inside a
    // bracketed URI are not found here.
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string_view part = trim(parts[i]);
        size_t equals = part.find('=');
        if (equalNoCase(trim(part.substr(0, equals)), param)) {
            // A flag without '=' gives an empty string, which differs from the nullopt of a
            // missing parameter.
            return equals == std::string_view::npos ? std::string() : unquote(trim(part.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

std::vector<SipMessage::Header>::iterator SipMessage::find(std::string_view name)
{
    return std::find_if(headers_.begin(), headers_.end(),
                        [name](const Header& header) { return headerNamesEqual(header.name, name); });
}

void SipMessage::add(std::string name, std::string value)
{
    forgetParsed(name);
    headers_.push_back({std::move(name), std::move(value)});
}

void SipMessage::addFront(std::string name, std::string value)
{
    forgetParsed(name);
    // With no field of that name find() returns end() and the header is appended. The place is
    // looked up before name is moved from.
    auto first = find(name);
    headers_.insert(first, {std::move(name), std::move(value)});
}

void SipMessage::set(std::string name, std::string value)
{
    forgetParsed(name);
    auto first = find(name);
    if (first == headers_.end()) {
        add(std::move(name), std::move(value));
        return;
    }
    // The first field keeps its place and its own spelling of the name; later ones are erased, so
    // that one remains.
    first->value = std::move(value);
    headers_.erase(std::remove_if(first + 1, headers_.end(),
                                  [&](const Header& header) { return headerNamesEqual(header.name, name); }),
                   headers_.end());
}

void SipMessage::remove(std::string_view name)
{
    forgetParsed(name);
    std::erase_if(headers_, [name](const Header& header) { return headerNamesEqual(header.name, name); });
}

std::vector<SipMessage::Header> SipMessage::extensionHeaders() const
{
    std::vector<Header> found;
    std::copy_if(headers_.begin(), headers_.end(), std::back_inserter(found),
                 [](const Header& header) { return !isKnownHeader(header.name); });
    return found;
}

std::vector<std::string> SipMessage::removeExtensionHeaders()
{
    std::vector<std::string> names;
    std::erase_if(headers_, [&names](const Header& header) {
        if (isKnownHeader(header.name)) {
            return false;
        }
        // The names come out in header order, and a repeated field is listed once for each of its
        // lines.
        names.push_back(header.name);
        return true;
    });
    return names;
}

// A change to From or To has to come through here, or from() and to() would go on returning the
// address parsed earlier. Other fields are parsed afresh on each read and need nothing.
void SipMessage::forgetParsed(std::string_view name)
{
    if (headerNamesEqual(name, "From")) {
        from_.reset();
    } else if (headerNamesEqual(name, "To")) {
        to_.reset();
    }
}

NameAddr SipMessage::from() const
{
    if (from_) {
        return *from_;
    }
    // Reached when the message was not parsed from bytes or its From has changed since; each such
    // call parses the text anew.
    std::optional<std::string> text = value("From");
    if (!text) {
        throw ParseException("no From");
    }
    return NameAddr(*text);
}

NameAddr SipMessage::to() const
{
    if (to_) {
        return *to_;
    }
    std::optional<std::string> text = value("To");
    if (!text) {
        throw ParseException("no To");
    }
    return NameAddr(*text);
}

std::chrono::sys_seconds SipMessage::date() const
{
    std::optional<std::string> text = value("Date");
    if (!text) {
        throw ParseException("no Date");
    }
    std::optional<std::chrono::sys_seconds> date = parseSipDate(*text);
    if (!date) {
        throw ParseException("Date not an RFC 1123 date in GMT");
    }
    return *date;
}

std::string SipMessage::callId() const
{
    std::optional<std::string> text = value("Call-ID");
    if (!text) {
        throw ParseException("no Call-ID");
    }
    return *text;
}

SipMessage::CSeq SipMessage::cseq() const
{
    std::optional<std::string> text = value("CSeq");
    if (!text) {
        throw ParseException("no CSeq");
    }
    std::string_view view(*text);
    size_t space = view.find_first_of(" \t");
    std::optional<unsigned long long> sequence
        = parseNumber(space == std::string_view::npos ? view : view.substr(0, space), MaxDelta);
    if (!sequence || space == std::string_view::npos) {
        throw ParseException("bad CSeq");
    }
    return {static_cast<unsigned long>(*sequence), std::string(trim(view.substr(space)))};
}

void SipMessage::setCSeq(unsigned long sequence, const std::string& method)
{
    set("CSeq", std::to_string(sequence) + ' ' + method);
}

std::vector<Via> SipMessage::vias() const
{
    std::vector<Via> found;
    for (const std::string& field : values("Via")) {
        for (std::string_view via : split(field, ',')) {
            found.emplace_back(trim(via));
        }
    }
    return found;
}

Via SipMessage::topVia() const
{
    std::optional<std::string> first = value("Via");
    if (!first) {
        throw ParseException("no Via");
    }
    return Via(trim(split(*first, ',').front()));
}

void SipMessage::setTopVia(const Via& via)
{
    auto first = find("Via");
    if (first == headers_.end()) {
        headers_.insert(headers_.begin(), {"Via", via.str()});
        return;
    }
    std::vector<std::string_view> rest = split(first->value, ',');
    std::string value = via.str();
    // Only the first element of the line is replaced, and other Vias on it are put back behind the
    // new one: "A, B" with a new C becomes "C, B".
    for (size_t i = 1; i < rest.size(); ++i) {
        value += ", ";
        value += trim(rest[i]);
    }
    first->value = value;
}

std::vector<NameAddr> SipMessage::nameAddrs(std::string_view name) const
{
    std::vector<NameAddr> found;
    for (const std::string& field : values(name)) {
        for (std::string_view element : split(field, ',')) {
            found.emplace_back(trim(element));
        }
    }
    return found;
}

void SipMessage::setNameAddrs(const std::string& name, const std::vector<NameAddr>& values)
{
    auto at = find(name);
    // Kept as an index because remove() invalidates iterators. The removed fields lie at or after
    // it, so it still marks the same place: with Via, Route, Route, To the new Route values go in
    // from 1 on, between Via and To. Without such a field they go to the end.
    size_t position = static_cast<size_t>(at - headers_.begin());
    remove(name);
    position = std::min(position, headers_.size());
    for (const NameAddr& value : values) {
        headers_.insert(headers_.begin() + static_cast<long>(position++), {name, value.str()});
    }
}

std::optional<Mime> SipMessage::contentType() const
{
    std::optional<std::string> text = value("Content-Type");
    if (!text) {
        return std::nullopt;
    }
    try {
        return Mime::parse(*text);
    } catch (const ParseException&) {
        // validate() refuses a bad type in a parsed message, so this serves a header that was set
        // by the program; getContents() then gives null.
        return std::nullopt;
    }
}

void SipMessage::setBody(const Mime& type, std::string bytes)
{
    set("Content-Type", type.str());
    body_ = std::move(bytes);
}

void SipMessage::clearBody()
{
    remove("Content-Type");
    body_.clear();
}

std::unique_ptr<Contents> SipMessage::getContents() const
{
    std::optional<Mime> type = contentType();
    if (body_.empty() || !type) {
        return nullptr;
    }
    return Contents::parse(*type, body_);
}

std::string SipMessage::getTransactionId() const
{
    if (!exists("Via")) {
        return {};
    }
    Via via = topVia();
    std::string branch = via.branch();
    // A branch with RFC 3261's cookie and at least one more character identifies the transaction
    // by itself. The method is not part of the result, so a CANCEL that carries the branch of its
    // INVITE gets the same id.
    if (branch.rfind("z9hG4bK", 0) == 0 && branch.size() > 7) {
        return branch;
    }
    // Without the cookie the branch may not be unique, so Call-ID, CSeq number and the Via's host
    // and port join it, as in "c1;7;host:5060;x". A missing Call-ID or CSeq throws.
    CSeq sequence = cseq();
    return callId() + ';' + std::to_string(sequence.sequence) + ';' + via.host() + ':'
        + std::to_string(via.port()) + ';' + branch;
}

std::string SipMessage::encode() const
{
    std::string out;
    out.reserve(256 + body_.size() + headers_.size() * 48);
    if (isRequest()) {
        out += method_ + ' ' + requestUri_ + " SIP/2.0\r\n";
    } else {
        out += "SIP/2.0 " + std::to_string(statusCode_) + ' ' + reason_ + "\r\n";
    }
    for (const Header& header : headers_) {
        out += header.name;
        out += ": ";
        out += header.value;
        out += "\r\n";
    }
    // Counted from the body as it is now and written even for an empty one, so that the receiver
    // can tell where the message ends.
    out += "Content-Length: " + std::to_string(body_.size()) + "\r\n\r\n";
    out += body_;
    return out;
}

} // namespace resip
