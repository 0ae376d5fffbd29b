#include "kalo/Modules/Messaging/KALOMessagingModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Common/NyxTime.h"

#include <optional>
#include <string_view>

using namespace kalo_modules;

namespace {

// The sender of a received packet. The first of its sender fields (1 or 4) names it: the server,
// or a peer link, vouches for that one, and a later field cannot rename the sender.
class FirstSender {
public:
    NyxSharedPtr<KALOIdentity> identity{new KALOIdentity};

    // True for a sender field, taken when it is the first.
    bool take(unsigned int key, NyxSharedPtr<NyxString> const& value)
    {
        if (key != KALO_FLD_CURRENT_ID && key != KALO_FLD_SENDER)
            return false;
        if (!m_named)
            identity->setUsername(value);
        m_named = true;
        return true;
    }

private:
    bool m_named = false;
};

// The seconds of a time field; a missing or non-numeric one is now.
std::uint32_t timestampOf(std::optional<std::string_view> text)
{
    if (text && isNumber(*text))
        return static_cast<std::uint32_t>(StrToIntegerValue(*text));
    return static_cast<std::uint32_t>(NyxTime::now() / 1000000);
}

}  // namespace

KALOMessagingModule::KALOMessagingModule()
    : KALOModule(NyxString::make(KALO_MODULE_NAME), s_capabilities)
{
}

void KALOMessagingModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return;
    bool const notice = message->header.status == SVC_STATUS_NOTIFY;
    switch (message->header.service) {
    case SVC_USER_HAS_MSG:
        handleUserHasMessage(message, 0);
        break;
    case SVC_SYSTEM_MESSAGE:
        if (notice)
            handleReceiveSystemMessage(message);
        break;
    case SVC_USER_SEND_MESG:
        if (notice)
            handleUserSendMessage(message);
        break;
    case SVC_VOXCLIP:
        if (notice)
            handleReceiveVoxclip(message);
        break;
    default:
        break;
    }
}

bool KALOMessagingModule::isIgnored(NyxSharedPtr<KALOIdentity> const& identity) const
{
    NyxSharedPtr<KALOService> owner = service();
    return owner && owner->isIgnored(identity, 0);
}

bool KALOMessagingModule::acceptsSender(NyxSharedPtr<KALOIdentity> const& sender) const
{
    return isIdentityValid(sender) && !isIgnored(sender);
}

bool KALOMessagingModule::isAddressedToUs(NyxSharedPtr<KALOIdentity> const& recipient) const
{
    NyxSharedPtr<KALOService> owner = service();
    return owner && isIdentityValid(recipient) && owner->isMyProfile(recipient);
}

void KALOMessagingModule::handleUserHasMessage(NyxSharedPtr<KALOMessage> const& message, int moreComing) const
{
    if (!isObserved())
        return;
    switch (message->header.status) {
    case SVC_STATUS_NOTIFY:
    case SVC_STATUS_SAVED_MESG:
    case SVC_STATUS_UNKNOWN_USER:
    case SVC_STATUS_KNOWN_USER:
        handleOneMessage(message, moreComing);
        break;
    case SVC_STATUS_PARTIAL_LIST:
        handleBundle(message);
        break;
    default:
        handleSendReport(message);
        break;
    }
}

