/*
 * Requests webcam tokens through the owning service, and carries webcam invitations and their
 * answers as user messages marked with an application name. Outgoing calls build a message and
 * hand it to the service, or do nothing when there is none. Incoming messages enter at
 * processMessage, which picks a handler by service code; the handler checks the fields and then
 * fires the matching observer event. Nothing here ties a token answer to its request.
 */
#include "kalo/Modules/WebCam/KALOWebcamSignalingModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"

using namespace kalo_modules;

namespace {

NyxSharedPtr<NyxString const> usernameOf(NyxSharedPtr<KALOIdentity> const& identity)
{
    return identity ? NyxSharedPtr<KALOIdentity const>(identity)->username() : NyxSharedPtr<NyxString const>();
}

}  // namespace

KALOWebcamSignalingModule::KALOWebcamSignalingModule()
    : KALOModule(NyxString::make(KALO_MODULE_NAME), s_moduleId)
{
}

void KALOWebcamSignalingModule::sendRequestWebcamToken(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<KALOIdentity> target)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_PRLN_WEBCAM_TOKEN, SVC_STATUS_OK);
    appendText(*message, KALO_FLD_CURRENT_ID, usernameOf(user));
    // Without a target the field is left out altogether rather than sent empty.
    if (target)
        appendText(*message, KALO_FLD_TARGET_USER, usernameOf(target));
    owner->sendMessage(message);
}

void KALOWebcamSignalingModule::sendWebcamInvitation(NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<KALOIdentity> to,
                                                     NyxSharedPtr<NyxString> message)
{
    sendUserMessage(from, to, hasText(message) ? message : NyxString::make(" "));
}

void KALOWebcamSignalingModule::sendWebcamInvitationResponse(NyxSharedPtr<KALOIdentity> from,
                                                             NyxSharedPtr<KALOIdentity> to, int accept)
{
    // Any nonzero accept becomes "1" and zero becomes "-1". handleUserMessage compares against
    // these exact strings, so both places must change together.
    sendUserMessage(from, to, NyxString::make(accept ? "1" : "-1"));
}

void KALOWebcamSignalingModule::sendUserMessage(NyxSharedPtr<KALOIdentity> const& from,
                                                NyxSharedPtr<KALOIdentity> const& to, NyxSharedPtr<NyxString> const& text)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_USER_SEND_MESG, SVC_STATUS_SPECIFIC_SNDR);
    // The receiving side drops a message whose application name is not s_appName, so without this
    // field no observer would hear of it.
    appendText(*message, KALO_FLD_APPNAME, NyxString::make(s_appName));
    appendText(*message, KALO_FLD_CURRENT_ID, usernameOf(from));
    appendText(*message, KALO_FLD_TARGET_USER, usernameOf(to));
    appendText(*message, KALO_FLD_MSG, text);
    message->appendFieldWithIntValue(KALO_FLD_FLAG, 0);
    owner->sendMessage(message, from, to);
}

void KALOWebcamSignalingModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message || message->header.status != SVC_STATUS_NOTIFY)
        return;
    if (message->header.service == SVC_USER_SEND_MESG)
        handleUserMessage(*message);
    else if (message->header.service == SVC_PRLN_WEBCAM_TOKEN)
        handleTokenAnswer(*message);
}

void KALOWebcamSignalingModule::handleTokenAnswer(KALOMessage const& message) const
{
    if (!isObserved())
        return;
    LastValues const in(message);
    NyxSharedPtr<NyxString> const token = in.text(KALO_FLD_WEBCAM_TOKEN);
    NyxSharedPtr<KALOIdentity> const user = in.identity(KALO_FLD_TARGET_USER, false);
    if (!isIdentityValid(user) || !hasText(token))
        return;
    // The farm is optional, unlike the token and the user: when it is absent observers get empty
    // text and the event still fires.
    NyxSharedPtr<NyxString> const farm = in.textOrEmpty(KALO_FLD_WEBCAM_FARM);
    fireEvent([&](KALOWebcamSignalingObserver& o) { o.onReceiveWebcamToken(token, user, farm); });
}

void KALOWebcamSignalingModule::handleUserMessage(KALOMessage const& message) const
{
    if (!isObserved())
        return;
    LastValues const in(message);
    NyxSharedPtr<KALOIdentity> const sender = in.identity(KALO_FLD_SENDER);
    if (!isIdentityValid(sender))
        return;
    // Checked before the text is read, so an ignored sender's invitations and answers are both
    // dropped.
    NyxSharedPtr<KALOService> const owner = service();
    if (owner && owner->isIgnored(sender, 0))
        return;
    NyxSharedPtr<KALOIdentity> const recipient = in.identity(KALO_FLD_TARGET_USER, false);
    NyxSharedPtr<NyxString> const appName = in.text(KALO_FLD_APPNAME);
    if (!isIdentityValid(recipient) || !appName || appName->utf8View() != s_appName)
        return;
    // A missing text becomes empty, which keeps the view below valid and is reported as an
    // invitation.
    NyxSharedPtr<NyxString> const text = in.textOrEmpty(KALO_FLD_MSG);
    std::string_view const answer = text->utf8View();
    // The text alone tells an answer from an invitation: "1" gives accepted 1, "-1" gives accepted
    // 0, and a single space is an invitation. Both events pass the recipient first, then the
    // sender.
    if (answer == "1" || answer == "-1") {
        int const accepted = answer == "1";
        fireEvent([&](KALOWebcamSignalingObserver& o) { o.onReceiveWebcamInviteResponse(recipient, sender, accepted); });
    } else {
        fireEvent([&](KALOWebcamSignalingObserver& o) { o.onReceiveWebcamInvite(recipient, sender, text); });
    }
}
