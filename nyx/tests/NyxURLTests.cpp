#include "nyx/Common/NyxURL.h"
#include "nyx/Errors/NyxCommonErrors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Part = std::optional<std::string>;  // nullopt: the part is none

Part text(NyxSharedPtr<NyxString const> const& s) {
    if (!s.get())
        return std::nullopt;
    auto utf8 = s->toUTF8();
    return std::string(utf8->data(), utf8->length());
}

NyxSharedPtr<NyxString const> str(char const* s) { return NyxString::make(s); }

struct ParseCase {
    char const* text;
    bool ok;
    Part scheme, host;
    int port;  // the URL starts with port 7, so 7 shows that the port was left alone
    Part path;
};

TEST(NyxURL, ParsesSchemeHostPortAndPath) {
    std::vector<ParseCase> const cases = {
        {"http://host", true, "http", "host", 80, ""},
        {"https://host:8443/a?b=c#d", true, "https", "host", 8443, "/a?b=c#d"},
        {"https://host/", true, "https", "host", 443, "/"},
        {"ftp://host/x", true, "ftp", "host", -1, "/x"},
        {"HTTP://host", true, "HTTP", "host", -1, ""},
        {"http://host:0/", true, "http", "host", 0, "/"},
        {"http://host:080/", true, "http", "host", 80, "/"},
        {"http://host:65535", true, "http", "host", 65535, ""},
        {"a+b-c.d://h:1/p/q", true, "a+b-c.d", "h", 1, "/p/q"},
        {"://h", true, "", "h", -1, ""},
        {"http://", true, "http", "", 80, ""},
        {"http://host:99999/", false, "http", "host", 7, std::nullopt},
        {"http://host:123456/", false, "http", "host", 7, std::nullopt},
        {"http://host:/", false, "http", "host", 7, std::nullopt},
        {"http://host:80x/", false, "http", "host", 7, std::nullopt},
        {"http://user:secret@host/", false, "http", "user", 7, std::nullopt},
        {"http://[::1]:80/", false, "http", "[", 7, std::nullopt},
        {"http:/x", false, "http", std::nullopt, 7, std::nullopt},
        {"mailto:x", false, "mailto", std::nullopt, 7, std::nullopt},
        {"no colon at all", false, std::nullopt, std::nullopt, 7, std::nullopt},
        {"", false, std::nullopt, std::nullopt, 7, std::nullopt},
    };
    for (auto const& c : cases) {
        NyxURL url;
        url.setPort(7);
        url.setPath(str("/old"));
        NyxError error;
        url.parse(str(c.text), error);
        EXPECT_EQ(error, NyxError(c.ok ? NyxCommonErrors::FND_none
                                       : NyxCommonErrors::FND_commonUnknownError))
            << c.text;
        EXPECT_EQ(text(url.scheme()), c.scheme) << c.text;
        EXPECT_EQ(text(url.host()), c.host) << c.text;
        EXPECT_EQ(url.port(), c.port) << c.text;
        EXPECT_EQ(text(url.path()), c.path) << c.text;
    }
}

TEST(NyxURL, KeepsPositionsRightAroundCharactersOutsideAscii) {
    NyxURL url;
    NyxError error;
    url.parse(str("http://\xC3\xA9\xF0\x9F\x98\x80x:81/p\xC3\xA9"), error);
    EXPECT_EQ(error, NyxError());
    EXPECT_EQ(text(url.host()), "\xC3\xA9\xF0\x9F\x98\x80x");
    EXPECT_EQ(url.port(), 81);
    EXPECT_EQ(text(url.path()), "/p\xC3\xA9");
}

TEST(NyxURL, ParseDoesNothingWhenTheErrorIsAlreadySet) {
    NyxURL url;
    url.setHost(str("kept"));
    NyxError error(NyxCommonErrors::FND_netConnectionTimeout);
    url.parse(str("http://other/"), error);
    EXPECT_EQ(error, NyxError(NyxCommonErrors::FND_netConnectionTimeout));
    EXPECT_EQ(text(url.host()), "kept");
    EXPECT_EQ(url.scheme().get(), nullptr);
}

TEST(NyxURL, GeneratesFromItsParts) {
    NyxURL url;
    EXPECT_EQ(text(url.generate()), "none://");
    url.setScheme(str("http"));
    url.setHost(str("h"));
    url.setPort(80);
    EXPECT_EQ(text(url.generate()), "http://h");
    url.setPort(8080);
    EXPECT_EQ(text(url.generate()), "http://h:8080");
    url.setPort(80);
    url.setPath(str("x"));
    EXPECT_EQ(text(url.generate()), "http://h/x");
    url.setPath(str(""));
    EXPECT_EQ(text(url.generate()), "http://h");
    url.setScheme(NyxSharedPtr<NyxString const>());
    EXPECT_EQ(text(url.generate()), "none://h:80");
}

TEST(NyxURL, ParseThenGenerateDropsTheDefaultPort) {
    NyxURL url;
    NyxError error;
    url.parse(str("http://host:80/p"), error);
    EXPECT_EQ(text(url.generate()), "http://host/p");
    url.parse(str("https://host:80/p"), error);
    EXPECT_EQ(text(url.generate()), "https://host:80/p");
}

TEST(NyxURL, PartsAreTheURLsOwnCopies) {
    NyxSharedPtr<NyxString> host = NyxString::make("a");
    NyxURL url;
    url.setHost(host);
    host->append(NyxString::make("b"));
    EXPECT_EQ(text(url.host()), "a");

    NyxURL copy(url);
    EXPECT_NE(copy.host().get(), url.host().get());
    EXPECT_EQ(text(copy.host()), "a");
    EXPECT_EQ(copy.path().get(), nullptr);
    NyxURL assigned;
    assigned = url;
    assigned = assigned;
    EXPECT_EQ(text(assigned.host()), "a");
    EXPECT_EQ(assigned.port(), -1);
}

}  // namespace
