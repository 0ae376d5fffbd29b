/*
 * Runs a SIP stack over a single link and carries messages between it and the utilities. Outgoing
 * messages pass through send() to transmit(), or into a waiting list until set_tuple() reports the
 * link up. Incoming bytes pass through a parser into the stack's queue, and process() takes the
 * framed messages to dispatch(), which posts them to their handlers or refuses them. start() gives
 * the new link its own number, so that reports carrying a former number can be ignored. A
 * completed pass of process() also expires what waited too long and sets the timer for the next
 * pass.
 */
#include "prlsdk/st_rsip_protocol/st_protocol_rsip_runloop.h"

#include "orvcl/sys/clock.h"
#include "orvlog/orvlog.h"
#include "platform/resip/Helper.h"
#include "platform/resip/ParseUtil.h"
#include "platform/resip/Timer.h"
#include "prlsdk/st_rsip_protocol/RsipTransport.h"
#include "prlsdk/st_rsip_protocol/st_protocol_service.h"

#include <algorithm>
#include <climits>

namespace {

const char* module() { return st_protocol::get_service_name(); }

// The interval clock that the stack's transactions run on, in milliseconds.
long long now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(orvcl::sys::interval_clock().now()).count();
}

// Null, for a kind other than 1, 2 or 3, makes transmit() leave the proxy header out.
const char* proxy_type(int kind)
{
    switch (kind) {
    case 1: return "socks_v4";
    case 2: return "socks_v5";
    case 3: return "https";
    default: return nullptr;
    }
}

// RFC 3261 8.2.2.1: the utilities route SIP and SIPS URIs only.
bool has_sip_uri(const resip::SipMessage& request)
{
    const std::string scheme = request.requestUri().scheme();
    return resip::equalNoCase(scheme, "sip") || resip::equalNoCase(scheme, "sips");
}

// RFC 3261 8.2.2.3: the option tags of a request's Require that this end does not support
// (it supports the session timer's only), joined by ", "; ACK and CANCEL require nothing.
std::string unsupported_options(const resip::SipMessage& request)
{
    std::string unsupported;
    if (request.method() == resip::ACK || request.method() == resip::CANCEL)
        return unsupported;
    // "Require: timer, 100rel, path" gives "100rel, path", which dispatch() copies into the
    // Unsupported header; an empty result means that nothing stands in the way of the request.
    for (const std::string& option : request.tokens("Require"))
        if (!resip::equalNoCase(option, "timer"))
            unsupported += (unsupported.empty() ? "" : ", ") + option;
    return unsupported;
}

// The utility that takes a received message: the subscription utility NOTIFY and SUBSCRIBE, the
// registration utility the answers to its REGISTER and INFO, the session utility its calls'
// messages and every other request, which it answers (none stays unanswered in the stack).
st_protocol_rsip_runloop_cb* handler_of(const resip::SipMessage& message, st_protocol_rsip_runloop_cb* session,
                                        st_protocol_rsip_runloop_cb* registration,
                                        st_protocol_rsip_runloop_cb* subscription)
{
    const bool request = message.isRequest();
    // An answer has no method of its own, so its CSeq names the one it belongs to: a 200 with CSeq
    // "2 REGISTER" goes to the registration utility, while an incoming INFO request goes to the
    // session utility.
    switch (request ? message.method() : resip::getMethodType(message.cseq().method)) {
    case resip::ACK: case resip::BYE: case resip::CANCEL: case resip::INVITE:
    case resip::MESSAGE: case resip::OPTIONS: case resip::REFER: case resip::UPDATE:
        return session;
    case resip::NOTIFY: case resip::SUBSCRIBE:
        return subscription;
    case resip::REGISTER: case resip::INFO:
        return request ? session : registration;
    // An answer to a method not listed above, such as PRACK, gets null, and dispatch() drops it.
    default:
        return request ? session : nullptr;
    }
}

} // namespace

st_protocol_rsip_runloop::st_protocol_rsip_runloop(st_protocol::service& service) : service_(service) {}

st_protocol_rsip_runloop::~st_protocol_rsip_runloop()
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "enter, SipUAC=[%p]", static_cast<void*>(stack_.get()));
    stop();
}

