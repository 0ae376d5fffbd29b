#include "kalo/Modules/OrvaneWidget/KALOOrvaneWidgetModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"

using namespace kalo_modules;

namespace {

constexpr unsigned int s_widgetIdField = 431;
constexpr unsigned int s_widgetNameField = 432;
constexpr unsigned int s_visitorLinkDataField = 433;
constexpr unsigned int s_widgetStatusField = 434;
constexpr KALO_CustomStatusLinkType s_widgetLinkType = static_cast<KALO_CustomStatusLinkType>(4);

// A visitor's presence field; false when the key is not one.
bool setStatusField(KALOUserStatusInfo& status, unsigned int key, NyxSharedPtr<NyxString const> const& value)
{
    switch (key) {
    case KALO_FLD_AWAY_STATUS: status.setAwayStatus(value); return true;
    case KALO_FLD_AWAY_MSG: status.setCustomMessage(value); return true;
    case KALO_FLD_CUSTOM_DND_STATUS: status.setCustomDNDStatus(value); return true;
    case s_visitorLinkDataField:
        status.setCustomStatusLinkType(s_widgetLinkType);
        status.setLinkData(value);
        return true;
    default: return false;
    }
}

// The visitor fields that both the records and the visitor information carry.
void setVisitorField(KALOOrvaneWidgetVisitor& visitor, KALOUserStatusInfo& status, unsigned int key,
                     NyxSharedPtr<NyxString const> const& value)
{
    switch (key) {
    case KALO_FLD_ANON_NAME: visitor.setName(value); break;
    case KALO_FLD_ANON_ID: visitor.setId(value); break;
    case KALO_FLD_CAPABILITY_MATRIX: visitor.setCapabilityMatrix(value); break;
    case KALO_FLD_TIME: visitor.setLoginTime(value); break;
    default: setStatusField(status, key, value); break;
    }
}

}  // namespace

KALOOrvaneWidgetModule::KALOOrvaneWidgetModule()
    : KALOModule(NyxString::make(KALO_MODULE_NAME))
{
}

void KALOOrvaneWidgetModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return;
    std::int32_t const status = message->header.status;
    switch (message->header.service) {
    case SVC_WIDGET_BUDDY_LIST:
        if (status == SVC_STATUS_NOTIFY)
            handleWidgetBuddyList(*message);
        break;
    case SVC_WIDGET_BUDDY_INFO:
        if (status == SVC_STATUS_NOTIFY)
            handleWidgetBuddyInfo(*message);
        break;
    case SVC_WIDGET_ACTION:
        if (status == SVC_STATUS_OK || status == SVC_STATUS_NOTIFY || status == SVC_STATUS_ERR)
            handleWidgetAction(*message);
        break;
    default: break;
    }
}

void KALOOrvaneWidgetModule::activateWidget(NyxSharedPtr<KALOIdentity const> identity,
                                            NyxSharedPtr<NyxString const> widgetId,
                                            NyxSharedPtr<NyxString const> widgetName, int on)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_WIDGET_ACTION);
    appendText(*message, KALO_FLD_CURRENT_ID, identity ? identity->username() : nullptr);
    appendText(*message, s_widgetIdField, widgetId);
    appendText(*message, s_widgetNameField, widgetName);
    message->appendFieldWithIntValue(KALO_FLD_ACTION_TYPE, on ? 1 : 0);
    owner->sendMessage(message);
}

// After a closed list with records the walk goes on after its last record; after a list that is
// not closed it goes on inside it, where a closed visitor list reads as a list of widgets.
void KALOOrvaneWidgetModule::handleWidgetBuddyList(KALOMessage const& message) const
{
    KALOOrvaneWidgetObserver::Widgets widgets;
    for (unsigned int i = 0; i < message.fieldCount(); ++i) {
        if (message.getFieldTypeAt(i) != KALO_FLD_START_OF_LIST)
            continue;
        NyxSharedPtr<KALOMessageList> list = message.getFieldList(i);
        if (!list->isValid())
            continue;
        for (int r = 0; r < list->numRecords(); ++r) {
            NyxSharedPtr<KALOMessageRecord> record = list->getRecord(static_cast<unsigned int>(r));
            if (record->isValid())
                widgets.push_back(handleWidgetBuddyListRecord(message, *record, i));
        }
    }
    if (!widgets.empty())
        fireEvent([&](KALOOrvaneWidgetObserver& o) { o.onWidgetBuddyList(widgets); });
}

