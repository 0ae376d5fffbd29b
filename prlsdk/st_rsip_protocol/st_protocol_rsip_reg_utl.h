#pragma once

// Registers the user with the signalling server on the service thread: REGISTER, the answer to
// its digest challenge, un-registration, the INFO refresh and the raw pinhole keep-alive line;
// answers to REGISTER and INFO become callback codes 0, 1, 2, 3, 5 and 6.
#include "prlsdk/st_rsip_protocol/st_protocol_rsip_runloop.h"

#include <map>
#include <string>

class st_protocol_rsip_reg_utl : public virtual st_protocol_rsip_runloop_cb {
public:
    st_protocol_rsip_reg_utl(st_protocol_rsip_runloop& runloop, st_protocol::service& service);
    ~st_protocol_rsip_reg_utl() override;

    bool create(tag_service_handle* handle, const st_protocol::login_info& login, const rmp::custom_params& custom);
    bool reg(tag_service_handle* handle, const st_protocol::login_info& login, const rmp::custom_params& custom);
    bool auth_response(tag_service_handle* handle, const st_protocol::auth_response& response);
    bool unreg(tag_service_handle* handle);
    bool refresh(tag_service_handle* handle);
    bool keepalive(tag_service_handle* handle);
    void destroy(tag_service_handle* handle);
    void reset() {}

    void process_cb(resip::SipMessage* message, orvcl::sf::service* service) override;

    // The REGISTER that `reg` sends for a login.
    // The REGISTER of the login. Its Contact takes RFC 5626's "ob", "reg-id" and, when given, the
    // "+sip.instance" of this end, so that a proxy that supports outbound reaches it through the
    // registration's link.
    static std::unique_ptr<resip::SipMessage> create_register_message(const st_protocol::login_info& login,
                                                                      const std::string& instance = {});

private:
    bool enter(const char* function, tag_service_handle* handle, bool log_user);
    void add_handle(const resip::SipMessage& message, tag_service_handle* handle);
    bool get_handle(const resip::SipMessage& message, tag_service_handle*& handle) const;
    void remove_handle(const resip::SipMessage& message);
    void on_register_answer(const resip::SipMessage& answer);
    void raise(int code, void* data);

    std::map<std::string, tag_service_handle*> handles_;
    st_protocol_rsip_runloop& runloop_;
    st_protocol::service& service_;
};
