#include "http/OrvHTTPMime.h"
#include "http/OrvHTTPProto.h"
#include "http/OrvHTTPRequest.h"
#include "http/OrvHTTPResponse.h"
#include "http/OrvHTTPResponseCode.h"
#include "http/OrvHTTPURL.h"
#include "http/tests/HttpTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace http_test;

namespace {

// Keeps the order in which the map lists its keys, so a comparison checks names and order
// together.
std::vector<std::string> keysOf(OrvHTTPHeaderMap::Keys const& keys) {
    std::vector<std::string> names;
    for (auto const& key : keys)
        names.push_back(text(key));
    return names;
}

TEST(OrvHTTPRequest, StartsAsAnEmptyGet) {
    OrvHTTPRequest request;
    EXPECT_STREQ(request.method(), "GET");
    EXPECT_EQ(request.httpVersion(), nullptr);
    EXPECT_TRUE(request.getHeaderKeys().empty());
    EXPECT_EQ(request.port(), 65535);
    EXPECT_EQ(request.queryString(), nullptr);
    EXPECT_EQ(text(request.host()), "<none>");
}

TEST(OrvHTTPRequest, NullQueryStringSetsAnEmptyOne) {
    OrvHTTPRequest request;
    request.setPath("/a");
    // A request turns null into an empty query string, so the "?" is still written.
    // OrvHTTPURL::setQueryString(nullptr) differs: it removes the query.
    request.setQueryString(nullptr);
    EXPECT_STREQ(request.queryString(), "");
    EXPECT_EQ(text(request.URL()->fullPath()), "/a?");
}

// A parse error is dropped here, so pass just text that is known to parse; otherwise the test goes
// on with a URL that was not filled in properly.
NyxSharedPtr<OrvHTTPURL> parsedURL(char const* text) {
    NyxSharedPtr<OrvHTTPURL> url(new OrvHTTPURL());
    NyxError error;
    url->parse(str(text), error);
    return url;
}

TEST(OrvHTTPRequest, SetURLKeepsACopy) {
    NyxSharedPtr<OrvHTTPURL> const url = parsedURL("http://h:81/p?q=1");
    OrvHTTPRequest request;
    request.setURL(url);
    // The original is changed after setURL(). Had the request kept a reference, its path would now
    // be "/changed" and its query gone.
    url->setPath(str("/changed"));
    url->setQueryString(nullptr);
    EXPECT_STREQ(request.path(), "/p");
    EXPECT_STREQ(request.queryString(), "q=1");
    EXPECT_EQ(request.port(), 81);
    EXPECT_EQ(text(request.host()), "h");
}

// A shared URL is read as it is and never changed: the request's own changes go to a copy.
TEST(OrvHTTPRequest, ASharedURLIsNotCopiedUntilTheRequestChangesIt) {
    NyxSharedPtr<OrvHTTPURL> const url = parsedURL("http://h:81/p?q=1");
    OrvHTTPRequest request;
    request.shareURL(url);
    // Comparing the pointers proves the sharing; equal contents would also be found in a copy.
    EXPECT_EQ(request.URL().get(), url.get());
    // The first change swaps in a private copy. The copy brings the host along, and the shared URL
    // still reads "/p?q=1".
    request.setPath("/changed");
    EXPECT_STREQ(request.path(), "/changed");
    EXPECT_EQ(text(request.host()), "h");
    EXPECT_EQ(text(url->fullPath()), "/p?q=1");
    // A new request's empty URL is shared by every request as well.
    OrvHTTPRequest first, second;
    // If setHost() wrote into the common empty URL, the second request would suddenly have the
    // host "first" as well.
    first.setHost(str("first"));
    EXPECT_EQ(text(first.host()), "first");
    EXPECT_EQ(text(second.host()), "<none>");
}

// A response shares its request's URL: what the request changes later goes to a copy of its own.
TEST(OrvHTTPRequest, AHandedOutURLStaysAsItWasWhenTheRequestChanges) {
    OrvHTTPRequest request;
    request.setHost(str("h"));
    request.setPath("/p");
    OrvHTTPResponse response;
    // From here on the request and the response hold the same URL object, so the setters below
    // must not write into it.
    response.setURL(request.URL());
    request.setHost(str("other"));
    request.setPort(82);
    request.setPath("/changed");
    request.setQueryString("q=2");
    // The host and the full path of the response are read back, which would reveal a host, path or
    // query string written in place.
    EXPECT_EQ(text(response.URL()->host()), "h");
    EXPECT_EQ(text(response.URL()->fullPath()), "/p");
    EXPECT_EQ(text(request.URL()->fullPath()), "/changed?q=2");
    EXPECT_EQ(request.port(), 82);
}

// Header names are one field whatever their case, in requests and responses alike: a peer's
// "content-length" is the same field as "Content-Length".
TEST(OrvHTTPHeaders, NamesMatchWithoutRegardToCaseAndKeepTheFirstSpelling) {
    OrvHTTPRequest request;
    OrvHTTPResponse response;
    // The result of setHeader() tells whether the field was there already: false for the first
    // spelling, true for the second, which replaces the value.
    EXPECT_FALSE(request.setHeader(str("content-length"), mstr("1")));
    EXPECT_TRUE(request.setHeader(str("Content-LENGTH"), mstr("2")));
    EXPECT_FALSE(response.setHeader(str("content-length"), mstr("1")));
    EXPECT_TRUE(response.setHeader(str("Content-LENGTH"), mstr("2")));
    // One key is left, spelled as first set, although the value is the later "2".
    for (auto const& keys : {request.getHeaderKeys(), response.getHeaderKeys()})
        EXPECT_EQ(keysOf(keys), std::vector<std::string>{"content-length"});
    EXPECT_EQ(text(request.header(str("CONTENT-length"))), "2");
    EXPECT_EQ(text(response.header(str("Content-Length"))), "2");
}

TEST(OrvHTTPHeaders, KeysComeInCaseSensitiveOrder) {
    OrvHTTPRequest request;
    request.setHeader(str("host"), mstr("h"));
    request.setHeader(str("User-Agent"), mstr("u"));
    request.setHeader(str("Accept"), mstr("*/*"));
    // Capital letters sort before small ones by their byte values, so "User-Agent" comes before
    // "host". This holds for listing; lookups ignore case.
    EXPECT_EQ(keysOf(request.getHeaderKeys()), (std::vector<std::string>{"Accept", "User-Agent", "host"}));
    request.clearHeaders();
    EXPECT_TRUE(request.getHeaderKeys().empty());
}

TEST(OrvHTTPResponse, DefaultsAndTexts) {
    OrvHTTPResponse response;
    EXPECT_EQ(response.code(), 200u);
    // The texts are null until they are set.
    EXPECT_EQ(response.codeString(), nullptr);
    EXPECT_EQ(response.httpVersion(), nullptr);
    EXPECT_FALSE(response.URL());
    // Setting null is not a way back to the initial state: it leaves an empty string.
    response.setCodeString(nullptr);
    EXPECT_STREQ(response.codeString(), "");
    response.setHttpVersion("1.0");
    EXPECT_STREQ(response.httpVersion(), "1.0");
    response.setURL(nullptr);
    EXPECT_FALSE(response.URL());
}

// One input and what each view of the URL must give for it. The full path is the path plus "?" and
// the query if there is one, even an empty one. The generated text names a port just where the
// input did.
struct URLCase {
    char const* input;
    // The default of the scheme if the input names no port, or -1 if none is found.
    int port;
    char const* path;
    char const* query;  // null: no query string
    char const* fullPath;
    char const* generated;
};

TEST(OrvHTTPURL, ParsesPathAndQueryString) {
    URLCase const cases[] = {
        {"http://h:8080/a/b?x=1&y=2", 8080, "/a/b", "x=1&y=2", "/a/b?x=1&y=2", "http://h:8080/a/b?x=1&y=2"},
        {"http://h/a?", 80, "/a", "", "/a?", "http://h/a?"},
        {"https://h", 443, "", nullptr, "", "https://h"},
        {"http://h/?a?b", 80, "/", "a?b", "/?a?b", "http://h/?a?b"},
        {"HTTP://h/p", -1, "/p", nullptr, "/p", "HTTP://h/p"},
    };
    for (auto const& c : cases) {
        OrvHTTPURL url;
        NyxError error;
        url.parse(str(c.input), error);
        ASSERT_EQ(error, NyxError()) << c.input;
        EXPECT_EQ(url.port(), c.port) << c.input;
        EXPECT_EQ(text(url.path()), c.path) << c.input;
        EXPECT_EQ(text(url.queryString()), c.query ? c.query : "<none>") << c.input;
        EXPECT_EQ(text(url.fullPath()), c.fullPath) << c.input;
        EXPECT_EQ(text(url.generate()), c.generated) << c.input;
    }
}

TEST(OrvHTTPURL, FailedParseLeavesTheErrorAndNoQuery) {
    OrvHTTPURL url;
    url.setQueryString(str("old"));
    NyxError error;
    // One slash is missing after the colon. The failed parse must leave neither the old query nor
    // the "x" of the new text.
    url.parse(str("http:/h/a?x"), error);
    EXPECT_NE(error, NyxError());
    EXPECT_FALSE(url.queryString());
}

TEST(OrvHTTPURL, SetQueryStringDropsOneLeadingMarkAndCopyIsDeep) {
    OrvHTTPURL url;
    url.setQueryString(str("?a=1"));
    EXPECT_EQ(text(url.queryString()), "a=1");
    url.setQueryString(str("??a"));
    EXPECT_EQ(text(url.queryString()), "?a");
    // The original's query is removed after copying. The copy still has its own, so the two share
    // no state that a setter changes.
    OrvHTTPURL copy(url);
    url.setQueryString(nullptr);
    EXPECT_EQ(text(copy.queryString()), "?a");
    EXPECT_FALSE(url.queryString());
}

TEST(OrvHTTPResponseCode, StatusTexts) {
    // The texts are matched to the letter because serializeResponse() writes them into the status
    // line. The codes without an entry lie in gaps (306, 412), just past the end (506) and far
    // outside (0, 99999), and all of these must give the same fallback text.
    struct {
        unsigned int code;
        char const* text;
    } const cases[] = {
        {100, "Continue"}, {200, "OK"}, {203, "Partial information"}, {301, "Moved"},
        {303, "Method"}, {307, "Use temporary redirect"}, {404, "Not found"},
        {407, "No proxy authenication"}, {411, "Length required"}, {500, "Internal error"},
        {505, "Version unsupported"}, {0, "Unknown response code from server"},
        {306, "Unknown response code from server"}, {412, "Unknown response code from server"},
        {506, "Unknown response code from server"}, {99999, "Unknown response code from server"},
    };
    for (auto const& c : cases)
        EXPECT_STREQ(OrvHTTPResponseCode::codeToString(c.code), c.text) << c.code;
}

TEST(OrvHTTPResponseCode, StandardPageAndResponse) {
    // The page shows the number in its heading and the table's text below it, both taken from the
    // code alone.
    EXPECT_EQ(bytes(OrvHTTPResponseCode::standardPage(404)),
              "<html>\n<head><title>Orvane Nyx HTTP</title></head>\n<body>\n<h3> Server Response 404 </h3>\n"
              " Not found\n</body>\n</html>\n");
    auto const response = OrvHTTPResponseCode::standardResponse(500);
    EXPECT_EQ(response->code(), 500u);
    EXPECT_EQ(keysOf(response->getHeaderKeys()), std::vector<std::string>{"Content-Type"});
    EXPECT_EQ(text(response->header(str("Content-Type"))), "text/html");
    // The reason and version stay null. Serializing does not need them: it writes its own version
    // and takes the reason from the table.
    EXPECT_EQ(response->codeString(), nullptr);
    EXPECT_EQ(response->httpVersion(), nullptr);
    EXPECT_FALSE(response->URL());
}

TEST(OrvHTTPMime, TypesByExtension) {
    // Letter case does not matter, but the extension must match as a whole: "html" is known and
    // "htm" is not. Unknown and empty extensions get the fallback type.
    struct {
        char const* extension;
        char const* type;
    } const cases[] = {
        {"JPG", "image/jpg"}, {"jpeg", "image/jpg"}, {"txt", "text/plain"}, {"html", "text/html"},
        {"whtml", "text/html"}, {"jad", "text/vnd.sun.j2me.app-descriptor"}, {"3gp", "audio/3gpp"},
        {"Mp4", "video/mpeg4"}, {"wmv", "video/x-msvideo"}, {"gz", "application/unknown"},
        {"htm", "application/unknown"}, {"", "application/unknown"},
    };
    for (auto const& c : cases)
        EXPECT_STREQ(OrvHTTPMime::mimeFromExtension(str(c.extension)), c.type) << c.extension;
    // A null extension is accepted and treated like an unknown one.
    EXPECT_STREQ(OrvHTTPMime::mimeFromExtension(nullptr), "application/unknown");
}

TEST(OrvHTTPMime, TypesByFileName) {
    // What follows the last dot decides, so "a.tar.gz" is looked up as "gz". A name without a dot,
    // a dot with nothing behind it and a path without a file name all end in the fallback type.
    struct {
        char const* name;
        char const* type;
    } const cases[] = {
        {"/tmp/photo.JPG", "image/jpg"}, {"notes.txt", "text/plain"}, {"a.tar.gz", "application/unknown"},
        {"README", "application/unknown"}, {"trailing.", "application/unknown"}, {"/", "application/unknown"},
    };
    for (auto const& c : cases)
        EXPECT_STREQ(OrvHTTPMime::mimeFromFilename(NyxSharedPtr<NyxPath>(new NyxPath(mstr(c.name)))), c.type)
            << c.name;
}

}  // namespace
