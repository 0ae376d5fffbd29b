#pragma once

#include "http/OrvHTTPRequest.h"
#include "nyx/Events/NyxEventEmitter.h"

// A request handler of the embedded server. handleRequest answers exactly once per transaction
// by emitting ResponseReadyEvent (payload: the OrvHTTPResponse, parameter: the transaction id),
// at once with sendEvent or later with postEvent; or it sets the error and answers nothing, and
// the server sends its standard 500 page.
class OrvHTTPHandler : public virtual NyxEventEmitter {
public:
    static char const* const ResponseReadyEvent;

    ~OrvHTTPHandler() override;
    virtual void handleRequest(unsigned int transactionId, NyxSharedPtr<OrvHTTPRequest> request, NyxError& error) = 0;
    // Not called by the server, which has no handler timer.
    virtual void timeoutReached(unsigned int transactionId, NyxError& error) = 0;
};
