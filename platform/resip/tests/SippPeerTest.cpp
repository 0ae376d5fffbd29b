// The stack against a real SIP program: SIPp, started on loopback over TCP, as a registrar
// with a digest challenge and as a callee.
#include "platform/resip/Helper.h"
#include "platform/resip/SdpContents.h"
#include "platform/resip/SipStack.h"

#include "testing/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace std::chrono_literals;
using resip::Helper;
using resip::NameAddr;
using resip::SipMessage;

// A TCP link to the peer: what the stack sends is written on the socket.
class SocketTransport : public resip::Transport {
public:
    // The descriptor is borrowed. SippPeer opens and closes it, and this class has no destructor
    // that touches it, so the stack may drop the transport after the socket is already closed.
    SocketTransport(resip::Fifo<resip::TransactionMessage>& fifo, int fd) : Transport(fifo, 0, resip::V4, {}), fd_(fd) {}
    bool isFinished() const override { return false; }
    void send(const resip::Tuple&, const std::string& data, const std::string& id) override
    {
        // A short write counts as a failure just like -1, because no remainder is kept for a later
        // call. MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the whole test program.
        if (::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(data.size())) {
            fail(id);
        }
    }
    // Nothing is read here: SippPeer::next() polls the same descriptor and hands the bytes to its
    // own ConnectionBase. That is also why there is nothing to add to an fd set.
    void process(resip::FdSet&) override {}
    void buildFdSet(resip::FdSet&) override {}
    resip::TransportType transport() const override { return resip::TCP; }
    bool isReliable() const override { return true; }
    bool shareStackProcessAndSelect() const override { return false; }
    void startOwnProcessing() override {}
    bool hasDataToSend() const override { return true; }
    size_t getFifoSize() const override { return 0; }

private:
    int fd_;
};

// Gives each test its own SIPp process, TCP connection and stack. Requests leave through
// SocketTransport, and answers come back on the same descriptor, which next() reads.
class SippPeer : public testing::Test {
protected:
    void start(const char* scenario)
    {
        std::string sipp = peer_test::findProgram("sipp");
        if (sipp.empty()) {
            GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
        }
        // The port is picked before the launch because three places must agree on it: SIPp's -p
        // option, the connect below and the URIs built by at().
        port = peer_test::freeLoopbackPort();
        // With "-m 1" SIPp exits after a single call, which lets the tests wait for its exit code.
        // The two timeouts end a stuck scenario: 20 seconds for the run, 10000 milliseconds for
        // one expected message.
        ASSERT_TRUE(process.start({sipp, "-sf", std::string(RESIP_TEST_DATA) + "/sipp/" + scenario, "-t", "t1", "-i",
                                   "127.0.0.1", "-p", std::to_string(port), "-m", "1", "-timeout", "20s", "-nostdin",
                                   "-recv_timeout", "10000"},
                                  dir.file("sipp.log")));
        // SIPp has to load its scenario and bind first; a connect before that would be refused.
        ASSERT_TRUE(process.waitForPort(port));
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Reached only with a connected socket, since a failed ASSERT above returns from start().
        // The transport gets the same fifo that next() fills with framed messages.
        stack.addTransport(std::make_unique<SocketTransport>(stack.stateMacFifo(), fd));
    }
    ~SippPeer() override
    {
        // The descriptor is still -1 when start() left before creating the socket. This body runs
        // before the members are destroyed, so the connection closes while the stack and the
        // process object still exist.
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // Reads and processes until the stack has a message for the user (bounded).
    std::unique_ptr<SipMessage> next()
    {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Asking the stack first matters because one read can bring several messages, for
            // example 100 and 180 together. The later ones are returned by the following calls
            // without waiting for new bytes.
            if (auto message = stack.receive()) {
                return message;
            }
            pollfd readable{fd, POLLIN, 0};
            // The wait is cut at 100 ms so that the stack is processed regularly even while the
            // peer is silent.
            if (::poll(&readable, 1, 100) == 1) {
                char* buffer = connection.getWriteBuffer();
                ssize_t n = ::recv(fd, buffer, connection.getFreeBufferSize(), 0);
                // Zero means the peer closed the connection and a negative value is an error.
                // Either way the result is null at once instead of after the full ten seconds.
                if (n <= 0) {
                    break;
                }
                // Must follow each read before the buffer is asked for again: it tells the
                // connection how many bytes were written into it, and complete messages go to the
                // stack's fifo.
                connection.preparseNewBytes(static_cast<size_t>(n), stack.stateMacFifo());
            }
            // The set can stay empty because SocketTransport ignores it.
            resip::FdSet fdset;
            stack.process(fdset);
        }
        return nullptr;
    }

