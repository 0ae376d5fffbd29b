#include "app/Conversations/Views/PrlConferenceView.h"

#include <QMimeData>
#include <QToolButton>

#include "app/Conversations/Controllers/PrlConferenceController.h"
#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/FileTransfer/PrlFilePanelFolders.h"
#include "app/FriendList/PrlFriendListOutline.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/UI/UnifiedToolbar.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/Panels.h"
#include "platform/appframe/Pasteboard.h"

namespace {

using ToolbarEntry = PrlDiscussionView::ToolbarEntry;

ToolbarEntry const kItems[] = {
    {"WebcamItem", "Webcam", "Webcam", "Start my webcam", "inviteParticipantsToWebcam:"},
    {"ConferenceItem", "Invite Users", "Conference", "Invite users to this conference", "doInviteToConference:"},
    {"DisplayImagesItem", "Display Images", "display_images_on", "Toggle display images", "doShowDisplayImagesForThisDiscussion:"},
};

} // namespace

PrlConferenceView::PrlConferenceView(PrlConferencePtr conference) : PrlDiscussionView(std::move(conference))
{
    // Conferences and chats show the conference message style; the input sends to the room.
    bindTranscriptStyle("conferenceStyle");
    smileyButton()->setToolTip(QString());
}

PrlConferenceView::~PrlConferenceView() = default;

void PrlConferenceView::sendCurrentMessage()
{
    PrlDiscussion* const room = discussionModel();
    if (!room || textInput()->document()->isEmpty() || !room->okayToSendMessage())
        return;
    QString const sound = PrlDiscussionViewServices::current().preferences().soundToPlayForEventType(sendMessageEventType);
    room->sendTextMessage(*textInput()->document());
    if (!sound.isEmpty())
        PrlDiscussionViewServices::current().playSound(sound);
    textInput()->setString(QString());
}

void PrlConferenceView::conferenceSetTopic(PrlConference&, QString const& topic)
{
    messageView()->setTopic(topic);
}

bool PrlConferenceView::validateMenuItem(appframe::MenuItem& item)
{
    if (item.action() == "doSendFile:" || item.action() == "doInviteToConference:")
        return false;
    return PrlDiscussionView::validateMenuItem(item);
}

bool PrlConferenceView::performDropOperation(QMimeData const* data)
{
    appframe::Pasteboard const pasteboard(data);
    QString const type = pasteboard.availableType({PrlFriendListGroupPboardType, PrlFriendListBuddiesPboardType});
    if (type == PrlFriendListGroupPboardType)
        return true;
    if (type.isEmpty())
        return PrlDiscussionView::performDropOperation(data);
    // Only a list of identity texts is read; anything else in it is skipped.
    QVariant const identities = pasteboard.propertyList(type).toMap().value(QStringLiteral("UserIdentities"));
    QList<PrlUserPtr> users;
    for (QVariant const& text : identities.typeId() == QMetaType::QVariantList ? identities.toList() : QVariantList())
        if (PrlIdentityPtr const identity = text.typeId() == QMetaType::QString ? PrlIdentity::initWithString(text.toString()) : nullptr)
            if (PrlUserPtr const user = PrlUser::userWithIdentity(identity))
                users << user;
    if (conference() && !users.isEmpty())
        conference()->inviteUsers(users);
    return true;
}

// ---- toolbar

appframe::ToolbarItem* PrlConferenceView::itemForItemIdentifier(appframe::Toolbar& toolbar, QString const& identifier, bool willBeInserted)
{
    if (PrlDiscussionView::allowedItemIdentifiers(toolbar).contains(identifier))
        if (appframe::ToolbarItem* const item = PrlDiscussionView::itemForItemIdentifier(toolbar, identifier, willBeInserted))
            return item;
    for (ToolbarEntry const& entry : kItems) {
        if (identifier != QLatin1String(entry.identifier))
            continue;
        return setUpToolbarItem(new UnifiedToolbarItem(identifier), entry);
    }
    return nullptr;
}

