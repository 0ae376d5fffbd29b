#include "prlsdk/rm_network/service.h"

#include "prlsdk/rm_network/connection_handler.h"

namespace rm_network {

service::service(const tag_rm_network_create_info& info) : basic_service(info.thread_priority, info) {}

service::~service()
{
    end_thread();
}

tag_st_media_component_type service::set_relay_options(std::shared_ptr<rtp_helper> helper,
                                                       tag_st_media_component_type component)
{
    auto& s = get_system();
    s.rtp_helper_ = std::move(helper);
    s.component_ = component;
    return component;
}

bool service::set_relay_token(const std::string& token)
{
    const std::shared_ptr<rtp_helper>& helper = get_system().rtp_helper_;
    if (!helper)
        return false;
    helper->set_relay_token(token);
    return true;
}

bool service::needs_relay_token()
{
    const std::shared_ptr<rtp_helper>& helper = get_system().rtp_helper_;
    return !helper || helper->needs_relay_token();
}

void service::start()
{
    orvcl::smx::event_queue& queue = get_queue();
    orvlog_status(s_log_module, s_log_context, "firing event: %s", fsm::event::start::name);
    queue.post(fsm::event::start{});
}

bool service::stop()
{
    orvlog_status(s_log_module, s_log_context, "firing event: %s", fsm::event::stop::name);
    get_queue().post(fsm::event::stop{}, orvcl::smx::priority::high);
    return wait_final(&get_system(), -1);
}

int service::start_detection(const tag_rm_network_remote_dest_info* remote, unsigned timeout_ms)
{
    const bool remote_ice = remote == nullptr || remote->attributes.count != 0;
    get_queue().post(fsm::event::build_channel(timeout_ms, remote_ice));
    return 1;
}

int service::set_remote_dest(const tag_rm_network_remote_dest_info& remote, unsigned timeout_ms)
{
    comp_info peer;
    peer.ip = orvcl::pod::copy(remote.ip);
    peer.port = remote.port;
    peer.attributes = orvane_extension_helper(remote.attributes);
    get_queue().post(fsm::event::connect(timeout_ms, remote.status_tag, std::move(peer)));
    return 1;
}

int service::set_connection_mode(rm_network_conn_mode mode)
{
    auto completion = std::make_shared<orvcl::sf::complete_event>();
    get_queue().post(fsm::event::change_conn_mode(completion, mode));
    completion->wait(*this, -1);
    return 1;
}

int service::send_data(const tag_rm_network_raw_data& packet)
{
    const auto handler = get_system().handler_.load();
    return handler ? handler->send(packet) : -1;
}

int service::on_build_channel_success(const P2PCEChannelList& channels)
{
    get_queue().post(fsm::event::build_channel_ok(channels));
    return 1;
}

int service::on_build_channel_fail(unsigned code, const std::string& reason)
{
    get_queue().post(fsm::event::build_channel_fail(reason, code));
    return 1;
}

} // namespace rm_network
