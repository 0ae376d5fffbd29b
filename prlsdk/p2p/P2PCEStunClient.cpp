#include "prlsdk/p2p/P2PCEStunClient.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "orvcl/sys/clock.h"
#include "orvlog/orvlog.h"

using namespace p2p_stun;
namespace sock = orvnet::socket;

namespace {

constexpr std::uint32_t s_startDelayMs = 0; // a start only moves the tests to the poll thread
constexpr std::uint32_t s_firstRetryMs = 100;
// run doubles the delay up to this cap: after the first 100 ms come 200, 400, 800, then 1600 for
// each further round. With no answer at all, an attached client sends at 0, 100 and 300 ms and
// reports failure at 700 ms; a standalone one makes nine rounds of re-sends and classifies after
// about 11.1 seconds.
constexpr std::uint32_t s_longestRetryMs = 1600;
constexpr int s_standaloneRetries = 8;
constexpr int s_attachedRetries = 2;

bool isSet(const StunAddress4& address)
{
    return address.addr != 0 && address.port != 0;
}

sock::NetAddr toNetAddr(const StunAddress4& address)
{
    return sock::NetAddr{address.addr, address.port};
}

} // namespace

P2PCEStunClient::P2PCEStunClient()
    : m_nat(std::make_unique<NatTestState>()),
      m_requestBuffer(P2PCEMemoryContainer::zeroed(STUN_MAX_MESSAGE_SIZE))
{
    // Points into m_requestBuffer, which owns the bytes. startPinholeDetection encodes one request
    // there and sendPinholeMessage writes the same bytes each time.
    m_request = static_cast<char*>(m_requestBuffer.get());
}

// A standalone client shuts its manager down before it deletes the sockets that manager polls, and
// deletes the manager last. An attached client's manager lives on, so the timer must be stopped
// and the binding socket forgotten first, or the manager would keep pointers to deleted objects.
P2PCEStunClient::~P2PCEStunClient()
{
    if (!m_attached && m_manager) {
        m_manager->shutdown();
    } else if (m_manager) {
        m_manager->stopTimer(this);
        std::lock_guard guard(m_manager->lock());
        if (m_binding)
            m_manager->forget(m_binding);
    }
    // An attached primary socket belongs to the caller, like the manager; the other two sockets
    // are deleted in both modes.
    if (!m_attached)
        delete m_primary;
    delete m_secondary;
    delete m_binding;
    if (!m_attached)
        delete m_manager;
    m_callback = nullptr;
}

// Attached mode: stores borrowed pointers and takes no ownership. With ok false on entry nothing
// is stored, and detectNATType given the same flag returns as well, so a caller can chain the two
// calls and look at the flag once.
void P2PCEStunClient::initialize(P2PCESocketImp_NSPR* socket, P2PCENetManager* manager,
                                 IP2PCEStunClientCB* callback, bool& ok)
{
    P2P_DEBUG("initializing with connection pointer");
    if (!ok)
        return;
    m_initialized = true;
    m_attached = true;
    m_primary = socket;
    m_manager = manager;
    m_callback = callback;
    P2P_DEBUG(" initializing done");
}