    NameAddr at(const char* user, bool transport = true) const
    {
        return NameAddr("<sip:" + std::string(user) + "@127.0.0.1:" + std::to_string(port)
                        + (transport ? ";transport=tcp>" : ">"));
    }

    // Declared before the process and therefore destroyed after it, so the directory holding
    // sipp.log outlives the process object.
    peer_test::TempDir dir;
    peer_test::PeerProcess process;
    int port = 0;
    int fd = -1;
    resip::SipStack stack;
    resip::ConnectionBase connection{resip::Tuple("127.0.0.1", 0, resip::TCP)};
};

TEST_F(SippPeer, RegistrarChallengesAndAcceptsTheDigestAnswer)
{
    start("registrar.xml");
    auto reg = Helper::makeRegister(at("alice"), at("alice", false), at("alice"));
    reg->set("Expires", "3600");
    stack.send(*reg);
    auto challenge = next();
    ASSERT_NE(challenge, nullptr);
    ASSERT_EQ(challenge->statusCode(), 401);

    // Copying the first request keeps its Call-ID and From tag, so the registrar sees a second
    // attempt of the same registration. The sequence number has to rise for that attempt.
    SipMessage authorized = *reg;
    authorized.setCSeqSequence(2);
    resip::Via via = authorized.topVia();
    // The branch names the transaction. With the old one the request would look like a
    // retransmission of the one already answered with 401.
    via.setParam("branch", Helper::computeUniqueBranch());
    authorized.setTopVia(via);
    unsigned count = 0;
    Helper::addAuthorization(authorized, *challenge, "alice", "Circle Of Life", "0", count);
    stack.send(authorized);
    auto ok = next();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->statusCode(), 200) << std::ifstream(dir.file("sipp.log")).rdbuf();
    // SIPp exits with 0 only when its scenario ran through, so this also covers what the scenario
    // checks on its side.
    EXPECT_EQ(process.wait(10s), 0);
}

TEST_F(SippPeer, CalleeAnswersWithSdpAndTheCallEndsWithBye)
{
    start("callee.xml");
    auto invite = Helper::makeRequest(at("bob"), at("alice", false), at("alice"), resip::INVITE);
    stack.send(*invite);
    EXPECT_EQ(next()->statusCode(), 100);
    EXPECT_EQ(next()->statusCode(), 180);
    auto ok = next();
    ASSERT_NE(ok, nullptr);
    ASSERT_EQ(ok->statusCode(), 200);
    auto answer = ok->getContents();
    // The pointer looks into the object held by answer, which therefore has to stay alive through
    // the checks below.
    auto* sdp = dynamic_cast<resip::SdpContents*>(answer.get());
    ASSERT_NE(sdp, nullptr);
    EXPECT_EQ(sdp->session().media().front().port(), 6000u);
    EXPECT_EQ(sdp->session().media().front().codecs().back().parameters, "0-15");

    auto ack = Helper::makeFailureAck(*invite, *ok);
    stack.send(*ack);
    // A request inside a dialog goes to the address the callee gave in its Contact, not to the URI
    // first called.
    auto bye = Helper::makeRequest(ok->contacts().front(), invite->from(), resip::BYE);
    // To comes from the 200 because only there does it carry the callee's tag. Together with the
    // caller's From and the Call-ID it identifies the call to end.
    bye->setTo(ok->to());
    bye->setFrom(invite->from());
    bye->setCallId(invite->callId());
    bye->setCSeq(2, "BYE");
    stack.send(*bye);
    auto byeOk = next();
    ASSERT_NE(byeOk, nullptr);
    EXPECT_EQ(byeOk->statusCode(), 200);
    // An answer's start line has no method; it is known from CSeq. This tells the answer to BYE
    // from a repeated 200 to the INVITE.
    EXPECT_EQ(byeOk->method(), resip::BYE);
    EXPECT_EQ(process.wait(10s), 0) << std::ifstream(dir.file("sipp.log")).rdbuf();
}

} // namespace
