#pragma once

// Drives one signalling service's SIP stack on the service thread: the stack has one transport,
// the service's link; received bytes are framed into it, and it runs when bytes arrive, after a
// send and at its next timer. Received messages go, one queued step each, to the utility that
// owns their method. Traffic is counted and reported about once a minute. As the transport of a
// stack does (RFC 3261 18.1.1), the loop names this end in what it sends: the top Via's sent-by of
// a request, and every Contact with RFC 5626's "ob" (the flow of this link), are the link's local
// address and port, so that a proxy reaches this end through the link it registered from; what is
// sent before the link is up waits until it is, a request at most as long as its transaction would.
#include "orvcl/sys/timer.h"
#include "platform/resip/BaseException.h"
#include "platform/resip/ConnectionBase.h"
#include "platform/resip/SipStack.h"
#include "platform/resip/StatisticsMessage.h"
#include "prlsdk/st_rsip_protocol/st_protocol_values.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace orvcl::sf {
class service;
}
namespace resip {
class RsipTransport;
}
namespace st_protocol {
class service;
class posted_timer;
}

// What a utility implements to receive the SIP messages of its methods; it owns the message.
class st_protocol_rsip_runloop_cb {
public:
    virtual ~st_protocol_rsip_runloop_cb() = default;
    virtual void process_cb(resip::SipMessage* message, orvcl::sf::service* service) = 0;
    // A new link is up whose local end is not the one that the former link had: what named the
    // former end (a Contact with "ob") names a place where this end is no more.
    virtual void local_end_moved() {}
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
    // The link is up with that local end: what waited for it is sent, and the session utility
    // hears when that end is not the former link's.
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
    // Keeps what is sent before the link is up; a request that waited as long as a transaction
    // lives is answered 408, as the stack would.
    void wait_for_link(std::variant<resip::SipMessage, std::string> item);
    void expire_waiting();
    // The top Via of a request and every Contact with "ob" name the link's local end.
    void name_local_end(resip::SipMessage& message) const;
    void process_incoming_msg_loop();
    void report_failure(const resip::BaseException& error);
    void report_link_failure();
    void count_pass();
    // The timer of the next pass: the stack's next timer, or the deadline of what waits.
    void schedule();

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
    bool link_up_ = false;
    bool named_before_ = false; // a link was up before, and `tuple_` is the end it had
    std::vector<std::variant<resip::SipMessage, std::string>> waiting_; // sent before the link was up, in order
    long long waiting_deadline_ = 0;
    int passes_ = 0;
    std::unique_ptr<orvcl::sys::timer> timer_;
    resip::RsipTransport* transport_ = nullptr;
};
