#include "http/OrvHTTPUtil.h"
#include "http/tests/HttpTestSupport.h"

#include <gtest/gtest.h>

using namespace http_test;

namespace {

struct Coding {
    char const* input;
    char const* output;
};

TEST(OrvHTTPUtil, URLEncode) {
    Coding const cases[] = {
        {"a b", "a%20b"}, {"&", "%26"}, {"~", "%7E"}, {"\xC3\xA9", "%C3%A9"}, {"/?=+%", "%2F%3F%3D%2B%25"},
        {"$-_.!*'(),", "$-_.!*'(),"}, {"AZaz09", "AZaz09"}, {"\x7F\xFF", "%7F%FF"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(bytes(OrvHTTPUtil::URLEncode(c.input)), c.output) << c.input;
    auto const empty = OrvHTTPUtil::URLEncode("");
    EXPECT_EQ(empty->length(), 0u);
    EXPECT_EQ(empty->data(), nullptr);
}

TEST(OrvHTTPUtil, URLDecode) {
    Coding const cases[] = {
        {"%2f", "/"}, {"%2F", "/"}, {"a+b", "a+b"}, {"%zz", "%zz"}, {"x%4", "x%4"}, {"%", "%"},
        {"%C3%A9", "\xC3\xA9"}, {"%%41", "%A"}, {"%2e%2E", ".."},
    };
    for (auto const& c : cases)
        EXPECT_EQ(bytes(OrvHTTPUtil::URLDecode(c.input)), c.output) << c.input;
}

TEST(OrvHTTPUtil, HexDigits) {
    EXPECT_EQ(char2hex('0'), 0);
    EXPECT_EQ(char2hex('9'), 9);
    EXPECT_EQ(char2hex('a'), 10);
    EXPECT_EQ(char2hex('F'), 15);
}

TEST(OrvHTTPUtil, MasksSecretsBeforeLogging) {
    Coding const cases[] = {
        {"https://h/l?login=bob&passwd=s3&token=t0k&x=1", "https://h/l?login=bob&passwd=XXX&token=XXX&x=1"},
        {"http://h/?a=1&passwd=secret", "http://h/?a=1&passwd=XXX"},
        {"http://h/?token=a&token=b&c=d", "http://h/?token=XXX&token=XXX&c=d"},
        {"http://h/?passwd=&x=1", "http://h/?passwd=XXX&x=1"},
        {"http://h/?mypasswd=v&x", "http://h/?mypasswd=XXX&x"},
        {"http://h/?password=hunter2&u=1", "http://h/?password=XXX&u=1"},
        {"http://bob:hunter2@proxy:8080/x", "http://bob:XXX@proxy:8080/x"},
        {"http://bob@h/x@y", "http://bob@h/x@y"},
        {"http://h/plain?q=1", "http://h/plain?q=1"},
        {"", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(text(OrvHTTPUtil::maskPrivateUserInfoForUrl(c.input)), c.output) << c.input;
    // A megabyte of secrets is masked in one pass, not moved on for each.
    std::string many = "http://h/\xC3\xA9?";
    std::string masked = many;
    for (int i = 0; many.size() < (1 << 20); ++i) {
        many += "token=" + std::to_string(i) + "&";
        masked += "token=XXX&";
    }
    EXPECT_EQ(text(OrvHTTPUtil::maskPrivateUserInfoForUrl(many.c_str())), masked);
}

}  // namespace
