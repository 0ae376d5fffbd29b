#include "prlsdk/st_rsip_protocol/st_protocol_service.h"

#include "orvcl/exception.h"
#include "orvlog/orvlog.h"

namespace st_protocol {
namespace {

tag_st_protocol_create_info checked(const tag_st_protocol_create_info& info)
{
    if (info.version_major > 1)
        orvcl::do_throw<orvcl::exception>(__FILE__, __LINE__, get_service_name(), get_log_context(), true)(
            "the required service version is not supported");
    return info;
}

} // namespace

namespace fsm {

void ready::on_event(system& s, const event::api_event& e)
{
    orvlog_status(get_service_name(), get_log_context(), "calling function: %s", e.name);
    try {
        e.call();
    } catch (...) {
        if (e.completion)
            e.completion->complete(false);
        throw;
    }
    if (e.completion)
        e.completion->complete(true);
    (void)s;
}

void ready::on_event(system& s, const event::process_event&)
{
    if (s.owner != nullptr)
        s.owner->runloop().process();
}

final::final(system& s, const event::stop& e) : state(s, "final", e)
{
    orvlog_status(get_service_name(), get_log_context(), "### ST_PROTOCOL STOPPED Event:%s", e.name);
    s.stopped = true;
    s.final_event().set();
}

} // namespace fsm

service::service(const tag_st_protocol_create_info& info)
    : basic_service(checked(info).thread_priority, info),
      runloop_(std::make_shared<st_protocol_rsip_runloop>(*this)),
      registration_(std::make_unique<st_protocol_rsip_reg_utl>(*runloop_, *this)),
      session_(std::make_unique<st_protocol_rsip_sess_utl>(*runloop_, *this)),
      subscription_(std::make_unique<st_protocol_rsip_sub_utl>(*runloop_, *this))
{
}

service::~service()
{
    // The machine's thread ends before what its events use goes away.
    end_thread();
    subscription_.reset();
    session_.reset();
    registration_.reset();
    runloop_->stop();
    runloop_.reset();
}

void service::start()
{
    get_system().owner = this;
    get_queue().post(fsm::event::start{});
}

bool service::stop()
{
    if (get_system().stopped)
        return true;
    orvcl::sf::fire(*this, fsm::event::stop{}, orvcl::smx::priority::high);
    return wait_final(&get_system(), -1);
}

service* service::from(tag_service_handle* handle)
{
    return orvcl::sf::service::from_handle<service>(reinterpret_cast<tag_service_handle>(handle));
}

void post(service& target, std::function<void()> call, std::shared_ptr<orvcl::sf::complete_event> completion)
{
    orvcl::sf::fire(target, fsm::event::api_event{std::move(call), std::move(completion)});
}

posted_timer::posted_timer(service& target, int period_ms, std::function<void()> call)
    : target_(target), call_(std::move(call)), timer_(period_ms, &expire, this, false)
{
}

void posted_timer::expire(void* self)
{
    auto& fired = *static_cast<posted_timer*>(self);
    post(fired.target_, fired.call_);
}

} // namespace st_protocol
