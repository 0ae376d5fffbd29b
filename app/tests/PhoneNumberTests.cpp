// Typed phone numbers: normalisation with the home country's dialling codes, the display form and
// the phone-number fields' formatter.

#include <gtest/gtest.h>

#include "app/ContentFeeds/PrlCountriesCache.h"
#include "app/MediaCalls/Helpers/PrlPhoneNumberFormatter.h"
#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"
#include "app/Users/PrlIdentity.h"

namespace {

// The countries as the feed gives them; "fr" lists empty codes, as a sloppy feed may.
PrlCountriesCache const& countries()
{
    // Built by the first caller and kept until the program ends, so the reference returned is good
    // in every test. The tests share this one cache, hence the const: a change made in one would
    // show in the others.
    static PrlCountriesCache const* const cache = [] {
        auto* loaded = new PrlCountriesCache;
        loaded->loadFromXML(
            PrlContent::parse("<countries>"
                              "<country co=\"us\" name=\"United States\" code=\"1\" idd=\"011\" ndd=\"1\"/>"
                              "<country co=\"gb\" name=\"United Kingdom\" code=\"44\" idd=\"00\" ndd=\"0\"/>"
                              "<country co=\"de\" name=\"Germany\" code=\"49\" idd=\"00\" ndd=\"0\"/>"
                              "<country co=\"au\" name=\"Australia\" code=\"61\" idd=\"0011\" ndd=\"0\"/>"
                              "<country co=\"fr\" name=\"France\" code=\"33\" idd=\",00\" ndd=\",0\"/>"
                              "<country co=\"nl\" name=\"Netherlands\" code=\"31\" idd=\"00\" ndd=\"0\"/>"
                              "</countries>"),
            {});
        return loaded;
    }();
    return *cache;
}

std::optional<PrlCountry> home(QString const& shortName)
{
    // An empty short name stands for no home country at all, which is how a table row reaches the
    // branch without dialling codes. It is not looked up in the feed.
    if (shortName.isEmpty())
        return std::nullopt;
    return countries().homeCountry(shortName);
}

// One typed text and what must come of it: `number` is the bare form without a "+", `pretty` the
// form for display. `made` is the return value and says nothing about the outputs being empty:
// "1-800-FLOWERS" without a home country returns false and still gives 18003569377 in both.
struct Normalization {
    QString typed;
    QString home;  // empty: no home country known
    QString number;
    QString pretty;
    bool made;
};

// Twenty characters more than the limit, so a missing cut shows as a longer number. A leading star
// counts towards the forty, which leaves room for 39 digits after it.
QString const sixtyDigits = QString("0123456789").repeated(6);

// Without a "+", the home country's codes decide. In "gb", "020 7946 0000" does not start with 00,
// so its national 0 is dropped and 44 put in front: 442079460000. In "au", "0011 1 415 555 0182"
// loses 0011 and the rest already has its country code. With neither code in front, as in "9374
// 4000", the country code is simply added.
TEST(PhoneNumbers, NormalizesTypedNumbersWithTheHomeCountry)
{
    // The rows below rest on the codes of these six countries, so a feed that did not load stops
    // the test here instead of failing row by row.
    ASSERT_EQ(countries().countries().size(), 6);
    // A "+" counts only at the front: "44+20" in "gb" is the national number 4420 and becomes
    // 444420. A star later in the text is dropped likewise, so "12*56#" in "de" gives 491256. For
    // "fr", the empty code comes first in each list; taken as a match, it would pass "01 23 45 67
    // 89" off as an international number and 33 would never be added.
    Normalization const cases[] = {
        {"", "us", "", "", false},
        {" \t\n ", "us", "", "", false},
        {"", "", "", "", false},
        // North America: ten digits get the country code, other lengths stay as typed
        {"(415) 555-0182", "us", "14155550182", "+1 (415) 555-0182", true},
        {" 415.555.0182\n", "us", "14155550182", "+1 (415) 555-0182", true},
        {"1-800-555-CALL", "us", "18005552255", "+1 (800) 555-2255", true},
        {"1-800-flowers", "us", "18003569377", "+1 (800) 356-9377", true},
        {"555-0182", "us", "5550182", "+5550182", true},
        {"011 44 20 7946 0000", "us", "442079460000", "+44 20 7946 0000", true},
        // a "+" means the country code is there: the home country is not asked; a valid number is
        // read as libphonenumber reads it, a national prefix after the country code dropped and
        // an extension kept apart, and shown in its country's grouping
        {"+44 20 7946 0000", "us", "442079460000", "+44 20 7946 0000", true},
        {"+44 20 7946 0000", "", "442079460000", "+44 20 7946 0000", true},
        {"+44 (0)7911 123456", "", "447911123456", "+44 7911 123456", true},
        {"+44 07911 123456", "gb", "447911123456", "+44 7911 123456", true},
        {"+1 415 555 0123 x45", "us", "14155550123", "+1 (415) 555-0123", true},
        {"+33 6 12 34 56 78 ext. 9", "", "33612345678", "+33 6 12 34 56 78", true},
        {"+1 061 234 5678", "us", "10612345678", "+1 (061) 234-5678", true},
        {"+44 20 79", "us", "442079", "+442079", true},
        {"44+20", "gb", "444420", "+444420", true},
        // national and international dialling codes, international first
        {"020 7946 0000", "gb", "442079460000", "+44 20 7946 0000", true},
        {"0049 30 765 4321", "gb", "49307654321", "+49 30 7654321", true},
        {"011 44 (0)7911 123456", "us", "447911123456", "+44 7911 123456", true},
        {"030 765 4321", "de", "49307654321", "+49 30 7654321", true},
        {"0011 1 415 555 0182", "au", "14155550182", "+1 (415) 555-0182", true},
        {"(02) 9374 4000", "au", "61293744000", "+61 2 9374 4000", true},
        {"9374 4000", "au", "6193744000", "+6193744000", true},
        // empty codes of the feed match nothing
        {"01 23 45 67 89", "fr", "33123456789", "+33 1 23 45 67 89", true},
        {"0044 20 7946 0000", "fr", "442079460000", "+44 20 7946 0000", true},
        // star codes are kept as typed, whatever the home country
        {"*86", "us", "*86", "*86", true},
        {"*+86", "gb", "*86", "*86", true},
        {"+*86", "de", "*86", "*86", true},
        {"**8*6#", "", "*86", "*86", true},
        {"12*56#", "de", "491256", "+491256", true},
        // only separators: nothing collected
        {"()-", "us", "", "+", true},
        {"()-", "gb", "44", "+44", true},
        // no home country: the collected characters, letters as digits
        {"1-800-FLOWERS", "", "18003569377", "18003569377", false},
        {"020 7946 0000", "", "02079460000", "02079460000", false},
        // at most 40 characters are collected
        {"+" + sixtyDigits, "us", sixtyDigits.left(40), "+" + sixtyDigits.left(40), true},
        {"+" + QString("12-").repeated(30), "us", QString("12").repeated(20), "+" + QString("12").repeated(20), true},
        {"+" + QString("a").repeated(45), "us", QString("2").repeated(40), "+" + QString("2").repeated(40), true},
        {"*" + sixtyDigits, "us", "*" + sixtyDigits.left(39), "*" + sixtyDigits.left(39), true},
        // digits and letters outside ASCII are dropped
        {QString::fromUtf8("+\u0664\u0664 20 \uFF17\uFF19"), "us", "20", "+20", true},
        {QString::fromUtf8("+49 \u00E9\u00DF 30"), "us", "4930", "+4930", true},
        {QString::fromUtf8("\u0661\u0662\u0663"), "gb", "44", "+44", true},
    };
    for (Normalization const& c : cases) {
        SCOPED_TRACE(("'" + c.typed + "' at home in '" + c.home + "'").toStdString());
        // A call that leaves an output untouched fails even in the rows that expect an empty
        // string, since neither starts out empty.
        QString number = "stale";
        QString pretty = "stale";
        EXPECT_EQ(PrlPhoneNumberHelpers::normalizePhoneNumber(c.typed, home(c.home), &number, &pretty), c.made);
        EXPECT_EQ(number, c.number) << number.toStdString();
        EXPECT_EQ(pretty, c.pretty) << pretty.toStdString();
    }
    // Either output may be left out by a caller that wants only the answer.
    EXPECT_TRUE(PrlPhoneNumberHelpers::normalizePhoneNumber("+1 415", home("us"), nullptr, nullptr));
}

// The program's normaliser, which texts go by: the number must be a valid one, typed after a "+"
// or made with the home country's codes, and have no extension; star codes stand as typed.
TEST(PhoneNumbers, OnlyValidNumbersWithoutAnExtensionAreTexted)
{
    // The same digits can pass or fail by home country: "0612345678" in "nl" loses its 0 and
    // becomes 31612345678, while in "us" its ten digits get a 1 and 10612345678 is no valid
    // number. A refusal is nullopt, not an empty string.
    struct Case {
        QString typed;
        QString home;
        std::optional<QString> number;
    } const cases[] = {
        {"0612345678", "us", std::nullopt},
        {"0612345678", "", std::nullopt},
        {"0612345678", "nl", "31612345678"},
        {"(415) 555-0182", "us", "14155550182"},
        {"555-0182", "us", std::nullopt},
        {"011 44 20 7946 0000", "us", "442079460000"},
        {"011 44 (0)7911 123456", "us", "447911123456"},
        {"011 44 1", "us", std::nullopt},
        // after a "+", with a home country or without
        {"+44 (0)7911 123456", "", "447911123456"},
        {"+44 (0)7911 123456", "us", "447911123456"},
        {"+33 6 12 34 56 78", "gb", "33612345678"},
        {"+1 800 FLOWERS", "", "18003569377"},
        {"+1 061 234 5678", "us", std::nullopt},
        {"+1 061 234 5678", "", std::nullopt},
        {"+44 20 79", "gb", std::nullopt},
        {"+999 1234 5678", "", std::nullopt},
        // an extension, in any of its forms, after a "+" or at home
        {"+1 415 555 0123 x45", "us", std::nullopt},
        {"+1 415 555 0123 x45", "", std::nullopt},
        {"+1 (408) 555-0100 ext. 12", "gb", std::nullopt},
        {"+1 415 555 0123;ext=45", "", std::nullopt},
        {"415 555 0123 x4", "us", std::nullopt},
        {"020 7946 0000 ext 3", "gb", std::nullopt},
        {"*86", "", "*86"},
        {"", "us", std::nullopt},
    };
    for (Case const& c : cases) {
        // Stricter than normalizePhoneNumber, which makes 10612345678 of "+1 061 234 5678" and
        // returns true, and which drops the extension of "+1 415 555 0123 x45" where this one
        // refuses the whole text.
        std::optional<QString> const number = PrlPhoneNumberHelpers::normalizedNumberWithHomeCountry(c.typed, home(c.home));
        EXPECT_EQ(number, c.number) << ("'" + c.typed + "' at home in '" + c.home + "': " + number.value_or("none")).toStdString();
    }
    EXPECT_TRUE(PrlPhoneNumberHelpers::isValidNumber("14155550182"));
    // Eleven digits starting with 1 are not enough: the area code here would be 061, and North
    // American area codes start with 2 to 9.
    EXPECT_FALSE(PrlPhoneNumberHelpers::isValidNumber("10612345678"));
    EXPECT_FALSE(PrlPhoneNumberHelpers::isValidNumber("not a number"));
}

// A home country that the feed lacks (the demo's feed is empty) is the region of that short name
// that libphonenumber knows, with its dialling codes.
TEST(PhoneNumbers, AHomeCountryMissingFromTheFeedIsThePhoneNumberRegion)
{
    PrlCountriesCache const empty;
    std::optional<PrlCountry> const france = PrlPhoneNumberHelpers::homeCountry(&empty, "fr");
    // The optional is dereferenced from here on, so the test must stop if no region was found.
    ASSERT_TRUE(france);
    EXPECT_EQ(france->displayName, "France");
    EXPECT_EQ(france->countryCode, 33u);
    EXPECT_EQ(france->nationalDialingCodes, QStringList{"0"});
    EXPECT_EQ(france->internationalDialingCodes, QStringList{"00"});
    EXPECT_EQ(PrlPhoneNumberHelpers::normalizedNumberWithHomeCountry("06 12 34 56 78", france), "33612345678");
    // This number starts with both the national 0 and the international 00. The longer code has to
    // win, or a single 0 would be dropped and 33 put before the rest.
    EXPECT_EQ(PrlPhoneNumberHelpers::normalizedNumberWithHomeCountry("00 44 20 7946 0000", france), "442079460000");
    std::optional<PrlCountry> const unitedStates = PrlPhoneNumberHelpers::homeCountry(&empty, "us");
    ASSERT_TRUE(unitedStates);
    EXPECT_EQ(unitedStates->internationalDialingCodes, QStringList{"011"});
    EXPECT_EQ(PrlPhoneNumberHelpers::normalizedNumberWithHomeCountry("06 12 34 56 78", unitedStates), std::nullopt);

    // A short name that is neither in the feed nor a region still gives a country, with code 1.
    EXPECT_EQ(PrlPhoneNumberHelpers::homeCountry(&empty, "xx")->countryCode, 1u) << "the feed's United States";
    // Without a cache there is no home country, even for a name that libphonenumber knows; an
    // empty cache is needed to get the region.
    EXPECT_EQ(PrlPhoneNumberHelpers::homeCountry(nullptr, "fr"), std::nullopt);
    // The feed goes before the region: the empty code in the list can only come from the feed, as
    // the region of "fr" gives just "00".
    EXPECT_EQ(PrlPhoneNumberHelpers::homeCountry(&countries(), "fr")->internationalDialingCodes, (QStringList{"", "00"}))
        << "the feed's own country";
}

TEST(PhoneNumbers, DisplayFormAndKeypadLetters)
{
    // Grouping is for numbers that come out with the same digits; the others get a bare "+" in
    // front. In 4402079460000 the 0 after 44 would be lost in grouping, so it stays ungrouped.
    // 1415555123 is one digit short, 141555501823 one too long, and an empty number leaves the "+"
    // alone.
    std::pair<QString, QString> const forms[] = {
        {"14155550182", "+1 (415) 555-0182"},
        {"14085550100", "+1 (408) 555-0100"},
        {"33612345678", "+33 6 12 34 56 78"},
        {"442079460000", "+44 20 7946 0000"},
        {"4402079460000", "+4402079460000"},  // not the number as written
        {"1415555123", "+1415555123"},
        {"141555501823", "+141555501823"},
        {"24155550182", "+24155550182"},
        {"", "+"},
    };
    for (auto const& [number, pretty] : forms)
        EXPECT_EQ(PrlPhoneNumberHelpers::prettyFormattedNumber(number), pretty)
            << number.toStdString() << ": " << PrlPhoneNumberHelpers::prettyFormattedNumber(number).toStdString();
    // Each letter gives one digit, 26 in all; 7 and 9 stand for four letters each (pqrs, wxyz),
    // the other digits for three.
    EXPECT_EQ(PrlPhoneNumberHelpers::parseAlphaNumericPhoneNumber("abcdefghijklmnopqrstuvwxyz"), "22233344455566677778889999");
    EXPECT_EQ(PrlPhoneNumberHelpers::parseAlphaNumericPhoneNumber("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), "22233344455566677778889999");
    // Only the letters A to Z are replaced. The rest passes through, even the é that
    // normalizePhoneNumber drops.
    EXPECT_EQ(PrlPhoneNumberHelpers::parseAlphaNumericPhoneNumber(QString::fromUtf8("+1 (é)-*#")), QString::fromUtf8("+1 (é)-*#"));
}

// Adds nothing to its base: it differs in its dynamic type alone, which is what the formatter's
// check is tried with below.
class SubclassedIdentity : public PrlIdentity {
public:
    using PrlIdentity::PrlIdentity;
};

// Spaces, brackets, hyphens and "+" may be typed, but a dot or a tab is refused, though
// normalizePhoneNumber takes both. The replacement is offered only for refused text and keeps its
// ASCII digits: "*86#" gives 86, and digits of another script leave nothing.
TEST(PhoneNumberFormatter, ChecksTypedTextAndGivesItsCleanForm)
{
    struct Partial {
        QString typed;
        bool valid;
        QString replacement;
    };
    Partial const cases[] = {
        {"", true, ""},
        {"+1 (415) 555-0182", true, ""},
        {"415abc", false, "415"},
        {"415.555\t0182", false, "4155550182"},
        {"*86#", false, "86"},
        {QString::fromUtf8("\u0664\u0661\u0665"), false, ""},
    };
    PrlPhoneNumberFormatter const formatter;
    for (Partial const& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QString replacement;
        QString error;
        EXPECT_EQ(formatter.isPartialStringValid(c.typed, &replacement, &error), c.valid);
        EXPECT_EQ(replacement, c.replacement);
        EXPECT_EQ(error, c.valid ? QString() : QString("Invalid Phone Number"));
    }
    // The replacement may be null and the error left out, for a caller that only asks whether the
    // text is valid.
    EXPECT_FALSE(formatter.isPartialStringValid("415abc", nullptr));
}

TEST(PhoneNumberFormatter, ConvertsBetweenPhoneIdentityAndText)
{
    struct Finished {
        QString text;
        QString number;  // empty: refused
    };
    // The text is kept as typed, separators included; nothing is normalised here. Empty text is
    // refused as a finished number, although it is valid while typing, where a field may be empty
    // for a while.
    Finished const cases[] = {
        {"+1 (415) 555-0182", "+1 (415) 555-0182"},
        {"415 555 0182", "415 555 0182"},
        {"", ""},
        {"415abc", ""},
        {"*86", ""},
    };
    PrlPhoneNumberFormatter const formatter;
    for (Finished const& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QVariant value;
        QString error;
        bool const made = formatter.getObjectValue(&value, c.text, &error);
        EXPECT_EQ(made, !c.number.isEmpty());
        EXPECT_EQ(error, made ? QString() : QString("Invalid Phone Number"));
        // The round trip: an accepted text comes back unchanged from the value made of it, and
        // after a refusal the value has no text.
        EXPECT_EQ(formatter.stringForObjectValue(value), c.number);
    }
    // With no place for the value or the error, the call still tells whether the text makes a
    // number.
    EXPECT_TRUE(formatter.getObjectValue(nullptr, "415", nullptr));

    // Only exactly an identity has a text.
    EXPECT_EQ(formatter.stringForObjectValue(QVariant::fromValue(PrlIdentity::identityWithUserID("4155550182", 0))), "4155550182");
    // Held through the base pointer type, so the variant looks the same as one with a plain
    // identity; only a look at the object itself tells them apart.
    PrlIdentityPtr const subclassed = std::make_shared<SubclassedIdentity>("4155550182", 0);
    EXPECT_EQ(formatter.stringForObjectValue(QVariant::fromValue(subclassed)), "");
    // A null pointer has the right pointer type too, and must give empty text without being
    // dereferenced.
    EXPECT_EQ(formatter.stringForObjectValue(QVariant::fromValue(PrlIdentityPtr())), "");
    EXPECT_EQ(formatter.stringForObjectValue(QVariant("4155550182")), "");
}

} // namespace
