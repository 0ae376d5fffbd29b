#include "kalo/Modules/PeerToPeer/KALOConnectionListener.h"

#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "nyx/Network/NyxTCPConnection.h"

#include <algorithm>

int KALOConnectionListener::startup(int port)
{
    shutdown();
    m_connection = NyxNetworkConnectionFactory::createConnection(typeid(NyxTCPConnection));
    if (!m_connection)
        return 0;
    m_connection->setListener(NyxWeakPtr<NyxEventListener>(this));
    NyxSharedPtr<NyxString> const where =
        NyxTCPConnection::createConnectionString(NyxString::make("0.0.0.0"), static_cast<unsigned short>(port & 0xFFFF));
    NyxError error;
    m_connection->bind(NyxSharedPtr<NyxString const>(where), 1, error);
    m_connection->listen(error);
    m_listening = error == NyxError();
    return m_listening;
}

void KALOConnectionListener::shutdown()
{
    if (!m_connection)
        return;
    m_connection->setListener(NyxWeakPtr<NyxEventListener>());
    m_connection->shutdown();
    m_connection = NyxSharedPtr<NyxNetworkConnection>();
    m_listening = 0;
}

int KALOConnectionListener::getPort() const
{
    if (!m_connection)
        return 0;
    NyxSharedPtr<NyxString> const local = m_connection->localConnectionString();
    if (!local)
        return 0;
    NyxSharedPtr<NyxString> host;
    unsigned short port = 0;
    NyxError error;
    NyxTCPConnection::parseConnectionString(NyxSharedPtr<NyxString const>(local), host, port, error);
    return error == NyxError() ? port : 0;
}

void KALOConnectionListener::setAcceptorCallback(AcceptorCallback callback, NyxWeakPtr<NyxObject> context)
{
    m_callback = callback;
    m_context = std::move(context);
}

void KALOConnectionListener::addIPToAllowList(NyxSharedPtr<NyxString> const& address)
{
    m_allowList.push_back(address);
}

int KALOConnectionListener::isPeerAllowed(NyxSharedPtr<NyxString> const& address) const
{
    return address && std::any_of(m_allowList.begin(), m_allowList.end(), [&](NyxSharedPtr<NyxString> const& allowed) {
               return allowed && allowed->compare(*address) == 0;
           });
}

void KALOConnectionListener::processEvent(NyxSharedPtr<NyxEvent> event)
{
    if (!event || event->eventCode() != NyxNetworkConnection::IncomingConnectionEvent || !m_connection)
        return;
    NyxError error;
    NyxSharedPtr<NyxNetworkConnection> accepted = m_connection->accept(error);
    if (error != NyxError() || !accepted)
        return;
    if (m_callback)
        m_callback(accepted, m_context);
    else
        accepted->shutdown();
}
