// The NAT pinhole of the signalling link: a keep-alive line at an interval that the first
// registration measures against the pinhole server, keeps in the settings and bounds by the
// server's limits at every later registration.
#include "orvcl/sys/settings.h"
#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/st_reg/st_reg_system.h"
#include "prlsdk/st_rsip_protocol/st_protocol.h"

#include <algorithm>

#define REG_STATUS(...) orvlog_status(get_service_name(), __PRETTY_FUNCTION__, __VA_ARGS__)
#define REG_ERROR(...) orvlog_error(get_service_name(), __PRETTY_FUNCTION__, __VA_ARGS__)

namespace st_reg {
namespace {

constexpr uint32_t initial_pinhole_seconds = 60;
constexpr unsigned detection_step_seconds = 60;
constexpr uint32_t one_day_seconds = 86400;
constexpr int pinhole_statistic = 8;
// The keep-alive server of the service, unless "CsPinholeServer" names another.
constexpr const char* default_pinhole_server = "pinhole.orvane.com";

orvcl::sys::settings call_service() { return orvcl::sys::settings("CallService"); }

} // namespace

reg_pinhole_detector::reg_pinhole_detector(uint16_t server_port, const std::string& local_ip, uint32_t minimum,
                                           uint32_t maximum, orvcl::smx::event_queue& queue)
    : queue_(queue), client_(std::make_shared<P2PCEStunClient>())
{
    bool ok = true;
    client_->initialize(local_ip, 0, this, ok);
    std::string server;
    call_service().GetStringValue("CsPinholeServer", server, default_pinhole_server);
    REG_STATUS("%s", "enter");
    client_->detectPinholeDuration(minimum, maximum, detection_step_seconds, server, server_port, false, ok);
    REG_STATUS("reg_pinhole_detector minDuration=%d, maxDuration=%d, step=%d, isTCP=%d, LocalIP=<%s>, ServerAdr=<%s>",
               static_cast<int>(minimum), static_cast<int>(maximum), static_cast<int>(detection_step_seconds), 1,
               local_ip.c_str(), server.c_str());
    REG_STATUS("%s", "exit");
}

reg_pinhole_detector::~reg_pinhole_detector()
{
    REG_STATUS("%s", "enter");
    client_.reset();
    REG_STATUS("%s", "exit");
}

void reg_pinhole_detector::onPinholeDetected(const unsigned& seconds, const bool& detected)
{
    if (!detected) {
        REG_ERROR("%s", "reg_pinhole_detector::onPinholeDetected - PineholeDetection Failed!");
        return;
    }
    fsm::event::ev_set_pinhole event;
    event.duration = seconds;
    orvlog_status(get_service_name(), get_log_context(), "firing event: %s", event.name);
    queue_.post(event);
}

void system::initiate_pinhole_handling()
{
    int stored = 0;
    if (call_service().GetIntValue("LoginPinholeDuration", stored, 0)) {
        const auto value = static_cast<uint32_t>(stored);
        m_curPinholeDuration = value < m_minPinholeDuration ? m_minPinholeDuration : value;
        m_curPinholeDuration = std::min(m_curPinholeDuration, m_maxPinholeDuration);
        callstat_replacestats_int(callstat_, pinhole_statistic, stored);
    } else {
        m_curPinholeDuration = initial_pinhole_seconds;
        REG_STATUS("%s", "initiate_pinhole_handling, Starting Pinhole Detection...");
        start_pinhole_detection();
    }
    REG_STATUS("initiate_pinhole_handling, m_curPinholeDuration=%d", static_cast<int>(m_curPinholeDuration));
    start_pinhole_timer();
}

void system::handle_pinhole()
{
    REG_STATUS("%s", "handle_pinhole");
    if (st_protocol_register_keepalive(m_ProtocolHandle)) {
        start_pinhole_timer();
        return;
    }
    REG_STATUS("%s", "handle_pinhole PINHOLE UNSUCCESSFUL");
    report_connection_fail_self(4);
}

void system::start_pinhole_detection()
{
    REG_STATUS("%s", "start_pinhole_detection enter");
    stop_pinhole_detection();
    try {
        m_PinholeDetector = std::make_unique<reg_pinhole_detector>(m_CurrentServerPort, m_LocalIP, m_minPinholeDuration,
                                                                   m_maxPinholeDuration, queue());
    } catch (const std::exception& error) {
        REG_ERROR("pinhole detection not started: %s", error.what());
    }
}

void system::stop_pinhole_detection() { m_PinholeDetector.reset(); }

void system::handle_set_pinhole_value(uint32_t value, bool restart)
{
    REG_STATUS("handle_set_pinhole_value, with value_ = %d, curPinhole = %d, do_timer=%d", static_cast<int>(value),
               static_cast<int>(m_curPinholeDuration), static_cast<int>(restart));
    if (value == 0) {
        REG_ERROR("%s", "handle_set_pinhole_value, INVALID Value");
        return;
    }
    m_curPinholeDuration = std::min(value, one_day_seconds);
    store_pinhole_value();
    if (!restart)
        return;
    stop_pinhole_timer();
    stop_pinhole_detection();
    handle_pinhole();
    reg_log_detected_pinhole_duration_stats(value);
}

void system::store_pinhole_value()
{
    if (m_curPinholeDuration == 0)
        remove_pinhole_value();
    else
        call_service().SetIntValue("LoginPinholeDuration", static_cast<int>(m_curPinholeDuration));
}

void system::remove_pinhole_value()
{
    int stored = 0;
    if (call_service().GetIntValue("LoginPinholeDuration", stored, 0))
        call_service().DeleteValue("LoginPinholeDuration");
}

void system::reg_log_detected_pinhole_duration_stats(uint32_t seconds)
{
    callstat_replacestats(callstat_, pinhole_statistic, (std::to_string(seconds) + "\n").c_str());
}

} // namespace st_reg
