// The partner networks cache: its element format, the network of a user ID, names and pictures,
// and the logo fetched in the background from a loopback server.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlPartnerCache.h"
#include "app/tests/ContentFeedFixture.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/testing/AppTesting.h"

namespace {

// Returns the cache's own verdict on the element, which the tests use to tell an accepted root
// from a refused one.
bool load(PrlPartnerCache& cache, QString const& element)
{
    return cache.loadFromXML(PrlContent::parse(element), {});
}

class PartnerCache : public ::testing::Test, public ContentFeedFixture {
protected:
    PrlPartnerCache cache;
};

TEST_F(PartnerCache, ReadsPartnersAndTheirNetworks)
{
    // Entries without the attribute they need are skipped: a partner without a domain, and a
    // listed or federated one without an id. An id that is no number is kept as 0. Of the two
    // entries with id 5 the later replaces the earlier entirely, so x.net is lost along with the
    // empty name.
    ASSERT_TRUE(load(cache, "<partner><partner domain=\"a.com\"/><partner/>"
                            "<FederatedPartners><Partner id=\"2\" MaxIMLength=\"400\"><text_Name>Live</text_Name>"
                            "<text_id>ID</text_id><text_password>PW</text_password><domain>hotmail.com</domain>"
                            "<domain>live.com</domain></Partner>"
                            "<Partner id=\"5\"><text_Name></text_Name><domain>x.net</domain></Partner>"
                            "<Partner id=\"5\"><domain>five.net</domain></Partner>"
                            "<Partner id=\"abc\"><domain>zero.org</domain></Partner>"
                            "<Partner><text_Name>none</text_Name><domain>nobody.org</domain></Partner></FederatedPartners>"
                            "<PartnersListingOrder><Partner id=\"5\"/><Partner/><Partner id=\"2\"/><Partner id=\"5\"/>"
                            "</PartnersListingOrder></partner>"));
    // The second pattern is not in the element; the cache adds it after the loaded ones.
    EXPECT_EQ(cache.partners(), (QStringList{"a.com", "orvane\\..*"}));
    // The listing order keeps its duplicates, here the 5 at both ends.
    EXPECT_EQ(cache.federatedPartnerOrder(), (QList<int>{5, 2, 5}));
    ASSERT_EQ(cache.federatedPartners().size(), 3u) << "2, 5 and the id that reads as 0";
    // The index is the partner's id, not its position in the element.
    PrlPartner const& live = cache.federatedPartners().at(2);
    EXPECT_EQ(live.maxInputLength, 400);
    EXPECT_EQ(live.inputLabel, "ID");
    EXPECT_EQ(live.passwordLabel, "PW");
    EXPECT_EQ(cache.federatedPartners().at(5).maxInputLength, 120);

    struct Case {
        char const* userID;
        int cloudType;
    };
    Case const cases[] = {{"bob@hotmail.com", 2}, {"bob@live.com.au", 2}, {"bob@hotmailxcom", 0},
                          {"bob@five.net", 5},    {"bob@x.net", 0},        {"bob@nobody.org", 0}};
    for (Case const& c : cases)
        EXPECT_EQ(cache.cloudTypeForID(c.userID), c.cloudType) << c.userID;

    EXPECT_EQ(cache.displayNameForCloudType(2), "Live");
    EXPECT_EQ(cache.displayNameForCloudType(5), QString()) << "the later entry 5 has no name";
    // No loaded entry has id 9, so this name comes from the built-in ones. Type 4 has neither, and
    // null is asked for explicitly because Qt compares a null and an empty string as equal.
    EXPECT_EQ(cache.displayNameForCloudType(9), "Lotus Sametime");
    EXPECT_TRUE(cache.displayNameForCloudType(4).isNull());
}

TEST_F(PartnerCache, LaterLoadsKeepWhatTheyDoNotReplace)
{
    ASSERT_TRUE(load(cache, "<partner><FederatedPartners><Partner id=\"3\"><text_Name></text_Name><domain/></Partner>"
                            "</FederatedPartners><PartnersListingOrder><Partner id=\"3\"/></PartnersListingOrder></partner>"));
    EXPECT_EQ(cache.displayNameForCloudType(3), "") << "an empty name hides none built in, and is no null";
    EXPECT_EQ(cache.cloudTypeForID("anyone"), 3) << "an empty domain matches every ID";
    // A section that is absent leaves its earlier contents alone, while one that is present but
    // empty, as in the next load, clears them.
    ASSERT_TRUE(load(cache, "<partner/>"));
    EXPECT_EQ(cache.federatedPartners().size(), 1u);
    EXPECT_EQ(cache.federatedPartnerOrder(), QList<int>{3});
    ASSERT_TRUE(load(cache, "<partner><PartnersListingOrder/></partner>"));
    EXPECT_TRUE(cache.federatedPartnerOrder().isEmpty());
    // The root name is case-sensitive. A refused element still empties the partner patterns, the
    // added one included, but the federated partners stay.
    EXPECT_FALSE(load(cache, "<Partner><partner domain=\"a\"/></Partner>"));
    EXPECT_TRUE(cache.partners().isEmpty());
    EXPECT_EQ(cache.federatedPartners().size(), 1u);
    EXPECT_TRUE(cache.iconForCloudType(3).isEmpty());
}

TEST_F(PartnerCache, FetchesLogosInTheBackgroundAndAnnouncesThem)
{
    peer_test::ContentFeedServer server;
    ASSERT_TRUE(server.start());
    server.setRoutes({{"/logo.gif", 200, "GIF89a-logo"}});
    platform::urlloading::UrlLoader loader;
    cache.setLoader(&loader);
    int announced = 0;
    // Registered before the load so that no announcement can be missed. The handler refers to the
    // local counter, so it has to be removed before the test returns.
    appframe::NotificationCenter::defaultCenter().addObserver(this, kOrvContentFeedLoadCompleted, {},
                                                              [&](appframe::Notification const&) { ++announced; });
    QString const url = QString::fromStdString("http://" + server.host() + "/logo.gif");
    // Nothing listens on this port, so the fetch for partner 6 fails; the one announcement waited
    // for belongs to partner 4.
    QString const unreachable = QStringLiteral("http://127.0.0.1:%1/logo.gif").arg(peer_test::freeLoopbackPort());
    ASSERT_TRUE(load(cache, "<partner><FederatedPartners>"
                            "<Partner id=\"4\"><logosmall url=\"" + url + "\" ver=\"3\"/></Partner>"
                            "<Partner id=\"6\"><logosmall url=\"" + unreachable + "\" ver=\"1\"/></Partner>"
                            "<Partner id=\"7\"><logosmall url=\"" + url + "\" ver=\"0\"/></Partner>"
                            "<Partner id=\"8\"><logosmall url=\"" + url + "\"/></Partner>"
                            "</FederatedPartners></partner>"));
    EXPECT_TRUE(cache.logoForCloudType(4).isEmpty()) << "the load does not wait for the logo";
    // The fetch finishes through the event loop, which has to run here for the logo to arrive.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return announced == 1; }));
    // The file name joins the partner id and the logo version, 4 and 3, so a new version gets a
    // new file.
    QString const file = cacheHome.path("Parlane/Logos/logo_4_3.gif");
    EXPECT_EQ(cache.logoForCloudType(4), file);
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), "GIF89a-logo");
    // Partners 7 and 8 point at the same working address, so a fetch for either would raise this
    // count.
    EXPECT_EQ(server.requests().size(), 1u) << "version 0 and none fetch nothing";

    // This cache has no loader, so the path it gives at once can come only from the file stored
    // above.
    PrlPartnerCache again;
    ASSERT_TRUE(load(again, "<partner><FederatedPartners><Partner id=\"4\"><logosmall url=\"" + url +
                                "\" ver=\"3\"/></Partner></FederatedPartners></partner>"));
    EXPECT_EQ(again.logoForCloudType(4), file) << "read from its file";
    EXPECT_EQ(server.requests().size(), 1u);
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
}

} // namespace
