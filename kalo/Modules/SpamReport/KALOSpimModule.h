#pragma once
// Reports a conversation partner for unsolicited messages, with the conversation's latest
// messages attached. The module receives nothing.

#include "kalo/Records/KALOIdentity.h"
#include "kalo/Service/KALOModule.h"
#include "nyx/Errors/NyxError.h"

#include <vector>

class KALOSpimModule : public virtual KALOModule {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.spim";
    // What the fields of one packet may take.
    static constexpr unsigned int s_maxPayload = 10000;

    // One message of the reported conversation.
    class ArchivedIm : public NyxObject {
    public:
        NyxSharedPtr<NyxString> messageText;  // must be set
        NyxSharedPtr<NyxString> messageHash;  // may be null
        int fromReportedUser = 0;
    };

    KALOSpimModule();

    void processMessage(NyxSharedPtr<KALOMessage>) override {}

    // Sends the report with as many of the latest messages as the packet holds. The error is
    // FND.0002 for no messages or one without text (or when not even the latest fits), FND.0206
    // when the report could not go out; an error already set stops it.
    void reportSpim(NyxSharedPtr<KALOIdentity> reporter, NyxSharedPtr<KALOIdentity> reported, int initiator,
                    std::vector<NyxSharedPtr<ArchivedIm>> const& messages, NyxError& error);
};
