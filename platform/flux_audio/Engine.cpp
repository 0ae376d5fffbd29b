#include "platform/flux_audio/Engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include "orvlog/orvlog.h"
#include "platform/flux_audio/Conference.h"
#include "platform/flux_audio/Rtp.h"
#include "platform/flux_audio/Sound.h"
#include "prldm/audio/prldm_audio_device.h"

namespace flux_audio {

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int block_ms = 10;
constexpr int rtcp_interval_blocks = 500;

const char* module() { return "flux_audio"; }

uint32_t random32()
{
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard hold(lock);
    return generator();
}

// The middle 32 bits of the NTP time now.
uint32_t ntp_middle()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    const uint64_t seconds = uint64_t(micros / 1000000) + 2208988800u;
    const uint64_t fraction = (uint64_t(micros % 1000000) << 32) / 1000000;
    return uint32_t((seconds & 0xffff) << 16 | fraction >> 16);
}

int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now().time_since_epoch()).count();
}

int32_t word_of(uintptr_t id) { return int32_t(id); }

} // namespace

uintptr_t next_handle()
{
    static std::atomic<uintptr_t> next{1};
    return next++;
}

// What the engine keeps of each pin; the fields a kind does not use stay at their defaults.
struct pin {
    uintptr_t id;
    pin_kind kind;
    bool released = false; // by a callback, while the engine walks its pins
    bool started = false;
    bool muted = false;
    int volume = 255;
    float scale = 1.0f;

    // Level events (capture and rendering).
    int32_t level_interval_ms = 0;
    double level_energy = 0;
    int64_t level_samples = 0;
    int level_elapsed_ms = 0;

    // Packets out (events 7 and 8).
    flux_audio_callback_fn fn = nullptr;
    void* user = nullptr;

    // RTP output.
    bool rtcp = false;
    const codec_description* send_codec = nullptr;
    int packet_samples = 0;
    int cn_type = -1;
    int event_type = -1;
    std::unique_ptr<voice_coder> encoder;
    std::unique_ptr<rate_converter> down;
    std::vector<int16_t> pending;
    uint32_t ssrc = random32();
    uint16_t sequence = uint16_t(random32());
    uint32_t timestamp = random32();
    bool talk_start = true;
    int silent_packets = 0;
    bool heard_speech = false; // in a block of the packet being gathered
    uint32_t packets_sent = 0, octets_sent = 0;
    int dtmf_key = -1;
    int dtmf_duration = 0;
    int dtmf_end_sent = 0;
    uint32_t dtmf_timestamp = 0;
    uint32_t last_sr_sent = 0;

    // Local play: loaded through event 5 when started, then played block by block.
    enum class play_state { waiting, playing, ended } play = play_state::waiting;
    int format = 0;
    bool into_call = false;
    int position_interval_ms = 0;
    std::vector<int16_t> sound; // at the engine's rate
    size_t played = 0;
    int position_elapsed_ms = 0;

    // Transport input.
    int no_data_seconds = 0;
    int64_t last_packet_ms = 0;
    bool no_data_reported = false;
    std::map<int, const codec_description*> receive_codecs;
    jitter_buffer buffer;
    int decoder_type = -1;
    std::unique_ptr<voice_coder> decoder;
    std::unique_ptr<rate_converter> up;
    std::vector<int16_t> decoded;
    int last_packet_samples = 160;
    comfort_noise noise;
    bool in_noise = false;
    uint32_t noise_seed = 1;
    std::optional<uint32_t> remote_ssrc;
    int64_t base_sequence = 0, max_sequence = 0;
    uint32_t received = 0, octets_received = 0, dropped = 0;
    uint32_t expected_prior = 0, received_prior = 0;
    double jitter = 0;
    std::optional<int64_t> transit;
    std::optional<uint32_t> last_event_timestamp;
    uint32_t remote_sr = 0;
    int64_t remote_sr_at_ms = 0;
    int round_trip_ms = 0;

    int receive_rate = 8000;

    int clock_rate() const { return send_codec ? send_codec->clock_rate : 8000; }
    int buffer_rate() const { return receive_rate; }
};

engine::engine(const tag_flux_audio_create_info& info, bool manual) : info_(info), manual_(manual), thread_([this] { run(); }) {}

void engine::advance(int blocks)
{
    for (int i = 0; i < blocks; ++i) {
        take_inbox();
        tick();
    }
}

engine::~engine()
{
    shut_down();
    conference_mix::shared().leave(this);
}

