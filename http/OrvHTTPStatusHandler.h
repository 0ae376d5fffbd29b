#pragma once

#include "http/OrvHTTPHandler.h"

class OrvHTTPServer;

// Answers with a plain-text page of the server's listening endpoints, connections, mounted
// handlers and running transactions. Once the server is gone it answers nothing and sets
// FND_commonUnknownError, so that whoever called it answers 500.
class OrvHTTPStatusHandler : public virtual OrvHTTPHandler {
public:
    explicit OrvHTTPStatusHandler(NyxWeakPtr<OrvHTTPServer> server);
    ~OrvHTTPStatusHandler() override;

    void handleRequest(unsigned int transactionId, NyxSharedPtr<OrvHTTPRequest> request, NyxError& error) override;
    void timeoutReached(unsigned int transactionId, NyxError& error) override;

private:
    NyxWeakPtr<OrvHTTPServer> m_server;
};
