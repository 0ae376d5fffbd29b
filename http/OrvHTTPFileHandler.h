#pragma once

#include "http/OrvHTTPHandler.h"
#include "http/OrvHTTPResponse.h"
#include "nyx/Files/NyxPath.h"
#include "platform/Patmatch/PatmatchRegex.h"

class OrvHTTPServer;

// Serves the tree below a root directory to GET and HEAD (other methods get 405): files with the
// MIME type of their extension, directories as a page of links, and a redirect that adds a
// directory's missing final "/". The part of the path that the mount pattern matches is cut off
// first. Nothing outside the root is ever served: ".." segments after decoding are refused, and
// the target is opened relative to the root (opened once), one name at a time and never through
// a symbolic link, so that no resolution can leave it. Each request opens its file once and
// takes its facts from that descriptor.
class OrvHTTPFileHandler : public virtual OrvHTTPHandler {
public:
    explicit OrvHTTPFileHandler(NyxSharedPtr<NyxPath> root);
    ~OrvHTTPFileHandler() override;

    // Keeps the pattern (its match is the prefix to cut) and mounts the handler with it.
    unsigned int mount(NyxSharedPtr<PatmatchRegex> pattern, NyxSharedPtr<OrvHTTPServer> server, NyxError& error);

    void handleRequest(unsigned int transactionId, NyxSharedPtr<OrvHTTPRequest> request, NyxError& error) override;
    void timeoutReached(unsigned int transactionId, NyxError& error) override;

private:
    // The response for the request, or none with the error set.
    NyxSharedPtr<OrvHTTPResponse> respond(NyxSharedPtr<OrvHTTPRequest> const& request, NyxError& error);
    // The descriptor of the target below the root, or -1 with errno set.
    int openBelowRoot(std::string const& relative) const;
    NyxSharedPtr<OrvHTTPResponse> listing(NyxSharedPtr<NyxPath> const& directory, std::string const& relative) const;

    NyxSharedPtr<PatmatchRegex> m_pattern;
    NyxSharedPtr<NyxPath> m_root;
    int m_rootDescriptor = -1;
};