bool engine::shut_down()
{
    if (!thread_.joinable())
        return true;
    if (on_engine_thread())
        return false;
    {
        std::lock_guard hold(inbox_lock_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    return true;
}

void engine::run()
{
    auto due = clock_type::now();
    std::unique_lock hold(inbox_lock_);
    if (manual_)
        wake_.wait(hold, [this] { return quit_; });
    while (!quit_) {
        wake_.wait_until(hold, due, [this] { return quit_ || !inbox_.empty(); });
        if (quit_)
            break;
        hold.unlock();
        try {
            take_inbox();
            if (clock_type::now() >= due) {
                tick();
                due += std::chrono::milliseconds(block_ms);
                if (clock_type::now() - due > std::chrono::milliseconds(200))
                    due = clock_type::now(); // far behind: no burst to catch up
            }
        } catch (const std::exception& error) {
            orvlog_error(module(), "engine", "engine thread: %s", error.what());
        }
        hold.lock();
    }
}

pin* engine::find(uintptr_t id)
{
    const auto it = pins_.find(id);
    return it == pins_.end() || it->second->released ? nullptr : it->second.get();
}

pin* engine::first_of(pin_kind kind)
{
    for (auto& [id, p] : pins_)
        if (p->kind == kind && !p->released)
            return p.get();
    return nullptr;
}

void engine::sweep()
{
    std::erase_if(pins_, [](const auto& entry) { return entry.second->released; });
}

void engine::raise(int code, void* data)
{
    std::vector<uintptr_t> ids;
    for (const auto& c : callbacks_)
        ids.push_back(c.id);
    for (uintptr_t id : ids) {
        const auto it = std::find_if(callbacks_.begin(), callbacks_.end(), [id](const callback& c) { return c.id == id; });
        if (it == callbacks_.end())
            continue; // removed by an earlier callback
        const callback c = *it;
        try {
            c.fn(code, data, c.user);
        } catch (...) {
            orvlog_error(module(), "engine", "a callback threw on event %d", code);
        }
    }
}

void engine::raise_to_pin(pin& p, int code, void* data)
{
    if (p.fn == nullptr || p.released)
        return;
    try {
        p.fn(code, data, p.user);
    } catch (...) {
        orvlog_error(module(), "engine", "a pin callback threw on event %d", code);
    }
}

void engine::raise_error(int code, uintptr_t pin_id)
{
    flux_audio_pin_event event{code, word_of(pin_id), {0, 0}};
    raise(flux_audio_event_error, &event);
}

bool engine::start()
{
    std::lock_guard hold(lock_);
    started_ = true;
    return true;
}

bool engine::stop()
{
    std::lock_guard hold(lock_);
    if (!started_)
        return true;
    started_ = false;
    if (!on_engine_thread()) {
        // The BYE goes out on the engine's thread, which takes the lock after this call.
        for (auto& [id, p] : pins_)
            if (p->kind == pin_kind::rtp_output && p->started && p->rtcp)
                p->last_sr_sent = UINT32_MAX; // marks a BYE due
    }
    return true;
}

uintptr_t engine::add_callback(flux_audio_callback_fn fn, void* user)
{
    std::lock_guard hold(lock_);
    const uintptr_t id = next_handle();
    callbacks_.push_back({id, fn, user});
    return id;
}

bool engine::remove_callback(uintptr_t id)
{
    std::lock_guard hold(lock_);
    const auto before = callbacks_.size();
    std::erase_if(callbacks_, [id](const callback& c) { return c.id == id; });
    return callbacks_.size() != before;
}

uintptr_t engine::add_pin(pin_kind kind, int32_t level_interval_ms, const flux_audio_input_pin_info* input,
                          const flux_audio_output_pin_info* output, const flux_audio_local_play_info* play)
{
    auto made = std::make_unique<pin>();
    made->id = next_handle();
    made->kind = kind;
    made->level_interval_ms = std::max(level_interval_ms, 0);
    if (input != nullptr)
        made->no_data_seconds = std::max(input->no_data_seconds, 0);
    if (output != nullptr)
        made->rtcp = output->rtcp;
    if (play != nullptr) {
        made->format = play->format;
        made->into_call = play->into_call;
        made->position_interval_ms = std::max(play->position_interval_ms, 0);
        made->scale = play->volume_scale >= 0.0f && play->volume_scale <= 16.0f ? play->volume_scale : 1.0f;
    }
    for (const auto& codec : codecs())
        made->receive_codecs[codec.payload_type] = &codec;
    std::lock_guard hold(lock_);
    const uintptr_t id = made->id;
    pins_.emplace(id, std::move(made));
    return id;
}

bool engine::start_pin(uintptr_t id)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    if (p == nullptr)
        return false;
    p->started = true;
    if (p->kind == pin_kind::local_play) {
        p->play = pin::play_state::waiting;
        p->sound.clear();
        p->played = 0;
    }
    if (p->kind == pin_kind::capture || p->kind == pin_kind::rendering || p->kind == pin_kind::local_play)
        devices_opened_ = false; // opened on the engine's thread, which reports what fails
    if (p->kind == pin_kind::rtp_input || p->kind == pin_kind::rtcp_input) {
        p->last_packet_ms = now_ms();
        p->no_data_reported = false;
        std::lock_guard inbox(inbox_lock_);
        open_inputs_.push_back(id);
    }
    return true;
}

bool engine::stop_pin(uintptr_t id)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    if (p == nullptr)
        return false;
    p->started = false;
    std::lock_guard inbox(inbox_lock_);
    std::erase(open_inputs_, id);
    return true;
}

