#include "http/OrvHTTPFileHandler.h"

#include "http/OrvHTTPMime.h"
#include "http/OrvHTTPProto.h"
#include "http/OrvHTTPResponseCode.h"
#include "http/OrvHTTPServer.h"
#include "http/OrvHTTPUtil.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Files/NyxDirList.h"
#include "nyx/Files/NyxFile.h"
#include "nyx/Streams/NyxFileStream.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string utf8(NyxSharedPtr<NyxString const> const& text) {
    auto const bytes = text ? text->toUTF8() : nullptr;
    return bytes && bytes->data() ? std::string(bytes->data(), bytes->length()) : std::string();
}

std::string bytesOf(NyxSharedPtr<NyxBuffer<char>> const& buffer) {
    return buffer->data() ? std::string(buffer->data(), buffer->length()) : std::string();
}

// Whether a path holds a ".." segment between "/" or "\" delimiters.
bool climbsUp(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t const end = std::min(path.find_first_of("/\\", start), path.size());
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

std::string htmlEscaped(std::string_view text) {
    std::string escaped;
    for (char const c : text) {
        switch (c) {
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '&': escaped += "&amp;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string realPath(std::string const& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

OrvHTTPFileHandler::OrvHTTPFileHandler(NyxSharedPtr<NyxPath> root) : m_root(new NyxPath(root->getAbsolutePath())) {}

OrvHTTPFileHandler::~OrvHTTPFileHandler() = default;

unsigned int OrvHTTPFileHandler::mount(NyxSharedPtr<PatmatchRegex> pattern, NyxSharedPtr<OrvHTTPServer> server,
                                       NyxError& error) {
    m_pattern = pattern;
    return server->mount(pattern, NyxSharedPtr<OrvHTTPHandler>(this), error);
}

void OrvHTTPFileHandler::timeoutReached(unsigned int, NyxError& error) {
    error = NyxError(NyxCommonErrors::FND_commonNotSupported);
}

void OrvHTTPFileHandler::handleRequest(unsigned int transactionId, NyxSharedPtr<OrvHTTPRequest> request,
                                       NyxError& error) {
    if (NyxSharedPtr<OrvHTTPResponse> const response = respond(request, error))
        sendEvent(ResponseReadyEvent, response, transactionId);
}

NyxSharedPtr<OrvHTTPResponse> OrvHTTPFileHandler::respond(NyxSharedPtr<OrvHTTPRequest> const& request,
                                                          NyxError& error) {
    std::string_view const method = request->method();
    if (method != "GET" && method != "HEAD") {
        NyxSharedPtr<OrvHTTPResponse> const refused = OrvHTTPResponseCode::standardResponse(405);
        refused->setHeader(NyxString::make("Allow"), NyxString::make("GET, HEAD"));
        return refused;
    }
    std::string const raw = request->path();
    std::string const decoded = bytesOf(OrvHTTPUtil::URLDecode(raw.c_str()));
    // A NUL would cut the name short of what was asked for.
    if (!m_pattern || decoded.find('\0') != std::string::npos)
        return OrvHTTPResponseCode::standardResponse(404);
    NyxSharedPtr<NyxString> const text = NyxString::make(decoded.c_str());
    NyxSharedPtr<PatmatchRegexMatch> const match = m_pattern->match(text, 0, error);
    if (error != NyxError() || !match || match->capturedStart(0) != 0) {
        error = NyxError();
        return OrvHTTPResponseCode::standardResponse(404);
    }
    NyxSharedPtr<NyxString> const relativeText = text->substring(match->capturedLength(0), -1);
    std::string const relative = utf8(relativeText);
    if (climbsUp(relative))
        return OrvHTTPResponseCode::standardResponse(404);

    NyxSharedPtr<NyxPath> const target(new NyxPath(m_root->getPath(), relativeText));
    if (!target->exists())
        return OrvHTTPResponseCode::standardResponse(404);
    if (!target->isReadable())
        return OrvHTTPResponseCode::standardResponse(403);
    if (!insideRoot(target))
        return OrvHTTPResponseCode::standardResponse(404);

    if (target->isDirectory()) {
        if (!raw.empty() && raw.back() == '/')
            return listing(target, relative);
        // Only the path itself, so the redirect can lead nowhere but this server: never "//host".
        std::size_t const first = raw.find_first_not_of("/\\");
        std::string const location = "/" + (first == std::string::npos ? std::string() : raw.substr(first)) + "/";
        NyxSharedPtr<OrvHTTPResponse> const moved = OrvHTTPResponseCode::standardResponse(301);
        moved->setHeader(NyxString::make("Location"), NyxString::make(location.c_str()));
        return moved;
    }
    if (!target->isFile())
        return OrvHTTPResponseCode::standardResponse(403);
    NyxSharedPtr<NyxFile> const file(new NyxFile(target, NyxFile::ReadAccess, NyxFile::ReadAccess,
                                                 NyxFile::NoAttributes, 0));
    if (!file->isOpen()) {
        error = NyxError(NyxCommonErrors::FND_commonUnknownError);
        return nullptr;
    }
    NyxSharedPtr<OrvHTTPResponse> response(new OrvHTTPResponse());
    response->setBody(NyxSharedPtr<NyxStream>(new NyxFileStream(file)));
    response->setHeader(NyxString::make(OrvHTTPProto::ContentTypeHeader),
                        NyxString::make(OrvHTTPMime::mimeFromFilename(target)));
    return response;
}

bool OrvHTTPFileHandler::insideRoot(NyxSharedPtr<NyxPath> const& target) const {
    std::string const root = realPath(utf8(m_root->getPath()));
    std::string const real = realPath(utf8(target->getPath()));
    if (root.empty() || real.empty())
        return false;
    return real == root || (real.compare(0, root.size(), root) == 0 &&
                            (root.back() == '/' || real[root.size()] == '/'));
}

NyxSharedPtr<OrvHTTPResponse> OrvHTTPFileHandler::listing(NyxSharedPtr<NyxPath> const& directory,
                                                          std::string const& relative) const {
    std::string text = "<html>\n<head><title> Directory Contents </title></head>\n<body>\n<h4> Contents of " +
                       htmlEscaped(relative) + "</h4>\n\n<ul>\n";
    bool const top = relative.empty() || relative == "/";
    NyxDirList entries(directory);
    while (NyxSharedPtr<NyxPath> const entry = entries.advance()) {
        std::string name = utf8(entry->basename(1));
        if (!name.empty() && name.back() == '/')
            name.pop_back();
        if (name == "." || (name == ".." && top))
            continue;
        std::string const slash = entry->isDirectory() ? "/" : "";
        text += "  <li>   <a href=\"" + bytesOf(OrvHTTPUtil::URLEncode(name.c_str())) + slash + "\">" +
                htmlEscaped(name) + slash + "</a>\n";
    }
    text += "</ul>\n</body>\n</html>\n";
    NyxSharedPtr<NyxBuffer<char>> bytes(new NyxBuffer<char>());
    bytes->append(text.data(), static_cast<unsigned int>(text.size()));
    return OrvHTTPResponseCode::pageResponse(200, bytes, "text/html");
}
