#pragma once
// Social-network data: a request for the data of an id, the data as an XML document for the user
// it concerns, and the social-network and activity-feed alerts about buddies, each with its XML
// document. Documents are passed whole; only the alerts' account is read from them.

#include "kalo/Records/KALOIdentity.h"
#include "kalo/Service/KALOModule.h"
#include "kalo/XML/NyxXMLNode.h"

#include <cstdint>

class KALOSoireeObserver : public virtual NyxObject {
public:
    // data is the parsed document, itself the root element.
    virtual void onSoireeData(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<NyxXMLNode> data) = 0;
    virtual void onPulsefeed(NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<NyxXMLNode> data) = 0;
};

class KALOSoireeModule : public KALOModuleWithObserver<KALOSoireeObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.soiree";

    KALOSoireeModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;

    void sendSoireeDataRequest(std::int64_t id);

private:
    void handleSoireeData(NyxSharedPtr<KALOMessage const> const& message) const;
    // Alert 7 names its buddy in the XML; alert 10 in field 7. An alert without an id is read
    // by both.
    void handleAlert(NyxSharedPtr<KALOMessage const> const& message) const;
    void handlePulsefeed(NyxSharedPtr<KALOMessage const> const& message) const;
};
