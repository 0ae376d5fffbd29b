#include "platform/resip/BaseException.h"
#include "platform/resip/Helper.h"
#include "platform/resip/Log.h"
#include "platform/resip/SipStack.h"
#include "platform/resip/Timer.h"

#include "orvcl/sys/clock.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using resip::Helper;
using resip::NameAddr;
using resip::SipMessage;

// A reliable transport that keeps what the stack sends and lets a test fail a transaction.
class FakeTransport : public resip::Transport {
public:
    explicit FakeTransport(resip::Fifo<resip::TransactionMessage>& fifo) : Transport(fifo, 0, resip::V4, {}) {}
    bool isFinished() const override { return finished; }
    void send(const resip::Tuple&, const std::string& data, const std::string& id) override
    {
        sent.push_back(SipMessage::parse(data));
        ids.push_back(id);
    }
    void process(resip::FdSet&) override {}
    void buildFdSet(resip::FdSet&) override {}
    resip::TransportType transport() const override { return resip::TCP; }
    bool isReliable() const override { return true; }
    bool shareStackProcessAndSelect() const override { return false; }
    void startOwnProcessing() override {}
    bool hasDataToSend() const override { return true; }
    void shutdown() override { finished = true; }
    size_t getFifoSize() const override { return 0; }
    void failLast() { fail(ids.back()); }

    std::vector<std::unique_ptr<SipMessage>> sent;
    std::vector<std::string> ids;
    bool finished = false;
};

class SipStackTest : public testing::Test {
protected:
    SipStackTest()
    {
        auto owned = std::make_unique<FakeTransport>(stack.stateMacFifo());
        transport = owned.get();
        stack.addTransport(std::move(owned));
    }

    std::unique_ptr<SipMessage> request(resip::MethodTypes method)
    {
        return Helper::makeRequest(NameAddr("<sip:bob@192.0.2.4:443;transport=tcp>"),
                                   NameAddr("<sip:alice@192.0.2.4:443>"), NameAddr("<sip:alice@127.0.0.1:443>"), method);
    }
    // Hands bytes to the stack as if the link had received them.
    void receive(const SipMessage& message)
    {
        stack.stateMacFifo().add(SipMessage::parse(message.encode()));
        process();
    }
    void process()
    {
        resip::FdSet fdset;
        stack.process(fdset);
    }
    std::unique_ptr<SipMessage> toUser() { return stack.receive(); }
    // The INVITE transaction's window after its first 2xx or its 408 passes: it ends without a
    // word (no 408), and its 2xx after it reaches no one.
    void expectGoneAfterItsWindow(const SipMessage& ok)
    {
        clock.advance(std::chrono::milliseconds(resip::Timer::transactionTimeout()));
        process();
        EXPECT_EQ(toUser(), nullptr) << "a transaction that ends with its window tells nothing";
        EXPECT_EQ(stack.clientTransactionCount(), 0u);
        receive(ok);
        EXPECT_EQ(toUser(), nullptr) << "a 2xx after the window";
    }

    orvcl::sys::scoped_manual_clock clock;
    resip::SipStack stack;
    FakeTransport* transport = nullptr;
};

TEST_F(SipStackTest, AnswersReachTheUserAndEndTheTransaction)
{
    auto reg = request(resip::REGISTER);
    stack.send(*reg);
    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(stack.clientTransactionCount(), 1u);
    receive(*Helper::makeResponse(*reg, 100));
    receive(*Helper::makeResponse(*reg, 200));
    EXPECT_EQ(toUser()->statusCode(), 100);
    EXPECT_EQ(toUser()->statusCode(), 200);
    EXPECT_EQ(stack.clientTransactionCount(), 0u);
    EXPECT_EQ(stack.getTimeTillNextProcessMS(), INT_MAX);
}

TEST_F(SipStackTest, NoFinalAnswerEndsIn408AfterTheTimeOut)
{
    stack.send(*request(resip::INFO));
    EXPECT_EQ(stack.getTimeTillNextProcessMS(), 32000);
    clock.advance(31999ms);
    process();
    EXPECT_EQ(toUser(), nullptr);
    EXPECT_EQ(stack.getTimeTillNextProcessMS(), 1);
    clock.advance(1ms);
    EXPECT_EQ(stack.getTimeTillNextProcessMS(), 1);  // due: never 0
    process();
    auto timeout = toUser();
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(timeout->statusCode(), 408);
    EXPECT_EQ(timeout->method(), resip::INFO);
    EXPECT_EQ(stack.clientTransactionCount(), 0u);
}

