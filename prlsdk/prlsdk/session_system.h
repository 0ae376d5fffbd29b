// The per-call context: what the SDK knows of one call (its create info, the peer's media, the
// local media asked for and in force, the preferred devices, the relay allocation), the call's
// media streams, sound players, statistics collector and signalling session, and the operations
// that the call's state machine runs on them. Every operation runs on the call's machine thread
// and takes no lock; only the sound players' callbacks come from the audio pipeline's thread, and
// they only post to the call's queue.
#pragma once

#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "orvcl/sf/system.h"
#include "prlsdk/prlsdk/api_events.h"
#include "prlsdk/prlsdk/media_connection_list.h"
#include "prlsdk/prlsdk/media_info.h"
#include "prlsdk/prlsdk/media_stream.h"
#include "prlsdk/prlsdk/session.h"
#include "prlsdk/prlsdk/session_create_info.h"
#include "prlsdk/prlsdk/session_events.h"
#include "prlsdk/prlsdk/sound_players.h"
#include "prlsdk/prlsdk/st_session.h"
#include "prlsdk/prlsdk/stream_events.h"
#include "prlsdk/st_rsip_protocol/orvane_extension_helper.h"

namespace prlsdk::fsm::event {

// A stream that left the call: the event keeps it alive until the machine has handled it.
struct stream_destroyed {
    static constexpr int id = 25;
    static constexpr const char* name = "stream_destroyed";
    std::shared_ptr<media_stream> stream;
};

} // namespace prlsdk::fsm::event

namespace prlsdk::fsm::event::fluxch {
struct video_snapshot;
}

namespace prlsdk {

class audio_stream;

// An offer or answer within the call: the media lines, the custom data (body parts, extension
// headers) and whether this side made it.
struct session_update_info {
    session_update_info() = default;
    session_update_info(const media_connection_list& media, const rmp::custom_params& params, bool local = false);
    // A copy whose media lines are new objects (not shared with the original).
    session_update_info copy() const;

    media_connection_list media;
    rmp::custom_params params;
    bool local = false;
};
using session_event_mid_session = session_update_info;

using stream_ptr = std::shared_ptr<media_stream>;
using stream_list = std::list<stream_ptr>;

// The update under way: its description, the new media that need relay tokens and the streams
// made for it before it is committed.
struct media_update_block {
    session_update_info info;
    media_info_list token_media;
    stream_list update_streams;
    // The peer's re-offer names no kind and comes from a standard client (or a peer after 1.8):
    // its directions tell a hold or a resume and the answer follows them, as RFC 3264 has it.
    bool standard_offer = false;
};

enum media_update_type {
    update_none = 0,
    update_local_hold = 1,
    update_local_resume = 2,
    update_remote_hold = 3,
    update_remote_resume = 4,
    update_local_change = 5,
    update_remote_change = 6
};

// The session-information codes that the context reports (signal 1).
enum session_info_code {
    info_no_audio_devices = 5,
    info_audio_start_failed = 7,
    info_video_start_failed = 8,
    info_media_error = 9,
    info_remote_audio_error = 10,
    info_remote_video_error = 11,
    info_engine_error_9003 = 20,
    info_audio_connection_error = 24,
    info_video_connection_error = 25,
    info_connection_error = 26,
    info_video_started = 48,
    info_audio_started = 49,
    info_no_camera = 50,
    info_engine_error_12105 = 51,
    info_engine_error_120103 = 52,
    info_engine_error_120104 = 53
};

// The statistic that holds the call's average incoming frame rate.
inline constexpr int k_stat_incoming_frame_rate = 104;
// Frame-rate samples beyond this many are not averaged.
inline constexpr int k_max_frame_rate_samples = 501;

// The speaker volume as a percentage (0 to 100, clamped) and as the pipeline's pin volume (0 to 255).
int percent_to_pin_volume(int percent);
int pin_volume_to_percent(int volume);
// The session information of an engine channel error on a stream of that type.
int32_t map_flux_channel_error(prlsdk_media_type type, int32_t code);
// The session information of a lost or unallocated connection of a stream of that type; 0: none.
int32_t map_connection_error(prlsdk_media_type type, bool rtp);

// The call session service's media record of the lines: the default address (kept in `address`,
// which outlives the record with the list) and the lines in signalling form; no custom data.
st_session_media_params make_media_params(const media_connection_list& list, std::string& address);

// The media lines as the SDK's own records: audio, video, then at most 10 custom media, each line
// its own entry (unlike a host's list, whose custom entries of one name replace each other).
media_info_list media_of_lines(const tag_prlsdk_media_info_list& list);

bool cmp_stream_pointer(const media_stream* stream, const stream_ptr& other);
bool cmp_stream_type(const media_info_ptr& media, const stream_ptr& stream);
stream_ptr find_first_stream(const stream_list& streams, const media_info_ptr& media);
// Every stream has the local connection information of each component it has.
bool all_streams_have_connection_info(const stream_list& streams);

class session_system : public orvcl::sf::light_system {
public:
    // An outgoing (or conference) call.
    session_system(std::shared_ptr<session_create_info> info, orvcl::smx::event_queue& queue);
    // An incoming call with the peer's offer.
    session_system(std::shared_ptr<session_create_info> info, orvcl::smx::event_queue& queue,
                   const media_connection_list& offer, const rmp::custom_params& params,
                   const std::string& peer_version);
    ~session_system() override;

