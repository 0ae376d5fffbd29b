#include "prlsdk/st_rsip_protocol/st_protocol_rsip_reg_utl.h"

#include "orvlog/orvlog.h"
#include "platform/resip/Helper.h"
#include "prlsdk/st_rsip_protocol/st_protocol_custom.h"
#include "prlsdk/st_rsip_protocol/st_protocol_service.h"

using resip::SipMessage;

namespace {

const char* module() { return st_protocol::get_service_name(); }
const char* user_agent = "Orvane Voice,2.0";

resip::Uri server_uri(const st_protocol::login_info& login, const std::string& host)
{
    resip::Uri uri;
    uri.setScheme("sip");
    uri.setUser(login.user_name);
    uri.setHost(host);
    uri.setPort(login.server_port);
    return uri;
}

int32_t fail_reason(int code)
{
    switch (code) {
    case 408: return ST_REGISTER_FAIL_TIMEOUT;
    case 480: case 486: case 503: case 504: return ST_REGISTER_FAIL_UNAVAILABLE;
    case 403: return ST_REGISTER_FAIL_FORBIDDEN;
    default: return ST_REGISTER_FAIL_OTHER;
    }
}

// Every request sent is a new transaction: a fresh branch on the top Via, without rport.
void new_branch(SipMessage& message)
{
    resip::Via via = message.topVia();
    via.removeParam("rport");
    via.setParam("branch", "z9hG4bK-" + st_protocol::generate_uuid());
    message.setTopVia(via);
}

unsigned long expires_of(const SipMessage& message) { return message.number("Expires").value_or(0); }

} // namespace

st_protocol_rsip_reg_utl::st_protocol_rsip_reg_utl(st_protocol_rsip_runloop& runloop, st_protocol::service& service)
    : runloop_(runloop), service_(service)
{
    runloop_.set_registration_cb(this);
}

st_protocol_rsip_reg_utl::~st_protocol_rsip_reg_utl() { runloop_.set_registration_cb(nullptr); }

bool st_protocol_rsip_reg_utl::enter(const char* function, tag_service_handle* handle, bool log_user)
{
    orvlog_status(module(), function, "%s", "entering function");
    if (handle == nullptr) {
        orvlog_error(module(), function, "%s", "***error**** service handle cast failed");
        return false;
    }
    orvlog_status(module(), function, "ServiceHandle=%p", static_cast<void*>(handle));
    if (log_user)
        orvlog_status(module(), function, "username=%s", service_.get_system().login.user_name.c_str());
    return true;
}

std::unique_ptr<SipMessage> st_protocol_rsip_reg_utl::create_register_message(const st_protocol::login_info& login,
                                                                             const std::string& instance)
{
    resip::Uri to = server_uri(login, login.server_address);
    const resip::Uri from = to;
    to.setParam("transport", "tcp");
    // The run loop names the link's local end in it.
    resip::Uri uri = server_uri(login, "127.0.0.1");
    uri.setParam("transport", "tcp");
    uri.setParam("ob");
    resip::NameAddr contact(uri);
    contact.setParam("reg-id", "1");
    if (!instance.empty())
        contact.setParam("+sip.instance", "\"<urn:uuid:" + instance + ">\"");
    auto message = resip::Helper::makeRegister(resip::NameAddr(to), resip::NameAddr(from), contact);
    message->set("Supported", "outbound");
    message->setCallId(st_protocol::generate_uuid());
    message->set("Expires", std::to_string(login.expiry));
    new_branch(*message);
    message->set("User-Agent", user_agent);
    orvlog_status(module(), __PRETTY_FUNCTION__, "created register message callid=%s", message->callId().c_str());
    return message;
}

bool st_protocol_rsip_reg_utl::create(tag_service_handle* handle, const st_protocol::login_info&,
                                      const rmp::custom_params&)
{
    return enter(__PRETTY_FUNCTION__, handle, false);
}

bool st_protocol_rsip_reg_utl::reg(tag_service_handle* handle, const st_protocol::login_info& login,
                                   const rmp::custom_params& custom)
{
    if (!enter(__PRETTY_FUNCTION__, handle, false))
        return false;
    st_protocol::system& system = service_.get_system();
    runloop_.start(login);
    system.login = login;
    auto message = create_register_message(login, system.instance_id);
    st_protocol::add_custom_params(*message, custom);
    if (system.register_message.exists("Call-ID"))
        remove_handle(system.register_message);
    add_handle(*message, handle);
    system.register_message = *message;
    runloop_.send(*message);
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Sent Register message");
    return true;
}

bool st_protocol_rsip_reg_utl::auth_response(tag_service_handle* handle, const st_protocol::auth_response& response)
{
    if (handle == nullptr) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "***error**** service handle cast failed");
        return false;
    }
    st_protocol::system& system = service_.get_system();
    SipMessage& stored = system.register_message;
    stored.setCSeqSequence(stored.cseq().sequence + 1);
    SipMessage copy(stored);
    new_branch(copy);
    unsigned nonce_count = 0;
    resip::Helper::addAuthorization(copy, system.challenge, system.login.user_name, system.login.password, "0",
                                    nonce_count);
    for (const std::string& name : copy.removeExtensionHeaders())
        orvlog_status(module(), __PRETTY_FUNCTION__, "removed Header %s", name.c_str());
    st_protocol::add_custom_params(copy, response);
    runloop_.send(copy);
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Sent Register message with authorization");
    return true;
}