TEST_F(SipStackTest, TransactionTimeOutIsCappedAtTheStandard32Seconds)
{
    unsigned long t1 = resip::Timer::T1;
    resip::Timer::T1 = 32000;
    EXPECT_EQ(resip::Timer::transactionTimeout(), 32000u);
    stack.send(*request(resip::INVITE));
    EXPECT_EQ(stack.getTimeTillNextProcessMS(), 32000);
    resip::Timer::T1 = 250;
    EXPECT_EQ(resip::Timer::transactionTimeout(), 16000u);
    resip::Timer::T1 = t1;
}

// Timer B runs only until the first provisional answer: a rung INVITE waits for its final answer
// as long as the peer is heard from, and once cancelled for the transaction time-out after its
// CANCEL, however many provisional answers still come. A non-INVITE request keeps timer F
// through its provisional answers, and so does the CANCEL's own transaction.
TEST_F(SipStackTest, ARungInviteWaitsForItsFinalAnswerUntilCancelled)
{
    auto invite = request(resip::INVITE);
    stack.send(*invite);
    receive(*Helper::makeResponse(*invite, 180));
    EXPECT_EQ(toUser()->statusCode(), 180);
    clock.advance(36s);
    process();
    EXPECT_EQ(toUser(), nullptr) << "no 408 of its own to a ringing INVITE";
    receive(*Helper::makeResponse(*invite, 200));
    EXPECT_EQ(toUser()->statusCode(), 200);

    auto unanswered = request(resip::INVITE);
    stack.send(*unanswered);
    receive(*Helper::makeResponse(*unanswered, 183));
    clock.advance(std::chrono::milliseconds(resip::Timer::proceedingTimeout - 1));
    receive(*Helper::makeResponse(*unanswered, 180));  // heard from: it waits on
    clock.advance(std::chrono::milliseconds(resip::Timer::proceedingTimeout - 1));
    process();
    EXPECT_EQ(toUser()->statusCode(), 183);
    EXPECT_EQ(toUser()->statusCode(), 180);
    EXPECT_EQ(toUser(), nullptr);
    clock.advance(1ms);
    process();
    EXPECT_EQ(toUser()->statusCode(), 408) << "silent for too long";

    auto cancelled = request(resip::INVITE);
    stack.send(*cancelled);
    receive(*Helper::makeResponse(*cancelled, 180));
    toUser();
    stack.send(*Helper::makeCancel(*cancelled));
    clock.advance(20s);
    receive(*Helper::makeResponse(*cancelled, 180));
    toUser();
    clock.advance(12s);
    process();
    std::vector<std::pair<int, std::string>> timedOut;
    while (auto answer = toUser()) {
        timedOut.emplace_back(answer->statusCode(), answer->cseq().method);
    }
    EXPECT_EQ(timedOut, (std::vector<std::pair<int, std::string>>{{408, "CANCEL"}, {408, "INVITE"}}))
        << "the CANCEL's transaction and its INVITE, the transaction time-out after the CANCEL";

    auto info = request(resip::INFO);
    stack.send(*info);
    receive(*Helper::makeResponse(*info, 100));
    toUser();
    clock.advance(std::chrono::milliseconds(resip::Timer::transactionTimeout()));
    process();
    auto timeout = toUser();
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(timeout->statusCode(), 408) << "timer F runs on through a provisional answer";
    EXPECT_EQ(timeout->method(), resip::INFO);
}

// An INVITE that no answer at all reached ends in the stack's 408, yet for the transaction
// time-out after it a 2xx (and its repeat) still reaches the user, who ends the dialog, and an
// error answer gets the stack's ACK; then the transaction is gone.
TEST_F(SipStackTest, ATimedOutInvitePassesUpALate2xxForItsWindow)
{
    auto invite = request(resip::INVITE);
    stack.send(*invite);
    clock.advance(std::chrono::milliseconds(resip::Timer::transactionTimeout()));
    process();
    auto timeout = toUser();
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(timeout->statusCode(), 408);
    EXPECT_FALSE(timeout->isFromWire());
    EXPECT_EQ(stack.clientTransactionCount(), 1u);

    auto ok = Helper::makeResponse(*invite, 200);
    receive(*ok);
    receive(*ok);
    receive(*Helper::makeResponse(*invite, 180));
    auto busy = Helper::makeResponse(*invite, 486);
    NameAddr fork = busy->to();
    fork.setParam("tag", "fork-b");
    busy->setTo(fork);
    receive(*busy);
    auto first = toUser();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->statusCode(), 200);
    EXPECT_TRUE(first->isFromWire());
    EXPECT_EQ(toUser()->statusCode(), 200);
    EXPECT_EQ(toUser(), nullptr) << "neither the provisional nor the error answer";
    ASSERT_EQ(transport->sent.size(), 2u);
    EXPECT_EQ(transport->sent[1]->method(), resip::ACK) << "the error answer's";
    EXPECT_EQ(transport->sent[1]->to().tag(), "fork-b");

    expectGoneAfterItsWindow(*ok);
}

