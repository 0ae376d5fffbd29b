/*
 * Passes each token authenticator event to the service bridge for the account current when it
 * arrives. Whatever is not a success counts as a failure, with an empty error when the event
 * carries none.
 */
#include "app/Network/PrlParlaneAuthenticationHandler.h"

#include "app/Network/PrlService.h"
#include "app/Users/PrlAppUser.h"
#include "nyx/Events/NyxEvent.h"
#include "tokenauth/TokenAuth.h"

void PrlParlaneAuthenticationHandler::processEvent(NyxSharedPtr<NyxEvent> event)
{
    PrlUserPtr const user = m_service.account().currentUser();
    if (event->eventCode() == TokenAuth::AuthenticateSuccessEvent) {
        m_service.onFinishAuthenticationForUser(user);
        return;
    }
    auto const holder = event->eventData().dynamicCast<NyxEventDataHolder<NyxError>>();
    m_service.onFinishAuthenticationFailedForUser(user, holder ? holder->m_value : NyxError());
}
