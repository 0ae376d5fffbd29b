/*
 * Checks the stack's message counters and its log output, both by comparing text a person would
 * read. The statistics test feeds requests and answers into one payload and then compares sums and
 * the full report. The log tests cover the masking function by itself and then the path from the
 * logging macro through level filter and masking to an installed logger. The logger is global
 * state, so the test that installs one also resets it.
 */
#include "platform/resip/Helper.h"
#include "platform/resip/Log.h"
#include "platform/resip/StatisticsMessage.h"

#include <gtest/gtest.h>

namespace {

using resip::Helper;
using resip::NameAddr;

TEST(Statistics, CountsByMethodAndCodeAndWritesTheFourLineReport)
{
    auto payload = std::make_unique<resip::StatisticsMessage::Payload>();
    auto invite = Helper::makeRequest(NameAddr("<sip:b@h>"), NameAddr("<sip:a@h>"), resip::INVITE);
    auto reg = Helper::makeRequest(NameAddr("<sip:b@h>"), NameAddr("<sip:a@h>"), resip::REGISTER);
    payload->sent(*invite, false);
    // The second argument marks a repeat. It counts as sent and as retransmitted, hence "reqo 2",
    // "INVo 2" and "INVx 1" in the report.
    payload->sent(*invite, true);
    payload->received(*Helper::makeResponse(*invite, 180));
    payload->received(*Helper::makeResponse(*invite, 200));
    payload->received(*Helper::makeResponse(*invite, 486));
    payload->received(*Helper::makeResponse(*invite, 799));  // counts as code 0
    payload->received(*reg);
    payload->sent(*Helper::makeResponse(*reg, 401), false);
    payload->sent(*Helper::makeResponse(*reg, 200), true);

    EXPECT_EQ(payload->responsesReceivedByMethodByCode[resip::INVITE][0], 1u);
    // Of the four answers only 200 is a success and only 486 an error: 180 is provisional, and 799
    // went to slot 0, outside both sums.
    EXPECT_EQ(payload->sum2xxIn(resip::INVITE), 1u);
    EXPECT_EQ(payload->sumErrIn(resip::INVITE), 1u);
    // Answers are credited to the opposite direction of their request: the 200 and 401 sent for
    // the received REGISTER give "REGi 1/S1/F1". All four received answers are in "rspi 4", even
    // the one with code 0.
    EXPECT_EQ(payload->text(),
              "TU summary: 0 TRANSPORT 0 TRANSACTION 0 CLIENTTX 0 SERVERTX 0 TIMERS 0\n"
              "Transaction summary: reqi 1 reqo 2 rspi 4 rspo 2\n"
              "Details: INVi 0/S0/F0 INVo 2/S1/F1 ACKi 0 ACKo 0 BYEi 0/S0/F0 BYEo 0/S0/F0 CANi 0/S0/F0 CANo 0/S0/F0"
              " REGi 1/S1/F1 REGo 0/S0/F0 SUBi 0/S0/F0 SUBo 0/S0/F0 NOTi 0/S0/F0 NOTo 0/S0/F0\n"
              "Retransmissions: INVx 1 BYEx 0 CANx 0 REGx 0 finx 0 nonx 0 SUBx 0 NOTx 0\n");
}

struct Recorder : resip::ExternalLogger {
    bool operator()(resip::Log::Level, const resip::Log::Subsystem&, const std::string&, const char* file, int,
                    const std::string& message, const std::string&) override
    {
        // The bar separates file from message, so a test can check that the path ends where
        // expected.
        lines.emplace_back(std::string(file) + "|" + message);
        return false;
    }
    std::vector<std::string> lines;
};

TEST(Log, MasksSecretsAndEscapesControlCharacters)
{
    // The headers vary in case and in the space after the colon, since masking must not depend on
    // either.
    std::string text = "REGISTER sip:h SIP/2.0\r\nAuthorization: Digest username=\"u\",response=\"abc\"\r\n"
                       "orv-cookie: c00kie\r\nOrv-Token:t0ken\r\nProxy-Authorization: Basic x\r\nX: a\x01\x7f\r\n";
    std::string clean = resip::Log::sanitize(text);
    // The count is that of the raw text, before masking and escaping change its length. Searching
    // backwards from position 0 makes this a prefix check.
    EXPECT_EQ(clean.rfind("(" + std::to_string(text.size()) + " bytes) ", 0), 0u);
    for (const char* secret : {"abc", "c00kie", "t0ken", "Basic"}) {
        EXPECT_EQ(clean.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(clean.find("Authorization: ***\\r\\n"), std::string::npos);
    EXPECT_NE(clean.find("X: a\\x01\\x7f\\r\\n"), std::string::npos);
    EXPECT_EQ(clean.find_first_of("\r\n\x01"), std::string::npos);
    // The explicit length keeps the zero byte; built from the bare literal, the string would end
    // after "a".
    EXPECT_EQ(resip::Log::sanitize(std::string("a\0b", 3)), "(3 bytes) a\\x00b");
}

TEST(Log, TransactionStateLinesReachTheInstalledLogger)
{
    Recorder recorder;
    resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Debug, "test", recorder);
    RESIP_LOG(resip::Log::Debug, "TEST", "Orv-Token: secret\r\n");
    RESIP_LOG(resip::Log::Stack, "TEST", "too detailed");
    // Done while the recorder still exists, because the log calls that very object. Of the three
    // lines only the first arrives: the second is too detailed for Debug, the third comes after
    // the reset.
    resip::Log::reset();
    RESIP_LOG(resip::Log::Debug, "TEST", "after reset");
    ASSERT_EQ(recorder.lines.size(), 1u);
    EXPECT_NE(recorder.lines[0].find("StatisticsAndLogTest.cpp|"), std::string::npos);
    EXPECT_EQ(recorder.lines[0].find("secret"), std::string::npos);
}

} // namespace