bool engine::release_pin(uintptr_t id)
{
    std::lock_guard hold(lock_);
    if (find(id) == nullptr)
        return false;
    {
        std::lock_guard inbox(inbox_lock_);
        std::erase(open_inputs_, id);
    }
    // From a callback the engine may be walking its pins: this one is only marked, and goes once
    // the walk is over. Nothing reaches a marked pin's callback.
    pins_.at(id)->released = true;
    if (!on_engine_thread())
        sweep();
    return true;
}

size_t engine::pin_count()
{
    std::lock_guard hold(lock_);
    return size_t(std::count_if(pins_.begin(), pins_.end(), [](const auto& entry) { return !entry.second->released; }));
}

uintptr_t engine::register_pin_callback(uintptr_t id, flux_audio_callback_fn fn, void* user)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    if (p == nullptr || fn == nullptr)
        return 0;
    p->fn = fn;
    p->user = user;
    return next_handle();
}

bool engine::set_mute(uintptr_t id, bool mute)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    return p != nullptr && (p->muted = mute, true);
}

bool engine::get_volume(uintptr_t id, int& volume)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    return p != nullptr && (volume = p->volume, true);
}

bool engine::set_volume(uintptr_t id, int volume)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    if (p == nullptr || volume < 0 || volume > 255)
        return false;
    p->volume = volume;
    return true;
}

bool engine::set_volume_scale(uintptr_t id, float scale)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    if (p == nullptr || !(scale >= 0.0f && scale <= 16.0f))
        return false;
    p->scale = scale;
    return true;
}

bool engine::update_send_codec(uintptr_t id, const flux_audio_codec_list& list)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    if (p == nullptr || p->kind != pin_kind::rtp_output)
        return false;
    const int count = std::clamp(list.count, 0, FLUX_AUDIO_CODEC_LIST_SIZE);
    const codec_description* voice = nullptr;
    int packet_samples = 0;
    p->cn_type = p->event_type = -1;
    for (int i = 0; i < count; ++i) {
        const auto& entry = list.codecs[i];
        char name[FLUX_AUDIO_NAME_SIZE + 1] = {};
        std::memcpy(name, entry.payload_name, FLUX_AUDIO_NAME_SIZE);
        const codec_description* codec = find_codec(name, entry.frequency);
        if (codec == nullptr || entry.payload_type < 0 || entry.payload_type > 127)
            continue;
        if (codec->kind == codec_kind::cn && p->cn_type < 0)
            p->cn_type = entry.payload_type;
        else if (codec->kind == codec_kind::telephone_event && p->event_type < 0)
            p->event_type = entry.payload_type;
        else if (voice == nullptr && codec->kind != codec_kind::cn && codec->kind != codec_kind::telephone_event) {
            voice = codec;
            packet_samples = entry.packet_size;
            p->receive_codecs.clear();
            p->receive_codecs[entry.payload_type] = codec; // the type it sends under
        }
    }
    if (voice == nullptr)
        return false;
    const bool allowed = std::any_of(voice->packet_ms.begin(), voice->packet_ms.end(),
                                     [&](int ms) { return ms * voice->clock_rate / 1000 == packet_samples; });
    p->send_codec = voice;
    p->packet_samples = allowed ? packet_samples : voice->clock_rate / 50;
    p->encoder = make_coder(*voice);
    p->down = std::make_unique<rate_converter>(engine_rate, voice->clock_rate);
    p->pending.clear();
    return true;
}