TEST_F(SipStackTest, TransportFailureGives503)
{
    stack.send(*request(resip::REGISTER));
    transport->failLast();
    process();
    auto failure = toUser();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->statusCode(), 503);
    EXPECT_EQ(stack.clientTransactionCount(), 0u);
}

TEST_F(SipStackTest, ErrorAnswerToInviteIsAcknowledgedByTheStack)
{
    auto invite = request(resip::INVITE);
    stack.send(*invite);
    receive(*Helper::makeResponse(*invite, 486));
    EXPECT_EQ(toUser()->statusCode(), 486);
    ASSERT_EQ(transport->sent.size(), 2u);
    EXPECT_EQ(transport->sent[1]->method(), resip::ACK);
    EXPECT_EQ(transport->sent[1]->topVia().branch(), invite->topVia().branch());
}

// After its first 2xx the INVITE transaction is accepted: it passes up the 2xx of its branch
// (repeats and other forks') and nothing else until its timer ends it; an answer of no transaction
// (another branch) is dropped. The ACK of a 2xx goes to the user.
TEST_F(SipStackTest, AcceptedInvitePassesUpItsOwn2xxOnlyAndAckOf2xxReachesTheUser)
{
    auto invite = request(resip::INVITE);
    stack.send(*invite);
    auto ok = Helper::makeResponse(*invite, 200);
    auto fork = Helper::makeResponse(*invite, 200);
    NameAddr fork_to = fork->to();
    fork_to.setParam("tag", "fork-b");
    fork->setTo(fork_to);
    receive(*ok);
    EXPECT_EQ(stack.clientTransactionCount(), 1u);
    receive(*ok);    // a repeat
    receive(*fork);  // another fork's
    receive(*Helper::makeResponse(*invite, 180));
    receive(*Helper::makeResponse(*invite, 486));
    EXPECT_EQ(toUser()->statusCode(), 200);
    EXPECT_EQ(toUser()->statusCode(), 200);
    EXPECT_EQ(toUser()->to().tag(), "fork-b");
    EXPECT_EQ(toUser(), nullptr) << "no answer but a 2xx after the 2xx";
    EXPECT_EQ(transport->sent.size(), 1u) << "no ACK of the stack's for a 2xx";

    auto foreign = request(resip::INVITE);  // a branch this stack never sent
    receive(*Helper::makeResponse(*foreign, 200));
    receive(*Helper::makeResponse(*request(resip::BYE), 200));
    EXPECT_EQ(toUser(), nullptr);

    expectGoneAfterItsWindow(*ok);

    auto incoming = request(resip::INVITE);
    receive(*incoming);
    ASSERT_NE(toUser(), nullptr);
    stack.send(*Helper::makeResponse(*incoming, 200));
    auto ack = Helper::makeRequest(NameAddr("<sip:alice@127.0.0.1>"), NameAddr("<sip:bob@h>"), resip::ACK);
    receive(*ack);
    EXPECT_EQ(toUser()->method(), resip::ACK);
}

TEST_F(SipStackTest, ServerTransactionsAnswerRetransmissionsAndAbsorbTheAck)
{
    auto invite = request(resip::INVITE);
    receive(*invite);
    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(transport->sent[0]->statusCode(), 100);
    EXPECT_EQ(toUser()->method(), resip::INVITE);
    auto busy = Helper::makeResponse(*invite, 486);
    stack.send(*busy);
    stack.send(*Helper::makeResponse(*invite, 200));  // the INVITE has its final answer: dropped
    receive(*invite);  // retransmitted: the last answer again, nothing for the user
    ASSERT_EQ(transport->sent.size(), 3u);
    EXPECT_EQ(transport->sent[1]->statusCode(), 486);
    EXPECT_EQ(transport->sent[2]->statusCode(), 486);
    EXPECT_EQ(toUser(), nullptr);
    EXPECT_EQ(stack.serverTransactionCount(), 1u);
    receive(*Helper::makeFailureAck(*invite, *busy));
    EXPECT_EQ(toUser(), nullptr);
    EXPECT_EQ(stack.serverTransactionCount(), 0u);

    receive(*request(resip::OPTIONS));
    auto options = toUser();
    clock.advance(31s);
    process();
    EXPECT_EQ(stack.serverTransactionCount(), 1u);  // waits for the user's answer
    stack.send(*Helper::makeResponse(*options, 200));
    EXPECT_EQ(stack.serverTransactionCount(), 0u);
}

