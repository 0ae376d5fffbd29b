#include "prlsdk/st_rsip_protocol/st_protocol_rsip_sub_utl.h"

#include "orvlog/orvlog.h"
#include "platform/resip/Helper.h"
#include "prlsdk/st_rsip_protocol/st_protocol_custom.h"
#include "prlsdk/st_rsip_protocol/st_protocol_service.h"

#include <algorithm>

using resip::SipMessage;

namespace {

const char* module() { return st_protocol::get_service_name(); }

constexpr uint64_t one_day_seconds = 86400;

std::uintptr_t key_of(void* subscription) { return reinterpret_cast<std::uintptr_t>(subscription); }
void* id_of(std::uintptr_t key) { return reinterpret_cast<void*>(key); }

void new_branch(SipMessage& message)
{
    resip::Via via = message.topVia();
    via.removeParam("rport");
    via.setParam("branch", "z9hG4bK" + st_protocol::generate_uuid());
    message.setTopVia(via);
}

} // namespace

st_protocol_rsip_sub_utl::st_protocol_rsip_sub_utl(st_protocol_rsip_runloop& runloop, st_protocol::service& service)
    : runloop_(runloop), service_(service)
{
    runloop_.set_subscription_cb(this);
}

st_protocol_rsip_sub_utl::~st_protocol_rsip_sub_utl() { runloop_.set_subscription_cb(nullptr); }

int64_t st_protocol_rsip_sub_utl::refresh_delay_ms(uint64_t granted_seconds)
{
    return std::max<int64_t>(1000, static_cast<int64_t>(std::min(granted_seconds, one_day_seconds)) * 500);
}

std::unique_ptr<SipMessage> st_protocol_rsip_sub_utl::create_subscribe_message(
    const st_protocol::login_info& login, const st_protocol::subscribe_params& params)
{
    resip::Uri target;
    target.setScheme("sip");
    target.setUser(login.user_name);
    target.setHost(login.server_address);
    target.setPort(login.server_port);
    target.setParam("transport", "tcp");
    const resip::NameAddr address(target);
    auto message = resip::Helper::makeSubscribe(address, address, address);
    message->setCallId(st_protocol::generate_uuid());
    message->set("Expires", std::to_string(std::max<int32_t>(params.expiry, 0)));
    message->set("Event", params.package);
    new_branch(*message);
    message->set("User-Agent", "Orvane Voice,2.0");
    return message;
}

void st_protocol_rsip_sub_utl::create(tag_service_handle* handle, const st_protocol::subscribe_params& params,
                                      void** out)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "entering function");
    *out = nullptr;
    if (params.package.empty()) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "***error*** invalid package name");
        return;
    }
    if (handle == nullptr) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "***error*** invalid service handle");
        return;
    }
    const st_protocol::login_info& login = service_.get_system().login;
    orvlog_status(module(), __PRETTY_FUNCTION__, ":: username=%s", login.user_name.c_str());
    const std::uintptr_t key = next_id_++;
    record& made = records_[key];
    made.handle = handle;
    made.request = *create_subscribe_message(login, params);
    made.active = true;
    call_ids_[made.request.callId()] = key;
    *out = id_of(key);
}

st_protocol_rsip_sub_utl::record* st_protocol_rsip_sub_utl::find(const char* function, void* subscription)
{
    orvlog_status(module(), function, "%s", "entering function");
    const auto found = records_.find(key_of(subscription));
    if (found == records_.end()) {
        orvlog_error(module(), function, "%s", "***error*** failed to get subs message");
        return nullptr;
    }
    return &found->second;
}

bool st_protocol_rsip_sub_utl::subscribe(tag_service_handle*, void* subscription)
{
    record* found = find(__PRETTY_FUNCTION__, subscription);
    if (found == nullptr)
        return false;
    found->active = true;
    call_ids_[found->request.callId()] = key_of(subscription);
    send(*found);
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Sent Subscribe message");
    return true;
}

bool st_protocol_rsip_sub_utl::unsubscribe(tag_service_handle*, void* subscription)
{
    record* found = find(__PRETTY_FUNCTION__, subscription);
    if (found == nullptr)
        return false;
    found->active = false;
    found->timer.reset();
    call_ids_.erase(found->request.callId());
    tag_st_protocol_subscription_info info{subscription};
    report(ST_PROTOCOL_UNSUBSCRIBE_OK, &info);
    return true;
}

