#include "http/OrvHTTPFileHandler.h"

#include "http/OrvHTTPMime.h"
#include "http/OrvHTTPProto.h"
#include "http/OrvHTTPResponseCode.h"
#include "http/OrvHTTPServer.h"
#include "http/OrvHTTPUtil.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Files/NyxDirList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

// A file opened for one answer, read from its descriptor and closed with the stream. Like the
// foundation's file stream, it tells its reader after every read that more can be read.
class OpenFileStream : public NyxStream {
public:
    OpenFileStream(int descriptor, long long size) : m_descriptor(descriptor), m_size(size) {}
    ~OpenFileStream() override { ::close(m_descriptor); }

protected:
    int readImpl(void* buffer, unsigned int size, NyxError& error) override {
        ssize_t const count = ::read(m_descriptor, buffer, size);
        if (count < 0)
            error = NyxError(NyxCommonErrors::FND_streamReadError);
        if (count <= 0)
            return -1;
        postEvent(ReadEvent);  // a file always has more ready, up to its end
        return static_cast<int>(count);
    }
    int lengthImpl(NyxError&) override { return m_size <= INT32_MAX ? static_cast<int>(m_size) : -1; }

private:
    int const m_descriptor;
    long long const m_size;
};

// The extension of the last name in a path, without its dot; empty when it has none.
std::string extensionOf(std::string_view path) {
    std::string_view const name = path.substr(path.find_last_of('/') + 1);
    std::size_t const dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string() : std::string(name.substr(dot + 1));
}

}  // namespace

OrvHTTPFileHandler::OrvHTTPFileHandler(NyxSharedPtr<NyxPath> root)
    : m_root(new NyxPath(root->getAbsolutePath())),
      m_rootDescriptor(::open(utf8(m_root->getPath()).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

OrvHTTPFileHandler::~OrvHTTPFileHandler() {
    if (m_rootDescriptor >= 0)
        ::close(m_rootDescriptor);
}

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

    int const descriptor = openBelowRoot(relative);
    if (descriptor < 0)
        return OrvHTTPResponseCode::standardResponse(errno == EACCES ? 403 : 404);
    struct stat facts {};
    if (::fstat(descriptor, &facts) != 0 || !(S_ISREG(facts.st_mode) || S_ISDIR(facts.st_mode))) {
        ::close(descriptor);
        return OrvHTTPResponseCode::standardResponse(403);
    }
    if (S_ISDIR(facts.st_mode)) {
        ::close(descriptor);
        if (!raw.empty() && raw.back() == '/')
            return listing(NyxSharedPtr<NyxPath>(new NyxPath(m_root->getPath(), relativeText)), relative);
        // Only the path itself, so the redirect can lead nowhere but this server: never "//host".
        std::size_t const first = raw.find_first_not_of("/\\");
        std::string const location = "/" + (first == std::string::npos ? std::string() : raw.substr(first)) + "/";
        NyxSharedPtr<OrvHTTPResponse> const moved = OrvHTTPResponseCode::standardResponse(301);
        moved->setHeader(NyxString::make("Location"), NyxString::make(location.c_str()));
        return moved;
    }
    NyxSharedPtr<OrvHTTPResponse> response(new OrvHTTPResponse());
    response->setBody(NyxSharedPtr<NyxStream>(new OpenFileStream(descriptor, facts.st_size)));
    response->setHeader(NyxString::make(OrvHTTPProto::ContentTypeHeader),
                        NyxString::make(OrvHTTPMime::mimeFromExtension(extensionOf(relative).c_str())));
    return response;
}

int OrvHTTPFileHandler::openBelowRoot(std::string const& relative) const {
    if (m_rootDescriptor < 0) {
        errno = ENOENT;
        return -1;
    }
    // Every directory on the way is opened by name from the one before, refusing links; the last
    // name is opened for reading (without waiting, should it be a pipe) and refused as a link too.
    int directory = m_rootDescriptor;
    std::size_t start = 0;
    for (;;) {
        while (start < relative.size() && (relative[start] == '/' || relative[start] == '\\'))
            ++start;
        std::size_t const end = std::min(relative.find_first_of("/\\", start), relative.size());
        std::string const name = start < end ? relative.substr(start, end - start) : std::string(".");
        bool const last = relative.find_first_not_of("/\\", end) == std::string::npos;
        int const flags = last ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                               : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int const next = ::openat(directory, name.c_str(), flags);
        int const fault = errno;
        if (directory != m_rootDescriptor)
            ::close(directory);
        if (next < 0 || last) {
            errno = fault;
            return next;
        }
        directory = next;
        start = end;
    }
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
