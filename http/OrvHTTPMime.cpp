#include "http/OrvHTTPMime.h"

#include <iterator>
#include <strings.h>

namespace {

struct MimeType {
    char const* extension;
    char const* type;
};

// Walked in order; the last entry, with the empty extension, is also the answer for no match.
constexpr MimeType mimeTypes[] = {
    {"3gp", "audio/3gpp"},
    {"amr", "audio/amr"},
    {"asf", "video/x-msvideo"},
    {"avi", "video/x-msvideo"},
    {"cda", "audio/x-msaudio"},
    {"gif", "image/gif"},
    {"html", "text/html"},
    {"imy", "audio/imelody"},
    {"jad", "text/vnd.sun.j2me.app-descriptor"},
    {"jar", "application/java-archive"},
    {"jpeg", "image/jpg"},
    {"jpg", "image/jpg"},
    {"mid", "audio/midi"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mpeg4"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"png", "image/png"},
    {"pvb", "audio/pvball"},
    {"qcp", "audio/vnd.qcelp"},
    {"txt", "text/plain"},
    {"whtml", "text/html"},
    {"wma", "audio/x-msaudio"},
    {"wmv", "video/x-msvideo"},
    {"", "application/unknown"},
};

}  // namespace

char const* OrvHTTPMime::mimeFromExtension(NyxSharedPtr<NyxString const> extension) {
    // The table's extensions are ASCII, so comparing the UTF-8 bytes without regard to ASCII case
    // finds every match that a Unicode comparison would.
    return mimeFromExtension(extension ? extension->toUTF8()->data() : nullptr);
}

char const* OrvHTTPMime::mimeFromExtension(char const* utf8) {
    for (MimeType const& entry : mimeTypes)
        if (strcasecmp(utf8 ? utf8 : "", entry.extension) == 0)
            return entry.type;
    return mimeTypes[std::size(mimeTypes) - 1].type;
}

char const* OrvHTTPMime::mimeFromFilename(NyxSharedPtr<NyxPath> path) {
    return mimeFromExtension(path ? path->getExtension() : nullptr);
}