NyxSharedPtr<KALOOrvaneWidgetInfo> KALOOrvaneWidgetModule::handleWidgetBuddyListRecord(KALOMessage const& message,
                                                                                       KALOMessageRecord const& record,
                                                                                       unsigned int& position) const
{
    NyxSharedPtr<KALOOrvaneWidgetInfo> info(new KALOOrvaneWidgetInfo);
    std::vector<NyxSharedPtr<KALOOrvaneWidgetVisitor>> visitors;
    unsigned int i = static_cast<unsigned int>(record.begin());
    for (; i < static_cast<unsigned int>(record.end()); ++i) {
        switch (message.getFieldTypeAt(i)) {
        case s_widgetIdField: info->setId(message.getFieldValueAt(i)); break;
        case s_widgetNameField: info->setName(message.getFieldValueAt(i)); break;
        case s_widgetStatusField: info->setStatus(message.getFieldValueAt(i)); break;
        case KALO_FLD_START_OF_LIST: {
            NyxSharedPtr<KALOMessageList> nested = message.getFieldList(i);
            if (!nested->isValid())
                break;
            for (int r = 0; r < nested->numRecords(); ++r) {
                NyxSharedPtr<KALOMessageRecord> visitor = nested->getRecord(static_cast<unsigned int>(r));
                if (visitor->isValid())
                    visitors.push_back(handleWidgetVisitorRecord(message, *visitor, i));
            }
            break;
        }
        default: break;
        }
    }
    if (!visitors.empty())
        info->setVisitors(visitors);
    position = i;
    return info;
}

NyxSharedPtr<KALOOrvaneWidgetVisitor> KALOOrvaneWidgetModule::handleWidgetVisitorRecord(KALOMessage const& message,
                                                                                         KALOMessageRecord const& record,
                                                                                         unsigned int& position) const
{
    NyxSharedPtr<KALOOrvaneWidgetVisitor> visitor(new KALOOrvaneWidgetVisitor);
    NyxSharedPtr<KALOUserStatusInfo> status(new KALOUserStatusInfo);
    unsigned int const end = static_cast<unsigned int>(record.end());
    for (unsigned int i = static_cast<unsigned int>(record.begin()); i < end; ++i) {
        unsigned int const key = message.getFieldTypeAt(i);
        if (key == KALO_FLD_CLOUD_ID)
            visitor->setCloudId(message.getFieldValueAt(i));
        else
            setVisitorField(*visitor, *status, key, message.getFieldValueAt(i));
    }
    visitor->setStatus(status);
    position = end;
    return visitor;
}

// The information names no network: a visitor with an id is one of the service's own.
void KALOOrvaneWidgetModule::handleWidgetBuddyInfo(KALOMessage const& message) const
{
    NyxSharedPtr<NyxString const> widgetId;
    NyxSharedPtr<KALOOrvaneWidgetVisitor> visitor(new KALOOrvaneWidgetVisitor);
    NyxSharedPtr<KALOUserStatusInfo> status(new KALOUserStatusInfo);
    for (unsigned int i = 0; i < message.fieldCount(); ++i) {
        unsigned int const key = message.getFieldTypeAt(i);
        if (key == s_widgetIdField)
            widgetId = message.getFieldValueAt(i);
        else if (key != KALO_FLD_CLOUD_ID)
            setVisitorField(*visitor, *status, key, message.getFieldValueAt(i));
        if (key == KALO_FLD_ANON_ID)
            visitor->setCloudId(KALO_CloudOwn);
    }
    visitor->setStatus(status);
    NyxSharedPtr<KALOOrvaneWidgetVisitor const> reported(visitor);
    fireEvent([&](KALOOrvaneWidgetObserver& o) { o.onWidgetBuddyInfo(widgetId, reported); });
}

void KALOOrvaneWidgetModule::handleWidgetAction(KALOMessage const& message) const
{
    NyxSharedPtr<KALOIdentity> account(new KALOIdentity);
    NyxSharedPtr<NyxString const> widgetId, widgetName;
    OrvaneWidgetAction action = OrvaneWidgetActionNone;
    std::int32_t error = 0;
    for (unsigned int i = 0; i < message.fieldCount(); ++i) {
        switch (message.getFieldTypeAt(i)) {
        case KALO_FLD_ACTION_TYPE: {
            int const value = numberAt(message, i);
            if (value >= 0 && value <= 4)
                action = static_cast<OrvaneWidgetAction>(value);
            break;
        }
        case KALO_FLD_CURRENT_ID: account->setUsername(message.getFieldValueAt(i)); break;
        case KALO_FLD_ERROR_CODE: error = numberAt(message, i); break;
        case s_widgetIdField: widgetId = message.getFieldValueAt(i); break;
        case s_widgetNameField: widgetName = message.getFieldValueAt(i); break;
        default: break;
        }
    }
    NyxSharedPtr<KALOIdentity const> reported(account);
    if (error == 0)
        fireEvent([&](KALOOrvaneWidgetObserver& o) { o.onWidgetAction(action, reported, widgetId, widgetName); });
    else
        fireEvent([&](KALOOrvaneWidgetObserver& o) { o.onWidgetActionError(action, reported, widgetId, widgetName, error); });
}