    virtual void stop();
    virtual std::string get_peer_number() const = 0;
    virtual std::string get_feedback_info() const { return {}; }
    virtual bool is_conf() const = 0;
    virtual bool is_mixed() const = 0;
    // The mix the call's audio joins: only a call that a conference's mixer answered has one.
    virtual std::shared_ptr<flux::audio::conference> conference_mix() const { return nullptr; }
    virtual void process_connection_status(media_stream* stream, const rm_network::remote_status& status, bool rtp);
    virtual void process_flux_channel_error(media_stream* stream, int32_t code);
    virtual void process_comp_status(media_stream* stream, int32_t channel);

    // The signalling session's create record; its texts point into the create info.
    void init_st_session_create_info(tag_st_session_create_info& out) const;

    // Default devices.
    void init_default_audio_devices(audio_media_info& media);
    void init_default_video_capt_devices(video_media_info& media);
    void init_default_video_devices(video_media_info& media);

    // Local media.
    void set_media(bool add, const media_info_ptr& media);
    void set_new_media(const media_info_list& media);

    // Streams.
    void create_streams(stream_list& into, const media_info_list& media, const session_update_info* peer);
    stream_ptr create_stream(const media_info_ptr& media, const std::string& token, const session_update_info* peer);
    // Builds the streams of the call's media ahead of the step that makes them the call's (while the
    // relay allocation data is on its way, or while the call rings), each with the relay token it
    // will have, and starts the discovery of those that can gather: all once the data is in hand,
    // else those whose candidates do not wait for a token; the others make their engine channel
    // meanwhile. The streams that create_stream then asks for take them in place of new ones.
    void prepare_streams();
    stream_list::iterator delete_stream(stream_list::iterator position);
    void clear_streams();
    bool stream_exists(const media_stream* stream) const;

    // The media lifecycle.
    void commit_media();
    void commit_media(const session_update_info& answer);
    // Media set since the last commit take effect: a call placed carries them.
    void commit_pending_media();
    void connect_streams();
    void start_media();
    void stop_media();
    void play_disconnect();
    void stop_disconnect();

    // In-call controls and sounds.
    bool send_dtmf(prlsdk_dtmf_key key);
    bool get_spk_vol(int& percent);
    bool set_spk_vol(int percent);
    bool mute_spk();
    bool unmute_spk();
    bool mute_mic();
    bool unmute_mic();
    void start_sound_track(const std::string& file, float volume, int32_t repeat);
    bool stop_sound_track();
    void set_sound_track_vol(float volume);
    void send_sound_board(const std::string& file);
    void stop_sound_board();
    void sound_board_callback(int code, void* data);
    void sound_track_callback(int code, void* data);
    void take_snapshot(prlsdk_video_pixel_format format);
    void save_snapshot(const fsm::event::fluxch::video_snapshot& snapshot);
    void free_snapshot(const void* data);
    void update_incoming_frame_rate(int32_t fps);
    double get_average_incoming_frame_rate();
    void video_render_event(int32_t kind, void* data);
    // Sends the text as the body part "orv-custom-data"; the delivery result carries a context
    // from which message_number gives the number back.
    void send_text_message(const std::string& text, uint32_t number);
    static uint32_t message_number(const void* context);