bool engine::update_recv_codec(uintptr_t id, const flux_audio_codec_list& list)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    if (p == nullptr || p->kind != pin_kind::rtp_input)
        return false;
    std::map<int, const codec_description*> taken;
    for (int i = 0; i < std::clamp(list.count, 0, FLUX_AUDIO_CODEC_LIST_SIZE); ++i) {
        const auto& entry = list.codecs[i];
        char name[FLUX_AUDIO_NAME_SIZE + 1] = {};
        std::memcpy(name, entry.payload_name, FLUX_AUDIO_NAME_SIZE);
        if (const auto* codec = find_codec(name, entry.frequency); codec != nullptr && entry.payload_type >= 0 && entry.payload_type < 128)
            taken[entry.payload_type] = codec;
    }
    if (taken.empty())
        return false;
    p->receive_codecs = std::move(taken);
    return true;
}

bool engine::send_dtmf(uintptr_t id, int key)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    if (p == nullptr || p->kind != pin_kind::rtp_output || key < 0 || key > 11 || p->event_type < 0 || p->dtmf_key >= 0)
        return false;
    p->dtmf_key = key;
    p->dtmf_duration = 0;
    p->dtmf_end_sent = 0;
    p->dtmf_timestamp = p->timestamp;
    return true;
}

bool engine::set_vad(const flux_audio_vad_info& info)
{
    std::lock_guard hold(lock_);
    vad_ = info;
    processor_.set_vad(info.enabled);
    return true;
}

bool engine::set_echo(const flux_audio_echo_info& info)
{
    std::lock_guard hold(lock_);
    processor_.set_echo(info.enabled);
    return true;
}

bool engine::set_noise(const flux_audio_noise_suppression_info& info)
{
    std::lock_guard hold(lock_);
    processor_.set_noise(info.enabled, info.level);
    return true;
}

bool engine::receive(uintptr_t pin_id, const uint8_t* data, size_t length)
{
    std::lock_guard hold(inbox_lock_);
    if (std::find(open_inputs_.begin(), open_inputs_.end(), pin_id) == open_inputs_.end())
        return false;
    if (inbox_.size() >= inbox_limit)
        return false; // the engine is behind: the packet is dropped, as the network would
    inbox_.push_back({pin_id, std::vector<uint8_t>(data, data + length)});
    wake_.notify_one();
    return true;
}

void engine::take_inbox()
{
    std::deque<received> taken;
    {
        std::lock_guard hold(inbox_lock_);
        taken.swap(inbox_);
    }
    std::lock_guard hold(lock_);
    const sweep_guard at_end{*this};
    for (auto& packet : taken) {
        pin* p = find(packet.pin);
        if (p == nullptr || !p->started)
            continue;
        p->last_packet_ms = now_ms();
        if (p->no_data_reported) {
            p->no_data_reported = false;
            orvlog_status(module(), "engine", "packets again on pin %d", word_of(p->id));
        }
        if (p->kind == pin_kind::rtp_input)
            take_rtp(*p, packet.bytes);
        else
            take_rtcp(*p, packet.bytes);
    }
}

void engine::take_rtp(pin& p, std::span<const uint8_t> bytes)
{
    const auto packet = read_rtp(bytes);
    const auto codec = packet ? p.receive_codecs.find(packet->payload_type) : p.receive_codecs.end();
    if (codec == p.receive_codecs.end()) {
        ++p.dropped;
        return;
    }
    if (!p.remote_ssrc || *p.remote_ssrc != packet->ssrc) {
        // A new source: everything about the old one is forgotten.
        p.remote_ssrc = packet->ssrc;
        p.buffer.reset(codec->second->clock_rate);
        p.receive_rate = codec->second->clock_rate;
        p.base_sequence = p.max_sequence = packet->sequence;
        p.received = p.octets_received = p.expected_prior = p.received_prior = 0;
        p.jitter = 0;
        p.transit.reset();
        p.last_event_timestamp.reset();
        p.decoded.clear();
    }
    const int64_t extended = p.max_sequence + int16_t(uint16_t(packet->sequence - uint16_t(p.max_sequence)));
    p.max_sequence = std::max(p.max_sequence, extended);
    ++p.received;
    p.octets_received += uint32_t(packet->payload.size());
    const int rate = codec->second->clock_rate;
    const int64_t arrival = now_ms() * rate / 1000;
    const int64_t transit = arrival - int64_t(packet->timestamp);
    if (p.transit)
        p.jitter += (std::abs(double(transit - *p.transit)) - p.jitter) / 16.0;
    p.transit = transit;

    if (codec->second->kind == codec_kind::telephone_event) {
        std::vector<telephone_event> events;
        if (!parse_telephone_events(packet->payload, events)) {
            ++p.dropped;
            return;
        }
        if (events.front().key <= 15 && p.last_event_timestamp != packet->timestamp) {
            p.last_event_timestamp = packet->timestamp;
            flux_audio_pin_event event{0, word_of(p.id), {events.front().key, 0}};
            raise(flux_audio_event_dtmf, &event);
        }
        return;
    }
    if (!p.buffer.push(packet->sequence, {packet->payload_type, packet->timestamp, packet->marker,
                                          std::vector<uint8_t>(packet->payload.begin(), packet->payload.end())}))
        ++p.dropped;
}

