#pragma once

#include "http/OrvHTTPResponse.h"
#include "nyx/Common/NyxBuffer.h"

// Status texts and the standard status page that the server answers with.
class OrvHTTPResponseCode {
public:
    OrvHTTPResponseCode() = delete;

    // The reason text of a status code; "Unknown response code from server" for codes the table
    // does not hold.
    static char const* codeToString(unsigned int code);
    // The HTML page that names the code and its text.
    static NyxSharedPtr<NyxBuffer<char>> standardPage(unsigned int code);
    // A new response with that code, the standard page as its body and "Content-Type" text/html.
    static NyxSharedPtr<OrvHTTPResponse> standardResponse(unsigned int code);
    // A new response with that code and a body in memory of the given type.
    static NyxSharedPtr<OrvHTTPResponse> pageResponse(unsigned int code, NyxSharedPtr<NyxBuffer<char>> page,
                                                      char const* type);
};