void KALOMessagingModule::handleOneMessage(NyxSharedPtr<KALOMessage> const& message, int moreComing) const
{
    NyxSharedPtr<KALOInstantMessage> im(new KALOInstantMessage);
    // The names, the text and the numbers are read as bytes; strings are made once, at the end.
    std::optional<std::string_view> senderName;
    std::string_view recipientName;
    std::optional<std::string_view> textBytes;
    std::optional<std::string_view> cloud;
    std::optional<std::string_view> time;
    int errorCode = -1;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        // Only the fields read here are made into text.
        auto const value = [&] { return message->getFieldValueAt(i); };
        auto const number = [&] { return StrToIntegerValue(message->fieldTextAt(i)); };
        switch (message->getFieldTypeAt(i)) {
        case KALO_FLD_CURRENT_ID:
        case KALO_FLD_SENDER:
            if (!senderName)
                senderName = message->fieldTextAt(i);
            break;
        case KALO_FLD_TARGET_USER: recipientName = message->fieldTextAt(i); break;
        case KALO_FLD_MSG: textBytes = message->fieldTextAt(i); break;
        case KALO_FLD_TIME: time = message->fieldTextAt(i); break;
        case KALO_FLD_MURAL_ID: im->setMuralId(value()); break;
        case KALO_FLD_MURAL_FLAG: im->setMuralFlag(number()); break;
        case KALO_FLD_ERROR_CODE: errorCode = number(); break;
        case KALO_FLD_ANON_NAME: im->setAnonymousDisplayName(value()); break;
        case KALO_FLD_CLOUD_ID: cloud = message->fieldTextAt(i); break;
        case KALO_FLD_HASH: im->setHash(value()); break;
        default: break;
        }
    }
    NyxSharedPtr<KALOIdentity> const sender(new KALOIdentity(senderName.value_or(std::string_view())));
    if (cloud)
        sender->setCloud(static_cast<KALO_CloudType>(StrToIntegerValue(*cloud)));
    NyxSharedPtr<KALOIdentity> const recipient(new KALOIdentity(recipientName));
    NyxSharedPtr<NyxString> text;
    if (textBytes) {
        im->setMessageText(*textBytes);
        text = im->messageText();
    }
    im->setTimestamp(timestampOf(time));
    if (errorCode != -1) {
        // The server could not deliver a message of ours to the contact named as recipient.
        if (!isIdentityValid(sender) || !isIdentityValid(recipient))
            return;
        recipient->setCloud(sender->cloud());
        if (!isIgnored(recipient))
            fireEvent([&](KALOMessagingObserver& o) { o.onSendIMError(NyxString::make(""), recipient); });
        return;
    }
    if (!acceptsSender(sender) || !isAddressedToUs(recipient) || !hasText(text))
        return;
    if (message->header.status == SVC_STATUS_SAVED_MESG)
        fireEvent([&](KALOMessagingObserver& o) { o.onReceiveSavedIM(recipient, sender, im, moreComing); });
    else
        fireEvent([&](KALOMessagingObserver& o) { o.onReceiveInstantMessage(recipient, sender, im); });
}

// Embedded messages, each opened by field 31 (its service) and given its status by field 32.
// Only embedded instant messages (service 6) are read; fields before the first 31 belong to none.
void KALOMessagingModule::handleBundle(NyxSharedPtr<KALOMessage> const& message) const
{
    NyxSharedPtr<KALOMessage> open;
    auto const deliver = [&](int moreComing) {
        if (open && open->header.service == SVC_USER_HAS_MSG && open->header.status != SVC_STATUS_PARTIAL_LIST)
            handleUserHasMessage(open, moreComing);
    };
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        unsigned int const key = message->getFieldTypeAt(i);
        if (key == KALO_FLD_COMMAND) {
            deliver(1);
            open = newRequest(static_cast<unsigned int>(StrToIntegerValue(message->getFieldValueAt(i))) & 0xFFFF);
        } else if (!open) {
            continue;
        } else if (key == KALO_FLD_STATUS) {
            open->header.status = StrToIntegerValue(message->getFieldValueAt(i));
        } else {
            open->appendFieldData(key, message->getFieldDataAt(i));
        }
    }
    deliver(0);
}

void KALOMessagingModule::handleSendReport(NyxSharedPtr<KALOMessage> const& message) const
{
    NyxSharedPtr<NyxString> text = NyxString::make("");
    NyxSharedPtr<KALOIdentity> user(new KALOIdentity);
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        unsigned int const key = message->getFieldTypeAt(i);
        if (key == KALO_FLD_USER_ID)
            user->setUsername(message->getFieldValueAt(i));
        else if (key == KALO_FLD_ERR_MSG)
            text = message->getFieldValueAt(i);
    }
    if (isIgnored(user))
        return;
    if (message->header.status == SVC_STATUS_ERR) {
        NyxSharedPtr<KALOIdentity> nobody(new KALOIdentity);
        fireEvent([&](KALOMessagingObserver& o) { o.onSendIMError(text, nobody); });
    } else if (message->header.status == SVC_STATUS_INVALID_USER) {
        fireEvent([&](KALOMessagingObserver& o) { o.onSendIMError(NyxString::make(""), user); });
    }
}

