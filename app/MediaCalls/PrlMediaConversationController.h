#pragma once
// The application's one registry of voice calls and the one place that places them: a call to a
// target is found among the calls kept here or placed through the media controller, shown in its
// call view when asked; incoming calls are taken in (those of ignored users declined), and calls
// leave only through removeCall, which hangs them up. Main thread only.

#include "app/Services/PrlSessionCollaborators.h"
#include "app/Users/PrlIdentity.h"
#include "mediakit/OrvMediaCall.h"

#include <vector>

class OrvMediaController;

extern QString const kPrlMediaConversationControllerWillRemoveCall;
extern QString const kPrlMediaConversationControllerDidRemoveCall;

// The application's identity of a media party: a phone-like text gets a leading "+" unless it
// starts with "+" or "*"; null for an empty or non-text identifier (a call's handle).
PrlIdentityPtr prlIdentity(OrvMediaIdentity const& identity);
// The media party of an identity: a phone number normalised when it can be, else the user ID.
OrvMediaIdentity mediaIdentity(PrlIdentity const& identity);

class PrlMediaConversationController : public PrlCalls {
public:
    static PrlMediaConversationController& sharedController();
    explicit PrlMediaConversationController(OrvMediaController& mediaController);

    // The call of the calling identity (null: the current one) with the target: an active call
    // kept here, else (without create) an ended one, else a new call when create is set. With
    // display the call's view is brought to the front. Null when there is none or placing failed.
    OrvMediaCallPtr callUsingIdentity(PrlIdentityPtr const& identity, PrlIdentityPtr const& target, bool create,
                                      bool display);
    OrvMediaCallPtr callUsingIdentity(PrlIdentityPtr const& identity, PrlIdentityPtr const& target, bool create)
    {
        return callUsingIdentity(identity, target, create, true);
    }
    OrvMediaCallPtr callUsingIdentity(PrlIdentityPtr const& identity, PrlIdentityPtr const& target)
    {
        return callUsingIdentity(identity, target, false, false);
    }
    OrvMediaCallPtr callWithTargetIdentity(PrlIdentityPtr const& target, bool create, bool display)
    {
        return callUsingIdentity(nullptr, target, create, display);
    }
    OrvMediaCallPtr callWithTargetIdentity(PrlIdentityPtr const& target) { return callUsingIdentity(nullptr, target); }

    void addIncomingCall(OrvMediaCallPtr const& call);
    // Hangs the call up and forgets it, between the two notifications; a call not kept here is
    // left alone.
    void removeCall(OrvMediaCall* call);
    // How many of the calls kept here are active.
    unsigned activeCalls() const;
    OrvMediaCallPtr callFor(OrvMediaCall const* call) const;

    // PrlCalls
    void callWithTargetIdentity(PrlIdentityPtr const& target, bool create) override
    {
        callUsingIdentity(nullptr, target, create, true);
    }
    void addIncomingCall(QVariant const& call) override { addIncomingCall(call.value<OrvMediaCallPtr>()); }

private:
    OrvMediaCallPtr placeCall(PrlIdentityPtr const& identity, PrlIdentityPtr const& target);
    // The caller-ID preference when it is one of the voice account's dial-in numbers, else none.
    QString ownCallerIdNumber() const;
    static void display(OrvMediaCallPtr const& call, PrlIdentityPtr const& target);

    OrvMediaController& m_mediaController;
    std::vector<OrvMediaCallPtr> m_calls;
};
