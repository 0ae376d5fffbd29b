/*
 * Checks the messages that Helper builds: requests, the responses to them, the CANCEL and ACK that
 * end an INVITE, and digest answers to a challenge. Most tests chain these steps, making a request
 * first and deriving the other message from it, then compare fields of the two. Branch, tag and
 * Call-ID are random, so they are masked before a whole message is compared with fixed text. The
 * digest tests pass one count through successive calls, since addAuthorization both reads and
 * advances it.
 */
#include "platform/resip/BaseException.h"
#include "platform/resip/Helper.h"
#include "platform/resip/tests/Repeated.h"

#include <gtest/gtest.h>


namespace {

using resip::Helper;
using resip::NameAddr;
using resip::SipMessage;
using resip::Uri;

// Replaces each run of hexadecimal digits that follows `prefix` by `marker`.
std::string maskAfter(std::string text, const std::string& prefix, const std::string& marker)
{
    // The search goes on from one past the last find, so a prefix that is still there after the
    // replacement is not found again.
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        size_t start = at + prefix.size();
        size_t end = text.find_first_not_of("0123456789abcdef", start);
        // The prefix stays and only the digits go: "branch=z9hG4bK12ab;rport" becomes
        // "branch=z9hG4bK<branch>;rport". When the digits run to the end of the text, end is npos
        // and replace stops at the end by itself.
        text.replace(start, end - start, marker);
    }
    return text;
}

// The printed message with its random parts (branch, tag, Call-ID) replaced by a marker.
std::string masked(const SipMessage& message)
{
    std::string text = maskAfter(message.encode(), "branch=z9hG4bK", "<branch>");
    text = maskAfter(text, "tag=", "<tag>");
    return maskAfter(text, "Call-ID: ", "<id>");
}

NameAddr address(const char* text) { return NameAddr(text); }

TEST(Helper, RegisterHasTheDefaultsAndARequestUriWithoutUser)
{
    // The arguments are the To, the From and the Contact. The Request-URI is the To's without
    // "alice@", the Via shows the Contact's host and port, and only the From gains a tag.
    auto reg = Helper::makeRegister(address("<sip:alice@192.0.2.4:5060;transport=tcp>"),
                                    address("<sip:alice@192.0.2.4:5060>"),
                                    address("<sip:alice@127.0.0.1:5060;transport=tcp>"));
    EXPECT_EQ(masked(*reg), "REGISTER sip:192.0.2.4:5060;transport=tcp SIP/2.0\r\n"
                            "Via: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK<branch>;rport\r\n"
                            "Max-Forwards: 70\r\n"
                            "To: <sip:alice@192.0.2.4:5060;transport=tcp>\r\n"
                            "From: <sip:alice@192.0.2.4:5060>;tag=<tag>\r\n"
                            "Call-ID: <id>\r\n"
                            "CSeq: 1 REGISTER\r\n"
                            "Contact: <sip:alice@127.0.0.1:5060;transport=tcp>\r\n"
                            "Content-Length: 0\r\n\r\n");
    EXPECT_NO_THROW(SipMessage::parse(reg->encode()));
}

TEST(Helper, RequestsGetFreshRandomParts)
{
    NameAddr target("\"Bob\" <sip:bob@192.0.2.4:5060;transport=tcp>");
    auto one = Helper::makeRequest(target, address("<sip:alice@192.0.2.4:5060>"), resip::INVITE);
    auto two = Helper::makeRequest(target, address("<sip:alice@192.0.2.4:5060>"), resip::INVITE);
    EXPECT_NE(one->from().tag(), two->from().tag());
    EXPECT_NE(one->callId(), two->callId());
    EXPECT_NE(one->topVia().branch(), two->topVia().branch());
    // The display name belongs to the To field only; the Request-URI is the bare URI.
    EXPECT_EQ(one->requestUriText(), "sip:bob@192.0.2.4:5060;transport=tcp");
    EXPECT_EQ(one->to().displayName(), "Bob");
    // No contact was passed, so the From address serves as one, without the tag that the From
    // field carries.
    EXPECT_EQ(one->value("Contact"), "<sip:alice@192.0.2.4:5060>");
}

