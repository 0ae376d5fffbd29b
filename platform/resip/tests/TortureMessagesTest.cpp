// RFC 4475's torture messages: each valid one parses, survives a print and parse round trip
// with its values, and each invalid one is refused; escaped user parts, Request-URIs of unusual
// schemes and a Date in another zone read as the RFC asks.
#include "platform/resip/BaseException.h"
#include "platform/resip/Helper.h"
#include "platform/resip/SipMessage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// Binary mode matters because line ends and odd bytes are part of what is tested. A missing file
// is reported by name and yields whatever could be read, an empty string; a fatal ASSERT cannot be
// used in a function that returns a value.
std::string torture(const std::string& name)
{
    std::ifstream in(std::string(RESIP_TEST_DATA) + "/rfc4475/" + name + ".dat", std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

// One row of expectations. The file name without its extension also serves as the test's name.
struct Valid {
    const char* file;
    const char* method;  // or the status code for answers
    const char* callId;
    unsigned long cseq;
    size_t vias;
};

class ValidTorture : public testing::TestWithParam<Valid> {};

TEST_P(ValidTorture, ParsesAndRoundTrips)
{
    const Valid& c = GetParam();
    auto message = resip::SipMessage::parse(torture(c.file));
    // Answers have no method to compare, so their code is turned into text and both kinds share
    // one column.
    EXPECT_EQ(message->isRequest() ? message->methodName() : std::to_string(message->statusCode()), c.method);
    EXPECT_EQ(message->callId(), c.callId);
    EXPECT_EQ(message->cseq().sequence, c.cseq);
    EXPECT_EQ(message->vias().size(), c.vias);

    // Two printed forms are compared, not the print with the file, so printing may change the
    // layout. What it must do is settle: printing what was printed gives the same bytes, body and
    // From tag.
    auto again = resip::SipMessage::parse(message->encode());
    EXPECT_EQ(again->encode(), message->encode());
    EXPECT_EQ(again->body(), message->body());
    EXPECT_EQ(again->from().tag(), message->from().tag());
}

// Some rows look broken but are valid. The percent signs in the method of esc02 are ordinary
// characters there and stay undecoded, so it is not REGISTER. The file baddate parses although its
// Date cannot be read, since that header is examined only on request.
INSTANTIATE_TEST_SUITE_P(
    Rfc4475, ValidTorture,
    testing::Values(
        Valid{"wsinv", "INVITE", "wsinv.ndaksdj@192.0.2.1", 9, 3},
        Valid{"intmeth", "!interesting-Method0123456789_*+`.%indeed'~", "intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{",
              139122385, 1},
        Valid{"esc01", "INVITE", "esc01.239409asdfakjkn23onasd0-3234", 234234, 1},
        Valid{"escnull", "REGISTER", "escnull.39203ndfvkjdasfkq3w4otrq0adsfdfnavd", 14398234, 1},
        Valid{"esc02", "RE%47IST%45R", "esc02.asdfnqwo34rq23i34jrjasdcnl23nrlknsdf", 29344, 1},
        Valid{"lwsdisp", "OPTIONS", "lwsdisp.1234abcd@funky.example.com", 60, 1},
        Valid{"longreq", "INVITE", "longreq.onereallyreallyreallyreallyreallyreallyreallyreallyreallyreallyreallyreallyreallyreallyreallyreallyreallyreallyreallyreallylongcallid", 3882340, 34},
        Valid{"dblreq", "REGISTER", "dblreq.0ha0isndaksdj99sdfafnl3lk233412", 8, 1},
        Valid{"semiuri", "OPTIONS", "semiuri.0ha0isndaksdj", 8, 1},
        Valid{"transports", "OPTIONS", "transports.kijh4akdnaqjkwendsasfdj", 60, 5},
        Valid{"multipart01", "MESSAGE", "3d9485ad0c49859b@Zmx1ZmZ5LW1hYy0xNi5sb2NhbA..", 1, 1},
        Valid{"unreason", "200", "unreason.1234ksdfak3j2erwedfsASdf", 35, 1},
        Valid{"noreason", "100", "noreason.asndj203insdf99223ndf", 35, 1},
        Valid{"badbranch", "OPTIONS", "badbranch.sadonfo23i420jv0as0derf3j3n", 8, 1},
        Valid{"unkscm", "OPTIONS", "unkscm.nasdfasser0q239nwsdfasdkl34", 3923423, 1},
        Valid{"novelsc", "OPTIONS", "novelsc.asdfasser0q239nwsdfasdkl34", 3923423, 1},
        Valid{"unksm2", "REGISTER", "unksm2.daksdj@hyphenated-host.example.com", 234902, 1},
        Valid{"zeromf", "OPTIONS", "zeromf.jfasdlfnm2o2l43r5u0asdfas", 39234321, 1},
        Valid{"sdp01", "INVITE", "sdp01.ndaksdj9342dasdd", 8, 1},
        Valid{"bcast", "200", "bcast.0384840201234ksdfak3j2erwedfsASdf", 35, 2},
        Valid{"inv2543", "INVITE", "inv2543.1717@ift.client.example.com", 56, 1},
        Valid{"baddate", "INVITE", "baddate.239423mnsadf3j23lj42--sedfnm234", 1392934, 1}),
    [](const testing::TestParamInfo<Valid>& info) { return std::string(info.param.file); });

// Needs only a file name, as a refused message leaves no values to compare.
class InvalidTorture : public testing::TestWithParam<const char*> {};

TEST_P(InvalidTorture, IsRefused)
{
    std::string bytes = torture(GetParam());
    EXPECT_THROW(resip::SipMessage::parse(bytes), resip::ParseException);
    // Some archive copies end without the empty line; they are refused for their fault too.
    EXPECT_THROW(resip::SipMessage::parse(bytes + "\r\n"), resip::ParseException);
}

// All of these fail in parse() itself, without any accessor being called.
INSTANTIATE_TEST_SUITE_P(Rfc4475, InvalidTorture,
                         testing::Values("badinv01", "clerr", "ncl", "scalar02", "scalarlg", "quotbal", "ltgtruri",
                                         "lwsruri", "lwsstart", "trws", "escruri", "regbadct", "badaddress",
                                         "baddn", "badvers", "mismatch01", "mismatch02", "bigcode", "insuf", "multi01",
                                         "mcl01"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The user parts of To, From and the two Contacts keep their escaped NULs, and an answer
// carries the same To address.
TEST(Rfc4475Escapes, EscapedNulsStayInTheUserPart)
{
    using namespace std::string_literals;
    auto message = resip::SipMessage::parse(torture("escnull"));
    // The s suffix keeps the full eleven characters; as a plain C string the value would end at
    // "null-".
    const std::string aor = "null-\0-null"s;
    EXPECT_EQ(message->to().uri().user(), aor);
    EXPECT_EQ(message->from().uri().user(), aor);
    std::vector<resip::NameAddr> contacts = message->contacts();
    // Fatal, because the next lines index both entries.
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0].uri().user(), "\0"s);
    EXPECT_EQ(contacts[1].uri().user(), "\0\0"s);
    // The users differ only in their number of zero bytes, so any handling as C strings would make
    // the two contacts equal.
    EXPECT_NE(contacts[0].str(), contacts[1].str());

    // The answer is printed and parsed again, so the checks see what would go over the wire and
    // not just the object in memory.
    auto answer = resip::SipMessage::parse(resip::Helper::makeResponse(*message, 200)->encode());
    EXPECT_EQ(answer->to().uri().user(), aor);
    EXPECT_EQ(answer->to().uri().str(), "sip:null-%00-null@example.com");
    EXPECT_FALSE(answer->to().tag().empty());
}

// RFC 3986 2.4: a URI is unescaped exactly once; what that gives back is written escaped again.
TEST(Rfc4475Escapes, UserPartIsUnescapedOnceAndWrittenEscaped)
{
    using namespace std::string_literals;
    // The user is a std::string because one row holds zero bytes. The row with ";x=1?y" needs the
    // "@" to be found before parameters or headers are split off, as both characters may stand in
    // a user part. In the last row the plain colon ends the user, and the password behind it keeps
    // its escapes.
    struct Case {
        const char* uri;
        std::string user;
        const char* written;  // by str()
    } const cases[] = {
        {"sip:a%2541@h", "a%41", "sip:a%2541@h"},
        {"sip:%75se%72@example.com", "user", "sip:user@example.com"},
        {"sip:I%20have%20spaces@example.net", "I have spaces", "sip:I%20have%20spaces@example.net"},
        {"sip:sips%3Auser%40example.com@example.net", "sips:user@example.com", "sip:sips%3Auser%40example.com@example.net"},
        {"sip:%00%00@h;transport=tcp", "\0\0"s, "sip:%00%00@h;transport=tcp"},
        {"sip:%4x@h", "%4x", "sip:%254x@h"},  // no escape: the percent sign is literal
        {"sip:u;x=1?y@h:5060", "u;x=1?y", "sip:u;x=1?y@h:5060"},
        {"sip:alice:se%00cr%3Aet@h", "alice", "sip:alice:se%00cr%3Aet@h"},
    };
    for (const Case& c : cases) {
        resip::Uri uri(c.uri);
        // For "a%2541" one pass turns %25 into a percent sign and gives "a%41"; a second pass
        // would wrongly give "aA".
        EXPECT_EQ(uri.user(), c.user) << c.uri;
        EXPECT_EQ(uri.str(), c.written) << c.uri;
        // Reading the written form must give the same user again. For "%4x" that works only
        // because its literal percent sign is written as %25.
        EXPECT_EQ(resip::Uri(uri.str()).user(), c.user) << c.uri;
        // The display name holds angle brackets inside its quotes, so the URI must be looked for
        // after the quoted part. The tag behind the closing bracket belongs to the address and has
        // to survive too.
        resip::NameAddr addr("\"a <b>\" <" + std::string(c.uri) + ">;tag=1");
        EXPECT_EQ(addr.uri().user(), c.user) << c.uri;
        EXPECT_EQ(addr.str(), "\"a <b>\" <" + std::string(c.written) + ">;tag=1");
    }
    resip::Uri built("sip:h");
    // setUser() takes plain text, not escaped text: the percent sign, the space and the zero byte
    // become %25, %20 and %00 on printing.
    built.setUser("50% off\0"s);
    EXPECT_EQ(built.str(), "sip:50%25%20off%00@h");
    EXPECT_EQ(resip::Uri(built.str()).user(), "50% off\0"s);
}

// RFC 4475 3.3.2 and 3.3.3: a Request-URI of any scheme is an absolute URI with its scheme.
TEST(Rfc4475Schemes, RequestUriOfAnySchemeIsReadWhole)
{
    struct Case {
        const char* file;
        const char* scheme;
        const char* uri;
    } const cases[] = {
        {"novelsc", "soap.beep", "soap.beep://192.0.2.103:3002"},
        {"unkscm", "nobodyKnowsThisScheme", "nobodyKnowsThisScheme:totallyopaquecontent"},
    };
    for (const Case& c : cases) {
        auto message = resip::SipMessage::parse(torture(c.file));
        resip::Uri uri = message->requestUri();
        // The scheme keeps its capital letters, as the second row shows.
        EXPECT_EQ(uri.scheme(), c.scheme);
        EXPECT_EQ(uri.str(), c.uri);
        EXPECT_EQ(resip::Uri(c.uri).str(), c.uri);
    }
    // In order: a scheme starting with a digit, one with an underscore, nothing after the colon,
    // no colon at all, an empty scheme, and a password without a user.
    for (const char* bad : {"1abc:x", "a_b:x", "sip:", "no-colon", ":x", "sip::pw@h"}) {
        EXPECT_THROW(resip::Uri{bad}, resip::ParseException) << bad;
        // Wrapped in a name-address the same URIs must fail as well, at construction and not at a
        // later uri() call.
        EXPECT_THROW(resip::NameAddr{"\"x\" <" + std::string(bad) + ">"}, resip::ParseException) << bad;
    }
    // A name-address may hold any absolute URI too (RFC 3261 allows one).
    resip::NameAddr contact("\"x\" <soap.beep://192.0.2.103:3002>;expires=60");
    EXPECT_EQ(contact.uri().scheme(), "soap.beep");
    // Expires stands outside the brackets, so it is read from the address, not from the URI.
    EXPECT_EQ(contact.param("expires"), "60");
    EXPECT_EQ(contact.str(), "\"x\" <soap.beep://192.0.2.103:3002>;expires=60");
}

// RFC 4475 3.1.2.12: a Date outside GMT leaves the message readable; only its Date is not.
TEST(Rfc4475Dates, DateInAnotherZoneIsUnreadableAlone)
{
    std::string bytes = torture("baddate");
    auto message = resip::SipMessage::parse(bytes);
    // The parse above succeeded; the error appears only when the date is asked for.
    EXPECT_THROW(message->date(), resip::ParseException);

    // Only the zone changes, so the next check shows that the zone alone made the date unreadable.
    // If the file held no "EST", replace() would throw and the test would fail.
    bytes.replace(bytes.find("EST"), 3, "GMT");
    using namespace std::chrono;
    EXPECT_EQ(resip::SipMessage::parse(bytes)->date(), sys_days(2010y / January / 1) + 16h);
    // In order: two other names for the same zone, a day that February lacks, an hour past 23, a
    // day with one digit, and an unknown weekday.
    for (const char* text : {"Fri, 01 Jan 2010 16:00:00 UT", "Fri, 01 Jan 2010 16:00:00 UTC", "Fri, 31 Feb 2010 16:00:00 GMT",
                             "Fri, 01 Jan 2010 24:00:00 GMT", "Fri, 1 Jan 2010 16:00:00 GMT", "Fry, 01 Jan 2010 16:00:00 GMT"}) {
        resip::SipMessage dated = *message;
        // Setting the header must not throw, as this line is outside the EXPECT_THROW; the text is
        // judged when date() reads it. Each round works on a new copy of the message.
        dated.set("Date", text);
        EXPECT_THROW(dated.date(), resip::ParseException) << text;
    }
}

} // namespace