bool st_protocol_rsip_sub_utl::destroy(tag_service_handle*, void* subscription)
{
    record* found = find(__PRETTY_FUNCTION__, subscription);
    if (found == nullptr)
        return false;
    call_ids_.erase(found->request.callId());
    records_.erase(key_of(subscription));
    return true;
}

void st_protocol_rsip_sub_utl::refresh(void* subscription)
{
    const auto found = records_.find(key_of(subscription));
    if (found == records_.end() || !found->second.active || !found->second.dialog)
        return; // ended while the refresh was on its way
    record& subscribed = found->second;
    subscribed.timer.reset();
    subscribed.request.setCSeqSequence(subscribed.request.cseq().sequence + 1);
    new_branch(subscribed.request);
    send(subscribed);
    orvlog_status(module(), __PRETTY_FUNCTION__, "Sent Subscribe refresh cseq=%lu", subscribed.request.cseq().sequence);
}

void st_protocol_rsip_sub_utl::send(record& subscription) { runloop_.send(subscription.request); }

void st_protocol_rsip_sub_utl::report(int code, void* data) { service_.get_system().signal(code, data); }

st_protocol_rsip_sub_utl::record* st_protocol_rsip_sub_utl::find_by_call_id(const SipMessage& message, void*& id)
{
    const auto key = call_ids_.find(message.callId());
    if (key == call_ids_.end()) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "***error*** couldnt find service handle dropping message ");
        return nullptr;
    }
    id = id_of(key->second);
    return &records_.at(key->second);
}

void st_protocol_rsip_sub_utl::process_cb(SipMessage* received, orvcl::sf::service*)
{
    const std::unique_ptr<SipMessage> message(received);
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Received subscribe response | notify message");
    if (!message)
        return;
    void* id = nullptr;
    record* known = find_by_call_id(*message, id);
    if (message->isRequest())
        on_notify(id, known, *message);
    else if (known != nullptr)
        on_response(id, *known, *message);
}

void st_protocol_rsip_sub_utl::on_notify(void* id, const record* subscription, const SipMessage& request)
{
    const int code = subscription != nullptr ? 200 : 481;
    orvlog_status(module(), __PRETTY_FUNCTION__, "Received notify message sending response code=%d", code);
    runloop_.send(*resip::Helper::makeResponse(request, code));
    if (subscription == nullptr)
        return;
    rmp::custom_params custom;
    st_protocol::extract_custom_params(request, custom);
    tag_st_protocol_notification_info info{id, {}};
    custom.get(info.custom);
    report(ST_PROTOCOL_SUBSCRIBE_NOTIFICATION, &info);
}

void st_protocol_rsip_sub_utl::on_response(void* id, record& subscription, const SipMessage& response)
{
    const int code = response.statusCode();
    orvlog_status(module(), __PRETTY_FUNCTION__, "Received subscribe response code=%d", code);
    if (code < 200)
        return; // provisional: the final answer follows
    tag_st_protocol_subscription_info info{id};
    if (code >= 300) {
        subscription.timer.reset();
        report(ST_PROTOCOL_SUBSCRIBE_FAIL, &info);
        return;
    }
    // Every 2xx accepts (202 among them). The dialog's To tag goes on every refresh, which runs
    // when half the granted time is over; a grant of 0 ends the subscription at the server.
    if (!subscription.dialog && !response.to().tag().empty()) {
        subscription.request.setTo(response.to());
        subscription.dialog = true;
    }
    const uint64_t granted =
        response.number("Expires").value_or(subscription.request.number("Expires").value_or(0));
    subscription.timer.reset();
    if (granted > 0 && subscription.dialog)
        // The refresh goes to the service thread when the granted time is half over.
        subscription.timer = std::make_unique<st_protocol::posted_timer>(
            service_, static_cast<int>(refresh_delay_ms(granted)), [this, id] { refresh(id); });
    report(ST_PROTOCOL_SUBSCRIBE_OK, &info);
}
