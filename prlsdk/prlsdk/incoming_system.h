// The context of one call that reaches this side: the per-call context with the call's signalling
// session (started at once), the relay allocation data the invitation brought, the ringing and
// the answer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "prlsdk/prlsdk/api_events.h"
#include "prlsdk/prlsdk/session_system.h"

namespace prlsdk::in {

const char* get_log_context();

class system : public session_system {
public:
    // Creates and starts the call's signalling session; throws when it cannot.
    system(orvcl::smx::event_queue& queue, std::shared_ptr<service_create_info> info);
    // Adopts (and starts) a signalling session made elsewhere.
    system(orvcl::smx::event_queue& queue, std::shared_ptr<service_create_info> info, tag_service_handle* adopted);
    ~system() override;

    void start();
    void stop() override;
    std::string get_peer_number() const override { return in_info->get_from_number(); }
    bool is_conf() const override { return in_info->mix != nullptr; }
    bool is_mixed() const override { return in_info->mix != nullptr; }
    std::shared_ptr<flux::audio::conference> conference_mix() const override { return in_info->mix; }

    void decline(tag_st_session_reject_cause cause);
    void set_ringing_info(const ringing_info_list& list) { ringing = list; }
    // Rings every entry of the list (what rang before stops first); an entry whose player cannot
    // be made is logged and the others still ring.
    void start_ringing();
    void stop_ringing();
    // Answers with the streams' media, or refuses the call (cause 2) when there is none; once.
    void accept();
    // The ring players' events: nothing to do with them.
    static void on_audio_player_event(int, void*) {}

    // A release report (state 10) with the signalling session's release data.
    void notify_released(const fsm::event::sts::released& e);

    std::shared_ptr<service_create_info> in_info;
    bool answered = false;
    ringing_info_list ringing;
    std::vector<std::shared_ptr<void>> ring_players; // one per sound-file entry
    std::shared_ptr<void> ring_tone_player;          // the RTTTL entry's

protected:
    // The player of one entry: an RTTTL player for kind 1, else an audio player on the entry's
    // device; throws when it cannot be made. Tests put their own in.
    virtual std::shared_ptr<void> make_ring_player(const ringing_info& entry);

private:
    void begin();
};

} // namespace prlsdk::in