void engine::take_rtcp(pin& p, std::span<const uint8_t> bytes)
{
    const auto report = read_rtcp(bytes);
    if (!report) {
        ++p.dropped;
        return;
    }
    pin* input = first_of(pin_kind::rtp_input);
    pin* output = first_of(pin_kind::rtp_output);
    flux_audio_remote_stats stats{};
    stats.kind = 1;
    stats.pin = word_of(p.id);
    stats.ssrc = report->ssrc;
    if (report->sender) {
        stats.packets = report->sender->packets;
        stats.octets = report->sender->octets;
        if (input != nullptr) {
            input->remote_sr = report->sender->ntp_middle;
            input->remote_sr_at_ms = now_ms();
        }
    }
    for (const auto& block : report->blocks) {
        if (output == nullptr || block.ssrc != output->ssrc)
            continue;
        stats.lost = block.cumulative_lost;
        stats.fraction_lost = block.fraction_lost * 100 / 256;
        stats.jitter_ms = int32_t(int64_t(block.jitter) * 1000 / output->clock_rate());
        if (block.last_sr != 0) {
            const uint32_t rtt = ntp_middle() - block.last_sr - block.delay_since_last_sr;
            if (rtt < (60u << 16))
                output->round_trip_ms = int(int64_t(rtt) * 1000 / 65536);
        }
        stats.round_trip_ms = output->round_trip_ms;
    }
    stats.quality = stats.fraction_lost > 5 || stats.jitter_ms > 80 || stats.round_trip_ms > 600 ? 1 : 0;
    raise(flux_audio_event_remote_stats, &stats);
}

void engine::open_devices()
{
    devices_opened_ = true;
    // The device's unique id, empty for the server's default; false when a named device is unknown.
    const auto device_id = [](int32_t kind, tag_service_handle device, std::string& uid) {
        if (kind != FLUX_AUDIO_DEVICE_SERVICE || device == nullptr)
            return kind != FLUX_AUDIO_DEVICE_SERVICE;
        tag_prldm_audio_device_info info{};
        if (prldm_audio_device_get_info(device, &info) != 1)
            return false;
        info.name_[sizeof info.name_ - 1] = '\0';
        uid = info.name_;
        uid = uid.substr(0, uid.find('\t'));
        return !uid.empty();
    };
    pin* capture = first_of(pin_kind::capture);
    if (capture != nullptr && capture->started && !microphone_) {
        std::string uid;
        if (device_id(info_.microphone_kind, info_.microphone, uid))
            microphone_ = open_source(uid);
        if (!microphone_)
            raise_error(FLUX_AUDIO_ERROR_MICROPHONE, capture->id);
    }
    pin* render = first_of(pin_kind::rendering);
    if (!render || !render->started)
        render = speaker_play();
    if (render != nullptr && render->started && !speaker_) {
        std::string uid;
        if (device_id(info_.speaker_kind, info_.speaker, uid))
            speaker_ = open_sink(uid);
        if (!speaker_)
            raise_error(FLUX_AUDIO_ERROR_SPEAKER, render->id);
    }
}

void engine::report_level(pin& p, std::span<const int16_t> block, int side)
{
    if (p.level_interval_ms <= 0)
        return;
    for (int16_t s : block)
        p.level_energy += double(s) * s;
    p.level_samples += long(block.size());
    p.level_elapsed_ms += block_ms;
    if (p.level_elapsed_ms < p.level_interval_ms)
        return;
    const double rms = std::sqrt(p.level_energy / double(std::max<int64_t>(p.level_samples, 1)));
    const double dbfs = 20.0 * std::log10(std::max(rms, 1.0) / 32768.0);
    const int level = dbfs < -54.0 ? 0 : std::min(9, int((dbfs + 54.0) / 6.0) + 1);
    p.level_energy = 0;
    p.level_samples = 0;
    p.level_elapsed_ms = 0;
    flux_audio_pin_event event{side, word_of(p.id), {level, int32_t(rms * 100.0 / 32768.0 + 0.5)}};
    raise(flux_audio_event_level, &event);
}

