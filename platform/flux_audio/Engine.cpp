/*
 * Runs a voice engine in 10-ms blocks: a service thread, or a caller of advance(), empties the
 * packet inbox and then works one tick. A tick plays what the peer sent, reads and processes the
 * microphone, adds conference and local sounds, sends the result and last gives the received block
 * to the speaker, which becomes the echo reference of the next tick. The control calls mostly
 * change pins and flags under the recursive lock_, and the tick acts on them and reports failures
 * as events. What other threads hand in lies under inbox_lock_; code that needs both locks takes
 * lock_ first.
 */
#include "platform/flux_audio/Engine.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <random>
#include <utility>

#include "orvlog/orvlog.h"
#include "platform/flux_audio/Conference.h"
#include "platform/flux_audio/Pace.h"
#include "platform/flux_audio/Pin.h"
#include "prldm/audio/prldm_audio_device.h"

namespace flux_audio {

namespace {

using clock_type = std::chrono::steady_clock;

// The calling thread's scheduling from the create record's priority: 1, what callers pass, raises
// it to nice -10 as voice threads are; 2 and above ask for round-robin real-time scheduling at
// priority - 1 within the system's range; below 1 it stays as it is. A refusal (no right to it)
// leaves the thread as it was, with a log line.
void apply_priority(int priority)
{
    if (priority == 1) {
        // On Linux a nice value belongs to a thread, so passing the thread id raises this thread
        // alone and not the whole process.
        if (::setpriority(PRIO_PROCESS, pid_t(::gettid()), -10) != 0)
            orvlog_warning(engine_module(), "engine", "thread priority: nice -10 refused (%s)", std::strerror(errno));
    } else if (priority >= 2) {
        sched_param param{};
        // With Linux's usual range of 1 to 99, priority 2 gives 1 and priority 150 gives 99.
        param.sched_priority = std::clamp(priority - 1, sched_get_priority_min(SCHED_RR), sched_get_priority_max(SCHED_RR));
        // The pthread call returns its error and need not set errno, so the log line takes the
        // text from the returned value.
        if (const int error = pthread_setschedparam(pthread_self(), SCHED_RR, &param); error != 0)
            orvlog_warning(engine_module(), "engine", "thread priority: real-time priority %d refused (%s)", param.sched_priority,
                           std::strerror(error));
    }
}

// Louder than comfort noise: about -50 dBFS.
bool audible(std::span<const int16_t> block)
{
    double energy = 0;
    for (int16_t s : block)
        energy += double(s) * s;
    // Compares energy sums rather than levels, which spares a root: the block is audible when its
    // RMS is above 100, so 160 samples need a sum above 1,600,000. An empty or silent block is not
    // audible.
    return energy > 100.0 * 100.0 * double(block.size());
}

} // namespace

uint32_t random32()
{
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    // One generator serves every thread, and drawing from it changes its state, hence the lock.
    std::lock_guard hold(lock);
    return generator();
}

uint32_t ntp_middle()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    // Unix time counts from 1970 and NTP time from 1900; the constant is the number of seconds
    // between them.
    const uint64_t seconds = uint64_t(micros / 1000000) + 2208988800u;
    const uint64_t fraction = (uint64_t(micros % 1000000) << 32) / 1000000;
    // Keeps the low 16 bits of the seconds and the high 16 bits of the fraction, the short form
    // that RTCP reports use. Half a second past a whole one gives 0x8000 in the low half. The
    // value wraps about every 18 hours, so only differences between near times mean anything.
    return uint32_t((seconds & 0xffff) << 16 | fraction >> 16);
}

