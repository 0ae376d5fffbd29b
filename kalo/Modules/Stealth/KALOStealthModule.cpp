/*
 * Turns visibility edits into messages for the service and the server's answers into observer
 * calls. The add, remove and reset methods differ in list and command alone and end in
 * sendVisibilityListMessage, which builds and sends one message. Answers come in through
 * processMessage, and handleVisibilityListMessage collects their fields before it decides whether
 * to tell observers. Nothing is stored between an edit and its confirmation, so the confirmation
 * itself must name the command and the users.
 */
#include "kalo/Modules/Stealth/KALOStealthModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"

using namespace kalo_modules;

namespace {

// The markers carry the kind of list as their value, and handleVisibilityListMessage checks for
// the same value when it reads a list back.
constexpr int s_buddyList = KALO_FLD_BUDDIES_RECORD_LIST;

void appendMarker(KALOMessage& message, unsigned int marker)
{
    message.appendFieldWithIntValue(marker, s_buddyList);
}

}  // namespace

KALOStealthModule::KALOStealthModule() : KALOModule(NyxString::make(KALO_MODULE_NAME)) {}

void KALOStealthModule::sendSetVisibility(int visible)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_SET_VISIBILITY);
    // The field takes 1 for visible and 2 for invisible, so a visible of 0 sends 2 and any other
    // value sends 1.
    message->appendFieldWithIntValue(KALO_FLD_FLAG, visible ? 1 : 2);
    owner->sendMessage(message);
}

void KALOStealthModule::sendVisibilityListMessage(unsigned short code, NyxSharedPtr<KALOIdentity> own,
                                                  KALO_VisibilityCommand command, Users const& users, int flag)
{
    if (code != SVC_EDIT_INVISIBLE_TO_LIST && code != SVC_EDIT_VISIBLE_TO_LIST)
        return;
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(code);
    // The cast makes the call go through a const username(); a null own passes null text on.
    appendText(*message, KALO_FLD_CURRENT_ID, own ? NyxSharedPtr<KALOIdentity const>(own)->username() : nullptr);
    message->appendFieldWithIntValue(KALO_FLD_COMMAND, static_cast<int>(command));
    // Here a non-zero flag sends 2 and zero sends 1, the reverse of the mapping in
    // sendSetVisibility.
    message->appendFieldWithIntValue(KALO_FLD_FLAG, flag ? 2 : 1);
    // A reset leaves out the whole list, markers included, even if users holds entries. Add and
    // remove write both list markers even when users is empty; two users give the list start, two
    // bracketed records and the list end.
    if (command != KALO_VisibilityReset) {
        appendMarker(*message, KALO_FLD_START_OF_LIST);
        for (NyxSharedPtr<KALOIdentity> const& user : users) {
            appendMarker(*message, KALO_FLD_START_OF_RECORD);
            appendIdentity(*message, KALO_FLD_BUDDY, user);
            appendMarker(*message, KALO_FLD_END_OF_RECORD);
        }
        appendMarker(*message, KALO_FLD_END_OF_LIST);
    }
    owner->sendMessage(message);
}

void KALOStealthModule::addToInvisibleToList(NyxSharedPtr<KALOIdentity> own, Users const& users, int flag)
{
    sendVisibilityListMessage(SVC_EDIT_INVISIBLE_TO_LIST, own, KALO_VisibilityAdd, users, flag);
}
// Wraps the one user in a list so that both overloads share one path; a null user still becomes an
// entry.
void KALOStealthModule::addToInvisibleToList(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> user, int flag)
{
    addToInvisibleToList(own, Users{user}, flag);
}
void KALOStealthModule::removeFromInvisibleToList(NyxSharedPtr<KALOIdentity> own, Users const& users, int flag)
{
    sendVisibilityListMessage(SVC_EDIT_INVISIBLE_TO_LIST, own, KALO_VisibilityRemove, users, flag);
}
void KALOStealthModule::removeFromInvisibleToList(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> user, int flag)
{
    removeFromInvisibleToList(own, Users{user}, flag);
}
void KALOStealthModule::resetInvisibleToList(NyxSharedPtr<KALOIdentity> own, int flag)
{
    sendVisibilityListMessage(SVC_EDIT_INVISIBLE_TO_LIST, own, KALO_VisibilityReset, {}, flag);
}
void KALOStealthModule::addToVisibleToList(NyxSharedPtr<KALOIdentity> own, Users const& users, int flag)
{
    sendVisibilityListMessage(SVC_EDIT_VISIBLE_TO_LIST, own, KALO_VisibilityAdd, users, flag);
}
void KALOStealthModule::addToVisibleToList(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> user, int flag)
{
    addToVisibleToList(own, Users{user}, flag);
}
void KALOStealthModule::removeFromVisibleToList(NyxSharedPtr<KALOIdentity> own, Users const& users, int flag)
{
    sendVisibilityListMessage(SVC_EDIT_VISIBLE_TO_LIST, own, KALO_VisibilityRemove, users, flag);
}
void KALOStealthModule::removeFromVisibleToList(NyxSharedPtr<KALOIdentity> own, NyxSharedPtr<KALOIdentity> user, int flag)
{
    removeFromVisibleToList(own, Users{user}, flag);
}
void KALOStealthModule::resetVisibleToList(NyxSharedPtr<KALOIdentity> own, int flag)
{
    sendVisibilityListMessage(SVC_EDIT_VISIBLE_TO_LIST, own, KALO_VisibilityReset, {}, flag);
}

void KALOStealthModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message || message->header.status != SVC_STATUS_NOTIFY)
        return;
    if (message->header.service == SVC_EDIT_INVISIBLE_TO_LIST || message->header.service == SVC_EDIT_VISIBLE_TO_LIST)
        handleVisibilityListMessage(message);
}

// A confirmation names its command in field 31; one without it is not taken for a reset, which
// would make the application empty its copy of the list.
void KALOStealthModule::handleVisibilityListMessage(NyxSharedPtr<KALOMessage> const& message) const
{
    if (!isObserved())
        return;
    int command = 0;
    KALO_VisibilityState state = 1;
    // Stays -1 when the message has no error field, which the check after the loop uses to drop
    // the message. In the same way command starts at 0, outside the valid 1 to 3.
    int error = -1;
    bool listed = false;
    Users users;
    unsigned int const count = message->fieldCount();
    for (unsigned int i = 0; i < count; ++i) {
        switch (message->getFieldTypeAt(i)) {
        case KALO_FLD_COMMAND: command = numberAt(*message, i); break;
        case KALO_FLD_FLAG: state = numberAt(*message, i); break;
        case KALO_FLD_ERROR_CODE: error = numberAt(*message, i); break;
        case KALO_FLD_START_OF_LIST: {
            if (numberAt(*message, i) != s_buddyList)
                break;
            // Set before the validity check, so a user list that cannot be read still counts as
            // listed and keeps a reset without users from being reported.
            listed = true;
            NyxSharedPtr<KALOMessageList> list = message->getFieldList(i);
            if (!list->isValid())
                break;
            for (int r = 0; r < list->numRecords(); ++r) {
                NyxSharedPtr<KALOMessageRecord> record = list->getRecord(static_cast<unsigned int>(r));
                NyxSharedPtr<KALOIdentity> user(new KALOIdentity);
                for (int f = record->begin(); f < record->end(); ++f) {
                    unsigned int const key = message->getFieldTypeAt(static_cast<unsigned int>(f));
                    if (key == KALO_FLD_BUDDY) {
                        user->setUsername(message->getFieldValueAt(static_cast<unsigned int>(f)));
                        // A user enters the list only once a name field is seen, so a record
                        // without a name adds nobody. The list shares the object, so a cloud field
                        // that follows the name still reaches it.
                        users.push_back(user);
                    } else if (key == KALO_FLD_CLOUD_ID) {
                        user->setCloud(message->getFieldValueAt(static_cast<unsigned int>(f)));
                    }
                }
            }
            // Continues from the list's end, and ++i then steps past that index, so the fields of
            // the records are not taken for top-level ones.
            i = static_cast<unsigned int>(list->end());
            break;
        }
        default: break;
        }
    }
    if (error == -1 || command < KALO_VisibilityAdd || command > KALO_VisibilityReset)
        return;
    // A reset is reported with no users, unless the server listed users and none could be read;
    // any other edit only when it names some.
    if (users.empty() && (command != KALO_VisibilityReset || listed))
        return;
    // The names in a reset's list served only for the check above; observers get an empty list.
    if (command == KALO_VisibilityReset)
        users.clear();
    auto const verb = static_cast<KALO_VisibilityCommand>(command);
    if (message->header.service == SVC_EDIT_INVISIBLE_TO_LIST)
        fireEvent([&](KALOStealthObserver& o) { o.onEditInvisibleToListConfirm(verb, state, users, error); });
    else
        fireEvent([&](KALOStealthObserver& o) { o.onEditVisibleToListConfirm(verb, state, users, error); });
}
