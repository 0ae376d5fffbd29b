#pragma once
// Conferences that the server keeps: creating, joining, leaving and deleting one, saying a line
// and reading and writing its numbered attributes, with the server's answers, the members'
// arrivals and departures and their lines. The application does not register this module.

#include "kalo/Records/KALOConferenceData.h"
#include "kalo/Service/KALOModule.h"

class KALOServerSideConferenceObserver : public virtual NyxObject {
public:
    // error is -1 when the answer carries no error code.
    virtual void onCreateConference(NyxSharedPtr<NyxString> conference, int error) = 0;
    virtual void onJoinConference(NyxSharedPtr<NyxString> conference, NyxSharedPtr<NyxString> topic,
                                  NyxSharedPtr<NyxString> value357, NyxSharedPtr<NyxString> value358,
                                  NyxSharedPtr<NyxString> value359, NyxSharedPtr<KALOConferenceUserList> members,
                                  NyxSharedPtr<NyxString> invitees, int error) = 0;
    virtual void onJoinAnnounceConference(NyxSharedPtr<NyxString> conference, NyxSharedPtr<NyxString> topic,
                                          NyxSharedPtr<KALOConferenceUser> member, int error) = 0;
    virtual void onLeaveConference(NyxSharedPtr<NyxString> conference, int error) = 0;
    virtual void onLeaveAnnounceConference(NyxSharedPtr<NyxString> conference, NyxSharedPtr<KALOIdentity> member,
                                           int error) = 0;
    virtual void onDeleteConference(int error) = 0;
    virtual void onReceiveMsgConference(NyxSharedPtr<NyxString> conference, NyxSharedPtr<KALOIdentity> sender,
                                        NyxSharedPtr<NyxString> text, int tags) = 0;
    // attributes is null when the answer carries no attribute list.
    virtual void onGetAttrConference(unsigned long long value, NyxSharedPtr<KALOConferenceDataList> attributes) = 0;
    virtual void onSetAttrConference(int error) = 0;
};

class KALOServerSideConferenceModule : public KALOModuleWithObserver<KALOServerSideConferenceObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.serversideconference";
    static constexpr unsigned int s_capabilities = 8;
    // Member lists of join answers are bounded.
    static constexpr int s_maxMembers = 1000;

    KALOServerSideConferenceModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;

    // Each sends nothing without a service, an account with a user name, or a conference id
    // (for creation a name and a topic).
    void createConference(NyxSharedPtr<NyxString> name, NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<NyxString> topic,
                          unsigned long long value352, unsigned long long value353, NyxSharedPtr<NyxString> extra);
    void joinConference(NyxSharedPtr<NyxString> conference, NyxSharedPtr<KALOIdentity> account, int value355,
                        unsigned long long value353);
    void leaveConference(NyxSharedPtr<NyxString> conference, NyxSharedPtr<KALOIdentity> account);
    void deleteConference(NyxSharedPtr<NyxString> conference, NyxSharedPtr<KALOIdentity> account);
    void sendMsgConference(NyxSharedPtr<NyxString> conference, NyxSharedPtr<KALOIdentity> account,
                           NyxSharedPtr<NyxString> text, int tags);
    void getAttrConference(NyxSharedPtr<NyxString> conference, NyxSharedPtr<KALOIdentity> account,
                           unsigned long long value352, unsigned long long value371);
    void setAttrConference(NyxSharedPtr<NyxString> conference, NyxSharedPtr<KALOIdentity> account,
                           NyxSharedPtr<KALOConferenceDataList> attributes);

private:
    // A request of the service for the account and the conference, or null when it may not go.
    NyxSharedPtr<KALOMessage> request(unsigned int code, NyxSharedPtr<KALOIdentity> const& account,
                                      NyxSharedPtr<NyxString> const& conference) const;
    void send(NyxSharedPtr<KALOMessage> const& message) const;

    void handleJoinConference(KALOMessage const& message) const;
    void handleJoinAnnounceConference(KALOMessage const& message) const;
    void handleLeaveAnnounceConference(KALOMessage const& message) const;
    void handleReceiveMsgConference(KALOMessage const& message) const;
    void handleGetAttrConference(KALOMessage const& message) const;
    bool isIgnored(NyxSharedPtr<KALOIdentity> const& identity, int ignoreListOnly) const;
};
