#include "platform/resip/BaseException.h"
#include "platform/resip/Headers.h"
#include "platform/resip/Helper.h"
#include "platform/resip/SipMessage.h"
#include "platform/resip/tests/Repeated.h"

#include <gtest/gtest.h>

namespace {

using resip::SipMessage;

const std::string invite = "INVITE sip:bob@192.0.2.4:5060;transport=tcp SIP/2.0\r\n"
                           "Via: SIP/2.0/TCP 192.0.2.1:5061;branch=z9hG4bK776asdhds;rport\r\n"
                           "Max-Forwards: 70\r\n"
                           "To: \"Bob\" <sip:bob@192.0.2.4;maddr=192.0.2.9>\r\n"
                           "f: <sip:alice@192.0.2.4>;tag=1928301774\r\n"
                           "i: a84b4c76e66710\r\n"
                           "CSeq: 314159 INVITE\r\n"
                           "Contact: <sip:alice@127.0.0.1:5060;transport=tcp>\r\n"
                           "Session-Expires: 1800;refresher=uac\r\n"
                           "Min-SE: 90\r\n"
                           "Supported: timer, 100rel\r\n"
                           "Supported: replaces\r\n"
                           "Orv-PSTN-Info: pstn=yes\r\n"
                           "X-MiXeD-Case: One\r\n"
                           "c: application/sdp\r\n"
                           "l: 4\r\n"
                           "\r\n"
                           "v=0\r\nextra";

TEST(SipMessage, ReadsTheTypedFieldsOfARequest)
{
    auto m = SipMessage::parse(invite);
    EXPECT_TRUE(m->isRequest());
    EXPECT_EQ(m->method(), resip::INVITE);
    EXPECT_EQ(m->requestUri().host(), "192.0.2.4");
    EXPECT_EQ(m->requestUri().param("transport"), "tcp");
    EXPECT_EQ(m->to().uri().param("maddr"), "192.0.2.9");
    EXPECT_EQ(m->to().displayName(), "Bob");
    EXPECT_EQ(m->from().tag(), "1928301774");
    EXPECT_EQ(m->callId(), "a84b4c76e66710");
    EXPECT_EQ(m->cseq().sequence, 314159u);
    EXPECT_EQ(m->topVia().branch(), "z9hG4bK776asdhds");
    EXPECT_TRUE(m->topVia().param("rport"));
    EXPECT_EQ(m->number("Session-Expires"), 1800u);
    EXPECT_EQ(m->headerParam("Session-Expires", "refresher"), "uac");
    EXPECT_EQ(m->tokens("Supported"), (std::vector<std::string>{"timer", "100rel", "replaces"}));
    EXPECT_EQ(m->body(), "v=0\r");  // cut at Content-Length
    EXPECT_EQ(m->getTransactionId(), "z9hG4bK776asdhds");
}

TEST(SipMessage, KeepsExtensionHeaderNamesAsReceived)
{
    // oSIP itself lower-cases an unknown header's name and prints it capitalised ("X-mixed-case");
    // this layer keeps the name byte for byte.
    auto m = SipMessage::parse(invite);
    std::vector<SipMessage::Header> extension = m->extensionHeaders();
    ASSERT_EQ(extension.size(), 2u);
    EXPECT_EQ(extension[0].name, "Orv-PSTN-Info");
    EXPECT_EQ(extension[1].name, "X-MiXeD-Case");
    EXPECT_NE(m->encode().find("X-MiXeD-Case: One\r\n"), std::string::npos);
    EXPECT_EQ(m->value("x-mixed-case"), "One");
}

TEST(SipMessage, RemovingExtensionHeadersKeepsTheKnownOnes)
{
    auto m = SipMessage::parse(invite);
    EXPECT_EQ(m->removeExtensionHeaders(), (std::vector<std::string>{"Orv-PSTN-Info", "X-MiXeD-Case"}));
    for (const char* known : {"Session-Expires", "Min-SE", "Supported", "Max-Forwards", "Contact", "Content-Type"}) {
        EXPECT_TRUE(m->exists(known)) << known;
    }
    for (const char* known : {"User-Agent", "Event", "Retry-After", "Content-Disposition", "Accept", "Allow", "x", "k"}) {
        EXPECT_TRUE(resip::isKnownHeader(known)) << known;
    }
}

TEST(SipMessage, EditsFieldsAndPrintsContentLengthFromTheBody)
{
    auto m = SipMessage::parse(invite);
    m->addFront("A", "2");
    m->addFront("A", "1");
    m->add("A", "3");
    EXPECT_EQ(m->values("A"), (std::vector<std::string>{"1", "2", "3"}));
    m->set("Supported", "timer");
    EXPECT_EQ(m->tokens("k"), std::vector<std::string>{"timer"});
    resip::Via via = m->topVia();
    via.removeParam("rport");
    via.setParam("branch", "z9hG4bK-new");
    m->setTopVia(via);
    m->setCSeqSequence(314160);
    m->setBody(resip::Mime("application", "orv-custom-data"), std::string("a\0b", 3));

    auto again = SipMessage::parse(m->encode());
    EXPECT_EQ(again->topVia().branch(), "z9hG4bK-new");
    EXPECT_FALSE(again->topVia().param("rport"));
    EXPECT_EQ(again->cseq().sequence, 314160u);
    EXPECT_EQ(again->cseq().method, "INVITE");
    EXPECT_EQ(again->body(), std::string("a\0b", 3));
    EXPECT_EQ(again->values("Content-Length").size(), 0u);
    EXPECT_NE(m->encode().find("Content-Length: 3\r\n\r\n"), std::string::npos);
}

// The parse keeps From and To read; each way of changing those fields, under either of their
// names, shows in the getters at once.
TEST(SipMessage, FromAndToFollowEveryChangeOfTheirFields)
{
    const struct {
        const char* what;
        void (*change)(SipMessage&);
        const char* from;
        const char* to;
    } cases[] = {
        {"setTo", [](SipMessage& m) { m.setTo(resip::NameAddr("<sip:carol@192.0.2.7>;tag=9")); }, "alice", "carol"},
        {"set by compact name", [](SipMessage& m) { m.set("f", "<sip:dave@192.0.2.7>"); }, "dave", "bob"},
        {"remove and add", [](SipMessage& m) { m.remove("To"); m.add("t", "<sip:erin@192.0.2.7>"); }, "alice", "erin"},
        {"addFront", [](SipMessage& m) { m.addFront("From", "<sip:frank@192.0.2.7>"); }, "frank", "bob"},
        {"setNameAddrs", [](SipMessage& m) { m.setNameAddrs("From", {resip::NameAddr("<sip:gina@192.0.2.7>")}); },
         "gina", "bob"},
    };
    for (const auto& c : cases) {
        auto m = SipMessage::parse(invite);
        ASSERT_EQ(m->from().uri().user(), "alice");
        c.change(*m);
        EXPECT_EQ(m->from().uri().user(), c.from) << c.what;
        EXPECT_EQ(m->to().uri().user(), c.to) << c.what;
        SipMessage copy = *m;
        EXPECT_EQ(copy.to().uri().user(), c.to) << c.what;
    }
}

TEST(SipMessage, AnswerMethodIsTheCSeqMethod)
{
    auto m = SipMessage::parse("SIP/2.0 401 Unauthorized\r\nVia: SIP/2.0/TCP h;branch=z9hG4bKx\r\n"
                               "From: <sip:a@h>;tag=1\r\nTo: <sip:a@h>;tag=2\r\nCall-ID: c\r\n"
                               "CSeq: 2 REGISTER\r\nRetry-After: 30 (later)\r\n\r\n");
    EXPECT_TRUE(m->isResponse());
    EXPECT_EQ(m->statusCode(), 401);
    EXPECT_EQ(m->method(), resip::REGISTER);
    EXPECT_EQ(m->number("Retry-After"), 30u);
    EXPECT_FALSE(m->exists("Expires"));
    EXPECT_FALSE(m->number("Expires"));
}

TEST(SipMessage, RefusesMalformedAndTruncatedInput)
{
    const std::string good = "OPTIONS sip:a@h SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bKx\r\n"
                             "From: <sip:a@h>;tag=1\r\nTo: <sip:b@h>\r\nCall-ID: c\r\nCSeq: 1 OPTIONS\r\n";
    ASSERT_NO_THROW(SipMessage::parse(good + "\r\n"));
    for (size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_THROW(SipMessage::parse(good.substr(0, cut)), resip::ParseException) << cut;
    }
    const char* bad[] = {
        "Content-Length: 99999999999999999999\r\n",  // huge Content-Length
        "Content-Length: 70000\r\n",                 // over the body limit
        "Max-Forwards: 256\r\n",
        "Bad Header: x\r\n",
        " folded-without-header\r\n",
        "Expires: 4294967296\r\n",
        "Content-Type: nonsense\r\n",
        std::string_view("X: a\0b\r\n", 8).data(),
        // each checked field is known by its compact and its lower-case names too
        "f: <sip:c@h>\r\n",          // a second From
        "i: another\r\n",             // a second Call-ID
        "cseq: 2 OPTIONS\r\n",        // a second CSeq
        "v: \r\n",                    // an empty Via
        "m: <sip:a b@h>\r\n",         // a blank inside a Contact's <>
        "x: soon\r\n",                // Session-Expires without delta-seconds
        "c: nonsense\r\n",
        "Max-Forwards: 70\r\nmax-forwards: 70\r\n",
    };
    for (const char* line : bad) {
        EXPECT_THROW(SipMessage::parse(good + line + "\r\n"), resip::ParseException) << line;
    }
    EXPECT_THROW(SipMessage::parse(good + std::string("X: a\0b\r\n\r\n", 10)), resip::ParseException);
    EXPECT_THROW(SipMessage::parse(good + "X: " + std::string(70000, 'a') + "\r\n\r\n"), resip::ParseException);
    for (const char* missing : {"Via:", "From:", "To:", "Call-ID:", "CSeq:"}) {
        std::string without = good;
        size_t at = without.find(missing);
        without.erase(at, without.find("\r\n", at) + 2 - at);
        EXPECT_THROW(SipMessage::parse(without + "\r\n"), resip::ParseException) << missing;
    }
}

// A request whose header of that name (or Request-URI) holds the value.
std::string requestWith(const std::string& header, const std::string& value)
{
    std::string fields[][2] = {{"Request-URI", "sip:b@h"}, {"Via", "SIP/2.0/TCP h;branch=z9hG4bKx"},
                               {"From", "<sip:a@h>;tag=1"}, {"To", "<sip:b@h>"}, {"Contact", "<sip:a@h>"},
                               {"Route", "<sip:p@h;lr>"}, {"Record-Route", "<sip:p@h;lr>"}};
    for (auto& [name, text] : fields) {
        text = name == header ? value : text;
    }
    std::string message = "OPTIONS " + fields[0][1] + " SIP/2.0\r\nCall-ID: c\r\nCSeq: 1 OPTIONS\r\n";
    for (size_t i = 1; i < std::size(fields); ++i) {
        message += fields[i][0] + ": " + fields[i][1] + "\r\n";
    }
    return message + "\r\n";
}

// The value as its header's type reads it, printed.
std::string printedAs(const std::string& header, const std::string& value)
{
    if (header == "Request-URI") {
        return resip::Uri(value).str();
    }
    return header == "Via" ? resip::Via(value).str() : resip::NameAddr(value).str();
}

// What the value reads as in its header's type, field by field, with its print.
std::string readAs(const std::string& header, const std::string& value)
{
    const auto uriFields = [](const resip::Uri& uri) {
        return uri.scheme() + '|' + uri.user() + '|' + uri.host() + '|' + std::to_string(uri.port()) + '|'
            + std::to_string(uri.hasHeaders()) + '|' + uri.str();
    };
    if (header == "Request-URI") {
        return uriFields(resip::Uri(value));
    }
    if (header == "Via") {
        resip::Via const via(value);
        return via.transport() + '|' + via.host() + '|' + std::to_string(via.port()) + '|' + via.branch() + '|'
            + via.str();
    }
    resip::NameAddr const addr(value);
    return addr.displayName() + '|' + addr.tag() + '|' + uriFields(addr.uri()) + '|' + addr.str();
}

// before, then item as often as keeps the whole within a header block of the most bytes read, then after.
std::string filled(const std::string& before, const std::string& item, const std::string& after)
{
    return resip_test::filled(before, item, after, resip::MaxHeaderBytes);
}

// The request whose header holds start, then item as often as fills the header block, then end.
std::string filling(const std::string& header, const std::string& start, const std::string& item,
                    const std::string& end = "")
{
    std::string const message = requestWith(header, start + '\x01' + end);
    size_t const at = message.find('\x01');
    return filled(message.substr(0, at), item, message.substr(at + 1));
}

// oSIP appends each parameter it reads with a walk to the end of its list: a header of more
// parameters than a value is read with, or a field of more values than it lists, is refused
// before oSIP reads it, and a head full of values at those bounds reads at once.
TEST(SipMessage, ReadsValuesAtTheirBoundsAndRefusesThoseOfMore)
{
    using resip::MaxListItems;
    using resip_test::times;
    using resip::MaxParameters;
    std::string const contactAtBound = "<sip:a@h>" + times(";p", MaxParameters);
    std::string const atBound = requestWith("Contact", contactAtBound);
    const struct {
        const char* what;
        std::string message;
        const char* refusal;  // empty for a message that reads, as:
        std::string lastContact = {};
        size_t vias = 1;
    } cases[] = {
        {"a Contact of header parameters", filling("Contact", "<sip:a@h>", ";p"), "parameters in one name-address"},
        {"a Contact URI of parameters", filling("Contact", "<sip:a@h", ";p", ">"), "parameters in one name-address"},
        {"a From of parameters with values", filling("From", "<sip:a@h>;tag=1", ";p=v"), "parameters in one name-address"},
        {"a To URI of headers", filling("To", "<sip:b@h?a=1", "&a=1", ">"), "parameters in one name-address"},
        {"a Via of parameters with values", filling("Via", "SIP/2.0/TCP h;branch=z9hG4bKx", ";p=v"), "parameters in one Via"},
        {"a Request-URI of parameters", filling("Request-URI", "sip:b@h", ";p"), "parameters in one URI"},
        {"a Record-Route of values", filling("Record-Route", "<sip:p@h;lr>", ",<sip:p@h;lr>"), "values in one Record-Route"},
        {"a Via of values", filling("Via", "SIP/2.0/TCP h;branch=z9hG4bKx", ",SIP/2.0/TCP h"), "values in one Via"},
        {"a Contact one parameter past the bound", requestWith("Contact", contactAtBound + ";p"), "parameters in one"},
        {"a Route one value past the bound", requestWith("Route", times("<sip:p@h;lr>", MaxListItems + 1, ",")), "values in one Route"},
        {"a Contact at the bound", atBound, "", contactAtBound},
        {"a Via at the bound", requestWith("Via", times("SIP/2.0/TCP h;branch=z9hG4bKx", MaxListItems, ",")), "",
         "<sip:a@h>", MaxListItems},
        {"a head full of Contacts at the bound",
         filled(atBound.substr(0, atBound.size() - 2), "Contact: " + contactAtBound + "\r\n", "\r\n"), "",
         contactAtBound},
    };
    for (const auto& c : cases) {
        ASSERT_LE(c.message.size(), resip::MaxHeaderBytes) << c.what;
        try {
            auto const read = SipMessage::parse(c.message);
            EXPECT_EQ(*c.refusal, '\0') << c.what << " is read";
            EXPECT_EQ(read->contacts().back().str(), c.lastContact) << c.what;
            EXPECT_EQ(read->vias().size(), c.vias) << c.what;
        } catch (const resip::ParseException& e) {
            EXPECT_NE(e.getMessage().find(c.refusal), std::string::npos) << c.what << ": " << e.getMessage();
            EXPECT_NE(*c.refusal, '\0') << c.what << ": " << e.getMessage();
        }
    }
}

// A URI or Via that would print into text that reads as another, or as none, is malformed: an
// empty port (printed "h:"), a port that is no number of a transport's range, a host of other
// characters, a parameter or URI header that oSIP would drop (with those after it) or cut
// elsewhere, a Via of another protocol, a name-address whose URI oSIP would find elsewhere.
TEST(SipMessage, RefusesAUriThatWouldNotReadBackInEveryHeaderWithOne)
{
    const std::pair<const char*, const char*> bad[] = {
        {"From", "sip:a@h: ;tag=1"},  // bare: the blank ends the URI
        {"From", "<sip:a@h: >;tag=1"},
        {"To", "sip:b@h: "},
        {"To", "sip:b@example.co>m"},  // printed inside <>, the ">" would end the URI
        {"Via", "SIP/2.0/TCP h>x;branch=z9hG4bKx"},
        {"Contact", "ename:_hnoJSmith>"},  // another scheme: RFC 3986's characters only
        {"Route", "<sip:192.0.2.1:5080;>"},     // oSIP reads ">" as a parameter of the Route
        {"Via", "SIP/2.0/TCP h;received= ;branch=z9hG4bKx"},  // printed "received=", which it refuses
        {"From", "<sip:a@h>;x= ;tag=1"},
        {"Contact", "sip:a@h: ;expires=60"},
        {"Record-Route", "sip:p@h: ;lr"},
        {"Via", "SIP/2.0/TCP h: ;branch=z9hG4bKx"},
        {"Request-URI", "sip:b@h:x"},
        {"Contact", "<sip:a@h:65536>"},
        {"Route", "<sip:p@h:-1;lr>"},
        {"Via", "SIP/2.0/TCP h:port;branch=z9hG4bKx"},
        {"Request-URI", "sip:b@h;;lr"},
        {"To", "<sip:b@h;x=;y=1>"},
        {"Route", "<sip:p@h;=1;lr>"},
        {"Record-Route", "<sip:p@h;lr?a>"},
        {"Contact", "<sip:a@h?a=1&&b=2>"},
        // parameters and headers are cut at every ";" and "&", and hold no "<", ">", '"' or blank
        {"Request-URI", "sip:h;a;<;b="},
        {"To", "<sip:h;a;\";b=>"},
        {"Contact", "<sip:a@h;transport=tcp;<;x=>"},
        {"Request-URI", "sip:h;x=<;lr>;maddr="},
        {"To", "<sip:u@h;a<b;c=>"},
        {"Request-URI", "sip:u@h;a<b;c="},
        {"Record-Route", "<sip:p@h;lr?a=<&b>"},
        {"Contact", "<sip:a@h?subject=a b>"},
        // the sent-protocol is SIP/2.0/<transport>
        {"Via", "SIP/ /UDP h;branch=z9hG4bKx"},
        {"Via", "FOO/2.0/UDP h;branch=z9hG4bKx"},
        {"Via", "SIP/3.0/UDP h;branch=z9hG4bKx"},
        {"Via", "SIP/2.0/UDP/X h;branch=z9hG4bKx"},
        {"Via", "SIP/2.0/\"UDP\" h;branch=z9hG4bKx"},
        {"Via", "SIP/2.0/TCP h;branch=z9hG4bKx (a(b)c)"},  // a comment read up to its first ")"
        {"Via", "SIP/2.0/TCP h;branch=z9hG4bKx (c) x"},
        // a host is a hostname, an IPv4 address or a bracketed IPv6 address, then a port or nothing
        {"Request-URI", "sip:alice@host:5060:5061"},
        {"To", "<sip:alice@::1>"},
        {"Contact", "<sip:a@[zz]>"},
        {"Route", "<sip:p@[::1]junk;lr>"},
        {"From", "<sip:a@a..b>;tag=1"},
        {"Record-Route", "<sip:p@192.0.2.300;lr>"},
        {"Request-URI", "sip:b@-h"},
        {"Via", "SIP/2.0/TCP h:5060:5061;branch=z9hG4bKx"},
        {"Via", "SIP/2.0/TCP [zz];branch=z9hG4bKx"},
        {"Via", "SIP/2.0/TCP [::1]junk;branch=z9hG4bKx"},
        // a name-address closes its "<" after a display name, and holds only parameters after it
        {"Contact", "foRoute: i:<ops:;;bat;bta=a;"},
        {"To", "spl:ii<siqa:;rport@h:1=c;;"},
        {"To", "sip:a<b@h"},  // oSIP reads <sip:h>
        {"Route", "<sip:p@h;lr>b@h>"},
    };
    for (const auto& [header, value] : bad) {
        EXPECT_THROW(SipMessage::parse(requestWith(header, value)), resip::ParseException) << header << ": " << value;
        EXPECT_THROW(printedAs(header, value), resip::ParseException) << header << ": " << value;
    }
}

// What each header with a URI prints reads back as the same header, in a message too, and the
// stack's own provisional answer to the request is a message it reads.
TEST(SipMessage, EveryHeaderWithAUriReadsBackFromItsPrint)
{
    const std::pair<const char*, const char*> good[] = {
        {"Request-URI", "sip:b@h:65535;transport=tcp;x=%41;y=%20"},
        {"From", "<sip:a@h;x=a%00b?subject=%20%00&h=>;tag=1"},
        {"From", "sip:a@h:5060 ;tag=1"},
        {"To", "\"B \\\"b\\\"\" <sips:b%40x@[2001:db8::1]:5061;maddr=192.0.2.1>"},
        {"Contact", "<sip:a;x=1?y@h:1;expires=%3D?subject=%41&x=>;expires=60"},
        {"Route", "<sip:p@h;lr>"},
        {"Record-Route", "<tel:+1-555-0100;phone-context=example.com>"},
        {"Contact", "<soap.beep://192.0.2.103:3002>"},
        {"Via", "SIP/2.0/TCP h : 5061;branch=z9hG4bKx;rport"},
        {"To", "<sip:a<b@h>"},
        {"Contact", "\"x\" <sip:a<b@h;transport=tcp>"},
        {"Contact", "<tel:+1;x;y>;expires=60"},
        {"Route", "<urn:a;b=c;d>"},
        {"To", "Bob Smith <sip:bob@_sip.example.com.;x=%3C%3B>"},
        {"Via", "sip / 2.0 / udp [2001:db8::1] : 5060;branch=z9hG4bKx (a comment)"},
        {"Request-URI", "sip:b@[::ffff:192.0.2.1]:5060;a;b=%22"},
        // linear white space around a display name holds tabs too
        {"From", "Bob\tOster <sip:bob@h>;tag=1"},
        {"To", "Bob\t<sip:bob@h>"},
        {"Contact", "\"Bob\"\t<sip:bob@h>"},
        {"Record-Route", "Proxy \t One\t<sip:p@h;lr>"},
    };
    for (const auto& [header, value] : good) {
        std::string const printed = printedAs(header, value);
        EXPECT_EQ(readAs(header, printed), readAs(header, value)) << header << ": " << value;
        EXPECT_NO_THROW(SipMessage::parse(requestWith(header, printed))) << header << ": " << printed;
        auto const ringing = resip::Helper::makeResponse(*SipMessage::parse(requestWith(header, value)), 180);
        EXPECT_NO_THROW(SipMessage::parse(ringing->encode())) << header << ": " << value;
    }
    // Parameters read unescaped once, whole: oSIP would cut them at the NUL and trim the blank.
    resip::Uri const escapes("sip:h;x=a%00b;y=%20;z=%2541");
    EXPECT_EQ(escapes.param("x"), std::string("a\0b", 3));
    EXPECT_EQ(escapes.param("y"), " ");
    EXPECT_EQ(escapes.param("z"), "%41");
    EXPECT_EQ(escapes.str(), "sip:h;x=a%00b;y=%20;z=%2541");
    // A tab there reads as a blank.
    EXPECT_EQ(SipMessage::parse(requestWith("From", "Bob\tOster <sip:bob@h>;tag=1"))->from().displayName(), "Bob Oster");
    EXPECT_EQ(SipMessage::parse(requestWith("To", "Bob\t<sip:bob@h>"))->to().displayName(), "Bob");
    EXPECT_EQ(resip::Uri("sip:b@h:65535").port(), 65535);
    EXPECT_EQ(resip::Via("SIP/2.0/TCP h : 5061").port(), 5061);
}

TEST(SipMessage, MissingFieldsThrowOnTypedAccess)
{
    SipMessage empty;
    EXPECT_THROW(empty.from(), resip::ParseException);
    EXPECT_THROW(empty.cseq(), resip::ParseException);
    EXPECT_THROW(empty.topVia(), resip::ParseException);
    EXPECT_EQ(empty.method(), resip::UNKNOWN);
    EXPECT_EQ(empty.getTransactionId(), "");
    EXPECT_EQ(empty.getContents(), nullptr);
}

TEST(MethodTypes, NumbersAsTheLogLinesPrintThem)
{
    EXPECT_EQ(resip::getMethodType("ACK"), 1);
    EXPECT_EQ(resip::getMethodType("REGISTER"), 8);
    EXPECT_EQ(resip::getMethodType("MESSAGE"), 11);
    EXPECT_EQ(resip::getMethodType("UPDATE"), 16);
    EXPECT_EQ(resip::getMethodType("invite"), resip::UNKNOWN);
    EXPECT_EQ(resip::getMethodType("RESPONSE"), resip::UNKNOWN);
    EXPECT_EQ(resip::getMethodName(resip::PUBLISH), "PUBLISH");
}

} // namespace