bool st_protocol_rsip_reg_utl::unreg(tag_service_handle* handle)
{
    if (!enter(__PRETTY_FUNCTION__, handle, true))
        return false;
    SipMessage& stored = service_.get_system().register_message;
    stored.setCSeqSequence(stored.cseq().sequence + 1);
    stored.set("Expires", "0");
    new_branch(stored);
    runloop_.send(stored);
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "unregister message");
    return true;
}

bool st_protocol_rsip_reg_utl::refresh(tag_service_handle* handle)
{
    if (!enter(__PRETTY_FUNCTION__, handle, true))
        return false;
    st_protocol::system& system = service_.get_system();
    SipMessage& info = system.refresh_info;
    if (info.exists("Call-ID")) {
        info.setTo(system.register_message.to());
        info.setRequestUri(system.register_message.requestUri());
        info.setCSeqSequence(info.cseq().sequence + 1);
        new_branch(info);
    } else {
        auto made = resip::Helper::makeRequest(system.register_message.to(), system.register_message.from(),
                                               resip::INFO);
        add_handle(*made, handle);
        info = *made;
    }
    runloop_.send(info);
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Sent Register refresh INFO message");
    return true;
}

bool st_protocol_rsip_reg_utl::keepalive(tag_service_handle* handle)
{
    if (!enter(__PRETTY_FUNCTION__, handle, true))
        return false;
    const st_protocol::login_info& login = service_.get_system().login;
    runloop_.send("ZARAVORUD sip:" + login.user_name + "@" + login.server_address + ":" +
                  std::to_string(login.server_port) + ";transport=tcp SIP/2.0\r\nContent-Length: 0\r\n\r\n");
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Sent pinhole refresh orvaneref message");
    return true;
}

void st_protocol_rsip_reg_utl::destroy(tag_service_handle* handle)
{
    if (enter(__PRETTY_FUNCTION__, handle, true))
        runloop_.stop();
}

void st_protocol_rsip_reg_utl::add_handle(const SipMessage& message, tag_service_handle* handle)
{
    handles_.emplace(message.callId(), handle);
}

bool st_protocol_rsip_reg_utl::get_handle(const SipMessage& message, tag_service_handle*& handle) const
{
    const auto found = handles_.find(message.callId());
    if (found == handles_.end())
        return false;
    handle = found->second;
    return true;
}

void st_protocol_rsip_reg_utl::remove_handle(const SipMessage& message) { handles_.erase(message.callId()); }

void st_protocol_rsip_reg_utl::raise(int code, void* data) { service_.get_system().signal(code, data); }

void st_protocol_rsip_reg_utl::process_cb(SipMessage* received, orvcl::sf::service*)
{
    const std::unique_ptr<SipMessage> message(received);
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Received register response");
    if (!message || !message->isResponse())
        return;
    const int code = message->statusCode();
    orvlog_status(module(), __PRETTY_FUNCTION__, " Received register response code=%d", code);
    tag_service_handle* handle = nullptr;
    if (!get_handle(*message, handle)) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", " ***error*** couldnt find service handle dropping message ");
        return;
    }
    if (handle == nullptr) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "***error*** service handle cast failed");
        return;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "ServiceHandle=%p", static_cast<void*>(handle));
    if (message->cseq().method == "INFO") {
        if (code >= 200 && code < 300) {
            orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "INFO response success");
        } else if (code >= 300) {
            orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "INFO timed out");
            tag_st_protocol_connection_fail_reason reason = 0;
            raise(ST_PROTOCOL_CONNECTION_FAIL, &reason);
        }
        return;
    }
    on_register_answer(*message);
}

void st_protocol_rsip_reg_utl::on_register_answer(const SipMessage& answer)
{
    st_protocol::system& system = service_.get_system();
    const int code = answer.statusCode();
    const bool unregistering = expires_of(system.register_message) == 0;
    if (code < 200)
        return; // provisional: the final answer follows
    system.registered = code < 300 && !unregistering;
    if (code < 300) {
        if (unregistering) {
            remove_handle(answer);
            orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "UnRegister response success");
            raise(ST_PROTOCOL_UNREGISTER_OK, nullptr);
            return;
        }
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Register response success");
        rmp::custom_params custom;
        st_protocol::extract_custom_params(answer, custom);
        tag_st_protocol_register_ok_info info{};
        info.registered = 1;
        info.local_address = rmp::pod_view(system.local_ip);
        info.server_port = system.login.server_port;
        custom.get(info.custom);
        raise(ST_PROTOCOL_REGISTER_OK, &info);
        return;
    }
    if (code == 401) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Register response auth required");
        if (answer.exists("WWW-Authenticate")) {
            std::string quoted;
            try {
                quoted = "\"" + resip::Helper::getChallengeNonce(answer) + "\"";
            } catch (const resip::BaseException& error) {
                orvlog_error(module(), __PRETTY_FUNCTION__, "unreadable challenge: %s", error.what());
                quoted = "\"\"";
            }
            system.challenge = answer;
            tag_pod_string text = rmp::pod_view(quoted);
            raise(ST_PROTOCOL_AUTH_REQUIRED, &text);
        } else {
            tag_st_protocol_register_fail_info info{};
            raise(ST_PROTOCOL_REGISTER_FAIL, &info);
        }
        return;
    }
    if (unregistering) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "UnRegister response failure");
        raise(ST_PROTOCOL_UNREGISTER_FAIL, nullptr);
        return;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Register response failure");
    rmp::custom_params custom;
    st_protocol::extract_custom_params(answer, custom);
    tag_st_protocol_register_fail_info info{};
    info.reason = fail_reason(code);
    info.retry_after = static_cast<uint32_t>(answer.number("Retry-After").value_or(0));
    custom.get(info.custom);
    raise(ST_PROTOCOL_REGISTER_FAIL, &info);
}