void engine::tick()
{
    std::lock_guard hold(lock_);
    const sweep_guard at_end{*this};
    ++blocks_;
    watch_inputs();
    if (!started_)
        return;
    if (!devices_opened_)
        open_devices();

    // What the peer sent, first: a conference member offers it to the others.
    std::vector<int16_t> received(block_samples, 0);
    play_block(received);
    auto& conference = conference_mix::shared();
    conference.publish(this, received);

    std::vector<int16_t> block(block_samples, 0);
    pin* capture = first_of(pin_kind::capture);
    if (capture != nullptr && capture->started) {
        if (microphone_)
            microphone_->read(block);
        if (capture->muted)
            std::fill(block.begin(), block.end(), 0);
        speech_ = processor_.process(block, played_);
        report_level(*capture, block, FLUX_AUDIO_SIDE_CAPTURE);
    }
    conference.take(this, block);
    play_sounds(block, true);
    send_block(block);
    render_block(received);

    if (blocks_ % rtcp_interval_blocks == 0)
        for (auto& [id, p] : pins_)
            if (p->kind == pin_kind::rtp_output && p->started && p->rtcp)
                send_rtcp(*p, false);
}

void engine::watch_inputs()
{
    for (auto& [id, p] : pins_) {
        if (p->kind == pin_kind::rtp_output && p->last_sr_sent == UINT32_MAX) {
            send_rtcp(*p, true);
            p->last_sr_sent = 0;
        }
        if ((p->kind == pin_kind::rtp_input || p->kind == pin_kind::rtcp_input) && p->started && p->no_data_seconds > 0
            && !p->no_data_reported && now_ms() - p->last_packet_ms >= int64_t(p->no_data_seconds) * 1000) {
            p->no_data_reported = true;
            raise_error(FLUX_AUDIO_ERROR_NO_RTP, p->id);
        }
    }
}

void engine::render_block(std::vector<int16_t>& mix)
{
    pin* render = first_of(pin_kind::rendering);
    if (render != nullptr && render->started) {
        const float gain = render->muted ? 0.0f : render->scale * float(render->volume) / 255.0f;
        for (auto& s : mix)
            s = int16_t(std::clamp(float(s) * gain, -32768.0f, 32767.0f));
        report_level(*render, mix, FLUX_AUDIO_SIDE_RENDER);
    }
    play_sounds(mix, false);
    if (speaker_ && ((render != nullptr && render->started) || speaker_play() != nullptr))
        speaker_->write(mix);
    played_ = std::move(mix);
}

bool engine::set_conference(bool join)
{
    std::lock_guard hold(lock_);
    if (join)
        conference_mix::shared().join(this);
    else
        conference_mix::shared().leave(this);
    return true;
}

void engine::send_block(std::span<const int16_t> block)
{
    for (auto& [id, p] : pins_) {
        if (p->kind != pin_kind::rtp_output || !p->started || !p->encoder)
            continue;
        p->down->convert(block, p->pending);
        p->heard_speech = p->heard_speech || speech_;
        while (p->pending.size() >= size_t(p->packet_samples)) {
            send_packet(*p, std::span<const int16_t>(p->pending).first(size_t(p->packet_samples)));
            p->pending.erase(p->pending.begin(), p->pending.begin() + p->packet_samples);
        }
    }
}

void engine::send_packet(pin& out, std::span<const int16_t> frame)
{
    rtp_packet header;
    header.ssrc = out.ssrc;
    header.sequence = out.sequence;
    header.timestamp = out.timestamp; // the audio clock runs on through keys and silence
    out.timestamp += uint32_t(frame.size());
    std::vector<uint8_t> payload;
    if (out.dtmf_key >= 0) {
        // 100 ms of the key, then its end three times, all under the timestamp where it began.
        out.dtmf_duration = std::min(out.dtmf_duration + int(frame.size()), out.clock_rate() / 10);
        const bool end = out.dtmf_duration >= out.clock_rate() / 10;
        header.payload_type = out.event_type;
        header.timestamp = out.dtmf_timestamp;
        header.marker = out.dtmf_duration == int(frame.size());
        payload = telephone_event_payload({out.dtmf_key, end, 10, out.dtmf_duration});
        if (end && ++out.dtmf_end_sent == 3)
            out.dtmf_key = -1;
        out.talk_start = true;
    } else {
        double energy = 0;
        for (int16_t s : frame)
            energy += double(s) * s;
        const double dbfs = 10.0 * std::log10(std::max(energy / double(frame.size()), 1.0) / (32768.0 * 32768.0));
        const bool speech = out.heard_speech;
        out.heard_speech = false;
        if (vad_.enabled && out.cn_type >= 0 && !speech) {
            // Comfort noise at the start of a silence and every 200 ms after; nothing between.
            const int every = std::max(1, out.clock_rate() / 5 / int(frame.size()));
            out.talk_start = true;
            if (out.silent_packets++ % every != 0)
                return;
            header.payload_type = out.cn_type;
            payload = comfort_noise_payload(int(-dbfs));
        } else {
            out.silent_packets = 0;
            header.payload_type = out.receive_codecs.begin()->first;
            header.marker = out.talk_start;
            out.talk_start = false;
            out.encoder->encode(frame, payload);
        }
    }
    auto bytes = build_rtp(header, payload);
    ++out.sequence;
    ++out.packets_sent;
    out.octets_sent += uint32_t(payload.size());
    flux_audio_data_event event{0, word_of(out.id), int32_t(bytes.size()), bytes.data(), 0};
    raise_to_pin(out, flux_audio_event_rtp_out, &event);
}

