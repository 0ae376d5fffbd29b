#pragma once

// The call side of the signalling service, on the service thread: call handles and one record
// per call keyed by Call-ID, the out-of-dialog requests of a call, and the dispatch of every
// received request and answer of a call method to its handler.
#include "prlsdk/st_rsip_protocol/orvane_extension_helper.h"
#include "prlsdk/st_rsip_protocol/st_protocol_rsip_runloop.h"
#include "prlsdk/st_rsip_protocol/st_protocol_values.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class st_protocol_rsip_sess_utl : public virtual st_protocol_rsip_runloop_cb {
public:

    struct tag_call_info {
        void* inv = nullptr;
        resip::SipMessage mid_call_request;
        resip::SipMessage challenge;
        resip::SipMessage final_answer;
        resip::SipMessage refresh_request;
        resip::NameAddr local;
        resip::NameAddr remote;
        bool connected = false;
        int32_t seq = 0;
        bool terminated = false;
        bool caller = false;
        int32_t session_expires = 0;
        int32_t min_se = 0;
        std::map<int32_t, void*> message_contexts;
        // 422 answers that made the INVITE go out again.
        int32_t timer_retries = 0;
        // The peer's re-INVITE awaiting the client's answer; `mid_call_request` stays this
        // end's own, so a crossing re-INVITE cannot take the place of the one we ACK.
        resip::SipMessage received_request;
        // This end's re-INVITE has no final answer yet.
        bool update_pending = false;
        // It has a provisional answer, so giving it up cancels it.
        bool update_rung = false;
        // It is this end's own, which offers again the session the client keeps (`restore_session`):
        // none of its answers is reported.
        bool restoring = false;
        // The CSeq number of this end's last re-INVITE given up (0: none), and whether that one
        // was a restore: a 2xx that crossed its CANCEL is still taken, for its ACK.
        unsigned long abandoned_update = 0;
        bool abandoned_restore = false;
        // The peer took the offer of an update that the client heard had failed: its session is not
        // the one the client keeps until an offer and answer of the client's settle it.
        bool session_astray = false;
        // The link's local end moved since this end's Contact went to the peer, who would send the
        // requests of the call where this end is no more: a refresh of the session that the client
        // keeps names the new one (`restore_session`); it is over once the peer takes a target
        // refresh of ours.
        bool target_stale = false;
        // Refused 491, it waits to go again (`update_retries_`); how often it was refused so.
        bool update_retry = false;
        int32_t glare_retries = 0;
        // The final status this end gave an incoming call's INVITE; 0 before it.
        int answer_status = 0;
        // The BYE of a call that this end ended between its 2xx and the ACK, made with the call's
        // statistics at the hang-up: it goes once the ACK is in, or once its wait is over (RFC 3261
        // 13.3.1.4).
        resip::SipMessage bye_after_ack;
        // This end's BYE has no final answer yet.
        bool bye_open = false;
        // The client destroyed the handle while the call was not settled (see `settled`): the call
        // goes once it is.
        bool released = false;
        // The dialog (RFC 3261 12.1): its route set, from the Record-Route of the INVITE or of its
        // 2xx, and the peer's remote target, its Contact, renewed by every target refresh.
        std::vector<resip::NameAddr> route_set;
        std::optional<resip::Uri> remote_target;
        // The ACK of the 2xx to this end's INVITE, sent again for each repeat of that 2xx.
        resip::SipMessage ack;
        // This end's initial INVITE may still be answered: it has no final answer yet, or its
        // first 2xx came less than the transaction time-out ago, within which repeats and other
        // forks' 2xx may follow (RFC 6026 7.2). A released outgoing call stays until then.
        bool invite_open = false;

        std::string getString() const;
    };
    // What a call operation works on: the stored INVITE (null when the checks failed) and its
    // record (`found` tells whether it has one).
    struct SipMessageAndRecord {
        resip::SipMessage* inv = nullptr;
        tag_call_info info;
        bool found = false;
    };

    st_protocol_rsip_sess_utl(st_protocol_rsip_runloop& runloop, st_protocol::service& service);
    ~st_protocol_rsip_sess_utl() override;
    st_protocol_rsip_sess_utl(const st_protocol_rsip_sess_utl&) = delete;
    st_protocol_rsip_sess_utl& operator=(const st_protocol_rsip_sess_utl&) = delete;

    // Client operations. Call handles are opaque ids of this utility; an unknown one counts as
    // none.
    bool create(tag_service_handle* service, void** call);
    void destroy(tag_service_handle* service, void* call);
    void set_callstat_handle(tag_service_handle* service, void* call, tag_service_handle* callstat);

    // Record operations, keyed by the Call-ID of the message given.
    bool get_call_info(const resip::SipMessage& message, tag_call_info& info) const;
    void add_call_info(const resip::SipMessage& message, const tag_call_info& info);
    bool update_call_info(const resip::SipMessage& message, const tag_call_info& info);
    void remove_call_info(const resip::SipMessage& message);

    // Answers already reported, by transaction id; an entry belongs to the call of its Call-ID.
    bool checkTransaction(const std::string& id) const { return transactions_.count(id) != 0; }
    void addTransaction(const std::string& id, const std::string& call_id) { transactions_.emplace(id, call_id); }

    static void add_branch(resip::SipMessage& request);
    // A call's request needs the server of a sign-in: without one, the failure is logged.
    bool has_server(const char* function, void* call) const;
    std::unique_ptr<resip::SipMessage> create_message(const st_protocol::login_info& login,
                                                      const st_protocol::session_params& params,
                                                      resip::MethodTypes method) const;

    // Outgoing calls and teardown.
    bool send_invite(tag_service_handle* service, void* call, const st_protocol::session_params& params);
    bool send_invite_auth(tag_service_handle* service, void* call, const st_protocol::session_params& params);
    bool send_allocation_invite(tag_service_handle* service, void* call, const st_protocol::session_params& params);
    bool ack_invite_response(tag_service_handle* service, void* call, bool reinvite);
    bool terminate(tag_service_handle* service, void* call, bool flag);

    // Incoming calls, mid-call updates and custom messages.
    bool accept_invite(tag_service_handle* service, void* call, const st_protocol::session_params& params);
    bool reject_invite(tag_service_handle* service, void* call, uint16_t code);
    bool alert_invite(tag_service_handle* service, void* call, const st_protocol::session_params& params,
                      bool early_media);
    bool accept_session_update(tag_service_handle* service, void* call, const st_protocol::session_params& params);
    bool reject_session_update(tag_service_handle* service, void* call, uint16_t code);
    bool ack_session_update(tag_service_handle* service, void* call);
    bool update_session(tag_service_handle* service, void* call, const st_protocol::session_params& params);
    bool refresh_session(tag_service_handle* service, void* call);
    bool send_custom_message(tag_service_handle* service, void* call, rmp::custom_params custom, void* context);
    bool send_invite_resp(tag_service_handle* service, void* call, uint16_t code,
                          const st_protocol::session_params* params, bool in_dialog);

    void process_cb(resip::SipMessage* message, orvcl::sf::service* service) override;
    // Every call whose Contact names the link's end gets a target refresh.
    void local_end_moved() override;

    // Content checks against the service's accepted body types.
    std::vector<resip::Mime> getSupportedMimeTypes(tag_service_handle* service) const;
    bool isMimeTypeSupported(tag_service_handle* service, const resip::Mime& type) const;
    bool validateAccept(tag_service_handle* service, const resip::SipMessage& request);
    bool validateContent(tag_service_handle* service, const resip::SipMessage& request);

    const std::vector<std::string>& allow_methods() const { return allow_methods_; }
    // The message behind a call handle, or null for a handle this utility did not make.
    resip::SipMessage* message_of(void* call) const;
    size_t record_count() const { return call_records_.size(); }
    size_t transaction_count() const { return transactions_.size(); }

