#pragma once

// Drives one signalling service's SIP stack on the service thread: the stack has one transport,
// the service's link; received bytes are framed into it, and it runs when bytes arrive, after a
// send and at its next timer. Received messages go, one queued step each, to the utility that
// owns their method. Traffic is counted and reported about once a minute.
#include "orvcl/sys/timer.h"
#include "platform/resip/BaseException.h"
#include "platform/resip/ConnectionBase.h"
#include "platform/resip/SipStack.h"
#include "platform/resip/StatisticsMessage.h"
#include "prlsdk/st_rsip_protocol/st_protocol_values.h"

#include <memory>
#include <string>

namespace orvcl::sf {
class service;
}
namespace resip {
class RsipTransport;
}
namespace st_protocol {
class service;
}

// What a utility implements to receive the SIP messages of its methods; it owns the message.
class st_protocol_rsip_runloop_cb {
public:
    virtual ~st_protocol_rsip_runloop_cb() = default;
    virtual void process_cb(resip::SipMessage* message, orvcl::sf::service* service) = 0;
};

class st_protocol_rsip_runloop : public resip::StatisticsMessage::Payload {
public:
    explicit st_protocol_rsip_runloop(st_protocol::service& service);
    virtual ~st_protocol_rsip_runloop();
    st_protocol_rsip_runloop(const st_protocol_rsip_runloop&) = delete;
    st_protocol_rsip_runloop& operator=(const st_protocol_rsip_runloop&) = delete;

    void set_registration_cb(st_protocol_rsip_runloop_cb* handler) { registration_ = handler; }
    void set_subscription_cb(st_protocol_rsip_runloop_cb* handler) { subscription_ = handler; }
    void set_session_cb(st_protocol_rsip_runloop_cb* handler) { session_ = handler; }
    // Only the statistics period follows it.
    void set_select_time(int milliseconds) { select_time_ = milliseconds > 0 ? milliseconds : 250; }

    // A new stack and a new link to the login's server; an earlier one is replaced.
    void start(const st_protocol::login_info& login);
    void stop();
    bool started() const { return started_; }
    // One pass of the stack.
    virtual void process();

    // What link `link` received; bytes of a former link are dropped.
    void process_incoming_data(unsigned link, const std::string& bytes);
    void set_tuple(unsigned link, resip::Tuple tuple);
    // Link `link` failed after what it delivered before; a former link's failure is dropped.
    void link_failed(unsigned link);

    void send(const resip::SipMessage& message);
    // Writes the text on the link as it stands.
    void send(const std::string& text);

    std::string create_stats() const;
    static void timer_handler(void* runloop);

    // Passes of process() after which the statistics are reported.
    int statistics_period() const { return 60000 / select_time_; }

private:
    class data_parser : public resip::ConnectionBase {
    public:
        using ConnectionBase::ConnectionBase;
    };

    // Hands a received message to its utility; answers 416 to a request it cannot route.
    void dispatch(std::unique_ptr<resip::SipMessage> message);
    // Sends through the stack without running it; false when the stack refused the message.
    bool transmit(const resip::SipMessage& message);
    void process_incoming_msg_loop();
    void report_failure(const resip::BaseException& error);
    void report_link_failure();
    void count_pass();

    st_protocol::service& service_;
    st_protocol_rsip_runloop_cb* registration_ = nullptr;
    st_protocol_rsip_runloop_cb* subscription_ = nullptr;
    st_protocol_rsip_runloop_cb* session_ = nullptr;
    int select_time_ = 250;
    bool started_ = false;
    unsigned link_ = 0;
    std::unique_ptr<resip::SipStack> stack_;
    std::unique_ptr<data_parser> parser_;
    resip::Tuple tuple_;
    int passes_ = 0;
    std::unique_ptr<orvcl::sys::timer> timer_;
    resip::RsipTransport* transport_ = nullptr;
};