int64_t now_ms()
{
    // The steady clock does not jump when the system's time is set, so the result suits intervals
    // but is no time of day.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uintptr_t next_handle()
{
    // Starts at 1, which leaves 0 free to mean failure in the calls that return a handle.
    static std::atomic<uintptr_t> next{1};
    return next++;
}

// The thread may enter run() before this constructor returns. That is sound only because thread_
// is the last member declared, so every other one is already built; a member added after it would
// not be.
engine::engine(const tag_flux_audio_create_info& info, bool manual) : info_(info), manual_(manual), thread_([this] { run(); }) {}

void engine::advance(int blocks)
{
    // Works without pacing: the blocks follow each other at once, each with the packets that have
    // arrived by then.
    for (int i = 0; i < blocks; ++i) {
        take_inbox();
        tick();
    }
}

engine::~engine()
{
    // The engine must not be destroyed on its own thread: shut_down() refuses there, and
    // destroying a std::thread that is still joinable ends the process. Once the join is done no
    // tick can use the microphone or the mix released below.
    shut_down();
    microphone_.reset(); // its thread tells what it holds under the inbox's lock, which goes first
    if (mix_)
        mix_->leave(this);
}

bool engine::shut_down()
{
    // A repeated call finds the thread already joined and succeeds.
    if (!thread_.joinable())
        return true;
    if (on_engine_thread())
        return false;
    {
        std::lock_guard hold(inbox_lock_);
        // Set under the lock that run() holds while it tests the flag, so the change cannot fall
        // between that test and the sleep and leave the thread waiting.
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    return true;
}

void engine::run()
{
    apply_priority(info_.thread_priority);
    block_pace pace(clock_type::now());
    std::unique_lock hold(inbox_lock_);
    if (manual_)
        wake_.wait(hold, [this] { return quit_; });
    while (!quit_) {
        // Wakes for the pace's timer, a packet, a microphone delivery or the end. A wake is not
        // yet a block: pace.ready() below decides that, so a packet that comes early only gets the
        // inbox emptied.
        wake_.wait_until(hold, pace.timer(), [this] { return quit_ || !inbox_.empty() || captured_; });
        if (quit_)
            break;
        // Taken and cleared under the inbox lock. Only the newest count is kept, since each one
        // tells what the microphone holds in total and not what it added.
        if (const auto blocks = std::exchange(captured_, std::nullopt))
            pace.captured(*blocks);
        // The tick takes lock_, and start_pin() takes the inbox lock while holding lock_. Keeping
        // the inbox lock here would reverse that order and could deadlock; it would also hold up
        // the threads that deliver packets.
        hold.unlock();
        try {
            take_inbox();
            if (pace.ready(clock_type::now())) {
                tick();
                // The microphone sets the pace only while ticks read it. With the engine or its
                // capture pin stopped, its deliveries no longer say when a block is due.
                pace.follow_capture(microphone_paces_ && microphone_read_);
                pace.worked(clock_type::now(), std::exchange(devices_just_opened_, false));
            }
        } catch (const std::exception& error) {
            // An exception costs the rest of this pass, not the thread; the guards have already
            // released lock_ and swept the pins.
            orvlog_error(engine_module(), "engine", "engine thread: %s", error.what());
        }
        hold.lock();
    }
}

void engine::capture_ready(size_t blocks)
{
    {
        // Takes the inbox lock alone, so the device's thread does not wait for a tick, which holds
        // lock_ throughout.
        std::lock_guard hold(inbox_lock_);
        captured_ = blocks;
    }
    wake_.notify_one();
}

pin* engine::find(uintptr_t id)
{
    const auto it = pins_.find(id);
    // A released pin counts as gone even while it still lies in the map. The pointer is good only
    // while the caller holds lock_ and no sweep has run.
    return it == pins_.end() || it->second->released ? nullptr : it->second.get();
}

pin* engine::first_of(pin_kind kind)
{
    // The map is ordered by handle and handles grow, so this gives the pin with the lowest handle,
    // as a rule the oldest.
    for (auto& [id, p] : pins_)
        if (p->kind == kind && !p->released)
            return p.get();
    return nullptr;
}

pin* engine::channel_input(const pin& rtcp)
{
    for (auto& [id, p] : pins_)
        if (p->kind == pin_kind::rtp_input && !p->released && p->remote_ssrc && p->remote_ssrc == rtcp.remote_ssrc)
            return p.get();
    return first_of(pin_kind::rtp_input);
}

void engine::sweep()
{
    std::erase_if(pins_, [](const auto& entry) { return entry.second->released; });
}

void engine::raise(int code, void* data)
{
    // Walks a copy of the ids, since a callback may add or remove callbacks and so move the
    // vector's elements. One added during an event does not get that event.
    std::vector<uintptr_t> ids;
    for (const auto& c : callbacks_)
        ids.push_back(c.id);
    for (uintptr_t id : ids) {
        const auto it = std::find_if(callbacks_.begin(), callbacks_.end(), [id](const callback& c) { return c.id == id; });
        if (it == callbacks_.end())
            continue; // removed by an earlier callback
        // Copied because the callback may remove itself, which would destroy the entry while it is
        // in use.
        const callback c = *it;
        try {
            c.fn(code, data, c.user);
        } catch (...) {
            orvlog_error(engine_module(), "engine", "a callback threw on event %d", code);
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
        orvlog_error(engine_module(), "engine", "a pin callback threw on event %d", code);
    }
}

void engine::raise_error(int code, uintptr_t pin_id)
{
    // The event lives on this stack frame, so a callback that wants it later has to copy it.
    flux_audio_pin_event event{code, word_of(pin_id), {0, 0}};
    raise(flux_audio_event_error, &event);
}

bool engine::start()
{
    std::lock_guard hold(lock_);
    // Only sets the flag; the devices are opened by the next tick, on the thread that runs it.
    started_ = true;
    return true;
}

bool engine::stop()
{
    std::lock_guard hold(lock_);
    if (!started_)
        return true;
    started_ = false;
    // Each started output says goodbye before the call returns: a release that follows leaves no
    // tick to send it. A callback of the engine's own thread only marks it, for the next tick.
    std::vector<uintptr_t> outputs;
    for (auto& [id, p] : pins_)
        if (p->kind == pin_kind::rtp_output && p->started && p->rtcp && !p->released)
            outputs.push_back(id);
    for (uintptr_t id : outputs) {
        if (pin* p = find(id); p == nullptr)
            continue; // released by a callback meanwhile
        else if (on_engine_thread())
            p->last_sr_sent = UINT32_MAX; // marks a BYE due
        else
            send_rtcp(*p, true);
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
    // A negative interval becomes 0, which turns the level reports off.
    made->level_interval_ms = std::max(level_interval_ms, 0);
    if (input != nullptr)
        made->no_data_seconds = std::max(input->no_data_seconds, 0);
    if (output != nullptr)
        made->rtcp = output->rtcp;
    if (play != nullptr) {
        made->format = play->format;
        made->into_call = play->into_call;
        // A count of 0 or less still plays the sound once.
        made->repeat = std::clamp(play->repeat, 1, 1000);
        made->position_interval_ms = std::max(play->position_interval_ms, 0);
        // A scale outside 0 to 16 becomes 1, and so does NaN, for which both comparisons are
        // false.
        made->scale = play->volume_scale >= 0.0f && play->volume_scale <= 16.0f ? play->volume_scale : 1.0f;
    }
    for (const auto& codec : codecs())
        made->receive_codecs[codec.payload_type] = &codec;
    std::lock_guard hold(lock_);
    // Read before the move, after which made is null.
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
    // The call still returns true and the pin stays marked as started; the caller learns of the
    // missing encoder from the pin error event that watch_inputs() raises.
    if (p->kind == pin_kind::rtp_output && !p->encoder)
        p->start_failed = FLUX_AUDIO_ERROR_CODEC; // reported on the engine's thread
    if (p->kind == pin_kind::local_play) {
        // Starting a sound again plays it from its beginning with the full number of repeats.
        p->play = pin::play_state::waiting;
        p->sound.clear();
        p->played = 0;
        p->plays_left = p->repeat;
    }
    if (p->kind == pin_kind::capture || p->kind == pin_kind::rendering || p->kind == pin_kind::local_play)
        devices_opened_ = false; // opened on the engine's thread, which reports what fails
    if (p->kind == pin_kind::rtp_input || p->kind == pin_kind::rtcp_input) {
        // The no-data time counts from the start, so an input that never hears a packet is
        // reported too.
        p->last_packet_ms = arrival_ms();
        p->no_data_reported = false;
        std::lock_guard inbox(inbox_lock_);
        // A pin started twice is listed twice; stop_pin() and release_pin() erase every copy.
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
    // A pin holds one callback, so registering another replaces the first.
    p->fn = fn;
    p->user = user;
    return next_handle();
}

bool engine::set_mute(uintptr_t id, bool mute)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    // The comma expression makes the assignment and yields true; for an unknown pin neither
    // happens.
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
    // A volume out of range is refused and the old one stays; it is not clamped.
    if (p == nullptr || volume < 0 || volume > 255)
        return false;
    p->volume = volume;
    return true;
}

bool engine::set_volume_scale(uintptr_t id, float scale)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    // Written as a negated range test so that NaN is refused as well.
    if (p == nullptr || !(scale >= 0.0f && scale <= 16.0f))
        return false;
    p->scale = scale;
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

void engine::open_devices()
{
    // Set before anything is tried, so a device that fails is reported once and not on every tick.
    // The next try comes when a capture, rendering or local-play pin is started.
    devices_opened_ = true;
    devices_just_opened_ = true;
    // The device's unique id (empty for the system's default) and port; false when a named
    // device is unknown.
    const auto device_id = [](int32_t kind, tag_service_handle device, std::string& uid, int& port) {
        // Any kind but the service's means the system's default, with the id left empty. The
        // service's kind with no handle is an error, not the default.
        if (kind != FLUX_AUDIO_DEVICE_SERVICE || device == nullptr)
            return kind != FLUX_AUDIO_DEVICE_SERVICE;
        tag_prldm_audio_device_info info{};
        if (prldm_audio_device_get_info(device, &info) != 1)
            return false;
        info.name_[sizeof info.name_ - 1] = '\0';
        const std::string_view name = info.name_;
        const auto tab = name.find('\t');
        // The name holds the id, then possibly a tab and the port: "mic<tab>2" gives the id "mic"
        // and port 2, and a name without a tab leaves the port at 0.
        uid = name.substr(0, tab);
        if (tab != std::string_view::npos)
            port = std::atoi(info.name_ + tab + 1);
        // An empty id would open the system's default, so a named device without one counts as
        // unknown.
        return !uid.empty();
    };
    pin* capture = first_of(pin_kind::capture);
    if (capture != nullptr && capture->started && !microphone_) {
        std::string uid;
        int port = 0;
        if (device_id(info_.microphone_kind, info_.microphone, uid, port))
            microphone_ = open_source(uid, port);
        // May be called while lock_ is held, because capture_ready() needs only the inbox lock.
        // The function keeps a pointer to this engine, so the microphone has to go before the
        // engine's members do.
        microphone_paces_ = microphone_ && microphone_->on_block([this](size_t blocks) { capture_ready(blocks); });
        if (!microphone_)
            raise_error(FLUX_AUDIO_ERROR_MICROPHONE, capture->id);
    }
    pin* render = first_of(pin_kind::rendering);
    // Without a started rendering pin, a local sound meant for the speaker can open it too.
    if (!render || !render->started)
        render = speaker_play();
    if (render != nullptr && render->started && !speaker_) {
        std::string uid;
        int port = 0;
        if (device_id(info_.speaker_kind, info_.speaker, uid, port))
            speaker_ = open_sink(uid, port);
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
    // Energy is summed over the whole interval, so the level is the RMS of all its blocks and not
    // that of the last one.
    const double rms = std::sqrt(p.level_energy / double(std::max<int64_t>(p.level_samples, 1)));
    // RMS is raised to at least 1 because the logarithm of silence has no finite value; silence
    // thus reads about -90 dBFS.
    const double dbfs = 20.0 * std::log10(std::max(rms, 1.0) / 32768.0);
    // Steps of 6 dB from -54 dBFS: -30 dBFS gives 24 / 6 + 1 = 5, and anything from -6 dBFS up
    // gives 9. The event also carries the RMS as a rounded percentage of full scale, 3 for that
    // -30 dBFS.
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
    // Declared after the lock, so it is destroyed first and sweeps while lock_ is still held. It
    // runs on the early return and on an exception too.
    const sweep_guard at_end{*this};
    ++blocks_;
    // Comes before the test of started_, because stop() called on the engine's thread leaves its
    // BYE to be sent here, when the engine no longer counts as started.
    watch_inputs();
    microphone_read_ = false;
    if (!started_)
        return;
    if (!devices_opened_)
        open_devices();

    // What the peer sent, first: a conference member offers it to the others.
    std::vector<int16_t> received(block_samples, 0);
    play_block(received);
    // Published before render_block() applies the speaker's volume and mute, which therefore do
    // not change what the other members hear.
    if (mix_)
        mix_->publish(this, received);

    std::vector<int16_t> block(block_samples, 0);
    bool speech = false;
    pin* capture = first_of(pin_kind::capture);
    if (capture != nullptr && capture->started) {
        if (microphone_)
            microphone_->read(block);
        microphone_read_ = microphone_ != nullptr;
        if (capture->muted)
            std::fill(block.begin(), block.end(), 0);
        // played_ still holds the previous tick's speaker block, because render_block() runs later
        // in this one. Muting comes first, so a muted voice is neither detected as speech nor
        // shown in the level.
        speech = processor_.process(block, played_);
        report_level(*capture, block, FLUX_AUDIO_SIDE_CAPTURE);
    }
    // The conference's other members and the sounds played into the call go out with the
    // microphone: the block sent holds speech when any of them is heard.
    std::vector<int16_t> added(block_samples, 0);
    if (mix_)
        mix_->take(this, added);
    play_sounds(added, true);
    speech_ = speech || audible(added);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = int16_t(std::clamp(int(block[i]) + added[i], -32768, 32767));
    send_block(block);
    render_block(received);

    // blocks_ also counts the ticks of a stopped engine, so the first report after a start comes
    // within one interval, not exactly one interval later.
    if (blocks_ % rtcp_interval_blocks == 0)
        for (auto& [id, p] : pins_)
            if (p->kind == pin_kind::rtp_output && p->started && p->rtcp)
                send_rtcp(*p, false);
}

void engine::watch_inputs()
{
    for (auto& [id, p] : pins_) {
        if (p->start_failed != 0 && !p->released) {
            flux_audio_pin_event event{0, word_of(id), {p->start_failed, 0}};
            // Cleared before the event goes out, so that a callback which starts the pin again and
            // fails again leaves a new mark.
            p->start_failed = 0;
            raise(flux_audio_event_pin_error, &event);
        }
        if (p->kind == pin_kind::rtp_output && p->last_sr_sent == UINT32_MAX) {
            send_rtcp(*p, true);
            // Takes the mark away, so the BYE goes out once.
            p->last_sr_sent = 0;
        }
        // The other side's RTCP reports come every few seconds, as late as its clock makes them:
        // while the RTP of their channel comes, its media is there and a late report is no silence.
        int64_t heard_ms = p->last_packet_ms;
        if (const pin* rtp = p->kind == pin_kind::rtcp_input ? channel_input(*p) : nullptr)
            heard_ms = std::max(heard_ms, rtp->last_packet_ms);
        if ((p->kind == pin_kind::rtp_input || p->kind == pin_kind::rtcp_input) && p->started && p->no_data_seconds > 0
            && !p->no_data_reported && arrival_ms() - heard_ms >= int64_t(p->no_data_seconds) * 1000) {
            // Reported once per silence, not on every tick after it. With a limit of 5 seconds and
            // the last packet at 12000 ms, the first tick at or after 17000 ms raises the error.
            p->no_data_reported = true;
            raise_error(FLUX_AUDIO_ERROR_NO_RTP, p->id);
        }
    }
}

void engine::render_block(std::vector<int16_t>& mix)
{
    pin* render = first_of(pin_kind::rendering);
    if (render != nullptr && render->started) {
        // Volume 255 with scale 1 leaves the samples unchanged; volume 51 with scale 1 gives a
        // gain of 0.2.
        const float gain = render->muted ? 0.0f : render->scale * float(render->volume) / 255.0f;
        for (auto& s : mix)
            s = int16_t(std::clamp(float(s) * gain, -32768.0f, 32767.0f));
        report_level(*render, mix, FLUX_AUDIO_SIDE_RENDER);
    }
    // Local sounds are added after the gain and the level report, so the rendering pin's volume
    // and mute do not affect them and its level does not show them.
    play_sounds(mix, false);
    if (speaker_ && ((render != nullptr && render->started) || speaker_play() != nullptr))
        speaker_->write(mix);
    // Kept after the last sound is mixed in, so the echo reference is the very block given to the
    // speaker. The move empties the caller's vector, which tick() uses no more.
    played_ = std::move(mix);
}

void engine::set_conference_mix(std::shared_ptr<conference_mix> mix)
{
    std::lock_guard hold(lock_);
    // Setting the mix it already has does not take the engine out of it; a null mix only leaves
    // the old one.
    if (mix_ && mix_ != mix)
        mix_->leave(this);
    mix_ = std::move(mix);
}

bool engine::set_conference(bool join)
{
    std::lock_guard hold(lock_);
    // With no mix, leaving succeeds because there is nothing to leave, and joining fails.
    if (!mix_)
        return !join;
    if (join)
        return mix_->join(this);
    mix_->leave(this);
    return true;
}

} // namespace flux_audio