// Standalone mode: creates the manager and both sockets, which this object then owns. Unlike the
// attached variant it sets ok itself, whatever its value on entry.
void P2PCEStunClient::initialize(P2PString localAddress, const unsigned short& localPort,
                                 IP2PCEStunClientCB* callback, bool& ok)
{
    ok = true;
    P2P_DEBUG("localAddress=%s port=%d", localAddress.c_str(), localPort);
    try {
        m_manager = new P2PCENetManager(1);
    } catch (const std::exception& failure) {
        P2P_ERROR("no network manager: %s", failure.what());
        ok = false;
        return;
    }
    // A socket bound to the loopback address could not reach an outside server, so that address is
    // widened to all interfaces for the bind; m_localAddress still keeps the text as given.
    const P2PString bindAddress = localAddress.empty() || localAddress == "127.0.0.1" ? "ADDR_ANY" : localAddress;
    m_primary = m_manager->create(P2PCENetManager::UDP, true);
    m_secondary = m_manager->create(P2PCENetManager::UDP, true);
    ok = m_primary && m_secondary;
    if (ok) {
        m_primary->bind(bindAddress, localPort, ok);
        // The secondary socket takes the next port, 5001 for 5000. With port 0 the system picks
        // both; 65535 + 1 wraps to 0 in the cast, so the system picks the secondary's port then
        // too.
        m_secondary->bind(bindAddress, localPort ? static_cast<std::uint16_t>(localPort + 1) : 0, ok);
    }
    m_callback = callback;
    m_initialized = true;
    m_localPort = localPort;
    m_localAddress = localAddress.empty() ? "ADDR_ANY" : localAddress;
    P2P_DEBUG("done");
}

// ok is only read: the outcome, including a server that cannot be resolved, arrives later through
// the callback.
void P2PCEStunClient::detectNATType(P2PString server, bool& ok)
{
    if (!ok || !m_manager)
        return;
    P2P_DEBUG("server=%s", server.c_str());
    std::lock_guard guard(m_manager->lock());
    m_server = std::move(server);
    // Off the poll thread the tests start at once, under its lock; on it (a detection started from
    // inside a report) they start at its next turn, once the report's caller is done.
    if (!m_manager->onPollThread()) {
        detectNATType();
        return;
    }
    // Makes the next timer event a start instead of a retry round.
    m_startPending = true;
    m_manager->startTimer(s_startDelayMs, this);
}

// Stores the probe's plan, in seconds, and leaves the start to the timer event. ok is written only
// when the start is refused for want of a manager or a callback; connection failures are reported
// by onPinholeDetected.
void P2PCEStunClient::detectPinholeDuration(const unsigned& minimum, const unsigned& maximum, const unsigned& step,
                                            P2PString server, const unsigned short& port, bool udp, bool& ok)
{
    if (!m_manager) {
        ok = false;
        return;
    }
    std::lock_guard guard(m_manager->lock());
    if (!m_callback) {
        P2P_DEBUG("returning; callback=null");
        ok = false;
        return;
    }
    m_current = minimum;
    m_maximum = maximum;
    m_step = step;
    m_bindingServer = std::move(server);
    m_bindingPort = port;
    m_bindingUdp = udp;
    m_bindingMode = true;
    m_startPending = true;
    m_manager->startTimer(s_startDelayMs, this);
}

// Stops the shared timer in both modes, which holds off a pending start as well as retries and
// pauses. Only an own manager is shut down.
void P2PCEStunClient::close()
{
    if (!m_manager)
        return;
    m_manager->stopTimer(this);
    // The poll thread cannot wait for its own end: the destructor shuts the manager down then.
    if (!m_attached && !m_manager->onPollThread()) {
        P2P_DEBUG(" regular detection");
        m_manager->shutdown();
    }
}

void P2PCEStunClient::convertAddressToString(const unsigned& address, const unsigned short& port, P2PString& out)
{
    convertIPToString(address, out);
    out += ":" + std::to_string(port);
}