void st_protocol_rsip_runloop::start(const st_protocol::login_info& login)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "starting stack");
    stop();
    started_ = true;
    link_up_ = false;
    stack_ = std::make_unique<resip::SipStack>();
    stack_->statisticsManagerEnabled(false);
    // The number grows before the transport gets it, so the first link is 1 and a restart makes 2;
    // whatever link 1 still reports then fails the comparison with link_.
    auto transport = std::make_unique<resip::RsipTransport>(service_, login.server_address, login.server_port,
                                                            service_.get_system().info.proxy, ++link_,
                                                            stack_->stateMacFifo());
    transport_ = transport.get();
    stack_->addTransport(std::move(transport));
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "started stack");
}

void st_protocol_rsip_runloop::stop()
{
    // Makes a second call harmless; start() relies on this, as it stops first whether or not
    // anything runs.
    if (!started_ && !stack_)
        return;
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "stopping stack");
    timer_.reset();
    started_ = false;
    link_up_ = false;
    waiting_.clear();
    // The stack owns the transport, so this plain pointer has to go before the stack does; null
    // here also means "no stack" to the text overload of send().
    transport_ = nullptr;
    if (stack_) {
        parser_.reset();
        stack_->shutdown();
        stack_.reset();
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "stopped stack");
}

void st_protocol_rsip_runloop::set_tuple(unsigned link, resip::Tuple tuple)
{
    if (link != link_)
        return;
    tuple.transport = transport_;
    // Compared before tuple_ is overwritten. stop() leaves tuple_ and named_before_ alone, so the
    // comparison spans a restart: the same host with port 5071 after 5060 counts as moved, while
    // the very first link never does.
    const bool moved = named_before_ && (tuple.host != tuple_.host || tuple.port != tuple_.port);
    tuple_ = std::move(tuple);
    // Has to be set before the loop below: send() of a waiting text would otherwise put it
    // straight back into waiting_.
    link_up_ = true;
    named_before_ = true;
    const auto waiting = std::move(waiting_);
    waiting_.clear();
    bool sent = false;
    for (const auto& item : waiting) {
        if (const auto* message = std::get_if<resip::SipMessage>(&item))
            sent = transmit(*message) || sent;
        else
            send(std::get<std::string>(item));
    }
    // transmit() only hands messages to the stack, so one pass after the loop serves all of them.
    if (sent)
        process();
    if (moved && session_ != nullptr) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "the link's local end moved to %s:%d", tuple_.host.c_str(),
                      tuple_.port);
        st_protocol_rsip_runloop_cb* handler = session_;
        st_protocol::post(service_, [handler] { handler->local_end_moved(); });
    }
}

void st_protocol_rsip_runloop::process_incoming_data(unsigned link, const std::string& bytes)
{
    if (!started_ || link != link_) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "stale message received\n");
        return;
    }
    try {
        // The parser outlives the call, so a message split over two deliveries is completed by the
        // second. stop() and a framing error discard it, and the next bytes then start a fresh
        // one.
        if (!parser_)
            parser_ = std::make_unique<data_parser>(tuple_);
        size_t done = 0;
        // Copies as much as the parser's buffer takes per round: 5000 bytes with 2048 free each
        // time go in as 2048, 2048 and 904. Complete messages land in the stack's queue, and the
        // pass after the loop handles them.
        while (done < bytes.size()) {
            char* into = parser_->getWriteBuffer();
            const size_t count = std::min(parser_->getFreeBufferSize(), bytes.size() - done);
            std::copy_n(bytes.data() + done, count, into);
            done += count;
            parser_->preparseNewBytes(count, stack_->stateMacFifo());
        }
    } catch (const resip::BaseException& error) {
        parser_.reset(); // the stream cannot be framed any further
        report_failure(error);
        return;
    }
    process();
}

void st_protocol_rsip_runloop::process()
{
    if (!started_ || !stack_) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "dropping message");
        return;
    }
    try {
        // The set stays empty because received bytes enter through process_incoming_data() and not
        // through descriptors that the stack would watch.
        resip::FdSet none;
        stack_->process(none);
        process_incoming_msg_loop();
        // Comes before schedule(), so that entries already expired no longer shorten the next
        // timer.
        expire_waiting();
        schedule();
        count_pass();
    } catch (const resip::BaseException& error) {
        report_failure(error);
    }
}

