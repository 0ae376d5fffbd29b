#include "kalo/Modules/Filters/KALOIgnoreFilteringModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"

using namespace kalo_modules;

namespace {

// The field of the first value that names the sender, or -1 when the message names none.
int senderField(KALOMessage const& message)
{
    switch (message.header.service) {
    case 6: case 32: case 42: case 70: case 74: case 75: case 77: case 88: case 183: case 184: case 185: case 186:
    case 188: case 189: case 190: case 192: case 193: case 208: case 210: case 211: case 214: case 215: case 216:
    case 217: case 218: case 219: case 220: case 221: case 222: case 233: case 236:
        return KALO_FLD_SENDER;
    case 15:
        return message.header.status == 7 || message.header.status == 3 ? int(KALO_FLD_USER_ID) : -1;
    case 24:
    case 28:
        return hasText(message.getField(50)) ? 50 : 55;
    case 25:
    case 27: return 56;
    case 26: return 54;
    case 29: return KALO_FLD_USER_ID;
    // A join notice names the joining user only in a notice whose field 13 is 0 or less; in an
    // answer to the user's own join (13 positive) nobody else is the sender.
    case 152:
        return message.getFieldExists(KALO_FLD_FLAG) && StrToIntegerValue(message.getField(KALO_FLD_FLAG)) <= 0
                   ? 109
                   : -1;
    case 155:
    case 168: return 109;
    case 157: return 119;
    case 301: case 302: case 306: return 360;
    default: return -1;
    }
}

}  // namespace

KALOIgnoreFilteringModule::KALOIgnoreFilteringModule() : KALOModule(NyxString::make(KALO_MODULE_NAME)) {}

void KALOIgnoreFilteringModule::setServiceAccess(NyxWeakPtr<IServiceAccess> access)
{
    m_link.link(access, NyxSharedPtr<IKALOMessageFilter>(new KALOModuleMessageFilter<KALOIgnoreFilteringModule>(
                            NyxWeakPtr<KALOIgnoreFilteringModule>(this))));
}

// Authorization requests (214) from strangers pass unless the ignore list or the block of
// non-friends says otherwise: asking to be added is how a stranger becomes a buddy.
bool KALOIgnoreFilteringModule::blockNonFriend(NyxSharedPtr<KALOMessage> const& message) const
{
    if (!message)
        return false;
    int const field = senderField(*message);
    if (field < 0 || !message->getFieldExists(field))
        return false;
    NyxSharedPtr<NyxString> name = message->getField(field);
    if (!hasText(name))
        return false;
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return false;
    NyxSharedPtr<KALOIdentity> sender = KALOIdentity::make(NyxSharedPtr<NyxString const>(name));
    if (message->getFieldExists(KALO_FLD_CLOUD_ID))
        sender->setCloud(message->getField(KALO_FLD_CLOUD_ID));
    if (owner->isIgnored(sender, 1))
        return true;
    if (owner->isBuddy(sender))
        return false;
    if (message->header.service == SVC_UPDATE_BUDDY_LIST)
        return true;
    return owner->isIgnored(sender, 0);
}
