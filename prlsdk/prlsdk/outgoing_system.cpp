#include "prlsdk/prlsdk/outgoing_system.h"

#include <exception>

#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/prlsdk/session_states.h"

namespace prlsdk::out {
namespace {

std::unique_ptr<st_session> make_signalling(const session_system& call, orvcl::smx::event_queue& queue)
{
    tag_st_session_create_info info{};
    call.init_st_session_create_info(info);
    return std::make_unique<st_session>(info, queue);
}

} // namespace

const char* get_log_context() { return "out"; }

system::system(orvcl::smx::event_queue& queue, std::shared_ptr<service_create_info> info)
    : session_system(info, queue), out_info(std::move(info))
{
    signalling = make_signalling(*this, queue);
    orvlog_status(s_log_module, get_log_context(), "created");
}

system::system(orvcl::smx::event_queue& queue, std::shared_ptr<service_create_info> info, tag_service_handle* adopted)
    : session_system(info, queue), out_info(std::move(info))
{
    signalling = std::make_unique<st_session>(adopted, queue);
    orvlog_status(s_log_module, get_log_context(), "created");
}

system::~system()
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "enter");
    signalling.reset();
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "exit");
}

void system::start() { st_session_start(signalling->session()); }

void system::stop()
{
    log_session_config_stats();
    st_session_stop(signalling->session());
    session_system::stop();
}

void system::log_session_config_stats()
{
    callstat_addstats(stats, 51, is_pstn_call() ? "PSTN" : "PC2PC");
    callstat_addstats(stats, 53, "CALLER");
    callstat_addstats(stats, 54, out_info->get_to_number().c_str());
}

void system::log_session_pstn_stats(const rmp::custom_params& params)
{
    if (!is_pstn_call())
        return;
    std::string text;
    if (header_parameter(params, "Orv-PSTN-Info", "carrier", text))
        callstat_addstats(stats, 55, text.c_str());
    if (header_parameter(params, "Orv-PSTN-Info", "callzone", text))
        callstat_addstats(stats, 56, text.c_str());
}

void system::play_ringback(const media_connection_list& media)
{
    ringback_playing = true;
    const std::string path = create_info->sdk_settings.get_ringback_file();
    for (const stream_ptr& stream : streams) {
        try {
            stream->play_ringback(media, path);
        } catch (const std::exception&) {
            orvlog_error(s_log_module, get_log_context(), "Unable to play ringbacktone");
        }
    }
}

void system::stop_ringback()
{
    ringback_playing = false;
    for (const stream_ptr& stream : streams) {
        try {
            stream->stop_play_ringback();
        } catch (const std::exception&) {
        }
    }
}

void system::initiate_session(const std::string& relay_server, const std::vector<std::string>& tokens,
                              const std::string& peer, bool flag)
{
    if (!relay_server.empty())
        create_info->sdk_settings.relay_server = relay_server;
    set_allocation_info(tokens, peer, flag);
    discover_connection_info();
}

void system::start_media_negotiation()
{
    orvlog_status(s_log_module, get_log_context(), "Enter: system=[%p]", static_cast<void*>(this));
    verify_stream_connection_info();
    media_connection_list list = get_media_connection_list();
    list.inverse_sendrecv_type();
    if (!list.entries.empty()) {
        std::string address;
        st_session_media_params params = make_media_params(list, address);
        rmp::custom_params custom;
        if (is_pstn_call()) {
            const std::string yes = "yes";
            custom.headers.set(yes, "Orv-PSTN-Info", "pstn-handling");
            if (!out_info->from.caller_id.empty())
                custom.headers.set(out_info->from.caller_id, "Orv-PSTN-Info", "did");
            custom.headers.set(yes, "Orv-PSTN-Info", "pstn");
        }
        custom.get(params.custom);
        st_session_make_outgoing(signalling->session(), &params);
    } else {
        orvlog_status(s_log_module, get_log_context(), "empty media list");
        orvlog_status(s_log_module, get_log_context(), "firing event: %s", fsm::event::media_error::name);
        queue().post(fsm::event::media_error{PRLSDK_MEDIA_TYPE_NONE, 3, 21});
        st_session_terminate(signalling->session());
    }
    orvlog_status(s_log_module, get_log_context(), "Exit: system=[%p]", static_cast<void*>(this));
}

} // namespace prlsdk::out
