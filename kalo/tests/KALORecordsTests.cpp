#include "kalo/Records/KALOReliableMessagingSettings.h"
#include "kalo/Records/KALOUserLogin2Info.h"
#include "kalo/Util/KALOStringConversions.h"
#include "kalo/tests/TestStrings.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(KALOVersionInfo, TextFormsWithAndWithoutPrefix)
{
    KALOVersionInfo version;
    EXPECT_EQ(utf8(version.getAsString(0)), "0.0.0.0");
    EXPECT_EQ(utf8(version.getAsString(1)), "prl0.0.0.0");
    version.setVersionNumber(99); // not part of the text
    version.setMajorRev(8);
    version.setMinorRev(1);
    version.setNonReleaseRev(0);
    version.setBuildNumber(424);
    EXPECT_EQ(utf8(version.getAsString(0)), "8.1.0.424");
    EXPECT_EQ(utf8(version.getAsString(1)), "prl8.1.0.424");

    version.setPrefix(str(std::string(60, 'p')));
    EXPECT_EQ(version.getAsString(1)->length(), 49);
    version.setFromString(str("1.2.3.4"));
    EXPECT_EQ(version.majorRev(), 8);
}

TEST(KALOUserLogin2Info, StringsAreCopiedBothWays)
{
    KALOUserLogin2Info login;
    EXPECT_EQ(utf8(login.countryCode()), "");
    EXPECT_EQ(login.versionInfo().get(), nullptr);
    NyxSharedPtr<NyxString> code = NyxString::make("us");
    login.setCountryCode(NyxSharedPtr<NyxString const>(code));
    code->append(str("x"));
    login.countryCode()->append(str("y"));
    EXPECT_EQ(utf8(login.countryCode()), "us");

    NyxSharedPtr<KALOVersionInfo const> version(new KALOVersionInfo());
    login.setVersionInfo(version);
    EXPECT_EQ(login.versionInfo().get(), version.get());
}

TEST(KALOReliableMessagingSettings, NewRecordHoldsTheDefaults)
{
    KALOReliableMessagingSettings s;
    EXPECT_EQ(s.enable(), 1);
    EXPECT_EQ(s.sendTimeOut(), 4u);
    EXPECT_EQ(s.uiRetriesTimeOut(), 30u);
    EXPECT_EQ(s.giveUpTimeOut(), 5u);
    EXPECT_EQ(s.logOutTimeOut(), 15u);
    EXPECT_EQ(s.numberRetries(), 1u);
    EXPECT_EQ(s.minSizeReceiveQueue(), 10u);
    EXPECT_EQ(s.maxSizeReceiveQueue(), 30u);
    EXPECT_EQ(s.showUIRetries(), 1);
    EXPECT_EQ(s.showUIGiveUp(), 1);
    EXPECT_EQ(s.showUIOutOfRange(), 1);
    EXPECT_EQ(s.enableAddResendField(), 1);
    EXPECT_EQ(s.enableMinimizeTooManyRetriesWarning(), 0);
    EXPECT_EQ(s.numberOfUIRetriesFailure(), 2u);
    EXPECT_EQ(s.numberOfUIRetriesSuccess(), 10u);
    EXPECT_EQ(s.enableCaseInsensitiveMatching(), 1);
}

TEST(StringConversions, LeadingDecimalNumbers)
{
    struct {
        char const* text;
        int integer;
        unsigned long long wide;
        int boolean;
    } const cases[] = {
        {" 42abc", 42, 42, 1},
        {"abc", 0, 0, 0},
        {"", 0, 0, 0},
        {"-7", -7, static_cast<unsigned long long>(-7LL), 0},
        {"+5", 5, 5, 1},
        {"0", 0, 0, 0},
        {"-1", -1, ULLONG_MAX, 0},
        {"4294967297", 1, 4294967297ULL, 1},
        {"7\xC0\x80" "8", 7, 7, 1},
        {"999999999999999999", -1486618625, 999999999999999999ULL, 1},
        {"9223372036854775808", 0, 9223372036854775808ULL, 0},
        {"18446744073709551615", -1, ULLONG_MAX, 0},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(StrToIntegerValue(str(c.text)), c.integer) << c.text;
        EXPECT_EQ(StrToIntegerValue(std::string_view(c.text)), c.integer) << c.text;
        EXPECT_EQ(StrTo64BitValue(str(c.text)), c.wide) << c.text;
        EXPECT_EQ(StrToBooleanValue(str(c.text)), c.boolean) << c.text;
    }
    EXPECT_EQ(StrToIntegerValue(NyxSharedPtr<NyxString const>()), 0);
    EXPECT_EQ(StrTo64BitValue(NyxSharedPtr<NyxString const>()), 0u);
}

} // namespace
