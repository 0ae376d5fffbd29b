// The NAT type after each sign-in and the bandwidth on the host's request.
#include <exception>

#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/prlsdk/system.h"

namespace prlsdk {

void system::config_p2p()
{
    P2PCEConfig::P2PCEStartup();
    p2p_config_ = P2PCEConfig::instance();
}

void system::set_nat_type(P2PCENatType_ type, const std::string& address)
{
    nat_type_ = type;
    mapped_address_ = address;
    nat_detector_.reset();
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "type=[%d], addr=[%s]", int(type), address.c_str());
    callstat_addstats_int(callstat_, 7, int(type));
    callstat_addstats(callstat_, 9, address.c_str());
}

void system::nat_failed()
{
    nat_detector_.reset();
}

void system::detect_bandwidth()
{
    bw_detector_.reset(); // an earlier request then never reports
    try {
        bw_detector_ = std::make_unique<bw_detector>(settings_.bw_server, settings_.bw_port, queue());
    } catch (const std::exception& error) {
        // Every request is answered once: a test that cannot start reports its failure at once.
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "%s", error.what());
        report_bandwidth(fsm::event::api::detect_bw_result(0, 0, false));
    }
}

void system::report_bandwidth(const fsm::event::api::detect_bw_result& result)
{
    bw_detector_.reset();
    if (result.ok) {
        settings_.bw_download = static_cast<int>(result.download);
        settings_.bw_upload = static_cast<int>(result.upload);
        callstat_replacestats_int(callstat_, 4, settings_.bw_upload);
        callstat_replacestats_int(callstat_, 3, settings_.bw_download);
    }
    tag_prlsdk_bw_result payload{static_cast<uint8_t>(result.ok ? 1 : 0), result.ok ? result.upload : 0u,
                                 result.ok ? result.download : 0u};
    report(18, &payload);
}

} // namespace prlsdk
