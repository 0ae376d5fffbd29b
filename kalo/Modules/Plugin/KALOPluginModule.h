#pragma once
// Client plug-ins: which plug-ins the user and the buddies have, the steps of a plug-in session
// between two users (tied together by a cookie) and the plug-ins' own messages. Versions travel
// as decimal text with a "." whatever the process's locale.

#include "kalo/Records/KALOIdentity.h"
#include "kalo/Records/KALONewsAlertData.h"
#include "kalo/Service/KALOModule.h"

#include <vector>

class KALOPluginObserver : public virtual NyxObject {
public:
    virtual void onPluginPresence(NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<KALOPluginInfo> plugin, int present) = 0;
    // The answer to the user's own announcement; errorCode has all bits set when none came.
    virtual void onPluginPresenceResult(NyxSharedPtr<KALOPluginInfo> plugin, int present, unsigned int errorCode) = 0;
    // sequenceNumber has all bits set when the message carries none.
    virtual void onApplicationMessage(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                                      NyxSharedPtr<NyxString> pluginId, NyxSharedPtr<NyxString> cookie,
                                      NyxSharedPtr<NyxString> text, unsigned int sequenceNumber) = 0;
    virtual void onSessionInitiation(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                                     NyxSharedPtr<KALOPluginInfo> plugin, NyxSharedPtr<NyxString> cookie,
                                     int actionType) = 0;
    virtual void onHandshakeError(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                                  NyxSharedPtr<NyxString> cookie, unsigned int errorCode) = 0;
};

class KALOPluginModule : public KALOModuleWithObserver<KALOPluginObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.plugin";
    using Plugins = std::vector<NyxSharedPtr<KALOPluginInfo>>;
    using Identity = NyxSharedPtr<KALOIdentity>;
    using Text = NyxSharedPtr<NyxString>;
    // The session steps, the values of field 222.
    enum Action : int { Invite = 1, Accept, Decline, Cancel, Close, Loaded, Unloaded };

    KALOPluginModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;

    void sendPluginsPresence(Plugins const& plugins, int present);
    void sendPluginPresence(NyxSharedPtr<KALOPluginInfo> const& plugin, int present);

    void sendInvite(Identity from, Identity to, NyxSharedPtr<KALOPluginInfo> plugin, Text cookie);
    void sendAccept(Identity from, Identity to, NyxSharedPtr<KALOPluginInfo> plugin, Text cookie);
    void sendDecline(Identity from, Identity to, NyxSharedPtr<KALOPluginInfo> plugin, Text cookie);
    void sendCancel(Identity from, Identity to, NyxSharedPtr<KALOPluginInfo> plugin, Text cookie);
    void sendClose(Identity from, Identity to, NyxSharedPtr<KALOPluginInfo> plugin, Text cookie);
    void sendLoaded(Identity from, Identity to, NyxSharedPtr<KALOPluginInfo> plugin, Text cookie);
    void sendUnloaded(Identity from, Identity to, NyxSharedPtr<KALOPluginInfo> plugin, Text cookie);
    void sendHandshakeError(Identity from, Identity to, Text cookie, unsigned int errorCode);

    void sendMessage(Identity from, Identity to, Text pluginId, Text cookie, Text text, unsigned int sequenceNumber);
    void sendMessage(Identity from, Identity to, Text pluginId, Text cookie, Text text);

    // The plug-ins of every closed plug-in list of the message, in message order.
    static Plugins extractPluginInfoFromMessage(NyxSharedPtr<KALOMessage const> const& message);

    // The version as it travels: "%g" with a "." in any locale, and back (0 for no number).
    static NyxSharedPtr<NyxString> versionText(double version);
    static double readVersion(NyxSharedPtr<NyxString const> const& text);

private:
    void _sendSessionInitiationMessage(Identity const& from, Identity const& to, NyxSharedPtr<KALOPluginInfo> const& plugin,
                                       Text const& cookie, int actionType);
    void sendApplicationMessage(Identity const& from, Identity const& to, Text const& pluginId, Text const& cookie,
                                Text const& text, unsigned int const* sequenceNumber);

    void handleSessionInitiation(NyxSharedPtr<KALOMessage const> const& message) const;
    void handleApplicationMessage(NyxSharedPtr<KALOMessage const> const& message) const;
    void handleApplicationPresence(NyxSharedPtr<KALOMessage const> const& message) const;
    void handleBuddyInfo(NyxSharedPtr<KALOMessage const> const& message) const;
    // Whether a session step or application message may reach the observers: complete, for one
    // of the user's profiles and not from somebody the user ignores.
    bool isForUs(Identity const& sender, Identity const& recipient) const;
};
