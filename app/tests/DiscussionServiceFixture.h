#pragma once
// alice's discussion controllers over the service bridge signed in to the loopback service: the
// conversation and chat controllers installed as the callbacks' discussions, her requests going
// out through the bridge, and bob a plain client with the conference and chat modules.

#include "app/Conversations/Controllers/PrlChatController.h"
#include "app/Conversations/Controllers/PrlConferenceController.h"
#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/Conversations/Controllers/PrlDiscussionController.h"
#include "app/Conversations/Controllers/PrlMessageArchiveController.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/tests/ServiceBridgeFixture.h"

class DiscussionServiceFixture : public ServiceBridgeFixture {
public:
    DiscussionServiceFixture()
    {
        PrlDiscussionController::setShared(&discussions);
        PrlChatController::setShared(&chats);
        PrlMessageArchiveController::setShared(&archive);
        PrlConversationController::install();
        PrlChatController::install();
        PrlAppUser::currentAppUser().setProfiles({alice});
        PrlAppUser::currentAppUser().setCurrentUser(alice);
    }
    ~DiscussionServiceFixture()
    {
        PrlAppUser::currentAppUser().resetInfo();
        PrlChatRooms::setShared(nullptr);
        PrlConversations::setShared(nullptr);
        PrlMessageArchiveController::setShared(nullptr);
        PrlChatController::setShared(nullptr);
        PrlDiscussionController::setShared(nullptr);
        PrlDiscussionRequests::setShared(nullptr);
    }

    // Signs both in; false when either sign-in fails.
    bool signInBoth()
    {
        makeBridge();
        requests = std::make_unique<PrlServiceBridgeRequests>(bridge.get());
        PrlDiscussionRequests::setShared(requests.get());
        if (!started || !signIn())
            return false;
        bob->registerConversationModules();
        return true;
    }
    bool bobHas(std::string const& prefix)
    {
        return appframe::test::pumpUntil([&] {
            return std::ranges::any_of(bob->recorder->events, [&](std::string const& e) { return e.rfind(prefix, 0) == 0; });
        });
    }

    std::unique_ptr<PrlServiceBridgeRequests> requests;
    PrlDiscussionController discussions;
    PrlChatController chats;
    PrlMessageArchiveController archive{prefs, account, scratch.path("Logs")};
};
