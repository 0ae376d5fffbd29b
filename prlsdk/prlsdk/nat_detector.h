// The two detectors of the SDK system: the NAT type against a STUN server after each sign-in, and
// the upload and download rates against a bandwidth test server on the host's request. Each runs
// on the peer connection library's network thread and only posts its one result to the SDK queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "orvcl/smx/event_queue.h"
#include "prlsdk/p2p/P2PCEBwDetector.h"
#include "prlsdk/p2p/P2PCEStunClient.h"

namespace prlsdk {

// Owns a STUN client on the local address (any port); destroying it shuts the client down.
class st_stun_client : public IP2PCEStunClientCB {
public:
    st_stun_client(const std::string& local_address, orvcl::smx::event_queue& queue);
    ~st_stun_client() override;
    st_stun_client(const st_stun_client&) = delete;
    st_stun_client& operator=(const st_stun_client&) = delete;

protected:
    void shut_down();

    orvcl::smx::event_queue& queue_;
    std::shared_ptr<P2PCEStunClient> client_;
    bool initialized_ = false; // the client's sockets are open
};

// Classifies the NAT once; posts nat_type_detected or nat_type_detection_error.
class nat_detector : public st_stun_client {
public:
    nat_detector(const std::string& stun_server, const std::string& local_address, orvcl::smx::event_queue& queue);
    ~nat_detector() override;

    void onNatDetected(const P2PCENatType_& type, P2PString mapped_address, const bool& ok) override;
    void onPinholeDetected(const unsigned&, const bool&) override {}
};

// Owns the bandwidth detector and forwards its one result to a function.
class st_bw_client : public IP2PCEBwDetectorCB {
public:
    using function_type = std::function<void(unsigned download, unsigned upload, bool ok)>;

    explicit st_bw_client(function_type fn) : fn_(std::move(fn)) {}
    ~st_bw_client() override;
    st_bw_client(const st_bw_client&) = delete;
    st_bw_client& operator=(const st_bw_client&) = delete;

    void onBWDetected(unsigned download, unsigned upload, const bool& ok) override { fn_(download, upload, ok); }

    std::shared_ptr<P2PCEBwDetector> detector;

private:
    function_type fn_;
};

// One bandwidth test: posts api::detect_bw_result when it ends. Throws when the test cannot
// start (no socket), so that the caller answers the request itself.
class bw_detector {
public:
    bw_detector(const std::string& server, uint16_t port, orvcl::smx::event_queue& queue);
    virtual ~bw_detector() = default;
    bw_detector(const bw_detector&) = delete;
    bw_detector& operator=(const bw_detector&) = delete;

    virtual void onBWDetected(unsigned download, unsigned upload, bool ok);

private:
    orvcl::smx::event_queue& queue_;
    std::shared_ptr<st_bw_client> client_; // last: closed before the queue reference goes
};

} // namespace prlsdk
