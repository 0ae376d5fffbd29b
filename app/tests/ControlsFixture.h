#pragma once
// The controls' tests: the shared content controller on scratch folders, its partner cache
// loaded from a feed element, network logos of plain colours in the bundle overlay, and a count
// of the beeps.

#include <QDir>
#include <QImage>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlContentCache.h"
#include "app/ContentFeeds/PrlPartnerCache.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/testing/ScratchFolder.h"

struct ControlsFixture {
    ControlsFixture()
    {
        static ScratchFolder const home;  // the shared controller is made once, on these folders
        static bool const homeSet = [] {
            for (char const* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
                qputenv(name, home.path(QString::fromLatin1(name)).toUtf8());
            return true;
        }();
        (void)homeSet;
        QDir().mkpath(resources.path());
        appframe::Bundle::main().setOverlayFolder(resources.path());
        appframe::setBeepHandler([this] { ++beeps; });
        loadPartners(QStringLiteral("<FederatedPartners/><PartnersListingOrder/>"));
    }
    ~ControlsFixture()
    {
        appframe::setBeepHandler(nullptr);
        appframe::Bundle::main().setOverlayFolder({});
    }
    static PrlPartnerCache& partners() { return *OrvContentController::sharedController().partnerCache(); }
    // The partner feed with these federated partners and listing order (XML inside the element).
    static bool loadPartners(QString const& children)
    {
        return partners().loadFromXML(PrlContent::parse(QStringLiteral("<partner>") + children + QStringLiteral("</partner>")), {});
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
    int beeps = 0;
};
