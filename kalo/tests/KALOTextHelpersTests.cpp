#include "kalo/Util/KALOStringConversions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(KALOTextHelpers, Trimming)
{
    char text[] = " \t value \n ";
    char* start = text;
    TrimLeadingSpaces(start);
    TrimTrailingSpaces(start);
    EXPECT_STREQ(start, "value");
    char blanks[] = "   ";
    TrimTrailingSpaces(blanks);
    EXPECT_STREQ(blanks, "");
    char* none = nullptr;
    TrimLeadingSpaces(none);
    TrimTrailingSpaces(none);
    EXPECT_EQ(none, nullptr);
}

TEST(KALOTextHelpers, DelimitedValues)
{
    char text[] = " a ::b:: c ";
    char* cursor = text;
    std::vector<std::string> values;
    while (cursor)
        values.push_back(GetNextDelimitedValue("::", cursor));
    EXPECT_EQ(values, (std::vector<std::string>{"a", "b", "c"}));

    char line[] = "1, 2,3,";
    char* first = nullptr;
    char* second = nullptr;
    char* third = nullptr;
    char* fourth = const_cast<char*>("unchanged");
    ParseDelimitedValues(",", line, &first, &second, &third, &fourth, static_cast<char**>(nullptr));
    EXPECT_STREQ(first, "1");
    EXPECT_STREQ(second, "2");
    EXPECT_STREQ(third, "3");
    EXPECT_STREQ(fourth, "unchanged");
}

TEST(KALOTextHelpers, NameValuePairs)
{
    char text[] = "a=1, b = 2 ,c=3";
    char* a = nullptr;
    char* c = nullptr;
    ParseNameValuePairs(",", text, "a", &a, "c", &c, static_cast<char const*>(nullptr));
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(c, "3");

    char broken[] = "a=1,junk,c=3";
    char* a2 = nullptr;
    char* c2 = nullptr;
    ParseNameValuePairs(",", broken, "a", &a2, "c", &c2, static_cast<char const*>(nullptr));
    EXPECT_STREQ(a2, "1");
    EXPECT_EQ(c2, nullptr);  // a piece without "=" ends the parsing

    std::string out = "old";
    FormatNameValuePairs(";", &out, "a", "1", "b", "2", static_cast<char const*>(nullptr));
    EXPECT_EQ(out, "a=1;b=2");
    FormatNameValuePairs(";", &out, "a", static_cast<char const*>(nullptr));
    EXPECT_EQ(out, "");
}

TEST(KALOTextHelpers, NumericCommas)
{
    struct Case {
        char const* text;
        char const* grouped;
        std::size_t skipped;  // where the returned pointer stands
    } const cases[] = {
        {"1000000", "1,000,000", 0}, {"987", "987", 0},           {"9876.54", "9,876.54", 0},
        {"98765 kb", "98,765 kb", 0}, {"-9876", "-9,876", 1},     {"98ab76", "98ab76", 0},
        {"", "", 0},                 {" +1234", " +1,234", 2},
    };
    for (auto const& c : cases) {
        char buffer[32] = {};
        std::strcpy(buffer, c.text);
        char const* number = InsertNumericCommas(buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.grouped) << c.text;
        EXPECT_EQ(number, buffer + c.skipped) << c.text;
    }
    // Without room for the commas the text stays as it is.
    char tight[8] = "1234567";
    InsertNumericCommas(tight, sizeof tight);
    EXPECT_STREQ(tight, "1234567");
}

}  // namespace
