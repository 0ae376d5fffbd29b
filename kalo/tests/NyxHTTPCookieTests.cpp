// Cookies read from Set-Cookie texts, and the jar that hands them to requests of their domain.

#include "kalo/HTTP/NyxHTTPCookie.h"
#include "kalo/HTTP/NyxHTTPMessage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

NyxSharedPtr<NyxString> str(char const* text) { return NyxString::make(text); }

// The data pointer may be null for an empty string, and a std::string must not be built from a
// null pointer.
std::string text(NyxSharedPtr<NyxString> const& s) {
    auto const bytes = s->toUTF8();
    return bytes->data() ? std::string(bytes->data(), bytes->length()) : std::string();
}

TEST(NyxHTTPCookieTest, ParsesSetCookieTexts) {
    // Path defaults to / and domain to a lone dot. Attribute names are matched by case: Path=/x is
    // no attribute but a new name and value, which replaces a=1. An unknown word such as HttpOnly
    // is dropped. An empty part between semicolons fails the whole text, while a blank one at the
    // end is accepted.
    struct {
        char const* input;
        bool parses;
        char const* asString;  // GetAsString of the cookie
    } const cases[] = {
        {"a=1; expires=Thu, 01 Jan 2037 00:00:00 GMT; secure", true, "a=1; path=/; domain=.; secure"},
        {"O=abc; path=/p; domain=.x", true, "O=abc; path=/p; domain=.x"},
        {"a=1; HttpOnly", true, "a=1; path=/; domain=."},
        {"a=1; Path=/x", true, "Path=/x; path=/; domain=."},
        {"a=1; ", true, "a=1; path=/; domain=."},
        {"a=1;;path=/x", false, nullptr},
        {";a=1", false, nullptr},
        {"", false, nullptr},
    };
    for (auto const& c : cases) {
        NyxHTTPCookie cookie;
        EXPECT_EQ(cookie.SetFromString(str(c.input)), c.parses) << c.input;
        // A null form marks a text that must not parse, so there is no cookie to print.
        if (!c.asString)
            continue;
        NyxSharedPtr<NyxString> form;
        cookie.GetAsString(form);
        EXPECT_EQ(text(form), c.asString) << c.input;
    }
    NyxHTTPCookie expiring(str("a=1; expires=soon"));
    // An expiry that cannot be read as a date still lets the cookie parse and leaves -1.
    EXPECT_EQ(expiring.GetExpires(), -1);
}

TEST(NyxHTTPCookieJarTest, FilesCookiesUnderTheGivenDomainAndReplacesByName) {
    NyxHTTPCookieJar jar;
    jar.AddCookieForDomain(str("O=abc; path=/; domain=.elsewhere"), str(".svc.test"));
    jar.AddCookieForDomain(str("T=old"), str(".svc.test"));
    jar.AddCookieForDomain(str("T=new"), str(".svc.test"));
    jar.AddCookieForDomain(str("bad;;"), str(".svc.test"));
    NyxSharedPtr<NyxHTTPRequest> const request(new NyxHTTPRequest(NyxHTTPMessage::HTTP_1_1));
    request->SetHost(str("www.svc.test"), 80);
    jar.AddCookiesToRequest(request);
    // Of the four texts one does not parse and two share the name T, so two cookies remain.
    ASSERT_EQ(request->cookies().size(), 2u);
    auto const o = request->cookies().at(str("O"));
    NyxSharedPtr<NyxString> form;
    o->GetAsString(form);
    // The jar's domain has replaced the .elsewhere of the text.
    EXPECT_EQ(text(form), "O=abc; path=/; domain=.svc.test");
    // The client string is just name and value, the form that goes into a Cookie field.
    request->cookies().at(str("T"))->GetClientString(form);
    EXPECT_EQ(text(form), "T=new");
}

TEST(NyxHTTPCookieJarTest, ARequestGetsOnlyTheCookiesOfItsHostsDomains) {
    NyxHTTPCookieJar jar;
    jar.AddCookieForDomain(str("S=service"), str(".svc.test"));
    jar.AddCookieForDomain(str("E=exact"), str("files.test"));
    // A domain with a leading dot covers the bare name and everything below it, without regard to
    // case or to a port in the host. The match has to begin at a dot, so evilsvc.test gets
    // nothing. A domain without the dot covers that one host only.
    struct {
        char const* host;
        char const* cookies;  // names, in order
    } const cases[] = {
        {"svc.test", "S"},       {"a.b.svc.test", "S"}, {"A.SVC.TEST:8080", "S"}, {"evilsvc.test", ""},
        {"svc.test.evil", ""},   {"files.test", "E"},   {"x.files.test", ""},     {"", ""},
    };
    for (auto const& c : cases) {
        NyxSharedPtr<NyxHTTPRequest> const request(new NyxHTTPRequest(NyxHTTPMessage::HTTP_1_1));
        request->SetHost(str(c.host), 80);
        jar.AddCookiesToRequest(request);
        // Names are joined without a separator, which stays readable because they are single
        // letters.
        std::string names;
        for (auto const& [name, cookie] : request->cookies())
            names += text(name);
        EXPECT_EQ(names, c.cookies) << c.host;
    }
}

}  // namespace
