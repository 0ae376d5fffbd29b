/*
 * Holds the steps that webcam clients share around a transport: wiring it to a connection and a
 * client, wrapping a frame in a control record, and picking values out of text payloads. A client
 * that dials out starts with newTransport; one that already has an accepted connection goes
 * through adoptLink, which also begins the session. Both make the transport report to the client
 * through a weak pointer, so neither keeps the client alive.
 */
#include "kalo/Modules/WebCam/KALOWebcamClientSupport.h"

#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Events/NyxEvent.h"
#include "nyx/Network/NyxIPAddress.h"
#include "nyx/Network/NyxNetUtil.h"
#include "nyx/Network/NyxNetworkClient.h"
#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "nyx/Network/NyxTCPConnection.h"

namespace webcam_client {

// The text comes by value because the parser is given a writable buffer, and the value found is
// copied out before that buffer is gone.
std::string pairValue(std::string text, char const* name)
{
    char* value = nullptr;
    ParseNameValuePairs(KALOWebcamTransport::s_szTagDelimiter, text.data(), name, &value, static_cast<char const*>(nullptr));
    return value ? value : "";
}

std::string userPair(NyxSharedPtr<KALOIdentity> const& user)
{
    return std::string(KALOWebcamTransport::s_szUserNameId) + KALOWebcamTransport::s_szNameValueSeparator + nameOf(user);
}

bool sendImage(NyxSharedPtr<KALOWebcamTransport> const& transport, NyxSharedPtr<NyxBufferDataSource> frame, unsigned seconds)
{
    if (!transport)
        return false;
    int const size = frame ? static_cast<int>(frame->GetSize()) : 0;
    // The record's length is the payload's size, so a missing or empty frame still goes out, as a
    // record of length 0 without payload.
    NyxSharedPtr<KALOWebcamCtrlData> record(new KALOWebcamCtrlData(WCC_ImageData, 0, static_cast<int>(seconds), size));
    if (size > 0)
        record->payload = std::move(frame);
    return transport->SendControlData(record);
}

NyxSharedPtr<KALOWebcamTransport> newTransport(NyxNetworkClient& client)
{
    client.setConnection(NyxNetworkConnectionFactory::createConnection(typeid(NyxTCPConnection)));
    NyxSharedPtr<KALOWebcamTransport> transport(new KALOWebcamTransport(client.connection()));
    transport->setListener(NyxWeakPtr<NyxEventListener>(&client));
    return transport;
}

void adoptLink(KALOWebcamTransport& transport, NyxNetworkClient& client, NyxSharedPtr<NyxString> connectionString)
{
    client.connection()->setListener(NyxWeakPtr<NyxEventListener>(&transport));
    transport.setListener(NyxWeakPtr<NyxEventListener>(&client));
    transport.BeginSession(std::move(connectionString), KALOWebcamTransport::StreamSession);
}

bool localAddress(std::string& text)
{
    NyxError error;
    NyxSharedPtr<NyxString> const found = NyxNetUtil::getLocalIP4Addresses(0, error);
    if (!found || error.error() != NyxCommonErrors::FND_none)
        return false;
    NyxIPAddress address;
    address.fromString(found, error);
    NyxSharedPtr<NyxString> const formatted = error.error() == NyxCommonErrors::FND_none ? address.asString(0) : NyxSharedPtr<NyxString>();
    if (!formatted)
        return false;
    text = std::string(formatted->utf8View()).substr(0, 19);
    return true;
}

bool from(NyxSharedPtr<NyxEvent> const& event, NyxSharedPtr<KALOWebcamTransport> const& transport)
{
    // The cast matters: it compares the transport's emitter base, whose address can differ from
    // that of the whole object.
    return transport && event->eventSource().unsafeGet() == static_cast<NyxEventEmitter*>(transport.get());
}

}  // namespace webcam_client
