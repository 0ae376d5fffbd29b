#pragma once
// The user's widgets: switching one on or off, the widget list with each widget's visitors, the
// details of one visitor, and the outcome of a widget action.

#include "kalo/Core/KALOMessage.h"
#include "kalo/Records/KALONewsAlertData.h"
#include "kalo/Service/KALOModule.h"

#include <cstdint>
#include <vector>

// The action of field 222: 0 and 1 switch a widget off and on; 2 to 4 pass through as numbers.
enum OrvaneWidgetAction : std::int32_t { OrvaneWidgetActionNone = -1, OrvaneWidgetOff = 0, OrvaneWidgetOn = 1 };

class KALOOrvaneWidgetObserver : public virtual NyxObject {
public:
    using Widgets = std::vector<NyxSharedPtr<KALOOrvaneWidgetInfo>>;
    virtual void onWidgetBuddyList(Widgets const& widgets) = 0;
    virtual void onWidgetBuddyInfo(NyxSharedPtr<NyxString const> widgetId,
                                   NyxSharedPtr<KALOOrvaneWidgetVisitor const> visitor) = 0;
    // Texts the report lacks are null; an account without a name has an empty one.
    virtual void onWidgetAction(OrvaneWidgetAction action, NyxSharedPtr<KALOIdentity const> account,
                                NyxSharedPtr<NyxString const> widgetId, NyxSharedPtr<NyxString const> widgetName) = 0;
    virtual void onWidgetActionError(OrvaneWidgetAction action, NyxSharedPtr<KALOIdentity const> account,
                                     NyxSharedPtr<NyxString const> widgetId, NyxSharedPtr<NyxString const> widgetName,
                                     std::int32_t error) = 0;
};

class KALOOrvaneWidgetModule : public KALOModuleWithObserver<KALOOrvaneWidgetObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.orvaneWidget";

    KALOOrvaneWidgetModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;

    void activateWidget(NyxSharedPtr<KALOIdentity const> identity, NyxSharedPtr<NyxString const> widgetId,
                        NyxSharedPtr<NyxString const> widgetName, int on);

    // Read a widget or visitor record; position is left on the record's end-of-record field.
    NyxSharedPtr<KALOOrvaneWidgetInfo> handleWidgetBuddyListRecord(KALOMessage const& message,
                                                                   KALOMessageRecord const& record,
                                                                   unsigned int& position) const;
    NyxSharedPtr<KALOOrvaneWidgetVisitor> handleWidgetVisitorRecord(KALOMessage const& message,
                                                                     KALOMessageRecord const& record,
                                                                     unsigned int& position) const;

private:
    void handleWidgetBuddyList(KALOMessage const& message) const;
    void handleWidgetBuddyInfo(KALOMessage const& message) const;
    void handleWidgetAction(KALOMessage const& message) const;
};
