/*
 * Runs the two network tests and turns the result of each into an event on the SDK queue.
 * Constructing a detector starts its test, and destroying it closes the library's client.
 * nat_detector is itself the callback object of its client, while bw_detector gives the library a
 * separate st_bw_client that forwards to it through a function.
 */
#include "prlsdk/prlsdk/nat_detector.h"

#include <stdexcept>

#include "orvlog/orvlog.h"
#include "prlsdk/prlsdk/generic_service.h"
#include "prlsdk/prlsdk/system_events.h"

namespace prlsdk {

st_stun_client::st_stun_client(const std::string& local_address, orvcl::smx::event_queue& queue)
    : queue_(queue), client_(std::make_shared<P2PCEStunClient>())
{
    client_->initialize(local_address, 0, this, initialized_);
}

st_stun_client::~st_stun_client()
{
    shut_down();
}

// Runs twice for a nat_detector, from its own destructor and again from the base's; the reset
// pointer makes the second run do nothing.
void st_stun_client::shut_down()
{
    if (client_)
        client_->close();
    client_.reset();
}

nat_detector::nat_detector(const std::string& stun_server, const std::string& local_address,
                           orvcl::smx::event_queue& queue)
    : st_stun_client(local_address, queue)
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "enter");
    bool ok = initialized_;
    client_->detectNATType(stun_server, ok);
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "exit");
}

nat_detector::~nat_detector()
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "enter");
    shut_down(); // no report reaches this object once it is going
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "exit");
}

void nat_detector::onNatDetected(const P2PCENatType_& type, P2PString mapped_address, const bool& ok)
{
    if (ok)
        queue_.post(fsm::event::nat_type_detected(type, mapped_address));
    else
        queue_.post(fsm::event::nat_type_detection_error());
}

st_bw_client::~st_bw_client()
{
    orvlog_status("st_bw_client", "st_bw_client::~st_bw_client", "Enter");
    // The detector is closed while fn_ is still set, because onBWDetected calls fn_ without
    // checking it.
    if (detector)
        detector->close();
    detector.reset();
    orvlog_status("st_bw_client", "st_bw_client::~st_bw_client", "Exit");
    fn_ = nullptr;
}

bw_detector::bw_detector(const std::string& server, uint16_t port, orvcl::smx::event_queue& queue)
    : queue_(queue),
      client_(std::make_shared<st_bw_client>(
          [this](unsigned download, unsigned upload, bool ok) { onBWDetected(download, upload, ok); }))
{
    orvlog_status("st_bw_client", "st_bw_client::st_bw_client", "Enter");
    client_->detector = std::make_shared<P2PCEBwDetector>();
    const bool started = client_->detector->detect(client_.get(), server, port);
    orvlog_status("st_bw_client", "st_bw_client::st_bw_client", "Exit");
    // The destructor of bw_detector does not run after this throw, but client_ is already built,
    // so its destructor closes the detector.
    if (!started)
        throw std::runtime_error("the bandwidth test cannot start");
}

void bw_detector::onBWDetected(unsigned download, unsigned upload, bool ok)
{
    // A failed test is posted too, with ok false, so the request still gets its answer.
    queue_.post(fsm::event::api::detect_bw_result(download, upload, ok));
}

} // namespace prlsdk