void KALOMessagingModule::handleReceiveSystemMessage(NyxSharedPtr<KALOMessage> const& message) const
{
    if (!isObserved())
        return;
    NyxSharedPtr<KALOInstantMessage> im(new KALOInstantMessage);
    NyxSharedPtr<KALOIdentity> sender(new KALOIdentity);
    NyxSharedPtr<KALOIdentity> recipient(new KALOIdentity);
    NyxSharedPtr<NyxString> text;
    int number = -1;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        NyxSharedPtr<NyxString> value = message->getFieldValueAt(i);
        switch (message->getFieldTypeAt(i)) {
        case KALO_FLD_SENDER: sender->setUsername(value); break;
        case KALO_FLD_TARGET_USER: recipient->setUsername(value); break;
        case KALO_FLD_MSG:
            text = value;
            im->setMessageText(value);
            break;
        case KALO_FLD_TIME: im->setTimestamp(value); break;
        case KALO_FLD_MSG_NUM: number = StrToIntegerValue(value); break;
        default: break;
        }
    }
    if (isIdentityValid(sender) && isIdentityValid(recipient) && hasText(text))
        fireEvent([&](KALOMessagingObserver& o) { o.onReceiveSystemMessage(recipient, sender, im, number); });
}

void KALOMessagingModule::handleUserSendMessage(NyxSharedPtr<KALOMessage> const& message) const
{
    if (!isObserved())
        return;
    NyxSharedPtr<NyxString> application;
    NyxSharedPtr<NyxString> flag = NyxString::make("");
    FirstSender first;
    NyxSharedPtr<KALOIdentity> const sender = first.identity;
    NyxSharedPtr<KALOIdentity> recipient(new KALOIdentity);
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        unsigned int const key = message->getFieldTypeAt(i);
        NyxSharedPtr<NyxString> value = message->getFieldValueAt(i);
        if (first.take(key, value)) {
            continue;
        } else if (key == KALO_FLD_APPNAME) {
            application = value;
        } else if (key == KALO_FLD_FLAG) {
            flag = value;
        } else if (key == KALO_FLD_CLOUD_ID) {
            sender->setCloud(value);
        } else if (key == KALO_FLD_TARGET_USER) {
            recipient->setUsername(value);
        }
    }
    if (!application || application->compare(NyxString("TYPING")) != 0)
        return;
    if (!acceptsSender(sender) || !isAddressedToUs(recipient))
        return;
    int const typing = flag->compare(NyxString("1")) == 0 ? 1 : 0;
    fireEvent([&](KALOMessagingObserver& o) { o.onTypingNotification(recipient, sender, typing); });
}

void KALOMessagingModule::handleReceiveVoxclip(NyxSharedPtr<KALOMessage> const& message) const
{
    if (!isObserved())
        return;
    NyxSharedPtr<KALOVoxclipInfo> voxclip(new KALOVoxclipInfo);
    bool senderNamed = false;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        NyxSharedPtr<NyxString> value = message->getFieldValueAt(i);
        switch (message->getFieldTypeAt(i)) {
        case KALO_FLD_VOXCLIP_ID: voxclip->setVoxclipID(value); break;
        case KALO_FLD_VOXCLIP_TEXT: voxclip->setText(value); break;
        case KALO_FLD_VOXCLIP_HASH: voxclip->setHash(value); break;
        case KALO_FLD_SENDER:
            if (!senderNamed)
                voxclip->setSender(KALOIdentity::make(NyxSharedPtr<NyxString const>(value)));
            senderNamed = true;
            break;
        case KALO_FLD_TARGET_USER: voxclip->setRecipient(KALOIdentity::make(NyxSharedPtr<NyxString const>(value))); break;
        // The sender's network, when it follows the sender's name.
        case KALO_FLD_CLOUD_ID: voxclip->sender()->setCloud(value); break;
        default: break;
        }
    }
    if (acceptsSender(voxclip->sender()) && isAddressedToUs(voxclip->recipient()))
        fireEvent([&](KALOMessagingObserver& o) { o.onReceiveVoxclip(voxclip); });
}

