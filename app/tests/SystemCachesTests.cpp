// The feature switches, bulletin settings, spam filters and emoticons caches: their element formats.

#include <gtest/gtest.h>

#include "app/ContentFeeds/PrlSystemCaches.h"
#include "app/tests/ModelFixture.h"

namespace {

NyxSharedPtr<NyxXMLNode> parse(char const* text)
{
    return PrlContent::parse(QString::fromUtf8(text));
}

TEST(SystemCache, ReadsFeatureSwitches)
{
    PrlSystemCache cache;
    // The value is read as a leading integer, and anything but zero switches the feature on: " 2x"
    // gives 2 and true, "true" has no digits and gives false. A missing value is false, a feature
    // without a name is dropped, and the second "b" with -1 replaces the first with 0.
    ASSERT_TRUE(cache.loadFromXML(parse("<system><feature name=\"a\" enabled=\"1\"/><feature name=\"b\" enabled=\"0\"/>"
                                        "<feature name=\"c\"/><feature enabled=\"1\"/><feature name=\"d\" enabled=\" 2x\"/>"
                                        "<feature name=\"e\" enabled=\"true\"/><feature name=\"b\" enabled=\"-1\"/>"
                                        "<other name=\"f\" enabled=\"1\"/></system>"),
                                  {}));
    QHash<QString, bool> const expected{{"a", true}, {"b", true}, {"c", false}, {"d", true}, {"e", false}};
    EXPECT_EQ(cache.features(), expected);
    EXPECT_FALSE(cache.featureEnabledForKey("f"));
    // Element names are compared with case, so System is not system.
    EXPECT_FALSE(cache.loadFromXML(parse("<System><feature name=\"a\" enabled=\"1\"/></System>"), {}));
    EXPECT_TRUE(cache.features().isEmpty()) << "a refused element leaves the table empty";
}

TEST(AdsCache, ReadsTheBulletinSettingsOnly)
{
    // A matching settings element replaces both values, a missing attribute counting as its
    // default, 1440 or 0. In the fifth case the first element gives 9 and 0, the second then 1440
    // and 8. Without a matching element, or under a wrong root, the earlier values stay. Numbers
    // are read up to the first other character: 12abc is 12, x is 0.
    struct Case {
        char const* element;
        bool accepted;
        int interval, code;
    };
    // Each case follows the previous one on the same cache.
    Case const cases[] = {
        {"<ads/>", true, 1440, 0},
        {"<ads><settings id=\"Orvane Bulletin\" time-interval=\"60\" turn-on-code=\"7\"/></ads>", true, 60, 7},
        {"<ads><settings id=\"other\" time-interval=\"5\"/><settings time-interval=\"5\"/></ads>", true, 60, 7},
        {"<adverts><settings id=\"Orvane Bulletin\" time-interval=\"5\"/></adverts>", false, 60, 7},
        {"<ads><settings id=\"Orvane Bulletin\" time-interval=\"9\"/><settings id=\"Orvane Bulletin\" turn-on-code=\"8\"/></ads>",
         true, 1440, 8},
        {"<ads><settings id=\"Orvane Bulletin\" time-interval=\"12abc\" turn-on-code=\"x\"/></ads>", true, 12, 0},
    };
    PrlAdsCache cache;
    for (Case const& c : cases) {
        EXPECT_EQ(cache.loadFromXML(parse(c.element), {}), c.accepted) << c.element;
        EXPECT_EQ(cache.bulletinIntervalMinutes(), c.interval) << c.element;
        EXPECT_EQ(cache.bulletinDisableCode(), c.code) << c.element;
    }
}

struct FilterService : FakeService {
    QStringList filters;
    void setFilters(NyxSharedPtr<NyxXMLNode> const& element) override
    {
        // The view carries its own length, so the size is passed along instead of relying on a
        // terminating zero.
        filters << QString::fromUtf8(element->getName()->utf8View().data(), qsizetype(element->getName()->utf8View().size()));
    }
};

TEST(SpimFilterCache, HandsAnyElementToTheSession)
{
    FilterService service;
    PrlServiceRequests::setShared(&service);
    PrlSPIMFilterCache cache;
    EXPECT_TRUE(cache.loadFromXML(parse("<filters><rule command=\"replace\"/></filters>"), {}));
    EXPECT_TRUE(cache.loadFromXML(parse("<anything/>"), {}));
    EXPECT_FALSE(cache.loadFromXML(NyxSharedPtr<NyxXMLNode>(), {}));
    EXPECT_EQ(service.filters, (QStringList{"filters", "anything"}));
    // The service is a local, so the shared pointer must be cleared before it goes; the load then
    // still succeeds.
    PrlServiceRequests::setShared(nullptr);
    EXPECT_TRUE(cache.loadFromXML(parse("<filters/>"), {})) << "no session yet";
}

TEST(EmoticonsCache, AcceptsItsElementByExactName)
{
    PrlEmoticonsCache cache;
    EXPECT_TRUE(cache.loadFromXML(parse("<emoticons/>"), {}));
    EXPECT_TRUE(cache.loadFromXML(parse("<emoticons><emoticon id=\"1\"/></emoticons>"), {}));
    EXPECT_FALSE(cache.loadFromXML(parse("<emoticon/>"), {}));
    EXPECT_FALSE(cache.loadFromXML(parse("<Emoticons/>"), {}));
    EXPECT_TRUE(cache.cacheFilePath().endsWith("/Parlane/emoticons.xml"));
}

} // namespace