void engine::send_rtcp(pin& out, bool bye)
{
    if (!out.rtcp)
        return;
    rtcp_report report;
    report.ssrc = out.ssrc;
    report.cname = "flux_audio@" + std::to_string(out.ssrc);
    report.bye = bye;
    const uint32_t now = ntp_middle();
    if (out.packets_sent > 0)
        report.sender = sender_info{now, out.timestamp, out.packets_sent, out.octets_sent};
    flux_audio_local_stats stats{};
    stats.pin = word_of(out.id);
    stats.packets_sent = out.packets_sent;
    stats.octets_sent = out.octets_sent;
    stats.round_trip_ms = out.round_trip_ms;
    if (pin* in = first_of(pin_kind::rtp_input); in != nullptr && in->remote_ssrc) {
        const auto expected = uint32_t(in->max_sequence - in->base_sequence + 1);
        const int32_t lost = std::max<int64_t>(int64_t(expected) - int64_t(in->received), 0);
        const uint32_t expected_interval = expected - in->expected_prior;
        const uint32_t received_interval = in->received - in->received_prior;
        const int64_t lost_interval = int64_t(expected_interval) - int64_t(received_interval);
        in->expected_prior = expected;
        in->received_prior = in->received;
        const int fraction = expected_interval == 0 || lost_interval <= 0 ? 0 : int(lost_interval * 256 / expected_interval);
        report_block block;
        block.ssrc = *in->remote_ssrc;
        block.fraction_lost = std::min(fraction, 255);
        block.cumulative_lost = lost;
        block.highest_sequence = uint32_t(in->max_sequence);
        block.jitter = uint32_t(in->jitter);
        if (in->remote_sr != 0) {
            block.last_sr = in->remote_sr;
            block.delay_since_last_sr = uint32_t((now_ms() - in->remote_sr_at_ms) * 65536 / 1000);
        }
        report.blocks.push_back(block);
        stats.lost = lost;
        stats.fraction_lost = fraction * 100 / 256;
        stats.jitter_ms = int32_t(in->jitter * 1000.0 / in->buffer_rate());
        stats.packets_received = in->received;
        stats.octets_received = in->octets_received;
        stats.remote_ssrc = *in->remote_ssrc;
    }
    stats.quality = stats.fraction_lost > 5 || stats.jitter_ms > 80 || stats.round_trip_ms > 600 ? 1 : 0;
    auto bytes = build_rtcp(report);
    flux_audio_data_event event{0, word_of(out.id), int32_t(bytes.size()), bytes.data(), 0};
    raise_to_pin(out, flux_audio_event_rtcp_out, &event);
    raise(flux_audio_event_local_stats, &stats);
}

pin* engine::speaker_play()
{
    for (auto& [id, p] : pins_)
        if (p->kind == pin_kind::local_play && p->started && !p->into_call)
            return p.get();
    return nullptr;
}

void engine::load_sound(pin& p)
{
    // Everything the host has, in requests of 64 KB, up to 64 MB.
    constexpr int32_t request = 65536;
    constexpr size_t limit = size_t(64) << 20;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> buffer(static_cast<size_t>(request));
    while (bytes.size() < limit) {
        flux_audio_data_event event{0, word_of(p.id), request, buffer.data(), 0};
        raise(flux_audio_event_data_wanted, &event);
        if (find(p.id) != &p || !p.started)
            return; // released or stopped by the host meanwhile
        const int32_t given = std::clamp(event.given, 0, request);
        if (given == 0)
            break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + given);
    }
    const auto sound = bytes.size() < limit ? decode_sound(p.format, bytes) : std::nullopt;
    if (!sound) {
        p.play = pin::play_state::ended;
        flux_audio_pin_event event{0, word_of(p.id), {FLUX_AUDIO_ERROR_SOUND_FILE, 0}};
        raise(flux_audio_event_pin_error, &event);
        return;
    }
    rate_converter converter(sound->rate, engine_rate);
    converter.convert(sound->samples, p.sound);
    p.played = 0;
    p.position_elapsed_ms = 0;
    p.play = pin::play_state::playing;
    flux_audio_pin_event event{0, word_of(p.id), {0, 0}};
    raise(flux_audio_event_play_started, &event);
}

