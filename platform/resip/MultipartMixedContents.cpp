/*
 * Reads and writes multipart bodies, in which a boundary text separates parts that each have a
 * type and bytes. parse cuts the body at the delimiters and gives each piece to readPart, which
 * finds the type and builds the contents; any error throws and no partial body is returned. encode
 * goes the other way, and its output must be sent with the type from getType of the same object,
 * which names the boundary.
 */
#include "platform/resip/MultipartMixedContents.h"

#include "platform/resip/BaseException.h"
#include "platform/resip/ParseUtil.h"
#include "platform/resip/Random.h"

namespace resip {
namespace {

// Bounds the work one received body can cause: 64 parts are read, and a 65th throws.
constexpr size_t MaxParts = 64;

std::string freshBoundary() { return randomHex(16); }

// One part: its header lines up to the empty line, then the bytes.
std::unique_ptr<Contents> readPart(std::string_view part)
{
    // The type of a part that names none, as MIME defines it.
    Mime type("text", "plain");
    size_t end = part.find("\r\n\r\n");
    size_t skip = 4;
    // A part that starts with an empty line has no headers. Without this case the search above
    // would take a later empty line within the bytes for the end of the headers.
    if (part.rfind("\r\n", 0) == 0) {
        end = 0;
        skip = 2;
    }
    if (end == std::string_view::npos) {
        throw ParseException("multipart part without header end");
    }
    std::string_view headers = part.substr(0, end);
    while (!headers.empty()) {
        size_t eol = headers.find("\r\n");
        std::string_view line = headers.substr(0, eol);
        // The last header line has no CRLF left, as the cut at the empty line took it; the rest
        // then becomes empty and the loop ends.
        headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos && equalNoCase(trim(line.substr(0, colon)), "Content-Type")) {
            // Other part headers are dropped, and if Content-Type is repeated the last one counts.
            type = Mime::parse(trim(line.substr(colon + 1)));
        }
    }
    std::string bytes(part.substr(end + skip));
    // A nested multipart stays as its bytes, so that reading depth stays bounded.
    if (equalNoCase(type.type(), "multipart")) {
        return std::make_unique<PlainContents>(std::move(bytes), type);
    }
    std::unique_ptr<Contents> contents = Contents::parse(type, std::move(bytes));
    if (!contents) {
        throw ParseException("multipart part that does not parse");
    }
    return contents;
}

} // namespace

// A random boundary makes it very unlikely that the bytes of a part contain the delimiter.
MultipartMixedContents::MultipartMixedContents() : boundary_(freshBoundary()) {}

MultipartMixedContents::MultipartMixedContents(const MultipartMixedContents& other) : boundary_(other.boundary_)
{
    // The parts are owned by this object, so a copy needs clones of its own.
    for (const auto& part : other.parts_) {
        parts_.push_back(part->clone());
    }
}

MultipartMixedContents& MultipartMixedContents::operator=(const MultipartMixedContents& other)
{
    if (this != &other) {
        // Cloning may throw, so it is done into a local object first; this one changes only after
        // that has succeeded.
        MultipartMixedContents copy(other);
        boundary_ = std::move(copy.boundary_);
        parts_ = std::move(copy.parts_);
    }
    return *this;
}

std::unique_ptr<MultipartMixedContents> MultipartMixedContents::parse(const Mime& type, const std::string& bytes)
{
    std::optional<std::string> boundary = type.param("boundary");
    // 70 characters is the longest boundary RFC 2046 allows.
    if (!boundary || boundary->empty() || boundary->size() > 70) {
        throw ParseException("multipart without boundary");
    }
    std::unique_ptr<MultipartMixedContents> body(new MultipartMixedContents(*boundary));
    const std::string delimiter = "--" + *boundary;
    std::string_view rest(bytes);
    size_t at = rest.rfind(delimiter, 0) == 0 ? 0 : rest.find("\r\n" + delimiter);
    if (at == std::string_view::npos) {
        throw ParseException("multipart without delimiter");
    }
    rest.remove_prefix(at + (at == 0 ? 0 : 2) + delimiter.size());
    // "--" after a delimiter marks the closing one; whatever follows it is ignored. After any
    // other delimiter the rest of its line is skipped, and the part runs up to the next one.
    while (rest.rfind("--", 0) != 0) {
        size_t lineEnd = rest.find("\r\n");
        if (lineEnd == std::string_view::npos) {
            throw ParseException("multipart truncated");
        }
        rest.remove_prefix(lineEnd + 2);
        size_t next = rest.find("\r\n" + delimiter);
        if (next == std::string_view::npos) {
            throw ParseException("multipart without close delimiter");
        }
        if (body->parts_.size() == MaxParts) {
            throw ParseException("multipart with too many parts");
        }
        body->parts_.push_back(readPart(rest.substr(0, next)));
        // The CRLF before a delimiter belongs to the delimiter, hence the 2: a part "hi" is stored
        // without a line end.
        rest.remove_prefix(next + 2 + delimiter.size());
    }
    return body;
}

Mime MultipartMixedContents::getType() const
{
    Mime type("multipart", "mixed");
    type.setParam("boundary", boundary_);
    return type;
}

std::string MultipartMixedContents::encode() const
{
    std::vector<std::string> bodies;
    for (const auto& part : parts_) {
        bodies.push_back(part->encode());
    }
    std::string out;
    for (size_t i = 0; i < parts_.size(); ++i) {
        out += "--" + boundary_ + "\r\nContent-Type: " + parts_[i]->getType().str() + "\r\n\r\n";
        out += bodies[i];
        out += "\r\n";
    }
    // With no parts this line is the whole body, which parse reads back as an empty multipart.
    out += "--" + boundary_ + "--\r\n";
    return out;
}

} // namespace resip
