#pragma once
// What every webcam client does alike with the records its transport delivers.

#include "kalo/Modules/WebCam/KALOWebcamTransport.h"
#include "kalo/Records/KALOIdentity.h"

#include <string>

namespace webcam_client {

// The payload as a NUL-terminated, writable text; empty when there is none.
inline std::string payloadText(KALOWebcamCtrlData const& record)
{
    if (!record.payload)
        return {};
    return std::string(record.payload->GetBuffer(), static_cast<std::size_t>(record.payload->GetSize()));
}

inline std::string utf8(NyxSharedPtr<NyxString const> const& text)
{
    return text ? std::string(text->utf8View()) : std::string();
}

// The user name of an identity; empty without one.
inline std::string nameOf(NyxSharedPtr<KALOIdentity> const& user)
{
    return user ? utf8(user->username()) : std::string();
}

// The value of one name in a payload of name=value pairs; empty when it is absent.
std::string pairValue(std::string text, char const* name);

// Answers a ping: the same record back, its value 0.
inline void answerPing(NyxSharedPtr<KALOWebcamTransport> const& transport, NyxSharedPtr<KALOWebcamCtrlData> const& record)
{
    record->value = 0;
    if (transport)
        transport->SendMessage(record, NyxSharedPtr<NyxString>());
}

inline void endSession(NyxSharedPtr<KALOWebcamTransport> const& transport)
{
    if (transport)
        transport->EndSession();
}

// A fresh control record with status 0 sent with an optional text.
inline bool sendControl(NyxSharedPtr<KALOWebcamTransport> const& transport, int code, int value, std::string const& text = {})
{
    if (!transport)
        return false;
    return transport->SendMessage(NyxSharedPtr<KALOWebcamFixedLength>(new KALOWebcamCtrlData(code, 0, value, 0)),
                                  text.empty() ? NyxSharedPtr<NyxString>() : NyxString::make(text.c_str()));
}

// "u=" and the user name.
std::string userPair(NyxSharedPtr<KALOIdentity> const& user);

// A frame as an "ImageData" record.
bool sendImage(NyxSharedPtr<KALOWebcamTransport> const& transport, NyxSharedPtr<NyxBufferDataSource> frame, unsigned seconds);

}  // namespace webcam_client

class NyxNetworkClient;

namespace webcam_client {

// A new TCP connection for the client and a transport over it that reports to the client.
NyxSharedPtr<KALOWebcamTransport> newTransport(NyxNetworkClient& client);
// Makes the transport of an accepted link read the connection and report to the client, as a
// stream session.
void adoptLink(KALOWebcamTransport& transport, NyxNetworkClient& client, NyxSharedPtr<NyxString> connectionString);
// The first local IPv4 address as text, at most 19 characters; false when there is none.
bool localAddress(std::string& text);
// Whether the event comes from the given transport.
bool from(NyxSharedPtr<NyxEvent> const& event, NyxSharedPtr<KALOWebcamTransport> const& transport);

}  // namespace webcam_client
