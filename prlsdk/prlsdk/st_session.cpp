#include "prlsdk/prlsdk/st_session.h"

#include <stdexcept>

#include "orvcl/exception.h"
#include "orvlog/orvlog.h"
#include "prlsdk/prlsdk/device_lookup.h"

namespace prlsdk {
namespace {

namespace sts = fsm::event::sts;

constexpr size_t k_max_tokens = 32;
constexpr size_t k_max_token_length = 1024;

// The session service's C interface takes its own handle type; the wrapper holds the common one.
tag_service_handle* as_session(tag_service_handle handle) { return reinterpret_cast<tag_service_handle*>(handle); }

int release_session(tag_service_handle handle) { return st_session_release(as_session(handle)); }

tag_service_callback_handle register_session(tag_service_handle handle, tag_service_callback callback, void* user)
{
    return reinterpret_cast<tag_service_callback_handle>(st_session_register_callback(as_session(handle), callback, user));
}

int unregister_session(tag_service_handle handle, tag_service_callback_handle registration)
{
    return st_session_unregister_callback(as_session(handle),
                                          reinterpret_cast<tag_service_callback_handle*>(registration));
}

tag_service_handle create_session(const tag_st_session_create_info& info)
{
    return reinterpret_cast<tag_service_handle>(st_session_create(&info));
}

// The whole value of the header, empty when absent.
std::string header(const orvane_extension_helper& headers, const char* name)
{
    std::string value;
    headers.get(value, name, "");
    return value;
}

void check_tokens(const std::vector<std::string>& tokens)
{
    if (tokens.size() > k_max_tokens)
        throw std::runtime_error("parse_relay_tokes: too many tokens");
    for (const std::string& token : tokens)
        if (token.size() > k_max_token_length)
            throw std::runtime_error("parse_relay_tokes: token too long");
}

} // namespace

std::vector<std::string> parse_relay_tokens(const orvane_extension_helper& headers,
                                            const tag_orvane_extension_data_list& body)
{
    static const std::string open = "<token>", close = "</token>";
    std::vector<std::string> tokens;
    if (const tag_orvane_extension_data* part = find_mime_type("orvane+xml", body)) {
        const std::string text = orvcl::pod::copy(part->value);
        for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
            const size_t begin = at + open.size(), end = text.find(close, begin);
            if (end == std::string::npos)
                break;
            tokens.push_back(text.substr(begin, end - begin));
            if (tokens.size() > k_max_tokens)
                break; // refused below; the rest is not read
            at = end + close.size();
        }
    } else {
        tokens.push_back(header(headers, "Orv-Token"));
    }
    if (tokens.empty())
        ORVCL_THROW_LOGGED(s_log_module, "parse_relay_tokes: no tokens found");
    check_tokens(tokens);
    return tokens;
}

st_session::st_session(const tag_st_session_create_info& info, orvcl::smx::event_queue& queue)
    : st_session(as_session(create_session(info)), queue)
{
}

st_session::st_session(tag_service_handle* handle, orvcl::smx::event_queue& queue)
    : generic_service(reinterpret_cast<tag_service_handle>(handle), release_session, unregister_session), queue_(queue)
{
    attach(register_session);
}

st_session::~st_session() { orvlog_status(s_log_module, __PRETTY_FUNCTION__, "enter"); }

void st_session::on_allocation(const tag_orvane_custom_data& custom)
{
    const orvane_extension_helper headers(custom.headers);
    sts::allocation_info event;
    event.peer_user_agent = header(headers, "Orv-Peer-User-Agent");
    event.server_info = header(headers, "Orv-Server-Info");
    event.pstn = orvane_extension_is_pstn(headers);
    try {
        event.tokens = parse_relay_tokens(headers, custom.content);
    } catch (const std::exception& error) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "%s", error.what());
        queue_.post(sts::allocation_failed{});
        return;
    }
    queue_.post(event);
}

void st_session::on_event(int code, void* data)
{
    const auto mid = [data] { return *static_cast<const tag_st_session_event_mid_session*>(data); };
    const auto released = [data] { return *static_cast<const tag_st_session_event_released*>(data); };
    switch (code) {
    case ST_SESSION_ALLOCATION_OK: on_allocation(*static_cast<const tag_orvane_custom_data*>(data)); break;
    case ST_SESSION_ALLOCATION_FAIL: queue_.post(sts::allocation_failed{}); break;
    case ST_SESSION_OUT_TRYING: queue_.post(sts::trying{}); break;
    case ST_SESSION_OUT_RINGING: queue_.post(sts::ringback(mid())); break;
    case ST_SESSION_OUT_PROGRESS: queue_.post(sts::progress(mid())); break;
    case ST_SESSION_OUT_CONNECTED: queue_.post(sts::connected(mid())); break;
    case ST_SESSION_IN_ACKNOWLEDGED: queue_.post(sts::accept_ack{}); break;
    case ST_SESSION_RELEASED: queue_.post(sts::released(released())); break;
    case 9: queue_.post(sts::hold_ok{}); break;
    case 10: queue_.post(sts::hold_fail{}); break;
    case 11: queue_.post(sts::resume_ok{}); break;
    case 12: queue_.post(sts::resume_fail{}); break;
    case 13: queue_.post(sts::remote_hold{}); break;
    case 14: queue_.post(sts::remote_resume{}); break;
    case ST_SESSION_UPDATE_OK: queue_.post(sts::update_ok(mid())); break;
    case ST_SESSION_UPDATE_FAIL: queue_.post(sts::update_failed(released())); break;
    case ST_SESSION_REMOTE_UPDATE: queue_.post(sts::remote_update(mid())); break;
    case ST_SESSION_REMOTE_UPDATE_OK: queue_.post(sts::remote_update_ok{}); break;
    case ST_SESSION_REMOTE_UPDATE_FAIL: queue_.post(sts::remote_update_fail(released())); break;
    case ST_SESSION_CUSTOM_MSG_OK:
    case ST_SESSION_CUSTOM_MSG_FAIL: {
        sts::custom_msg event;
        event.delivered = code == ST_SESSION_CUSTOM_MSG_OK;
        event.user = data != nullptr ? *static_cast<void* const*>(data) : nullptr;
        queue_.post(event);
        break;
    }
    case ST_SESSION_REMOTE_CUSTOM_MSG:
        queue_.post(sts::remote_custom_msg(*static_cast<const tag_orvane_custom_data*>(data)));
        break;
    default: break; // the challenge, the update's provisional answers and unknown codes
    }
}

} // namespace prlsdk
