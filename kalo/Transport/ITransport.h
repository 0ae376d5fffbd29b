#pragma once
// What the protocol library sees of a way to reach the server: begin and end a session, send a
// message, know whether it is connected. Outcomes arrive as the events below, posted to the
// transport's one listener.

#include "kalo/Core/KALOMessage.h"
#include "nyx/Errors/NyxError.h"

class ITransport : public virtual NyxObject {
public:
    static char const* const OrvTE_Connect;
    static char const* const OrvTE_Disconnect;
    static char const* const OrvTE_ConnectionFailed;
    static char const* const OrvTE_PacketReceived;    // data: the KALOMessage
    static char const* const OrvTE_SendSucceeded;     // data: the KALOMessage
    static char const* const OrvTE_SendFailed;        // data: a MessageFailureInfo
    static char const* const OrvTE_ResendMessage;     // data: a ResendMessageInfo
    static char const* const OrvTE_RetryQueueMessage; // data: the KALOMessage, parameter 1
    static char const* const OrvTE_ConnectionFeedback;
    static char const* const OrvTE_Error;

    virtual NyxSharedPtr<NyxString const> connectionString() const = 0;
    virtual void setConnectionString(NyxSharedPtr<NyxString const> connection) = 0;
    virtual void beginSession(NyxError& error) = 0;
    virtual void endSession() = 0;
    virtual bool isConnected() const = 0;
    virtual bool sendMessage(NyxSharedPtr<KALOMessage> message) = 0;
    virtual unsigned int getSessionID() = 0;
    virtual void setSessionID(unsigned int id) = 0;
    virtual void setHeaderByteOrder(KALOHeaderByteOrder order) = 0;
    // The two login cookies.
    virtual void setCookies(NyxSharedPtr<NyxString> const& orvCookie, NyxSharedPtr<NyxString> const& tCookie) = 0;
    virtual void initLogger(NyxSharedPtr<NyxLogLogger> parent, NyxSharedPtr<NyxString> suffix) = 0;
    virtual NyxSharedPtr<NyxLogLogger> logger() = 0;
    ~ITransport() override = default;
};