void KALOMessagingModule::sendIM(NyxSharedPtr<KALOInstantMessage> im, NyxSharedPtr<KALOIdentity> from,
                                 NyxSharedPtr<KALOIdentity> to, int known)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner || !im)
        return;
    NyxSharedPtr<KALOMessage> message =
        newRequest(SVC_USER_HAS_MSG, known ? SVC_STATUS_KNOWN_USER : SVC_STATUS_UNKNOWN_USER);
    appendText(*message, KALO_FLD_CURRENT_ID, from ? from->username() : nullptr);
    appendIdentity(*message, KALO_FLD_TARGET_USER, to);
    appendText(*message, KALO_FLD_MSG, im->messageText());
    if (im->hasAnonymousDisplayName())
        appendText(*message, KALO_FLD_ANON_NAME, im->anonymousDisplayName());
    if (im->hasMuralId())
        appendText(*message, KALO_FLD_MURAL_ID, im->muralId());
    message->appendFieldWithIntValue(KALO_FLD_MURAL_FLAG, im->muralFlag());
    message->appendFieldWithIntValue(KALO_FLD_UTF8_FLAG, 1);
    message->appendFieldWithIntValue(KALO_FLD_CONTAINS_TAGS, im->hasFormatting());
    message->appendFieldWithIntValue(KALO_FLD_DISPLAY_TYPE, im->displayType());
    if (!owner->sendMessage(message, from, to)) {
        NyxSharedPtr<NyxString> const text = im->messageText();
        fireEvent([&](KALOMessagingObserver& o) { o.onSendIMError(text, to); });
    }
}

void KALOMessagingModule::sendIM(NyxSharedPtr<NyxString> text, int hasFormatting, unsigned int displayType,
                                 NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<KALOIdentity> to, int known)
{
    NyxSharedPtr<KALOInstantMessage> im(new KALOInstantMessage);
    im->setMessageText(text);
    im->setHasFormatting(hasFormatting);
    im->setDisplayType(displayType);
    sendIM(im, from, to, known);
}

void KALOMessagingModule::sendTypingNotification(int typing, NyxSharedPtr<KALOIdentity> from,
                                                 NyxSharedPtr<KALOIdentity> to)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_USER_SEND_MESG, SVC_STATUS_SPECIFIC_SNDR);
    appendText(*message, KALO_FLD_APPNAME, NyxString::make("TYPING"));
    appendText(*message, KALO_FLD_CURRENT_ID, from ? from->username() : nullptr);
    appendText(*message, KALO_FLD_MSG, NyxString::make(" "));
    message->appendFieldWithIntValue(KALO_FLD_FLAG, typing ? 1 : 0);
    appendIdentity(*message, KALO_FLD_TARGET_USER, to);
    owner->sendMessage(message, from, to);
}

void KALOMessagingModule::sendVoxclip(NyxSharedPtr<NyxString> text, NyxSharedPtr<NyxString> voxclipID,
                                      NyxSharedPtr<NyxString> hash, NyxSharedPtr<KALOIdentity> from,
                                      NyxSharedPtr<KALOIdentity> to)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_VOXCLIP, SVC_STATUS_OK);
    appendText(*message, KALO_FLD_CURRENT_ID, from ? from->username() : nullptr);
    appendIdentity(*message, KALO_FLD_TARGET_USER, to);
    appendText(*message, KALO_FLD_VOXCLIP_ID, voxclipID);
    appendText(*message, KALO_FLD_VOXCLIP_TEXT, text);
    appendText(*message, KALO_FLD_VOXCLIP_HASH, hash);
    owner->sendMessage(message);
}