void P2PCEStunClient::convertIPToString(const unsigned& address, P2PString& out)
{
    out = std::to_string((address >> 24) & 0xff) + "." + std::to_string((address >> 16) & 0xff) + "." +
          std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

// The system lets a socket bind only to an address of this host, so a successful bind means that
// the mapped address is local and no NAT lies between. Port 0 keeps a port already in use from
// spoiling the test. Any failure on the way counts as not own, hence as a NAT.
bool P2PCEStunClient::isOwnAddress(const StunAddress4& address)
{
    P2PCESocketImp_NSPR probe;
    bool ok = true;
    probe.initialize(P2PCESocketImp_NSPR::Udp, true, ok);
    P2PString ip;
    convertIPToString(address.addr, ip);
    probe.bind(ip, 0, ok);
    probe.shutdown();
    return ok;
}

void P2PCEStunClient::on_timer_event()
{
    if (!m_callback) {
        P2P_DEBUG(" returning; callback=null");
        return;
    }
    // One timer serves the delayed start, the NAT retries and the pauses of the lifetime probe, so
    // the pending flag is tested before the mode and cleared before the start arms the timer
    // again.
    if (m_startPending) {
        m_startPending = false;
        if (m_bindingMode)
            startPinholeDetection();
        else
            detectNATType();
    } else if (m_bindingMode) {
        P2P_DEBUG(" pinhole event recd");
        processPinholeEvent(s_timerEvent);
    } else {
        P2P_DEBUG(" recd timer event");
        run();
    }
}

void P2PCEStunClient::processEvent(void* socket, int kind)
{
    if (!m_callback) {
        P2P_DEBUG("returning; callback=null");
        return;
    }
    // In this mode only the binding socket counts; events of the NAT test sockets are dropped
    // without being read.
    if (m_bindingMode) {
        if (socket == m_binding)
            processPinholeEvent(kind);
        return;
    }
    if (kind != PGE_Readable || (socket != m_primary && socket != m_secondary))
        return;
    char buffer[STUN_MAX_MESSAGE_SIZE];
    sock::NetAddr from;
    const int length = static_cast<P2PCESocketImp_NSPR*>(socket)->readFrom(buffer, sizeof buffer, from);
    if (length <= 0)
        return;
    P2PString sender;
    convertAddressToString(from.ip, from.port, sender);
    P2P_DEBUG("recd data address=%s len=%d", sender.c_str(), length);
    // Only an answer that moved the tests on leads to the evaluation: stray, forged or repeated
    // datagrams neither re-send the tests nor use up their retries.
    if (recordAnswer(buffer, length)) {
        P2P_DEBUG("calling run");
        run();
    }
}

// ---- NAT type ----

void P2PCEStunClient::detectNATType()
{
    P2P_DEBUG("server=%s", m_server.c_str());
    for (auto* socket : {m_primary, m_secondary}) {
        if (!socket)
            continue;
        // From here an attached socket's events come to this client instead of its owner;
        // P2PCEStunChannel unregisters it when the report arrives.
        socket->registerCallback(this);
        m_manager->startProcessing(socket);
    }
    if (!m_initialized)
        return;
    *m_nat = NatTestState{};
    // A fresh random suffix for each detection lets recordAnswer drop late answers to an earlier
    // one.
    for (auto& byte : m_nat->idSuffix)
        byte = static_cast<unsigned char>(stunRand());
    // The result is not checked: when the name does not resolve, stunSendTest sends nothing, the
    // timer still runs, and the used-up retries end in PNT_Error.
    stunParseServerName(m_server.c_str(), m_nat->stunServerAddr);
    m_manager->startTimer(s_firstRetryMs, this);
    stunSendTest(true, TestI);
    P2P_DEBUG("done");
}

// Test I2 goes to the server's other address and the loopback test to the socket's own mapped
// address. Both are learned from the answer to test I, so neither can be sent before it.
void P2PCEStunClient::stunSendTest(bool primary, int test)
{
    P2PCESocketImp_NSPR* socket = primary ? m_primary : m_secondary;
    const StunAddress4& destination = test == TestI2     ? m_nat->testI2Dest
                                      : test == LoopBack ? m_nat->mappedAddr
                                                         : m_nat->stunServerAddr;
    P2PString text;
    convertAddressToString(destination.addr, destination.port, text);
    // An unresolved server reads as address 0, which the system would take for this host.
    if (!socket || !isSet(destination)) {
        P2P_DEBUG("test %d not sent: no socket or no address (%s)", test, text.c_str());
        return;
    }
    StunMessage request;
    stunBuildReqSimple(&request, StunAtrString{}, test == TestIII, test == TestII, static_cast<unsigned>(test));
    // Octet 0 is left alone, since recordAnswer reads the test number from it; the rest of the id
    // marks the detection.
    std::memcpy(request.id.octet + 1, m_nat->idSuffix, sizeof m_nat->idSuffix);
    char encoded[STUN_MAX_MESSAGE_SIZE];
    const unsigned length = stunEncodeMessage(request, encoded, sizeof encoded, StunAtrString{}, false);
    // A failed send is only logged: run sends the test again as long as it has no answer.
    const int sent = socket->writeTo(encoded, static_cast<int>(length), toNetAddr(destination));
    P2P_DEBUG("sent %d bytes from %s connection to %s", sent, primary ? "primary" : "secondary", text.c_str());
}

// True when the datagram is a new answer of this detection and changed what the tests know.
bool P2PCEStunClient::recordAnswer(const char* bytes, int length)
{
    StunMessage answer;
    if (!stunParseMessage(bytes, static_cast<unsigned>(length), answer, false) || answer.msgType != BindResponseMsg ||
        std::memcmp(answer.id.octet + 1, m_nat->idSuffix, sizeof m_nat->idSuffix) != 0)
        return false;
    NatTestState& nat = *m_nat;
    switch (answer.id.octet[0]) {
    case TestI: {
        // Without its mapped address an answer says nothing about the path.
        if (nat.respTestI || !answer.hasMappedAddress)
            return false;
        P2P_DEBUG("recd response to test 1");
        // The changed address is the server's second address, kept here as the destination of test
        // I2.
        nat.changedAddr = answer.changedAddress.ipv4;
        nat.testI2Dest = answer.changedAddress.ipv4;
        nat.mappedAddr = answer.mappedAddress.ipv4;
        nat.retryCount = 0;
        nat.isNat = !isOwnAddress(nat.mappedAddr);
        nat.respTestI = true;
        // Attached, only the mapped address is wanted, so it is reported at once; PNT_None is then
        // no finding about the NAT, and isNat may well be true.
        if (m_attached)
            reportEarly(PNT_None);
        else if (nat.respTestII && nat.isNat)
            reportEarly(PNT_FullCone);
        return true;
    }
    case TestII:
        P2P_DEBUG("recd response to test 2");
        nat.respTestII = true;
        if (nat.respTestI && nat.isNat)
            reportEarly(PNT_FullCone);
        return true;
    case TestIII:
        P2P_DEBUG("recd response to test 3");
        nat.respTestIII = true;
        return true;
    case TestI2: {
        if (nat.respTestI2 || !answer.hasMappedAddress)
            return false;
        P2P_DEBUG("recd response to test I2");
        nat.testI2MappedAddr = answer.mappedAddress.ipv4;
        nat.mappedIpSame = nat.testI2MappedAddr.addr == nat.mappedAddr.addr &&
                           nat.testI2MappedAddr.port == nat.mappedAddr.port;
        P2PString first, second;
        convertAddressToString(nat.mappedAddr.addr, nat.mappedAddr.port, first);
        convertAddressToString(nat.testI2MappedAddr.addr, nat.testI2MappedAddr.port, second);
        P2P_DEBUG("comparing mappedIaddr=%s and mapperdI2address=%s", first.c_str(), second.c_str());
        nat.respTestI2 = true;
        return true;
    }
    case LoopBack:
        nat.respTestLoopBack = true;
        return true;
    default:
        return false;
    }
}

// A result known before the evaluation: attached at test I's answer, or a full cone.
void P2PCEStunClient::reportEarly(P2PCENatType_ type)
{
    P2PString mapped;
    convertAddressToString(m_nat->mappedAddr.addr, m_nat->mappedAddr.port, mapped);
    P2P_DEBUG("calling callback nat=%s mappedAddress=%s", P2PNatTypeMap[type], mapped.c_str());
    report(type, mapped, true);
}

void P2PCEStunClient::report(P2PCENatType_ type, const P2PString& address, bool ok)
{
    // Cleared first: the receiver may start the next detection from inside the report.
    IP2PCEStunClientCB* callback = std::exchange(m_callback, nullptr);
    if (callback)
        callback->onNatDetected(type, address, ok);
}

// Evaluates the tests after a new answer or a timer event: it returns when a result is already
// out, classifies when enough is known or the rounds are spent, and otherwise re-sends what is
// still unanswered.
void P2PCEStunClient::run()
{
    NatTestState& nat = *m_nat;
    if (!m_callback || (nat.isNat && nat.respTestI && nat.respTestII) || (m_attached && nat.respTestI))
        return;
    if (nat.retryCount > s_standaloneRetries || (nat.respTestI && nat.respTestII && nat.respTestIII)) {
        classify();
        return;
    }
    // Counts evaluations, not just timer events: a new answer also comes through here, re-sends
    // the open tests at once and sets the timer anew.
    ++nat.retryCount;
    if (m_attached && nat.retryCount > s_attachedRetries) {
        P2P_DEBUG(" NAT detection result retry count=%d", nat.retryCount);
        report(PNT_Error, "", false);
        return;
    }
    // Armed before the re-sends, like the first test: the next evaluation is due from now.
    const std::uint32_t delay = std::min(s_firstRetryMs << std::min(nat.retryCount, 5), s_longestRetryMs);
    P2P_DEBUG(" resetting timer to %f", delay / 1000.0);
    m_manager->startTimer(delay, this);
    if (!nat.respTestI) {
        P2P_DEBUG(" retrying test 1, retry count=%d", nat.retryCount);
        stunSendTest(true, TestI);
    }
    if (!m_attached) {
        // A server that names no second address leaves testI2Dest unset, and test I2 is then
        // skipped in each round.
        if (nat.respTestI && !nat.respTestI2 && isSet(nat.testI2Dest)) {
            P2P_DEBUG(" retrying test I2, retry count=%d", nat.retryCount);
            stunSendTest(true, TestI2);
        }
        if (!nat.respTestII) {
            P2P_DEBUG(" retrying test 2, retry count=%d", nat.retryCount);
            stunSendTest(false, TestII);
        }
        if (!nat.respTestIII) {
            P2P_DEBUG(" retrying test 3, retry count=%d", nat.retryCount);
            stunSendTest(false, TestIII);
        }
        if (nat.respTestI && !nat.respTestLoopBack && isSet(nat.mappedAddr)) {
            P2P_DEBUG(" retrying test loop back, retry count=%d", nat.retryCount);
            stunSendTest(true, LoopBack);
        }
    }
}

// Follows the classic STUN decision tree. Test II is answered from another server address, test
// III from the same address but another port. Behind a NAT, getting the first means a full cone
// and getting only the second a restricted cone; with neither, one mapping for both server
// addresses means port restricted and two mappings mean symmetric. Without a NAT, a missing answer
// to test II points to a firewall.
void P2PCEStunClient::classify()
{
    const NatTestState& nat = *m_nat;
    P2P_DEBUG(" detecting NAT type, respTestI=%d, respTestII=%d,  respTestIII=%d,isNat=%d, mappedIpSame=%d",
              nat.respTestI, nat.respTestII, nat.respTestIII, nat.isNat, nat.mappedIpSame);
    P2PCENatType_ type = PNT_Error;
    if (!nat.respTestI)
        type = PNT_Error;
    else if (!nat.isNat)
        type = nat.respTestII ? PNT_None : PNT_SymmetricFirewall;
    else if (nat.respTestII)
        type = PNT_FullCone;
    else if (nat.respTestIII)
        type = PNT_RestrictedCone;
    else
        type = nat.mappedIpSame ? PNT_PortRestrictedCone : PNT_Symmetric;
    P2PString mapped;
    convertAddressToString(nat.mappedAddr.addr, nat.mappedAddr.port, mapped);
    P2P_DEBUG(" detected NAT type=%s address=%s", P2PNatTypeMap[type], mapped.c_str());
    report(type, mapped, type != PNT_Error);
}

// ---- binding lifetime ----

P2PCENetManager::NetType P2PCEStunClient::bindingType() const
{
    return m_bindingUdp ? P2PCENetManager::UDP : P2PCENetManager::TCP;
}

void P2PCEStunClient::startPinholeDetection()
{
    if (!m_callback) {
        P2P_DEBUG("returning; callback=null");
        return;
    }
    // An empty server, like a failed connect below, is reported with the maximum and false, so the
    // flag and not the number tells the outcome.
    if (m_bindingServer.empty()) {
        P2P_DEBUG("*** ERROR ***invalid server address");
        m_callback->onPinholeDetected(m_maximum, false);
        return;
    }
    // The previous probe's socket is still held here, because stopBindingSocket does not delete
    // it.
    dropBindingSocket();
    m_binding = m_manager->create(bindingType(), true);
    P2P_DEBUG("%s", m_bindingUdp ? "created UDP connection" : "created TCP connection");
    StunMessage request;
    stunBuildReqSimple(&request, StunAtrString{}, false, false, 1);
    m_requestLength = static_cast<int>(stunEncodeMessage(request, m_request, STUN_MAX_MESSAGE_SIZE, StunAtrString{}, false));

    sock::NetAddr server;
    // A host name may take up to 5 seconds to resolve, and the timer event waits for it.
    P2PCESocketImp_NSPR::createNetAddr(m_bindingServer, m_bindingPort, server);
    bool ok = m_binding != nullptr && server.ip != 0;
    // UDP is connected too, because sendPinholeMessage writes without naming a destination.
    if (ok)
        m_binding->connect(server, false, ok, sock::INTERVAL_NO_TIMEOUT);
    if (!ok) {
        P2P_DEBUG("*** ERROR ***connect failed to %s", m_bindingServer.c_str());
        m_callback->onPinholeDetected(m_maximum, false);
        return;
    }
    m_binding->registerCallback(this);
    m_manager->startProcessing(m_binding);
    m_answerReceived = false;
    // A TCP connect that completed at once gives no connected event.
    if (m_bindingUdp || m_binding->state() == P2PCESocketImp_NSPR::Connected) {
        P2P_DEBUG("connect success");
        if (sendPinholeMessage() > 0)
            armPinholeTimer();
    }
}

// Clears the answer flag before writing, so that the next timer event judges only this request. A
// partial write counts as failure and gives -1, so callers may test for a value above zero.
int P2PCEStunClient::sendPinholeMessage()
{
    m_answerReceived = false;
    const int written = m_binding->write(m_request, m_requestLength);
    if (written == m_requestLength) {
        P2P_DEBUG("sent pinhole message at time=%d", static_cast<int>(orvcl::sys::interval_now()));
        return written;
    }
    P2P_DEBUG("*** ERROR *** failed to send full message len=%d, written=%d", m_requestLength, written);
    return -1;
}

void P2PCEStunClient::armPinholeTimer()
{
    P2P_DEBUG("resetting pinhole timer to %d seconds", m_current);
    m_manager->startTimer(P2PCENetManager::secondsToInterval(m_current), this);
}

// The values are unsigned, so the step is taken off only when something remains: 90 with step 30
// gives 60, but 30 with step 30 stays 30 instead of reaching 0.
void P2PCEStunClient::shortenCurrent()
{
    if (m_current > m_step)
        m_current -= m_step;
}

void P2PCEStunClient::processPinholeEvent(int kind)
{
    switch (kind) {
    case PGE_Readable: {
        P2P_DEBUG("recd read event");
        char buffer[STUN_MAX_MESSAGE_SIZE];
        const int count = m_binding->read(buffer, sizeof buffer);
        if (count > 0) {
            P2P_DEBUG("recd respons at %d", static_cast<int>(orvcl::sys::interval_now()));
            // Only noted here. The running timer is left alone, so the pause keeps its full length
            // before the answer is evaluated.
            m_answerReceived = true;
        } else if (count < 0 && P2PCESocketImp_NSPR::wouldBlock()) {
            // Nothing to read after all: not a disconnect.
        } else {
            P2P_DEBUG("read reported disconnect");
            reportPinholeFailure();
        }
        break;
    }
    case PGE_Connected:
        P2P_DEBUG("recd connect event");
        if (sendPinholeMessage() > 0)
            armPinholeTimer();
        break;
    case PGE_Failed:
    case PGE_Reset:
        P2P_DEBUG("recd disconnect/error event");
        reportPinholeFailure();
        break;
    case s_timerEvent:
        P2P_DEBUG("recd timer event");
        // No answer since the last request ends the probe: the duration goes back one step and is
        // reported below.
        if (!m_answerReceived) {
            P2P_DEBUG("pinhole response not received time=%d", static_cast<int>(orvcl::sys::interval_now()));
            shortenCurrent();
        } else {
            P2P_DEBUG("current=%d max=%d", m_current, m_maximum);
            // With minimum 30, maximum 100 and step 30 the pauses are 30, 60 and 90; then 120
            // would pass the maximum, so the step is cut to 10 and the last pause is 100. The cut
            // step stays in m_step, so a missing answer at 100 goes back to 90. The sum is taken
            // in 64 bits so that a large step cannot wrap below the maximum.
            if (m_current < m_maximum) {
                if (sendPinholeMessage() > 0) {
                    // A zero step would wait the same interval for ever: it goes to the maximum.
                    if (m_step == 0 || m_current + std::uint64_t{m_step} > m_maximum)
                        m_step = m_maximum - m_current;
                    m_current += m_step;
                    armPinholeTimer();
                    return;
                }
                shortenCurrent();
            }
        }
        reportPinhole();
        break;
    default:
        break;
    }
}

void P2PCEStunClient::reportPinhole()
{
    if (!m_callback) {
        P2P_DEBUG("returning; callback=null");
        return;
    }
    // Matters when the minimum given was above the maximum: 60 with a maximum of 40 is reported as
    // 40.
    m_current = std::min(m_current, m_maximum);
    P2P_DEBUG("detected pinhole duration=%d; reporting to app", m_current);
    m_callback->onPinholeDetected(m_current, true);
    stopBindingSocket();
}

// A lost connection is treated as a measurement, not an error: the duration goes back one step and
// is reported with true. The callback is cleared before the call, so further events of the dying
// socket cannot report again.
void P2PCEStunClient::reportPinholeFailure()
{
    if (!m_callback)
        return;
    shortenCurrent();
    m_current = std::min(m_current, m_maximum);
    P2P_DEBUG("connection failure pinhole duration=%d; reporting to app", m_current);
    IP2PCEStunClientCB* callback = std::exchange(m_callback, nullptr);
    callback->onPinholeDetected(m_current, true);
    stopBindingSocket();
}

// The socket object is not deleted, since this can run inside one of its own events;
// dropBindingSocket at the next start, or the destructor, deletes it.
void P2PCEStunClient::stopBindingSocket()
{
    if (m_binding && !m_manager->stopProcessing(m_binding))
        m_binding->shutdown();
}

void P2PCEStunClient::dropBindingSocket()
{
    if (!m_binding)
        return;
    // The manager must let go of the pointer before the delete; the exchange then leaves null, so
    // the destructor does not delete the socket a second time.
    m_manager->forget(m_binding);
    delete std::exchange(m_binding, nullptr);
}
