// RFC 4475's torture messages: each valid one parses, survives a print and parse round trip
// with its values, and each invalid one is refused.
#include "platform/resip/BaseException.h"
#include "platform/resip/SipMessage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

std::string torture(const std::string& name)
{
    std::ifstream in(std::string(RESIP_TEST_DATA) + "/rfc4475/" + name + ".dat", std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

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
    EXPECT_EQ(message->isRequest() ? message->methodName() : std::to_string(message->statusCode()), c.method);
    EXPECT_EQ(message->callId(), c.callId);
    EXPECT_EQ(message->cseq().sequence, c.cseq);
    EXPECT_EQ(message->vias().size(), c.vias);

    auto again = resip::SipMessage::parse(message->encode());
    EXPECT_EQ(again->encode(), message->encode());
    EXPECT_EQ(again->body(), message->body());
    EXPECT_EQ(again->from().tag(), message->from().tag());
}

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
        Valid{"inv2543", "INVITE", "inv2543.1717@ift.client.example.com", 56, 1}),
    [](const testing::TestParamInfo<Valid>& info) { return std::string(info.param.file); });

class InvalidTorture : public testing::TestWithParam<const char*> {};

TEST_P(InvalidTorture, IsRefused)
{
    std::string bytes = torture(GetParam());
    EXPECT_THROW(resip::SipMessage::parse(bytes), resip::ParseException);
    // Some archive copies end without the empty line; they are refused for their fault too.
    EXPECT_THROW(resip::SipMessage::parse(bytes + "\r\n"), resip::ParseException);
}

INSTANTIATE_TEST_SUITE_P(Rfc4475, InvalidTorture,
                         testing::Values("badinv01", "clerr", "ncl", "scalar02", "scalarlg", "quotbal", "ltgtruri",
                                         "lwsruri", "lwsstart", "trws", "escruri", "baddate", "regbadct", "badaddress",
                                         "baddn", "badvers", "mismatch01", "mismatch02", "bigcode", "insuf", "multi01",
                                         "mcl01"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
