// The reading of the login server's reply texts, which come from the network.

#include "tokenauth/TokenAuthReply.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace std::string_view_literals;

struct StatusCase {
    std::string_view body;
    std::optional<unsigned int> status;  // none: malformed
    std::string_view text;
};

TEST(TokenAuthReplyTest, TheStatusLineGivesTheStatusAndTheTextAfterIt) {
    constexpr unsigned int most = std::numeric_limits<unsigned int>::max();
    StatusCase const cases[] = {
        {"0\r\nkalor=abc\r\n", 0, "kalor=abc\r\n"},
        {"0", 0, ""},
        {"1212\r\n", 1212, ""},
        {"007 OK\r\nx", 7, "x"},
        {"4294967295\r\n", most, ""},
        {"4294967296\r\n", most, ""},  // never wraps to 0, which would read as success
        {"99999999999999999999999\r\n", most, ""},
        {"", std::nullopt, ""},
        {"\r\nkalor=abc\r\n", std::nullopt, ""},
        {" 0\r\nkalor=abc\r\n", std::nullopt, ""},
        {"<html><body>Welcome</body></html>\r\n", std::nullopt, ""},
        {"-1\r\n", std::nullopt, ""},
    };
    for (auto const& c : cases) {
        auto const reply = TokenAuthReply::parse(c.body);
        ASSERT_EQ(reply.has_value(), c.status.has_value()) << c.body;
        if (!reply)
            continue;
        EXPECT_EQ(reply->status(), *c.status) << c.body;
        EXPECT_EQ(reply->text(), c.text) << c.body;
    }
}

TEST(TokenAuthReplyTest, ValuesComeFromTheFirstLineStartingWithTheirKeyTrimmed) {
    auto const reply = TokenAuthReply::parse("0\r\nXO=forged\r\ncrumb=O=no\r\nO=  first \t\r\nO=second\r\n"
                                             "T=\r\npartnerid=last line");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value("O="), "first"sv);
    EXPECT_EQ(reply->value("T="), ""sv);
    EXPECT_EQ(reply->value("crumb="), "O=no"sv);
    EXPECT_EQ(reply->value("partnerid="), "last line"sv);
    EXPECT_EQ(reply->value("missing="), std::nullopt);
    EXPECT_EQ(reply->value(""), std::nullopt);
}

TEST(TokenAuthReplyTest, TheTokenIsTheKeysLineOrTheFirstLineAndMustEndWithALineEnd) {
    struct {
        std::string_view body;
        std::optional<std::string_view> token;
    } const cases[] = {
        {"0\r\nkalor=abc\r\n", "abc"},
        {"0\r\nother=1\r\n kalor=no\r\nkalor= abc \r\n", "abc"},
        {"0\r\nabc\r\nkalor", "abc"},
        {"0\r\nkalor=abc", std::nullopt},
        {"0\r\nabc", std::nullopt},
        {"0\r\nkalor=\r\n", std::nullopt},
        {"0\r\n\r\n", std::nullopt},
        {"0", std::nullopt},
    };
    for (auto const& c : cases) {
        auto const reply = TokenAuthReply::parse(c.body);
        ASSERT_TRUE(reply) << c.body;
        EXPECT_EQ(reply->token("kalor="), c.token) << c.body;
    }
}

}  // namespace