    // Media updates.
    void begin_local_update(const rmp::custom_params& params);
    void begin_remote_update(const session_update_info& offer);
    void end_update();
    int get_media_update_type() const;
    int get_update_token_num() const;
    bool is_internal_update() const;
    bool is_remote_hold_request(const session_update_info& offer) const;
    bool is_remote_resume_request(const session_update_info& offer) const;
    bool is_media_changed(const session_update_info& offer) const;
    media_connection_list get_media_connection_list() const;
    media_connection_list combine_local_update_streams();
    void combine_media_list(media_info_list& media) const;
    // The lines of the local re-offer and of the answer to the peer's update, by update type;
    // empty for the types that send none.
    media_connection_list reoffer_lines();
    media_connection_list answer_lines();
    void send_session_update();
    void signal_session_update(const media_connection_list& list);
    void send_accept_update();
    void ack_update_request(const media_connection_list& list);
    void send_reject_update(st_session_reject_cause cause);

    // Connection information and relay allocation.
    bool send_allocation_info_request();
    // A relay token for every medium of the call is in hand.
    bool relay_tokens_in_hand() const { return relay_tokens.size() >= current_media.entries.size(); }
    bool set_allocation_info(const std::vector<std::string>& tokens, const std::string& user_agent, bool pstn);
    void discover_connection_info();
    bool is_connection_info_ready() const;
    void verify_stream_connection_info();
    void set_stream_connection_info(bool rtp, media_stream* stream, const network_connection_info& info);
    void notify_connect_ack(const rmp::custom_params& params);
    void notify_established();
    // Per-call signals 1 (session information) and 0 (session state) to the manager.
    void signal_info(int32_t code);
    void signal_state(int32_t state, const media_info_list& media = {}, const rmp::custom_params* params = nullptr);

    tag_service_handle stats = nullptr;
    std::shared_ptr<session_create_info> create_info;
    std::shared_ptr<session_update_info> peer_media;
    media_device_list default_audio_capture;
    media_device_list default_audio_render;
    media_device_list default_video_capture;
    media_device_list default_video_render;
    bool media_error_seen = false;
    int32_t media_error_code = 0;
    media_info_list current_media;
    media_info_list new_media;
    bool new_media_applied = true;
    std::shared_ptr<media_update_block> update;
    stream_list streams;
    // Built ahead of the relay allocation data and not yet the call's: only their connection
    // information is taken, and the call's reports and sounds do not see them.
    stream_list prepared_streams;
    bool streams_connected = false;
    std::time_t connect_time;
    std::time_t end_time;
    std::vector<std::string> relay_tokens;
    std::string peer_version;
    bool old_peer = false;
    bool pstn = false;
    std::unique_ptr<st_session> signalling;
    bool held_by_remote = false;
    bool held_locally = false;
    std::unique_ptr<sound_player> sound_board_player;
    std::unique_ptr<sound_player> sound_track_player;
    int32_t frame_rate_samples = 0;
    double frame_rate_sum = 0;
    bool keep_snapshot = false;
    prlsdk_video_pixel_format snapshot_format = 2;
    std::vector<std::shared_ptr<std::vector<unsigned char>>> snapshots;

protected:
    // Makes the stream of the medium's type; null for another type. Tests put their own in.
    virtual stream_ptr make_stream(const stream_allocation_info& info);

private:
    const settings& call_settings() const { return create_info->sdk_settings; }
    stream_allocation_info allocation_info(const media_info_ptr& media, const std::string& token) const;
    // The prepared stream of the medium, once it has taken the allocation; null when there is none
    // or it could not take it (it is dropped then).
    stream_ptr take_prepared_stream(const stream_allocation_info& info);
    // Starts the stream's gathering with the peer's line of its medium; a stream that cannot start
    // is disposed of and the failure passed on.
    void start_discovery(const stream_ptr& stream, const session_update_info* peer);
    void dispose_stream(const stream_ptr& stream);
    void drop_prepared_streams();
    void post_sound_event(int code, void* data, bool track);
    // The first audio stream, or null.
    audio_stream* first_audio_stream() const;
    template <class Stream>
    std::vector<Stream*> streams_of() const;
    template <class Operation>
    bool for_each_audio(Operation operation);
    stream_ptr find_stream(const media_info_ptr& media) const;
    // The streams' media lines as the host's media records, with the devices in force.
    media_info_list reported_media() const;
    void complete_audio_list(media_device_list& into, const media_device_list& preferred, bool capture,
                             const char* log_format);
};

} // namespace prlsdk
