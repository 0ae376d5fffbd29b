#pragma once

#include "nyx/Common/NyxString.h"
#include "nyx/Files/NyxPath.h"

// The MIME type of a file from its extension, for the file handler's answers.
class OrvHTTPMime {
public:
    OrvHTTPMime() = delete;

    // The type for an extension without its dot, ignoring case; "application/unknown" when the
    // table has none (an empty extension included).
    static char const* mimeFromExtension(NyxSharedPtr<NyxString const> extension);
    static char const* mimeFromExtension(char const* utf8);
    // The type for the path's extension (none for a directory or a name without one).
    static char const* mimeFromFilename(NyxSharedPtr<NyxPath> path);
};