TEST(Helper, AnswerCopiesTheDialogFieldsAndTagsTheTo)
{
    auto request = Helper::makeRequest(address("<sip:bob@h;transport=tcp>"), address("<sip:alice@h>"), resip::INVITE);
    // A second Via makes the comparison below cover number and order as well as content; a
    // response finds its way back by that list.
    request->add("Via", "SIP/2.0/TCP proxy;branch=z9hG4bKp");
    request->add("Record-Route", "<sip:proxy;lr>");
    auto ok = Helper::makeResponse(*request, 200);
    EXPECT_EQ(ok->statusCode(), 200);
    EXPECT_EQ(ok->reason(), "OK");
    EXPECT_EQ(ok->values("Via"), request->values("Via"));
    EXPECT_EQ(ok->values("Record-Route"), request->values("Record-Route"));
    EXPECT_EQ(ok->value("From"), request->value("From"));
    EXPECT_EQ(ok->callId(), request->callId());
    EXPECT_EQ(ok->value("CSeq"), "1 INVITE");
    // The request's To has no tag, so this one was made for the response. The 100 below goes
    // without one.
    EXPECT_FALSE(ok->to().tag().empty());

    EXPECT_TRUE(Helper::makeResponse(*request, 100)->to().tag().empty());
    EXPECT_EQ(Helper::makeResponse(*request, 603, "Stack Null")->reason(), "Stack Null");
    // Without a reason argument the phrase follows from the code; the 603 above shows that a given
    // one wins.
    EXPECT_EQ(Helper::makeResponse(*request, 487)->reason(), "Request Terminated");
    // Record-Route is copied into the 200, but a 486 sets up no dialog and leaves it out.
    EXPECT_FALSE(Helper::makeResponse(*request, 486)->exists("Record-Route"));
}

TEST(Helper, CancelAndAckEndTheRequestsTransaction)
{
    auto invite = Helper::makeRequest(address("<sip:bob@h;transport=tcp>"), address("<sip:alice@h>"), resip::INVITE);
    invite->add("Route", "<sip:proxy;lr>");
    // Any number other than the default of 1 will do: it shows that the sequence is copied from
    // the request and not started afresh.
    invite->setCSeqSequence(5);
    auto busy = Helper::makeResponse(*invite, 486);
    // Elements of a braced list are const, so the pointers can be read here but not moved out; the
    // checks after the loop build their messages again.
    for (auto& ending : {Helper::makeCancel(*invite), Helper::makeFailureAck(*invite, *busy)}) {
        EXPECT_EQ(ending->requestUriText(), invite->requestUriText());
        // The shared branch is what ties both messages to the INVITE's transaction; a fresh one
        // would start another.
        EXPECT_EQ(ending->topVia().branch(), invite->topVia().branch());
        EXPECT_EQ(ending->cseq().sequence, 5u);
        EXPECT_EQ(ending->callId(), invite->callId());
        EXPECT_EQ(ending->values("Route"), invite->values("Route"));
    }
    EXPECT_EQ(Helper::makeCancel(*invite)->method(), resip::CANCEL);
    auto ack = Helper::makeFailureAck(*invite, *busy);
    EXPECT_EQ(ack->method(), resip::ACK);
    // The INVITE's To has no tag, so the ACK must take it from the response it acknowledges.
    EXPECT_EQ(ack->to().tag(), busy->to().tag());
}

TEST(Digest, MatchesTheRfc2617Vector)
{
    // The arguments run user, password, realm, method, URI, nonce, qop, cnonce and nonce count.
    // All are text, so two that are swapped still compile and only change the hash.
    EXPECT_EQ(Helper::makeResponseMD5("Mufasa", "Circle Of Life", "testrealm@host.com", "GET", "/dir/index.html",
                                      "dcd98b7102dd2f0e8b11d0f600bfb0c093", "auth", "0a4f113b", "00000001"),
              "6629fae49393a05397450978507c4ef1");
}

