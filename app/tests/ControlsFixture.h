#pragma once
// The controls' tests: a partner cache of their own in place of the shared content
// controller's, loaded from a feed element, network logos of plain colours in the bundle overlay, and a count
// of the beeps.

#include <QDir>
#include <QImage>

#include "app/UI/PrlCloudPopUpButtonCell.h"
#include "app/ContentFeeds/PrlContentCache.h"
#include "app/ContentFeeds/PrlPartnerCache.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/testing/ScratchFolder.h"

struct ControlsFixture {
    ControlsFixture()
    {
        qputenv("XDG_CACHE_HOME", resources.path("cache").toUtf8());
        usePartnerCache(&partners);
        QDir().mkpath(resources.path());
        appframe::Bundle::main().setOverlayFolder(resources.path());
        appframe::setBeepHandler([this] { ++beeps; });
        loadPartners(QStringLiteral("<FederatedPartners/><PartnersListingOrder/>"));
    }
    ~ControlsFixture()
    {
        appframe::setBeepHandler(nullptr);
        usePartnerCache(nullptr);
        appframe::Bundle::main().setOverlayFolder({});
    }
    // The partner feed with these federated partners and listing order (XML inside the element).
    bool loadPartners(QString const& children)
    {
        return partners.loadFromXML(PrlContent::parse(QStringLiteral("<partner>") + children + QStringLiteral("</partner>")), {});
    }
    // A 16 x 16 logo of one colour for the network.
    void writeLogo(int cloudType, QColor color) const
    {
        QImage logo(16, 16, QImage::Format_ARGB32);
        logo.fill(color);
        logo.save(resources.path(QStringLiteral("network_dropdown%1.png").arg(cloudType)));
        appframe::Bundle::main().setOverlayFolder(resources.path());
    }

    ScratchFolder resources;
    PrlPartnerCache partners;
    int beeps = 0;
};
