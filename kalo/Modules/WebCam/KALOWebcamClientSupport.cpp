#include "kalo/Modules/WebCam/KALOWebcamClientSupport.h"

#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Network/NyxNetworkClient.h"
#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "nyx/Network/NyxTCPConnection.h"

namespace webcam_client {

std::string pairValue(std::string text, char const* name)
{
    char* value = nullptr;
    ParseNameValuePairs(KALOWebcamTransport::s_szTagDelimiter, text.data(), name, &value, static_cast<char const*>(nullptr));
    return value ? value : "";
}

std::string userPair(NyxSharedPtr<KALOIdentity> const& user)
{
    std::string text = std::string(KALOWebcamTransport::s_szUserNameId) + KALOWebcamTransport::s_szNameValueSeparator;
    if (user && user->username())
        text += user->username()->utf8View();
    return text;
}

bool sendImage(NyxSharedPtr<KALOWebcamTransport> const& transport, NyxSharedPtr<NyxBufferDataSource> frame, unsigned seconds)
{
    if (!transport)
        return false;
    int const size = frame ? static_cast<int>(frame->GetSize()) : 0;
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

}  // namespace webcam_client