SipMessage challenge(const std::string& header)
{
    // The header is given without its line end; the text added after it closes both that line and
    // the header block.
    return *SipMessage::parse("SIP/2.0 401 Unauthorized\r\nVia: SIP/2.0/TCP h;branch=z9hG4bKx\r\n"
                              "From: <sip:a@h>;tag=1\r\nTo: <sip:a@h>;tag=2\r\nCall-ID: c\r\nCSeq: 1 REGISTER\r\n"
                              + header + "\r\n\r\n");
}

TEST(Digest, AnswersAChallengeWithQopAuth)
{
    auto reg = Helper::makeRegister(address("<sip:Mufasa@h;transport=tcp>"), address("<sip:Mufasa@h>"),
                                    address("<sip:Mufasa@127.0.0.1>"));
    // The challenge offers two kinds of protection, and the answer below picks plain auth from the
    // list.
    SipMessage c = challenge("WWW-Authenticate: Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                             "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", "
                             "algorithm=MD5");
    // The count goes in and comes out: 0 becomes 1 and is written as nc=00000001, and the second
    // call with the same nonce writes 00000002. The caller must keep it between calls.
    unsigned count = 0;
    Helper::addAuthorization(*reg, c, "Mufasa", "Circle Of Life", "0a4f113b", count);
    EXPECT_EQ(count, 1u);
    // The URI hashed is the request's own Request-URI, which has no user, and the same text must
    // stand in the uri field.
    std::string expected = Helper::makeResponseMD5("Mufasa", "Circle Of Life", "testrealm@host.com", "REGISTER",
                                                   "sip:h;transport=tcp", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "auth",
                                                   "0a4f113b", "00000001");
    EXPECT_EQ(reg->value("Authorization"),
              "Digest username=\"Mufasa\",realm=\"testrealm@host.com\",nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\","
              "uri=\"sip:h;transport=tcp\",response=\"" + expected + "\",cnonce=\"0a4f113b\",nc=00000001,qop=auth,"
              "algorithm=MD5,opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    Helper::addAuthorization(*reg, c, "Mufasa", "Circle Of Life", "0a4f113b", count);
    EXPECT_NE(reg->values("Authorization").back().find("nc=00000002"), std::string::npos);
}

TEST(Digest, WithoutQopUsesTheShortFormAndRefusesOtherSchemes)
{
    auto reg = Helper::makeRegister(address("<sip:u@h>"), address("<sip:u@h>"), address("<sip:u@127.0.0.1>"));
    unsigned count = 0;
    Helper::addAuthorization(*reg, challenge("WWW-Authenticate: Digest realm=\"r\", nonce=\"n\""), "u", "p", "0", count);
    // Without qop the answer has neither cnonce nor nc, so no use of the nonce is counted.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(reg->value("Authorization"),
              "Digest username=\"u\",realm=\"r\",nonce=\"n\",uri=\"sip:h\",response=\""
                  + Helper::makeResponseMD5("u", "p", "r", "REGISTER", "sip:h", "n") + "\"");
    EXPECT_THROW(Helper::addAuthorization(*reg, challenge("WWW-Authenticate: Basic realm=\"r\""), "u", "p", "0", count),
                 resip::ParseException);
    EXPECT_THROW(Helper::addAuthorization(*reg, challenge("X: y"), "u", "p", "0", count), resip::ParseException);
    // oSIP's reading of a challenge grows with the square of its parameters: one of more than a
    // value is read with is refused, one at that bound answered.
    const std::string digest = "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"";
    // The challenge already has realm and nonce, so MaxParameters - 2 more reach the bound
    // exactly. The unknown p is no obstacle to an answer.
    EXPECT_NO_THROW(Helper::addAuthorization(
        *reg, challenge(digest + resip_test::times(", p=v", resip::MaxParameters - 2)), "u", "p", "0", count));
    EXPECT_THROW(Helper::addAuthorization(*reg, challenge(digest + resip_test::times(", realm=\"r\"", 5000)), "u",
                                          "p", "0", count),
                 resip::ParseException);
}

} // namespace
