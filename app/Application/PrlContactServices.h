#pragma once
// What the contact menus and the conversation view's contact actions reach beyond the
// discussion, as this program has it: the contact's profile page, the friend list's add-friend
// sheet, mail (to the address of the friend's card, else the web mail), the phone numbers of the
// friend's card, the service's friend removal and spam report, the contact information window,
// the server address book's detail pages, the calls of the call registry and the webcam engine's
// broadcast. Installed from construction until destroyed.

#include "app/Conversations/Views/PrlConversationView.h"
#include "app/FriendList/PrlContactMenus.h"

class PrlService;

class PrlContactServices : public PrlConversationViewServices, public PrlContactMenuSources {
public:
    explicit PrlContactServices(PrlService& service);
    ~PrlContactServices() override;
    PrlContactServices(PrlContactServices const&) = delete;
    PrlContactServices& operator=(PrlContactServices const&) = delete;

    void viewProfile(PrlUserPtr const& user) override;
    void addNewFriend(PrlUserPtr const& user, PrlUserPtr const& identity) override;
    void sendMail(PrlUserPtr const& user) override;
    // The address-book controller's card and detail page, the contact information window.
    bool canShowContactDetails(PrlUserPtr const& user) override;
    void showContactDetails(PrlUserPtr const& user) override;
    void showUserInformation(PrlUserPtr const& user) override;
    QStringList groupsForFriend(PrlUserPtr const& user) override;
    void removeFriend(PrlUserPtr const& user, QString const& group, PrlUserPtr const& identity) override;
    void reportSpam(PrlConversation& conversation) override;
    // The application's "newTextMessage:".
    void newTextMessage() override;

    // The calls, through the call registry.
    void placePhoneCall(appframe::MenuItem& item) override;
    QObject* activeCall(PrlUserPtr const& identity, PrlUserPtr const& contact) override;
    QObject* placeCall(PrlUserPtr const& identity, PrlUserPtr const& contact) override;
    void acceptCall(QObject* call) override;
    void declineCall(QObject* call) override;

    // The webcam engine's broadcast.
    bool isBroadcastingToPeer(PrlUserPtr const& user) override;
    bool isInvitingPeer(PrlUserPtr const& user) override;
    void stopBroadcastingTo(PrlUserPtr const& user) override;
    void removeInvite(PrlUserPtr const& user) override;

    bool hasWebcam() override;
    QString firstPhoneNumberWithLabel(PrlUser const& user, int label) override;

private:
    PrlService& m_service;
};