// A non-INVITE request that the user never answers ends with its client's time-out, so that a
// flood of them leaves nothing behind; an INVITE waits for the user's answer as long as any caller
// may wait, four minutes, and an answer after that goes out as it is.
TEST_F(SipStackTest, UnansweredServerTransactionsEndWhenTheirClientGivesUp)
{
    for (int i = 0; i < 20000; ++i) {
        stack.stateMacFifo().add(SipMessage::parse(request(i % 2 ? resip::OPTIONS : resip::BYE)->encode()));
    }
    auto invite = request(resip::INVITE);
    stack.stateMacFifo().add(SipMessage::parse(invite->encode()));
    process();
    EXPECT_EQ(stack.serverTransactionCount(), 20001u);
    EXPECT_EQ(stack.getTimeTillNextProcessMS(), 32000);
    clock.advance(31999ms);
    process();
    EXPECT_EQ(stack.serverTransactionCount(), 20001u);
    clock.advance(1ms);
    process();
    EXPECT_EQ(stack.serverTransactionCount(), 1u);
    EXPECT_EQ(stack.getTimeTillNextProcessMS(), 4 * 60000 - 32000);
    while (auto message = toUser()) {
        if (message->method() != resip::INVITE) {
            stack.send(*Helper::makeResponse(*message, 200));  // too late: sent as it is
        }
    }
    EXPECT_EQ(stack.serverTransactionCount(), 1u);
    clock.advance(4min - 32s - 1ms);
    process();
    EXPECT_EQ(stack.serverTransactionCount(), 1u);
    clock.advance(1ms);
    process();
    EXPECT_EQ(stack.serverTransactionCount(), 0u);
    EXPECT_EQ(stack.getTimeTillNextProcessMS(), INT_MAX);
    stack.send(*Helper::makeResponse(*invite, 200));
    EXPECT_EQ(transport->sent.back()->statusCode(), 200);
}

TEST_F(SipStackTest, MalformedRequestIsAnswered400)
{
    resip::Tuple source("192.0.2.4", 443, resip::TCP);
    auto bad = std::make_unique<resip::MalformedMessage>(
        "INVITE sip:a@h SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bKq\r\nFrom: <sip:a@h>;tag=1\r\n"
        "To: <sip:b@h>\r\nCall-ID: c1\r\nCSeq: 1 INVITE\r\nMax-Forwards: 300\r\nContent-Length: 0\r\n\r\n",
        "bad Max-Forwards", source);
    stack.stateMacFifo().add(std::move(bad));
    process();
    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(transport->sent[0]->statusCode(), 400);
    EXPECT_EQ(transport->sent[0]->callId(), "c1");
    EXPECT_EQ(transport->sent[0]->topVia().branch(), "z9hG4bKq");

    stack.stateMacFifo().add(std::make_unique<resip::MalformedMessage>("INVITE x\r\nl: 0\r\n\r\n", "bad", source));
    process();
    EXPECT_EQ(transport->sent.size(), 1u);  // nothing to answer with
    EXPECT_EQ(toUser(), nullptr);
}

struct FileNames : resip::ExternalLogger {
    bool operator()(resip::Log::Level, const resip::Log::Subsystem&, const std::string&, const char* file, int,
                    const std::string&, const std::string&) override
    {
        files.emplace_back(file);
        return false;
    }
    std::vector<std::string> files;
};

TEST_F(SipStackTest, TransactionHandlingLogsFromTheTransactionStateSource)
{
    FileNames logger;
    resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Debug, "test", logger);
    stack.send(*request(resip::REGISTER));
    resip::Log::reset();
    ASSERT_FALSE(logger.files.empty());
    EXPECT_NE(logger.files.front().find("TransactionState"), std::string::npos);
}

TEST_F(SipStackTest, RefusesWhatItDoesNotSupport)
{
    EXPECT_THROW(resip::SipStack(nullptr, {"192.0.2.53"}), resip::BaseException);
    EXPECT_THROW(resip::SipStack(nullptr, {}, nullptr, true), resip::BaseException);
    resip::SipStack other;
    EXPECT_THROW(other.addTransport(std::make_unique<FakeTransport>(stack.stateMacFifo())), resip::BaseException);
    stack.shutdown();
    EXPECT_TRUE(transport->finished);
}

} // namespace
