#pragma once
// Hears the token authenticator's two events and tells the service bridge the outcome of the
// current account's token login: one message per event, on the main run loop.

#include "nyx/Events/NyxEventListener.h"

class PrlService;

class PrlParlaneAuthenticationHandler : public virtual NyxEventListener {
public:
    explicit PrlParlaneAuthenticationHandler(PrlService& service) : m_service(service) {}

    void processEvent(NyxSharedPtr<NyxEvent> event) override;

private:
    PrlService& m_service;
};