void st_protocol_rsip_runloop::schedule()
{
    timer_.reset();
    int next = stack_->getTimeTillNextProcessMS();
    // Waiting entries can only bring the pass forward: with the stack due in 2000 ms and the
    // deadline 500 ms away the timer gets 500, and with the deadline already past it gets 1.
    if (!waiting_.empty())
        next = static_cast<int>(std::clamp<long long>(waiting_deadline_ - now_ms(), 1, next));
    orvlog_status(module(), __PRETTY_FUNCTION__, "Setting process timer to %d", next);
    if (next >= 1 && next <= INT_MAX - 1)
        timer_ = std::make_unique<orvcl::sys::timer>(next, &timer_handler, static_cast<void*>(service_.handle()), false);
}

void st_protocol_rsip_runloop::count_pass()
{
    // Counts passes, not time: with the default 250 ms the period is 60000 / 250 = 240, so the
    // 241st pass reports and the count starts again at 0.
    if (++passes_ <= statistics_period())
        return;
    passes_ = 0;
    st_protocol::service& target = service_;
    st_protocol::post(target, [&target, text = create_stats()] { target.get_system().log_stats(text); });
}

void st_protocol_rsip_runloop::timer_handler(void* argument)
{
    // The timer carries the service's handle instead of a pointer to this object, so a handle that
    // no longer resolves ends here with a log line. The pass itself is left to the service's state
    // machine, through the event.
    auto* target = orvcl::sf::service::from_handle<st_protocol::service>(static_cast<tag_service_handle>(argument));
    if (target == nullptr) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "failed to cast service handle");
        return;
    }
    orvcl::sf::fire(*target, st_protocol::fsm::event::process_event{});
}

void st_protocol_rsip_runloop::process_incoming_msg_loop()
{
    while (auto message = stack_->receiveAny()) {
        // Ownership moves to a pointer of the derived type only after the cast succeeds; other
        // kinds of message are destroyed at the end of the round.
        if (auto* sip = dynamic_cast<resip::SipMessage*>(message.get())) {
            message.release();
            dispatch(std::unique_ptr<resip::SipMessage>(sip));
        }
    }
}

void st_protocol_rsip_runloop::dispatch(std::unique_ptr<resip::SipMessage> message)
{
    // Counts answers made locally too, since send() and expire_waiting() pass their 603 and 408
    // through here.
    received(*message);
    if (message->isRequest() && !has_sip_uri(*message)) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "unsupported Request-URI scheme callid=[%s]",
                      message->callId().c_str());
        // ACK is never answered in SIP, so it is dropped silently.
        if (message->method() != resip::ACK)
            transmit(*resip::Helper::makeResponse(*message, 416));
        return;
    }
    if (message->isRequest()) {
        if (const std::string unsupported = unsupported_options(*message); !unsupported.empty()) {
            orvlog_status(module(), __PRETTY_FUNCTION__, "unsupported option %s callid=[%s]", unsupported.c_str(),
                          message->callId().c_str());
            auto refusal = resip::Helper::makeResponse(*message, 420);
            refusal->set("Unsupported", unsupported);
            transmit(*refusal);
            return;
        }
    }
    const resip::MethodTypes method =
        message->isRequest() ? message->method() : resip::getMethodType(message->cseq().method);
    orvlog_status(module(), __PRETTY_FUNCTION__, "submitting message callid=[%s], type=[%d]",
                  message->callId().c_str(), static_cast<int>(method));
    st_protocol_rsip_runloop_cb* handler = handler_of(*message, session_, registration_, subscription_);
    if (handler == nullptr)
        return;
    st_protocol::service& target = service_;
    // A shared pointer keeps the closure copyable, which a unique one would not. The handler runs
    // in its own step, so a send() from it does not start a pass inside the message loop, and it
    // has to outlive that step.
    std::shared_ptr<resip::SipMessage> owned(std::move(message));
    st_protocol::post(target, [handler, &target, owned] {
        handler->process_cb(new resip::SipMessage(std::move(*owned)), &target);
    });
}

void st_protocol_rsip_runloop::send(const resip::SipMessage& original)
{
    if (!stack_) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "Stack NULL; Dropping message");
        // The sender learns of the failure as if the far end had refused: an INVITE comes back to
        // the session utility as a 603.
        if (original.isRequest())
            dispatch(resip::Helper::makeResponse(original, 603, "Stack Null"));
        return;
    }
    if (!link_up_) {
        wait_for_link(original);
        return;
    }
    if (transmit(original))
        process();
}

