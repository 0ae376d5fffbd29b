#include "kalo/Modules/Soiree/KALOSoireeModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"
#include "kalo/XML/NyxXMLDocument.h"

using namespace kalo_modules;

namespace {

constexpr unsigned int s_soireeIdField = 333;
constexpr int s_soireeAlert = 7;
constexpr int s_activityFeedAlert = 10;

// A new document from the text; also when the text does not parse, with what the parser built.
NyxSharedPtr<NyxXMLDocument> parse(NyxSharedPtr<NyxString const> const& text, bool& parsed)
{
    NyxSharedPtr<NyxXMLDocument> document(new NyxXMLDocument);
    parsed = document->loadXML(text, 1, 0) != 0;
    return document;
}

// The alert's text when its id, if any, is the one wanted; false for another alert.
bool alertText(KALOMessage const& message, int wanted, NyxSharedPtr<NyxString const>& text,
               NyxSharedPtr<NyxString const>* buddy = nullptr)
{
    for (unsigned int i = 0; i < message.fieldCount(); ++i) {
        switch (message.getFieldTypeAt(i)) {
        case KALO_FLD_ALERT_DATA: text = message.getFieldValueAt(i); break;
        case KALO_FLD_ALERT_ID:
            if (numberAt(message, i) != wanted)
                return false;
            break;
        case KALO_FLD_BUDDY:
            if (buddy)
                *buddy = message.getFieldValueAt(i);
            break;
        default: break;
        }
    }
    return true;
}

}  // namespace

KALOSoireeModule::KALOSoireeModule()
    : KALOModule(NyxString::make(KALO_MODULE_NAME))
{
}

void KALOSoireeModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return;
    if (message->header.service == SVC_SOIREE_DATA && message->header.status == SVC_STATUS_OK) {
        handleSoireeData(message);
    } else if (message->header.service == SVC_ALERT && message->header.status == SVC_STATUS_NOTIFY) {
        handleAlert(message);
        handlePulsefeed(message);
    }
}

void KALOSoireeModule::sendSoireeDataRequest(std::int64_t id)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_SOIREE_DATA, SVC_STATUS_REQUEST);
    message->appendFieldWithIntValue(s_soireeIdField, static_cast<long long>(id));
    owner->sendMessage(message);
}

// A later data field replaces what an earlier one gave, also when it does not parse.
void KALOSoireeModule::handleSoireeData(NyxSharedPtr<KALOMessage const> const& message) const
{
    if (!isObserved())
        return;
    NyxSharedPtr<KALOIdentity> user(new KALOIdentity);
    NyxSharedPtr<NyxXMLNode> document;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        unsigned int const key = message->getFieldTypeAt(i);
        if (key == KALO_FLD_TARGET_USER) {
            user->setUsername(message->getFieldValueAt(i));
        } else if (key == KALO_FLD_DATA) {
            bool parsed = false;
            document = parse(message->getFieldValueAt(i), parsed);
            if (!parsed)
                document = nullptr;
        }
    }
    if (isIdentityValid(user) && document)
        fireEvent([&](KALOSoireeObserver& o) { o.onSoireeData(user, document); });
}

void KALOSoireeModule::handleAlert(NyxSharedPtr<KALOMessage const> const& message) const
{
    NyxSharedPtr<NyxString const> text;
    if (!isObserved() || !alertText(*message, s_soireeAlert, text))
        return;
    bool parsed = false;
    NyxSharedPtr<NyxXMLNode> document = parse(text, parsed);
    if (!parsed)
        return;
    NyxSharedPtr<NyxXMLNode> feed = document->findFirstChildWithName(NyxString::make("pulsefeed"));
    NyxSharedPtr<NyxXMLNode> buddy = feed ? feed->findFirstChildWithName(NyxString::make("buddy")) : nullptr;
    NyxSharedPtr<KALOIdentity> user(new KALOIdentity);
    if (buddy)
        user->setUsername(buddy->getAttributeValue(NyxString::make("id")));
    if (isIdentityValid(user))
        fireEvent([&](KALOSoireeObserver& o) { o.onPulsefeed(user, document); });
}

// The buddy is named by the message: the document goes on whether or not it parsed.
void KALOSoireeModule::handlePulsefeed(NyxSharedPtr<KALOMessage const> const& message) const
{
    NyxSharedPtr<NyxString const> text, buddyName;
    if (!isObserved() || !alertText(*message, s_activityFeedAlert, text, &buddyName))
        return;
    NyxSharedPtr<KALOIdentity> user(new KALOIdentity);
    user->setUsername(buddyName);
    if (!isIdentityValid(user))
        return;
    bool parsed = false;
    NyxSharedPtr<NyxXMLNode> document = parse(text, parsed);
    fireEvent([&](KALOSoireeObserver& o) { o.onPulsefeed(user, document); });
}
