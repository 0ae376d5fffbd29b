#include "prlsdk/prlsdk/system.h"

#include <algorithm>
#include <exception>

#include "flux/video/flux_video.h"
#include "orvcl/exception.h"
#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"

namespace prlsdk {

std::atomic<flux_video_proxy*> g_flux_video{nullptr};

flux_video_proxy::flux_video_proxy()
{
    if (!flux_video_init())
        ORVCL_THROW_LOGGED(s_log_module, "flux_video_init failed");
}

flux_video_proxy::~flux_video_proxy()
{
    flux_video_free();
}

void host_callback_list::remove(host_callback callback, void* user)
{
    const auto found = std::find_if(items_.begin(), items_.end(),
                                    [&](const item& i) { return i.callback == callback && i.user == user; });
    if (found != items_.end())
        items_.erase(found);
}

void host_callback_list::report(void* call, int32_t code, void* payload) const
{
    // A callback may register or remove callbacks: the walk covers those registered when it began.
    const std::vector<item> items = items_;
    // No exception of a host's callback leaves the SDK thread: the payload is freed on every path.
    for (const item& i : items) {
        try {
            i.callback(call, code, payload, i.user);
        } catch (...) {
            orvlog_error(s_log_module, __PRETTY_FUNCTION__, "a host callback failed: code=[%d]", code);
        }
    }
}

namespace {

std::string folder(const tag_pod_string& text)
{
    std::string path = orvcl::pod::copy(text);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

system::system(const prlsdk_create_info& info, orvcl::smx::event_queue& queue)
    : system_base(queue, s_log_module, "*"),
      logs_(orvcl::pod::copy(info.user_id).c_str(), 1, orvcl::pod::copy(info.settings_user).c_str()),
      thread_priority_(info.thread_priority),
      settings_(static_cast<prlsdk_connection_type>(info.connection_type), "CallService"),
      user_id_(orvcl::pod::copy(info.user_id)), login_id_(orvcl::pod::copy(info.login_id))
{
    callstat_ = callstat_create();
    settings_.cache_folder = folder(info.cache_folder);
    settings_.sounds_folder = folder(info.sounds_folder);
    settings_.work_folder = folder(info.work_folder);
    settings_.app_id = orvcl::pod::copy(info.app_id);
    settings_.client_text = orvcl::pod::copy(info.client_text);
    proxy_info& proxy = settings_.proxy;
    proxy.kind = static_cast<uint32_t>(info.proxy_kind);
    if (proxy.kind != 0) {
        proxy.host = orvcl::pod::copy(info.proxy_host);
        proxy.port = info.proxy_port;
        proxy.user = orvcl::pod::copy(info.proxy_user);
        proxy.password = orvcl::pod::copy(info.proxy_password);
    }
    // The proxy's user name and password are credentials: never logged.
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "proxy: kind=[%u], address=[%s], port=[%u]", proxy.kind,
                  proxy.host.c_str(), unsigned(proxy.port));
    try {
        flux_video_ = std::make_unique<flux_video_proxy>();
        g_flux_video = flux_video_.get();
    } catch (const std::exception&) {
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "Unable to load FLUX video");
        g_flux_video = nullptr;
    }
    prldm_video_ = std::make_unique<prldm_video_proxy>();
    config_p2p();
    try {
        default_ringing_ = get_sys_default_ringing_info();
    } catch (const std::exception&) {
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "Unable to find default ringing information");
        default_ringing_.clear();
    }
}

system::~system()
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "enter");
    p2p_config_.reset();
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "P2P config deleted");
    P2PCEConfig::P2PCEChutdown();
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "NyxApp shutdown");
    // The calls and the detectors go before the services they use; then the collector.
    sessions_.clear();
    local_video_.reset();
    bw_detector_.reset();
    nat_detector_.reset();
    st_acctinfo_.reset();
    st_reg_.reset();
    st_protocol_.reset();
    timers_.clear();
    if (callstat_ != nullptr)
        callstat_destroy(callstat_);
    callstat_ = nullptr;
    flux_video_proxy* mine = flux_video_.get();
    g_flux_video.compare_exchange_strong(mine, nullptr);
}

void system::report_status(int32_t code, int32_t status) const
{
    report(code, &status);
}

void system::start()
{
    orvlog_set_thread_context(user_id_.c_str());
    login_attempts_ = 0;
    write_stats();
    create_sig_stack();
    create_st_reg();
    if (g_flux_video.load() == nullptr)
        report_status(1, 3);
}

void system::stop()
{
    timers_.clear();
    clear_sessions();
    update_session_stats();
    nat_detector_.reset();
    bw_detector_.reset();
    delete_acctinfo();
    delete_st_reg();
    delete_sig_stack();
}

} // namespace prlsdk