void st_protocol_rsip_runloop::wait_for_link(std::variant<resip::SipMessage, std::string> item)
{
    // Only the first entry sets the deadline, and later ones share it: with a timeout of 32000 ms,
    // entries made at 0 and at 20000 both expire at 32000.
    if (waiting_.empty())
        waiting_deadline_ = now_ms() + static_cast<long long>(resip::Timer::transactionTimeout());
    waiting_.push_back(std::move(item));
    schedule(); // a pass at the deadline at the latest
}

void st_protocol_rsip_runloop::expire_waiting()
{
    if (waiting_.empty() || now_ms() < waiting_deadline_)
        return;
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "the link never came up: what waited for it times out");
    const auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& item : waiting) {
        const auto* request = std::get_if<resip::SipMessage>(&item);
        // Answers, texts and ACKs that waited are discarded without notice, as nobody expects a
        // reply to them.
        if (request != nullptr && request->isRequest() && request->method() != resip::ACK)
            dispatch(resip::Helper::makeResponse(*request, 408));
    }
}

void st_protocol_rsip_runloop::name_local_end(resip::SipMessage& message) const
{
    // An answer keeps its Via headers, because they are copied from the request and lead the
    // answer back to its sender.
    if (message.isRequest()) {
        resip::Via via = message.topVia();
        via.setTransport("TCP");
        via.setHost(tuple_.host);
        via.setPort(tuple_.port);
        message.setTopVia(via);
    }
    std::vector<resip::NameAddr> contacts = message.contacts();
    if (contacts.empty())
        return;
    bool named = false;
    for (resip::NameAddr& contact : contacts) {
        resip::Uri uri = contact.uri();
        // A Contact without "ob" keeps the address its utility gave it.
        if (!uri.param("ob"))
            continue;
        uri.setHost(tuple_.host);
        uri.setPort(tuple_.port);
        contact.setUri(uri);
        named = true;
    }
    if (named)
        message.setNameAddrs("Contact", contacts);
}

bool st_protocol_rsip_runloop::transmit(const resip::SipMessage& original)
{
    try {
        resip::SipMessage message(original);
        name_local_end(message);
        // Removed first, so that a message that already carries the header does not end up with
        // two, or with an old one when no proxy is set.
        message.remove("Orv-Proxy-Info");
        const rmp::proxy_profile& proxy = service_.get_system().info.proxy;
        if (const char* type = proxy_type(proxy.kind))
            message.add("Orv-Proxy-Info",
                        "addr=" + proxy.host + ":" + std::to_string(proxy.port) + "; type=" + type);
        const resip::Uri to = message.to().uri();
        // The To URI picks the destination, not the Request-URI, and its "maddr" wins over its
        // host when present.
        const std::string host = to.param("maddr").value_or(to.host());
        resip::Tuple destination(host, to.port(), resip::TCP, host);
        // Ties the message to the current link, whatever host the destination names.
        destination.transport = transport_;
        stack_->sendTo(message, destination);
        sent(message, false);
        return true;
    } catch (const resip::BaseException& error) {
        report_failure(error);
        return false;
    }
}

void st_protocol_rsip_runloop::send(const std::string& text)
{
    if (transport_ == nullptr) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "no link; dropping text");
        return;
    }
    if (!link_up_) {
        wait_for_link(text);
        return;
    }
    // Goes directly to the transport, past the stack, so it gets no transaction, retransmission or
    // answer.
    transport_->transmit(resip::Tuple(), text, {});
}

std::string st_protocol_rsip_runloop::create_stats() const { return text(); }

void st_protocol_rsip_runloop::report_failure(const resip::BaseException& error)
{
    orvlog_error(module(), __PRETTY_FUNCTION__, "received exception name=%s message=%s", error.name().c_str(),
                 error.getMessage().c_str());
    // Any exception from the stack or the parser counts as a failure of the link. Clients are
    // told, but the stack is not stopped here.
    report_link_failure();
}

void st_protocol_rsip_runloop::link_failed(unsigned link)
{
    if (!started_ || link != link_) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "failure of a former link dropped");
        return;
    }
    report_link_failure();
}

// Queued behind the steps of the messages received before the failure, so that their utilities
// have handled them when the clients learn of it.
void st_protocol_rsip_runloop::report_link_failure()
{
    st_protocol::service& target = service_;
    st_protocol::post(target, [&target] {
        // Lives only for this step, so the address passed to signal() is not valid afterwards.
        tag_st_protocol_connection_fail_reason reason = 0;
        target.get_system().signal(ST_PROTOCOL_CONNECTION_FAIL, &reason);
    });
}