QStringList PrlConferenceView::allowedItemIdentifiers(appframe::Toolbar& toolbar)
{
    return PrlDiscussionView::allowedItemIdentifiers(toolbar) + QStringList{"WebcamItem", "ConferenceItem", "DisplayImagesItem"};
}

QStringList PrlConferenceView::defaultItemIdentifiers(appframe::Toolbar& toolbar)
{
    return PrlDiscussionView::defaultItemIdentifiers(toolbar) +
           QStringList{"WebcamItem", "ConferenceItem", appframe::ToolbarItem::flexibleSpaceIdentifier, "DisplayImagesItem"};
}

// ---- a member's actions

PrlUserPtr PrlConferenceView::memberOf(appframe::Sender sender)
{
    if (auto* const user = qobject_cast<PrlUser*>(sender))
        return user->shared_from_this();
    auto* const carrier = dynamic_cast<appframe::TargetAction*>(sender);
    QVariant const represented = carrier ? carrier->representedObject() : QVariant();
    if (PrlUserPtr const user = represented.value<PrlUserPtr>())
        return user;
    if (PrlIdentityPtr const identity = represented.value<PrlIdentityPtr>())
        return PrlUser::userWithIdentity(identity);
    return nullptr;
}

void PrlConferenceView::startInstantMessageWithParticipant(appframe::Sender sender)
{
    startInstantMessageWithUser(memberOf(sender));
}

void PrlConferenceView::startInstantMessageWithUser(PrlUserPtr const& member)
{
    if (member)
        bringConversationForward(member);
}

void PrlConferenceView::sendFileToParticipant(appframe::Sender sender)
{
    PrlUserPtr const member = memberOf(sender);
    if (!member)
        return;
    auto* const panel = new appframe::OpenPanel(view());
    panel->setLabelText(QFileDialog::Accept, PrlLocalizedFormat(QStringLiteral("Send")));
    panel->setAllowsMultipleSelection(true);
    panel->setCanChooseDirectories(false);
    panel->setCanChooseFiles(true);
    PrlFilePanelFolders(PrlDiscussionViewServices::current().preferences()).prepare(*panel, PrlFilePanelFolders::Panel::SendFile);
    QPointer<PrlConferenceView> const self(this);
    panel->beginSheetForWindow(view()->window(), [self, member](appframe::SavePanel& ended, int code) {
        QStringList const files = static_cast<appframe::OpenPanel&>(ended).filenames();
        ended.deleteLater();
        if (code == appframe::PanelOK)
            PrlFilePanelFolders(PrlDiscussionViewServices::current().preferences()).remember(PrlFilePanelFolders::Panel::SendFile, files);
        if (self && code == appframe::PanelOK)
            self->sendFilesToParticipant(member, files);
    });
}

void PrlConferenceView::sendFilesToParticipant(PrlUserPtr const& member, QStringList const& files)
{
    if (!member || files.isEmpty())
        return;
    if (PrlConversationPtr const conversation = PrlConversationController::sharedController().getConversationAs(nullptr, member))
        conversation->sendFiles(files);
}

void PrlConferenceView::inviteParticipantToViewMyWebcam(appframe::Sender sender)
{
    PrlUserPtr const member = memberOf(sender);
    if (PrlWebcamEngine* const engine = PrlWebcamEngine::shared(); engine && member)
        engine->startBroadcastingAs(PrlAppUser::currentAppUser().currentUser(), member);
}

void PrlConferenceView::viewWebcamOfParticipant(appframe::Sender sender)
{
    PrlUserPtr const member = memberOf(sender);
    if (PrlWebcamEngine* const engine = PrlWebcamEngine::shared(); engine && member && member->isCapableOf(PrlUser::WEBCAM))
        engine->viewWebcamOf(PrlAppUser::currentAppUser().currentUser(), member);
}

void PrlConferenceView::viewParticipantProfile(appframe::Sender sender)
{
    if (PrlUserPtr const member = memberOf(sender))
        member->viewProfile();
}

void PrlConferenceView::doInviteToConference(appframe::Sender)
{
    if (conference())
        showInviteSheet(PrlConferenceController::sharedController().createInviteControllerForConference(
            std::static_pointer_cast<PrlConference>(discussionPtr())));
}
