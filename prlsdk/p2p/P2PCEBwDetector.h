#pragma once
// Measures the upload and download rate to a bandwidth-test server over one blocking TCP
// connection: sends an echo request of "BwTestPacketSize" KiB, reads the echo, and takes the
// upload rate from the two time stamps the server puts into it and the download rate from the
// time the reply took to arrive. Runs once, on its own network manager's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "prlsdk/p2p/P2PCENetManager.h"
#include "prlsdk/p2p/P2PCETypes.h"

class P2PCEBwDetector : public virtual P2PCETimer {
public:
    static constexpr unsigned s_block = 1024;
    static constexpr unsigned s_replyHead = 44;
    static constexpr orvnet::socket::IntervalTime s_timeout = 5000; // ms, connect and each read
    static constexpr std::uint16_t s_defaultPacketSize = 124;
    static constexpr std::uint16_t s_maxPacketSize = 1024;

    // Reads "BwTestPacketSize" of "CallService", kept to 1..1024 KiB.
    P2PCEBwDetector();
    ~P2PCEBwDetector() override;
    P2PCEBwDetector(const P2PCEBwDetector&) = delete;
    P2PCEBwDetector& operator=(const P2PCEBwDetector&) = delete;

    // Starts the test 10 ms from now; false when the socket cannot be created.
    bool detect(IP2PCEBwDetectorCB* callback, const std::string& server, const unsigned short& port);
    void on_timer_event() override;
    // Stops the thread and closes the socket; the callback is not called after it returns.
    void close();

    std::uint16_t packetSize() const { return m_packetSize; }
    // Rates in kbit/s from the upload interval (µs) and the download interval (ms); false when
    // either interval is not positive.
    static bool rates(std::uint16_t packetSize, std::int64_t uploadMicroseconds, std::int64_t downloadMilliseconds,
                      unsigned& download, unsigned& upload);

private:
    void detect();
    bool prepareAndSendPackets();
    void processResponses();
    void fail();

    IP2PCEBwDetectorCB* m_callback = nullptr;
    std::string m_server;
    std::uint16_t m_port = 0;
    std::unique_ptr<P2PCESocketImp_NSPR> m_socket;
    std::unique_ptr<P2PCENetManager> m_netManager;
    bool m_startPending = false;
    std::uint16_t m_packetSize = s_defaultPacketSize;
};
