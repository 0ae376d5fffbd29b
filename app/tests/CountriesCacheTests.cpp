// The countries cache: its element format and the home country.

#include <gtest/gtest.h>

#include "app/ContentFeeds/PrlCountriesCache.h"

namespace {

TEST(CountriesCache, ReadsCountriesByShortName)
{
    PrlCountriesCache cache;
    // Seven children leave four entries: us, de, ca and the empty short name. The second de
    // replaces the first, and the element of another name is passed over. The country without a co
    // attribute is dropped: stored under the empty name, it would have replaced "Nowhere" and its
    // code 0.
    ASSERT_TRUE(cache.loadFromXML(
        PrlContent::parse("<countries><country co=\"us\" name=\"USA\" code=\"1\" idd=\"011\" ndd=\"1\" srv=\"s\" lg=\"en\"/>"
                          "<country co=\"de\" name=\"Germany\" code=\" 49x\" idd=\"00, 01,,\" ndd=\"\"/>"
                          "<country co=\"ca\" name=\"Canada\" code=\"1\"/><country co=\"de\" name=\"Deutschland\" code=\"49\"/>"
                          "<country co=\"\" name=\"Nowhere\"/><country name=\"no co\" code=\"7\"/><other co=\"xx\"/></countries>"),
        {}));
    EXPECT_EQ(cache.countries().size(), 4);
    PrlCountry const us = cache.countries().value("us");
    EXPECT_EQ(us.displayName, "USA");
    EXPECT_EQ(us.internationalDialingCodes, QStringList{"011"});
    EXPECT_EQ(us.server, "s");
    EXPECT_EQ(us.language, "en");
    EXPECT_EQ(cache.countries().value("de").displayName, "Deutschland") << "the later one";
    EXPECT_EQ(cache.countries().value("").displayName, "Nowhere");
    EXPECT_EQ(cache.countries().value("").countryCode, 0u);

    PrlCountriesCache lists;
    // A cache of its own, since the first feed's later de hides these forms. The code is read up
    // to the first letter, so "49x" gives 49. The dialing lists are split at each comma with
    // blanks and empty parts kept, so an empty attribute gives one empty entry.
    ASSERT_TRUE(lists.loadFromXML(PrlContent::parse("<countries><country co=\"de\" code=\"49x\" idd=\"00, 01,,\" ndd=\"\"/></countries>"), {}));
    PrlCountry const de = lists.countries().value("de");
    EXPECT_EQ(de.countryCode, 49u);
    EXPECT_EQ(de.internationalDialingCodes, (QStringList{"00", " 01", "", ""}));
    EXPECT_EQ(de.nationalDialingCodes, QStringList{""});
    EXPECT_TRUE(cache.countries().value("ca") == us) << "the same country code";
    EXPECT_EQ(qHash(cache.countries().value("ca")), qHash(us));

    // A wrong root element fails the load and also empties the cache, which held de until now.
    EXPECT_FALSE(lists.loadFromXML(PrlContent::parse("<country co=\"de\"/>"), {}));
    EXPECT_TRUE(lists.countries().isEmpty());
}

TEST(CountriesCache, HomeCountryIsThePreferredOneElseTheUnitedStates)
{
    PrlCountriesCache cache;
    ASSERT_TRUE(cache.loadFromXML(PrlContent::parse("<countries><country co=\"de\" name=\"Germany\" code=\"49\"/></countries>"), {}));
    EXPECT_EQ(cache.homeCountry("de").displayName, "Germany");
    // The short name is matched by case, so "DE" misses de. The feed has no us entry, so the
    // fallback doesn't depend on what was loaded.
    for (QString const& preference : {QString("DE"), QString("fr"), QString()}) {
        PrlCountry const home = cache.homeCountry(preference);
        EXPECT_EQ(home.shortName, "us") << preference.toStdString();
        EXPECT_EQ(home.displayName, "United States");
        EXPECT_EQ(home.countryCode, 1u);
    }
}

} // namespace