void engine::play_sounds(std::vector<int16_t>& block, bool into_call)
{
    std::vector<uintptr_t> ids;
    for (auto& [id, p] : pins_)
        if (p->kind == pin_kind::local_play && p->started && p->into_call == into_call && p->play != pin::play_state::ended)
            ids.push_back(id);
    for (uintptr_t id : ids) {
        pin* p = find(id);
        if (p != nullptr && p->play == pin::play_state::waiting)
            load_sound(*p);
        p = find(id);
        if (p == nullptr || p->play != pin::play_state::playing)
            continue;
        const float gain = p->muted ? 0.0f : p->scale * float(p->volume) / 255.0f;
        for (auto& s : block) {
            const float sample = p->played < p->sound.size() ? float(p->sound[p->played++]) * gain : 0.0f;
            s = int16_t(std::clamp(float(s) + sample, -32768.0f, 32767.0f));
        }
        const auto ms = [](size_t samples) { return int32_t(samples * 1000 / size_t(engine_rate)); };
        p->position_elapsed_ms += block_ms;
        if (p->position_interval_ms > 0 && p->position_elapsed_ms >= p->position_interval_ms) {
            p->position_elapsed_ms = 0;
            flux_audio_pin_event event{0, word_of(id), {ms(p->played), ms(p->sound.size())}};
            raise(flux_audio_event_play_position, &event);
        }
        if (p->played >= p->sound.size() && find(id) == p) {
            p->play = pin::play_state::ended;
            flux_audio_pin_event event{0, word_of(id), {0, 0}};
            raise(flux_audio_event_play_ended, &event);
        }
    }
}

void engine::play_block(std::vector<int16_t>& mix)
{
    for (auto& [id, owned] : pins_) {
        pin& p = *owned;
        if (p.kind != pin_kind::rtp_input || !p.started)
            continue;
        const int target = std::clamp(40 + int(2 * p.jitter * 1000.0 / p.buffer_rate()), 40, jitter_buffer::max_ms);
        while (p.decoded.size() < size_t(block_samples)) {
            bool lost = false;
            auto entry = p.buffer.pop(target, lost);
            std::vector<int16_t> samples;
            int rate = p.buffer_rate();
            if (entry) {
                const auto codec = p.receive_codecs.find(entry->payload_type);
                if (codec == p.receive_codecs.end())
                    continue;
                rate = codec->second->clock_rate;
                if (codec->second->kind == codec_kind::cn) {
                    if (!parse_comfort_noise(entry->payload, p.noise)) {
                        ++p.dropped;
                        continue;
                    }
                    p.in_noise = true;
                    continue;
                }
                if (entry->payload_type != p.decoder_type) {
                    if (p.decoder_type >= 0) {
                        flux_audio_pin_event event{0, word_of(p.id), {entry->payload_type, 0}};
                        raise(flux_audio_event_codec_change, &event);
                    }
                    p.decoder_type = entry->payload_type;
                    p.decoder = make_coder(*codec->second);
                    p.up = std::make_unique<rate_converter>(rate, engine_rate);
                }
                p.in_noise = false;
                if (!p.decoder || !p.decoder->decode(entry->payload, samples)) {
                    ++p.dropped;
                    continue;
                }
                p.last_packet_samples = std::clamp(int(samples.size()), 1, rate / 10);
            } else if (lost && p.decoder && !p.in_noise) {
                p.decoder->conceal(samples, size_t(p.last_packet_samples));
            } else if (p.in_noise) {
                std::vector<int16_t> noise(static_cast<size_t>(block_samples));
                generate_comfort_noise(p.noise, noise, p.noise_seed);
                p.decoded.insert(p.decoded.end(), noise.begin(), noise.end());
                break;
            } else {
                p.decoded.resize(size_t(block_samples), 0); // nothing due: silence
                break;
            }
            if (p.up)
                p.up->convert(samples, p.decoded);
        }
        for (size_t i = 0; i < size_t(block_samples); ++i)
            mix[i] = int16_t(std::clamp(int(mix[i]) + p.decoded[i], -32768, 32767));
        p.decoded.erase(p.decoded.begin(), p.decoded.begin() + block_samples);
    }
}

} // namespace flux_audio