private:
    // A relay allocation INVITE, by Call-ID. A proxy that does not allocate hands it on to the
    // callee, whose phone rings for it: once it has its final answer, or its call released it, it
    // stays for the transaction time-out, within which each 2xx that comes gets its ACK and BYE.
    struct allocation {
        void* call = nullptr; // null once its call released it
        resip::SipMessage invite;
        bool answered = false; // a provisional answer came, so it can be cancelled (RFC 3261 9.1)
        bool ended = false;    // by its final answer or the release
        std::vector<std::string> ended_tags; // of the 2xx that had their ACK and BYE
        // While it is open, the bound of its wait; once ended, its window.
        std::unique_ptr<st_protocol::posted_timer> timer;
    };

    // Handlers of received messages of a known call, by kind.
    void handleInviteResponse(const resip::SipMessage& answer, void* call);
    void handleAllocateResponse(const resip::SipMessage& answer, allocation& request);
    // The allocation INVITE is over for its call: kept for its window, then forgotten.
    void end_allocation(const std::string& call_id, allocation& request);
    // Its call is released: cancelled while it rings, then ended.
    void release_allocation(const std::string& call_id, allocation& request);
    // It waited as long as a call's set-up may: given up as its call's release would, it fails
    // unanswered (408).
    void allocation_unanswered(const std::string& call_id);
    // A 2xx to an allocation INVITE: its dialog ended, a repeat acknowledged again.
    void end_allocation_dialog(const resip::SipMessage& answer, allocation& request);
    void handleBye(const resip::SipMessage& request, void* call);
    void handleByeResponse(const resip::SipMessage& answer, void* call);
    void handleInInvite(const resip::SipMessage& request);
    void handleInviteAck(const resip::SipMessage& request, void* call);
    void handleReInviteAck(const resip::SipMessage& request, void* call);
    void handleCancel(const resip::SipMessage& request, void* call);
    void handleReInvite(const resip::SipMessage& request, void* call);
    void handleReInviteResponse(const resip::SipMessage& answer, void* call);
    // A 2xx to this end's re-INVITE given up, which crossed its CANCEL (RFC 3261 9.1): acknowledged,
    // each repeat too, and the session the client keeps offered again unless it was that offer.
    void take_crossed_ok(const resip::SipMessage& answer, tag_call_info& info);
    // The final answer to a restore: the client hears nothing of it, whatever it is.
    void settle_restore(const resip::SipMessage& answer, tag_call_info& info);
    void handleUpdate(const resip::SipMessage& request, void* call);
    void handleUpdateResponse(const resip::SipMessage& answer, void* call);
    void handleMessage(const resip::SipMessage& request, void* call);
    void handleMessageResponse(const resip::SipMessage& answer, void* call);

    // The call's stored INVITE and record after the common checks of a call operation; with
    // `no_record` (a log format taking the handle), a call without record fails too.
    SipMessageAndRecord enter_call(const char* function, tag_service_handle* service, void* call,
                                   const char* no_record = nullptr);
    void report_invite_answer(int code, const resip::SipMessage& answer, void* call, bool refresher,
                              uint32_t interval);
    void add_call_stats(resip::SipMessage& message, void* call) const;
    // Keeps a 401 to this end's INVITE or re-INVITE for the credentials and reports code 17.
    void report_challenge(const resip::SipMessage& answer, void* call, tag_call_info& info);
    void report_failure(int code, int32_t reason, const resip::SipMessage& answer, void* call, void* context);
    void report_call(int code, void* call);
    void handle_interval_too_brief(const resip::SipMessage& answer, resip::SipMessage& inv, tag_call_info& info);
    // The call's BYE, with its statistics; the call counts as ended from here on.
    resip::SipMessage make_bye(const resip::SipMessage& inv, tag_call_info& info);
    void send_bye(const resip::SipMessage& inv, tag_call_info& info);
    // The answer to the initial INVITE (with the local tag) or, in dialog, to the peer's re-INVITE.
    bool answer_invite(const resip::SipMessage& inv, tag_call_info& info, int code,
                       const st_protocol::session_params* params, bool in_dialog);
    // A new in-call request with the dialog's addresses, Call-ID, Routes and the next CSeq.
    std::unique_ptr<resip::SipMessage> create_in_call_request(const resip::SipMessage& inv, tag_call_info& info,
                                                              resip::MethodTypes method) const;
    // A request of the dialog (RFC 3261 12.2.1.1) with that CSeq: Request-URI the remote target
    // (`fallback`, the address of record, while there is none or no route set), Route the route
    // set, a new branch.
    std::unique_ptr<resip::SipMessage> dialog_request(const tag_call_info& info, const std::string& call_id,
                                                      const resip::Uri& fallback, resip::MethodTypes method,
                                                      unsigned long sequence) const;
    // Where requests of the call go until the peer names its Contact: its address of record at
    // the server, as the service's proxy routes them.
    static resip::Uri fallback_target(const resip::SipMessage& inv, const tag_call_info& info);
    // Ends at once a dialog that a 2xx made which this end does not want (to an allocation INVITE,
    // or of another fork): its ACK, then its BYE; a repeat of that 2xx gets the ACK alone.
    void end_unwanted_dialog(const resip::SipMessage& answer, bool repeated = false);
    // The 2xx of another fork of this end's INVITE: its dialog ended, the first `max_forks` ones;
    // a flood of forks beyond gets nothing.
    void end_fork(const resip::SipMessage& answer, void* call);
    // Whether an answer belongs to the call (RFC 3261 12.2.1.2): sent to this end's tag (From),
    // from the dialog's peer once there is a dialog (To) unless it is a 2xx of the initial INVITE
    // (another fork's), and to a re-INVITE only while it is outstanding.
    bool takes_answer(const resip::SipMessage& answer, const tag_call_info& info) const;
    // A released outgoing call's answer: its dialog ended, and the call goes once its INVITE is
    // settled.
    void handle_released_answer(const resip::SipMessage& answer, const resip::SipMessage& inv, tag_call_info& info);
    // The 2xx of this end's INVITE are over for the call: a released call goes.
    void invite_settled(void* call);
    // The stack's own 408 to this end's INVITE: the call ends, its late 2xx awaited for the window.
    void timed_out(const resip::SipMessage& inv, tag_call_info& info);
    // The 2xx of this end's INVITE may still come for the transaction time-out (`invite_open`).
    void open_answer_window(void* call);
    // Ends the call as it stands: its BYE, the CANCEL of this end's INVITE still open, the ACK and
    // BYE of a 2xx not acknowledged yet, the BYE after the ACK of this end's 2xx, or a 486 to the
    // peer's ringing INVITE.
    void end_call(resip::SipMessage& inv, tag_call_info& info);
    void send_cancel(const resip::SipMessage& inv);
    void add_session_timer(resip::SipMessage& message, const resip::SipMessage& inv, const tag_call_info& info,
                           const char* refresher) const;
    void answer_in_call(const resip::SipMessage& request, const resip::SipMessage& inv, const tag_call_info& info);
    void send_answer(const resip::SipMessage& request, int code, const char* function, void* call);
    // Final answers already reported, by transaction, status and To tag; provisional ones never
    // count.
    bool seen_before(const resip::SipMessage& answer, const std::string& call_id);
    // The status that refuses a request of a known Call-ID, or 0 when it belongs to the call: an
    // in-dialog request carries the dialog's Call-ID and both its tags (RFC 3261 12.2.2), a CANCEL
    // the top Via branch and CSeq number of the INVITE it cancels (9.2); an INVITE without To tag
    // (a second call with that Call-ID, or a merged request) is a loop here (8.2.2.2). A call
    // refused or cancelled has no dialog; one ended takes no new request.
    int refusal_of(const resip::SipMessage& request, const tag_call_info& info) const;
    // The final answer to a request that no handler takes, of a call or of none: ACK has none,
    // OPTIONS 200 with what this end supports (RFC 3261 11.2), a method of calls outside one and
    // PRACK 481 (an INVITE of a dialog too), INFO of a call 200, another method 405 (8.2.1) or,
    // unknown, 501; with the Allow list.
    void answer_unhandled(const resip::SipMessage& request, bool in_call);
    // A 481 or 408 to this end's request of the call ends it (RFC 3261 12.2.1.2): its BYE goes and
    // the client hears that the peer ended it. False for another answer or a call ended already.
    bool ends_dialog(const resip::SipMessage& answer, tag_call_info& info);
    // The 200 to this end's initial INVITE: the dialog's first, a repeat, or another fork's.
    void handle_invite_ok(const resip::SipMessage& answer, const resip::SipMessage& inv, tag_call_info& info);
    // Sends the ACK of the dialog's 200, then its BYE.
    void acknowledge_and_end(const resip::SipMessage& inv, tag_call_info& info);
    // Sends the BYE that waited for the ACK of this end's 2xx; a released call goes with it.
    void end_after_ack(const resip::SipMessage& inv, tag_call_info& info);
    // The wait for the ACK of a call ended before it is over: its BYE goes now.
    void ack_wait_over(void* call);
    // Takes the call's record, its answers, allocation and handle away.
    void forget(void* call);
    // Nothing of the call waits any more: no BYE to send after an ACK, no BYE without its answer,
    // no 2xx of this end's INVITE still to come.
    static bool settled(const tag_call_info& info);
    // A released call that has settled goes.
    void forget_if_settled(const tag_call_info& info);

    // This end's re-INVITE with that session; `restoring` for a restore.
    void send_reinvite(const resip::SipMessage& inv, tag_call_info& info, const st_protocol::session_params& params,
                       bool restoring);
    // The ACK of a 2xx to this end's re-INVITE that no client acknowledges: a restore's, or one
    // that crossed the CANCEL.
    void acknowledge_reinvite(const resip::SipMessage& answer, const tag_call_info& info);
    // Once no INVITE of the dialog is in progress, a peer whose session went astray, or who knows
    // this end by a place it left (`target_stale`), is offered the one the client keeps again.
    void restore_session(const resip::SipMessage& inv, tag_call_info& info);
    // An INVITE of the dialog is in progress either way (the call's own until the ACK of its 2xx),
    // or this end's update waits to go again after a 491: a new update of the client's would cross
    // it (RFC 3261 14.1). A restore that waits does not count: the client's update offers the
    // client's session too.
    static bool invite_in_progress(const tag_call_info& info);
    // This end's update fails as refused 491, as one that crossed the peer's does.
    void report_update_refused(void* call);
    // This end's re-INVITE whose transaction went with the former link's stack: it has no answer
    // to come, and fails as timed out unless it was a restore.
    void lose_update(tag_call_info& info);
    // A dialog whose Contact names the link's local end (a proxy record-routed it), not ended.
    static bool names_link_end(const tag_call_info& info);

    static constexpr int32_t max_timer_retries = 2;
    static constexpr size_t max_forks = 4;
    static constexpr int32_t max_glare_retries = 3;
    // Starts the random wait before this end's update refused 491 goes again.
    void wait_to_retry_update(void* call, bool owns_call_id);
    void retry_update(void* call);
    void dispatch_request(resip::SipMessage& message, const tag_call_info& info);
    void dispatch_answer(resip::SipMessage& message, const tag_call_info& info);
    void raise(int code, void* data);
    void set_allow(resip::SipMessage& message) const;
    // Where the peer reaches this end: with `link_end`, this end of the link to the server, with
    // RFC 5626's "ob" (the run loop names the link's local end in it); else the user at the
    // server's port on loopback, which a proxy that stays out of the dialog's path (the service's
    // does not record-route) takes the peer's requests by, routing them by address of record.
    static resip::NameAddr contact_of(const st_protocol::login_info& login, bool link_end);
    // The Contact of the call's dialog: this end of the link when a proxy record-routed it (it
    // hands the requests of the dialog on to this Contact), else the server's. This end's
    // initial INVITE, sent before that is known, names the link's end.
    resip::NameAddr dialog_contact(const tag_call_info& info) const;
    // What the peer's request or 2xx tells of the dialog: the remote target of its Contact.
    static void learn_target(tag_call_info& info, const resip::SipMessage& message);
    // What this end's INVITE's 2xx tells of the dialog: the route set and the remote target.
    static void learn_caller_dialog(tag_call_info& info, const resip::SipMessage& answer);
    void add_accept(resip::SipMessage& answer, tag_service_handle* service) const;
    void send_with_accept(const resip::SipMessage& request, int code, tag_service_handle* service);

    std::vector<std::string> allow_methods_;
    std::map<std::string, tag_call_info> call_records_;
    std::map<std::string, std::string> transactions_; // transaction id -> Call-ID
    std::map<void*, tag_service_handle*> callstat_handles_;
    std::map<std::string, allocation> allocations_;
    std::map<void*, std::unique_ptr<resip::SipMessage>> handles_;
    // The waits for the ACK of calls ended before it, by call handle.
    std::map<void*, std::unique_ptr<st_protocol::posted_timer>> ack_waits_;
    // The windows after the first 2xx of outgoing calls' INVITEs (`invite_open`), by call handle.
    std::map<void*, std::unique_ptr<st_protocol::posted_timer>> answer_windows_;
    // The waits of updates refused 491 before they go again, by call handle.
    std::map<void*, std::unique_ptr<st_protocol::posted_timer>> update_retries_;
    // The session each call's client keeps: its offer or answer that the peer last took, and the
    // offer of its update in progress. Kept out of the record, which each message copies.
    struct local_session {
        st_protocol::session_params kept;
        st_protocol::session_params offered;
    };
    std::map<void*, local_session> local_sessions_;
    // The To tags of the other forks' dialogs that each outgoing call ended, at most `max_forks`:
    // kept out of the record, which each message copies.
    std::map<void*, std::vector<std::string>> fork_tags_;
    uintptr_t next_handle_ = 0;
    st_protocol::service& protocol_service_;
    st_protocol_rsip_runloop& runloop_;
};
