/*
 * Moves video between a camera, the network and the screen for any number of channels. On the
 * capture thread, capture() reads pictures, and deliver() passes each through the filter, the
 * local renderer, the camera recording and send_frame(), which encodes, packetizes and transmits
 * it. Incoming packets take the other path: ReceivedRTPPacket() reorders and assembles them into
 * frames, a decode thread per channel decodes these, and decoded() renders and records the result.
 * Channel state lives in channels_ under channels_lock_, the innermost of the engine's locks;
 * transport_calls_, render_calls_ and channel_callbacks_ are taken before it and stay held while
 * outside code runs, so that detaching a transport, renderer or callback waits for a call in
 * progress. Work found necessary under channels_lock_, such as key frame requests and
 * notifications, is collected and done after its release.
 */
#include "platform/vidbase/Engine.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <optional>
#include <random>
#include <unordered_map>

#include "orvcl/sys/text.h"
#include "orvlog/orvlog.h"
#include "platform/flux_audio/flux_audio.h"
#include "platform/vidbase/Codecs.h"
#include "platform/vidbase/PixelFormats.h"
#include "platform/vidbase/VidbaseTesting.h"

namespace vidbase {
namespace {

// Kept per thread, so a failure on the capture or decode thread does not overwrite the error that
// an application thread is about to read through GetLastError.
thread_local int t_last_error = IOrvCoreVideo::kNoError;

int fail(int error)
{
    t_last_error = error;
    return -1;
}

int succeed(int result = 0)
{
    t_last_error = IOrvCoreVideo::kNoError;
    return result;
}

// The test fault plan: operations whose next call fails, with the error they fail with.
std::mutex g_faults_lock;
std::unordered_map<std::string, int> g_faults;
std::atomic<bool> g_any_faults{false}; // lets every operation pass without the lock while none is planned

// Each planned fault fires once: it is erased as it is returned, and the next call of that
// operation runs normally. The name looked up is the caller's __func__, so an operation that only
// forwards, such as StopRender to set_rendering or DeregisterRenderFilter to RegisterRenderFilter,
// fails under the name of whichever function holds the fault point.
int planned_fault(const char* operation)
{
    if (!g_any_faults.load(std::memory_order_acquire))
        return 0;
    std::lock_guard hold(g_faults_lock);
    const auto found = g_faults.find(operation);
    if (found == g_faults.end())
        return 0;
    const int error = found->second;
    g_faults.erase(found);
    // Written while g_faults_lock is held, so the flag can't be cleared over a fault that FailNext
    // adds at the same moment.
    g_any_faults = !g_faults.empty();
    return error;
}

// Every operation begins with this: a planned fault fails it at once.
#define VIDBASE_FAULT_POINT()                     \
    if (const int fault = planned_fault(__func__)) \
    return fail(fault)

// What the performance alarm takes as the time a frame's encoding took: what was measured,
// unless a test fixed it.
std::atomic<std::int64_t> g_encode_time{0};

nanoseconds encode_time(nanoseconds measured)
{
    const std::int64_t fixed = g_encode_time.load(std::memory_order_relaxed);
    return fixed > 0 ? nanoseconds(fixed) : measured;
}

// Brightness classes of the mean luma.
int brightness_of(const unsigned char* luma, std::size_t pixels)
{
    // An empty picture counts as normal brightness and keeps the division below from dividing by
    // zero.
    if (pixels == 0)
        return 0;
    const std::uint64_t sum = std::accumulate(luma, luma + pixels, std::uint64_t(0));
    const std::uint64_t mean = sum / pixels;
    // The mean is a whole number, rounded down: 39.9 becomes 39 and is dark (1), 40 to 220 is
    // normal (0), and 221 upwards is bright (2).
    return mean < 40 ? 1 : mean > 220 ? 2 : 0;
}

// A random 32-bit word, for a source identifier.
std::uint32_t random_word()
{
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    // The generator is shared by every thread that creates channels or starts sending, and
    // std::mt19937 has no locking of its own.
    std::lock_guard hold(lock);
    return std::uint32_t(generator());
}

} // namespace

// True just once for each outage: no_picture_ stays set until frame() clears it, so the capture
// loop can call this on every wake without repeating the alarm.
bool camera_watch::check_no_picture(nanoseconds now)
{
    if (no_picture_ || now < last_frame_ + no_picture_after)
        return false;
    no_picture_ = true;
    return true;
}

// Outputs of -1 mean "unchanged", so the caller reports a rate or a brightness only when it
// differs from the last one reported. picture_back is true for the first frame after an alarm
// raised by check_no_picture.
void camera_watch::frame(nanoseconds now, const unsigned char* luma, std::size_t pixels, bool& picture_back,
                         int& rate, int& brightness)
{
    picture_back = no_picture_;
    no_picture_ = false;
    last_frame_ = now;
    rate = brightness = -1;
    if (!measuring_) { // the first frame opens the first window
        measuring_ = true;
        window_start_ = now;
        return;
    }
    // The frame that opened the window is not counted, so the count equals the number of frame
    // intervals in the window. The rate is rounded to the nearest whole number: 30 frames over
    // 1.001 s give 30.47 after the half is added, hence 30.
    ++window_frames_;
    const nanoseconds window = now - window_start_;
    if (window < std::chrono::seconds(1))
        return;
    // Once a second: the rate over the window, and the brightness of this frame.
    const int measured = int((std::int64_t(window_frames_) * 1000000000 + window.count() / 2) / window.count());
    if (measured != rate_)
        rate = rate_ = measured;
    const int level = brightness_of(luma, pixels);
    if (level != brightness_)
        brightness = brightness_ = level;
    window_start_ = now;
    window_frames_ = 0;
}

// Reports a change between keeping up and falling behind only once it has lasted for judged_over,
// so a single slow frame raises nothing. Returns 1 when encoding has become too slow, 0 when it
// has recovered and -1 when there is nothing to report.
int encode_watch::frame(nanoseconds now, nanoseconds took, nanoseconds interval)
{
    const bool slow = took > interval;
    // A frame that agrees with the reported state cancels a change under observation; the next
    // deviation starts its time from zero. A since_ of -1 means that no change is being observed.
    if (slow == slow_) {
        since_ = nanoseconds(-1);
        return -1;
    }
    if (since_.count() < 0)
        since_ = now;
    if (now - since_ < judged_over)
        return -1;
    slow_ = slow;
    since_ = nanoseconds(-1);
    return slow ? 1 : 0;
}

engine::~engine()
{
    // The capture thread must be gone before the channels are taken apart, since it sends through
    // them.
    close_camera();
    // The decode threads end first: what they decode reports into the channels.
    std::vector<std::unique_ptr<decode_thread>> decoders;
    {
        // The decoders are only moved out under the lock and end when the vector goes out of
        // scope, after its release. Ending them while holding channels_lock_ could deadlock,
        // because a decode thread may be waiting for that lock in decoded().
        std::lock_guard hold(channels_lock_);
        for (auto& [id, state] : channels_)
            decoders.push_back(std::move(state.decoder));
    }
}

int engine::GetLastError()
{
    return t_last_error;
}

// A null callback detaches. notify() holds callbacks_ while the callback runs, so once this
// returns, the previous callback is no longer being called.
int engine::SetCallback(IOrvCoreVideo::Callback* callback)
{
    VIDBASE_FAULT_POINT();
    std::lock_guard hold(callbacks_);
    callback_ = callback;
    return succeed();
}

// The cameras are listed anew on each call, so an index holds only as long as the set of cameras
// does not change between calls. A caller enumerates from 0 until kNoSuchCamera.
int engine::GetCaptureDevice(int index, char* id, int idLength, char* name, int nameLength)
{
    VIDBASE_FAULT_POINT();
    if (id == nullptr || name == nullptr || idLength <= 0 || nameLength <= 0)
        return fail(IOrvCoreVideo::kInvalidArgument);
    const auto cameras = list_cameras();
    if (index < 0 || std::size_t(index) >= cameras.size())
        return fail(IOrvCoreVideo::kNoSuchCamera);
    orvcl::sys::copy_utf8_bounded(id, idLength, cameras[index].id);
    orvcl::sys::copy_utf8_bounded(name, nameLength, cameras[index].name);
    return succeed();
}

// The running camera is closed and forgotten before the new id is checked, so a null, unknown or
// otherwise rejected id leaves the engine without a camera. If a known camera fails to open, its
// id stays chosen and a later Start tries it again.
int engine::SetCaptureDevice(const char* id, int length)
{
    VIDBASE_FAULT_POINT();
    std::lock_guard calls(camera_calls_);
    close_camera();
    chosen_camera_.clear();
    if (id == nullptr)
        return succeed();
    if (length < 0)
        return fail(IOrvCoreVideo::kInvalidArgument);
    // The id ends at its first zero byte or after length bytes, whichever comes first, so it need
    // not be terminated.
    const std::string wanted(id, strnlen(id, std::size_t(length)));
    bool known = false;
    for (const auto& camera : list_cameras())
        known = known || camera.id == wanted;
    if (!known)
        return fail(IOrvCoreVideo::kNoSuchCamera);
    chosen_camera_ = wanted;
    const int error = open_chosen_camera();
    return error ? fail(error) : succeed();
}

// The caller holds camera_calls_ and has made sure that no capture thread is running: assigning to
// a std::thread that is still joinable would end the process. Returns an error code, or 0, and
// leaves setting the last error to the caller.
int engine::open_chosen_camera()
{
    auto camera = open_camera(chosen_camera_);
    if (!camera)
        return IOrvCoreVideo::kCameraOpenFailed;
    // Cleared before the thread starts; otherwise its first wait_until would see the previous
    // close and end the capture at once.
    closing_ = false;
    capture_thread_ = std::thread([this, source = std::move(camera)]() mutable { capture(std::move(source)); });
    return 0;
}

// With no camera chosen, or with capture already running, there is nothing to do and the call
// succeeds.
int engine::Start()
{
    VIDBASE_FAULT_POINT();
    std::lock_guard calls(camera_calls_);
    if (chosen_camera_.empty() || capture_thread_.joinable())
        return succeed();
    const int error = open_chosen_camera();
    return error ? fail(error) : succeed();
}

int engine::Stop()
{
    VIDBASE_FAULT_POINT();
    std::lock_guard calls(camera_calls_);
    close_camera();
    return succeed();
}

// Does nothing when no capture thread runs, so it can be called at any time by Stop,
// SetCaptureDevice and the destructor. It waits for the capture thread and therefore must not be
// called on that thread.
void engine::close_camera()
{
    if (!capture_thread_.joinable())
        return;
    {
        // The flag is set under the lock that wait_until holds between testing it and going to
        // sleep. Without that, the notification could fall into the gap and be missed, leaving
        // join() to wait for the full deadline.
        std::lock_guard hold(camera_lock_);
        closing_ = true;
    }
    camera_wake_.notify_all();
    capture_thread_.join();
}

// The channel number is ignored: there is a single filter for the camera, and registering another
// replaces it. Deregistering through any channel removes it.
int engine::RegisterCaptureCallback(int, IOrvCoreVideo::CaptureFilter* filter)
{
    VIDBASE_FAULT_POINT();
    std::lock_guard hold(callbacks_);
    capture_filter_ = filter;
    return succeed();
}

int engine::DeregisterCaptureCallback(int channel)
{
    return RegisterCaptureCallback(channel, nullptr);
}

// Sleeps until the deadline and returns true, or returns false as soon as close_camera asks the
// thread to end. A deadline already past returns true without sleeping, unless the camera is
// closing. The clock is read again after each wake, so early or spurious wakes only lead to
// another wait.
bool engine::wait_until(nanoseconds deadline)
{
    std::unique_lock hold(camera_lock_);
    while (!closing_) {
        const nanoseconds current = now();
        if (current >= deadline)
            return true;
        if (deadline == forever)
            camera_wake_.wait(hold);
        else
            camera_wake_.wait_for(hold, wait_slice(deadline - current));
    }
    return false;
}

// The callback runs with callbacks_ held, which is what lets SetCallback wait for it. Without a
// callback the event is dropped.
template <class Call>
void engine::notify(Call call)
{
    std::lock_guard hold(callbacks_);
    if (callback_)
        call(*callback_);
}


namespace {

bool named(const IOrvCoreVideo::CodecInst& codec, const char* name)
{
    // The comparison ignores case and stops at the size of the name field, so a name that fills
    // the field without a terminating zero is not read past its end.
    return strncasecmp(codec.plName, name, sizeof codec.plName) == 0;
}

// RTP has seven bits for the payload type; the eighth bit of that byte is the marker.
std::uint8_t payload_type(const IOrvCoreVideo::CodecInst& codec) { return std::uint8_t(codec.plType) & 0x7f; }

// Any name other than H263 and I420 is treated as H.264, so a codec added to the list with a new
// name needs a branch here.
payload::format format_of(const IOrvCoreVideo::CodecInst& codec)
{
    if (named(codec, "H263"))
        return payload::format::h263;
    return named(codec, "I420") ? payload::format::raw : payload::format::h264;
}

const char* const log_module = "vidbase";

// The time in 90 kHz units, as RTP video counts it.
std::uint32_t rtp_time(nanoseconds time) { return std::uint32_t(time.count() * 9 / 100000); }

} // namespace

// Runs on the capture thread for each camera picture. The filter comes first and works in place,
// so the local view, the recording and the encoders get what it left in the picture. Each lock is
// released before the next stage, so a slow encode does not hold up calls that need callbacks_ or
// render_calls_.
void engine::deliver(std::vector<unsigned char>& picture, int width, int height, nanoseconds taken)
{
    {
        std::lock_guard hold(callbacks_);
        if (capture_filter_)
            capture_filter_->Transform(picture.data(), int(picture.size()), width, height);
    }
    {
        std::lock_guard calls(render_calls_);
        local_renderer_.keep(picture.data(), picture.size(), width, height);
        local_renderer_.present(picture.data(), width, height, rtp_time(taken));
        if (camera_recorder_)
            camera_recorder_->picture(picture.data(), width, height);
    }
    const int performance = send_frame(picture, width, height, taken);
    if (performance >= 0)
        notify([performance](IOrvCoreVideo::Callback& c) { c.PerformanceAlarm(performance); });
}

// Measures frames and bits per second over windows of at least one second, and writes the outputs
// only when it returns true. The caller adds a frame's bytes before calling this, so a frame that
// closes a window is counted in it with its bytes.
bool rate_window::frame(nanoseconds now, int& frame_rate, int& kilobits)
{
    if (start_.count() < 0) {
        start_ = now;
        // The first frame only opens the window and is not counted, so its bytes are discarded as
        // well; the figures then cover the same span.
        bytes_ = 0;
        return false;
    }
    ++frames_;
    const nanoseconds length = now - start_;
    if (length < std::chrono::seconds(1))
        return false;
    frame_rate = int((std::int64_t(frames_) * 1000000000 + length.count() / 2) / length.count());
    // Bytes times 8 over nanoseconds, scaled to kbit/s: 37,500 bytes in exactly 1 s give 37,500 *
    // 8 * 1,000,000 / 1,000,000,000 = 300.
    kilobits = int(bytes_ * 8 * 1000000 / std::uint64_t(length.count()));
    start_ = now;
    frames_ = 0;
    bytes_ = 0;
    return true;
}

// Raw video gets no encoder, and encode() then returns false. The codec is kept as it was given,
// because send_frame compares it with the channel's send codec to see whether this coder is still
// the right one.
send_coder::send_coder(const IOrvCoreVideo::CodecInst& c) : codec(c), kind(format_of(c))
{
    width = c.width;
    height = c.height;
    if (kind == payload::format::raw)
        return;
    // Passed by reference: the coded size may come out different from the codec's size, and
    // encode() scales to the members, not to codec.width and codec.height.
    if (kind == payload::format::h263)
        h263_size(width, height);
    encoder_settings settings;
    settings.kind = kind;
    settings.width = width;
    settings.height = height;
    // A frame rate below 1 is raised to 1, and a bit rate that is not set becomes 300, so the
    // encoder is not configured with zeros.
    settings.frame_rate = std::max(1, int(c.frameRate));
    settings.bit_rate = c.bitRate > 0 ? c.bitRate : 300;
    settings.max_bit_rate = c.maxBitRate;
    settings.slice_size = rtp::max_packet_payload;
    encoder = make_encoder(settings);
}

// Returns false when no coded frame came out. On success the data is in encoded, which the next
// call reuses, so it must be packetized before then.
bool send_coder::encode(const std::vector<unsigned char>& picture, int from_width, int from_height,
                        std::uint32_t timestamp, bool& key)
{
    if (!encoder)
        return false;
    const std::uint8_t* source = picture.data();
    // An I420 picture takes one byte a pixel for luma and half as much again for chroma: 352 x 288
    // needs 152,064 bytes. The buffer is a member, so that frames of the same size do not allocate
    // again.
    if (from_width != width || from_height != height) {
        scaled.resize(std::size_t(width) * height * 3 / 2);
        scale_i420(source, from_width, from_height, scaled.data(), width, height);
        source = scaled.data();
    }
    // Dividing by 90 turns 90 kHz units into milliseconds. The exchange takes the key frame
    // request and clears it in one step, so a request that arrives from the network thread while
    // this frame is being encoded is kept for the next one.
    return encoder->encode(source, timestamp / 90, key_wanted.exchange(false), encoded, key);
}

namespace {

// A sender report and the source's CNAME (RFC 3550 6.4.1, 6.5.1) as one compound packet.
// The wall-clock time as NTP seconds since 1900 and 32-bit fraction.
void ntp_now(std::uint64_t& seconds, std::uint64_t& fraction)
{
    using namespace std::chrono;
    const auto since_1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // The constant is the number of seconds between 1900, where NTP time begins, and 1970.
    seconds = std::uint64_t(since_1970 / 1000000000) + 2208988800u;
    // The remainder is below 2^30, so shifting it by 32 fits in 64 bits. Half a second gives
    // 500,000,000 * 2^32 / 1,000,000,000 = 0x80000000.
    fraction = (std::uint64_t(since_1970 % 1000000000) << 32) / 1000000000;
}

// The caller holds channels_lock_, since the counts and the SSRC are read from the channel. The
// counts are those that transmit() has booked so far, so the packets of the frame that triggered
// the report are not yet in them.
std::vector<std::uint8_t> sender_report(const channel_state& state, std::uint32_t timestamp)
{
    std::uint64_t seconds, fraction;
    ntp_now(seconds, fraction);
    static constexpr char cname[] = "parlane";
    // 28 bytes of sender report and 20 of source description, zero-filled. The RTCP length fields
    // count 32-bit words less one: 28 / 4 - 1 = 6 and 20 / 4 - 1 = 4.
    std::vector<std::uint8_t> packet(28 + 20, 0);
    std::uint8_t* p = packet.data();
    p[0] = 0x80;
    p[1] = 200;
    rtp::write16(p + 2, 6);
    rtp::write32(p + 4, state.sent.ssrc);
    rtp::write32(p + 8, std::uint32_t(seconds));
    rtp::write32(p + 12, std::uint32_t(fraction));
    rtp::write32(p + 16, timestamp);
    rtp::write32(p + 20, state.rtp_packets);
    rtp::write32(p + 24, state.rtp_octets);
    p += 28;
    p[0] = 0x81;
    p[1] = 202;
    rtp::write16(p + 2, 4);
    rtp::write32(p + 4, state.sent.ssrc);
    p[8] = 1; // CNAME
    p[9] = sizeof cname - 1;
    // The name starts at byte 10 of a 20-byte part, so at most 9 characters fit with the
    // terminating zero. A longer one needs a larger packet and a new length field.
    std::memcpy(p + 10, cname, sizeof cname - 1); // then the terminating zero and padding
    return packet;
}

} // namespace

// Sends one picture on each channel that is sending, connected to the camera and has a transport.
// transport_calls_ is held throughout, so the transports copied into the outgoing list can't be
// detached before they are used. Returns the performance alarm to raise: 1 or 0 on a change, -1
// for none.
int engine::send_frame(const std::vector<unsigned char>& picture, int width, int height, nanoseconds taken)
{
    const std::uint32_t timestamp = rtp_time(taken);
    std::lock_guard calls(transport_calls_);
    std::vector<outgoing> sends;
    std::vector<std::pair<int, std::shared_ptr<send_coder>>> coded;
    std::vector<std::array<int, 3>> rates; // channel, frame rate, kbit/s

    // A frame goes out on a channel: its packets, the rate once a second and a sender report
    // about once a second.
    const auto went_out = [&](int id, channel_state& state, outgoing& send) {
        // Called with channels_lock_ held, because it changes the channel's state. send refers to
        // an element of sends, so it is read before the push_back below, which may move the
        // elements.
        for (const auto& packet : send.packets)
            state.send_rate.bytes(packet.size());
        int frame_rate, kilobits;
        if (state.send_rate.frame(taken, frame_rate, kilobits))
            rates.push_back({id, frame_rate, kilobits});
        if (state.rtcp && (state.last_report.count() < 0 || taken - state.last_report >= std::chrono::seconds(1))) {
            state.last_report = taken;
            // Its NTP and RTP times are of one instant: now, not the frame's capture.
            sends.push_back(outgoing{id, state.transport, true, {sender_report(state, rtp_time(now()))}});
        }
    };
    {
        std::lock_guard hold(channels_lock_);
        for (auto& [id, state] : channels_) {
            if (!state.sending || !state.camera || state.transport == nullptr)
                continue;
            // Frames come at the camera's rate; a lower codec rate drops those that come too soon.
            const int rate = std::max(1, int(state.send_codec.frameRate));
            const nanoseconds interval = nanoseconds(std::chrono::seconds(1)) / rate;
            // A tenth of the interval is allowed for uneven capture times. At a codec rate of 15
            // the interval is 66.7 ms and the limit 60 ms: from a 30 fps camera the frame after 33
            // ms is dropped and the one after 67 ms goes out.
            if (state.last_frame_sent.count() >= 0 && taken - state.last_frame_sent < interval * 9 / 10)
                continue;
            state.last_frame_sent = taken;
            if (format_of(state.send_codec) != payload::format::raw) {
                // The whole codec structure is compared, so a change to any of its fields since
                // the last frame leads to a new encoder. SetSendCodec therefore only has to store
                // the codec. The shared pointer keeps the coder alive while it is used outside the
                // lock.
                if (!state.coder || std::memcmp(&state.coder->codec, &state.send_codec, sizeof state.send_codec) != 0)
                    state.coder = std::make_shared<send_coder>(state.send_codec);
                coded.emplace_back(id, state.coder);
                continue;
            }
            outgoing& send = sends.emplace_back(outgoing{id, state.transport, false, {}});
            rtp::packetize_raw(state.sent, payload_type(state.send_codec), timestamp, picture.data(),
                               picture.size(), width, height, [&](const std::uint8_t* data, int length) {
                                   send.packets.emplace_back(data, data + length);
                               });
            ++state.frames.sentKeyFrames; // every raw frame stands alone
            went_out(id, state, send);
        }
    }
    // Coding runs outside the channels' lock; the packets are numbered under it.
    nanoseconds coding{0}, interval = nanoseconds::max(); // the shortest frame interval coded for
    for (auto& [id, coder] : coded) {
        bool key = false;
        const nanoseconds began = now();
        const bool have = coder->encode(picture, width, height, timestamp, key);
        coding += now() - began;
        // The coding times are added up over the channels and judged against the shortest interval
        // among them. Two channels at 30 fps that take 20 ms each count as 40 ms against 33 ms,
        // which is too slow.
        interval = std::min(interval, nanoseconds(std::chrono::seconds(1)) / std::max(1, int(coder->codec.frameRate)));
        std::lock_guard hold(channels_lock_);
        const auto found = channels_.find(id);
        // The lock was free during encoding, so the channel may have been deleted or disconnected
        // from the camera since. It is looked up again by id, and its frame is dropped if it no
        // longer qualifies.
        if (found == channels_.end() || found->second.coder != coder || !found->second.sending ||
            !found->second.camera || found->second.transport == nullptr)
            continue;
        channel_state& state = found->second;
        if (!have) {
            ++state.frames.zeroEncodeFrames; // the encoder skipped it: nothing goes out
            continue;
        }
        ++(key ? state.frames.sentKeyFrames : state.frames.sentDeltaFrames);
        outgoing& send = sends.emplace_back(outgoing{id, state.transport, false, {}});
        const auto add = [&](const std::uint8_t* data, std::size_t size, bool last) {
            // Room for the header and the payload in one buffer, because the transport takes a
            // packet as a single block. The packetizer sets last for the final packet of the
            // frame.
            auto& packet = send.packets.emplace_back(rtp::header_size + size);
            rtp::write_header(packet.data(), state.sent, payload_type(state.send_codec), timestamp, last);
            std::memcpy(packet.data() + rtp::header_size, data, size);
        };
        if (coder->kind == payload::format::h264)
            payload::packetize_h264(coder->encoded.data(), coder->encoded.size(), rtp::max_packet_payload, add);
        else
            payload::packetize_h263(coder->encoded.data(), coder->encoded.size(), rtp::max_packet_payload, add);
        went_out(id, state, send);
    }
    // Sent with channels_lock_ released: transmit() takes it again to book the counts, and a
    // transport may take its time. The order of the list keeps each frame ahead of the sender
    // report it triggered.
    for (const outgoing& send : sends)
        transmit(send);
    for (const auto& [id, frame_rate, kilobits] : rates)
        notify_channel(id, [id = id, frame_rate = frame_rate, kilobits = kilobits](IOrvCoreVideo::ChannelCallback& c) {
            c.SendRate(id, frame_rate, kilobits);
        });
    // A picture that no channel had to encode says nothing about encoding speed, so the watch does
    // not see it.
    return coded.empty() ? -1 : encode_watch_.frame(taken, encode_time(coding), interval);
}

// Calls the channel's callback with channels_lock_ released, so that other threads can use the
// channels meanwhile, but with channel_callbacks_ held, so that SetChannelCallback and
// DeleteChannel wait for it. A deleted channel, or one without a callback, is passed over
// silently.
template <class Call>
void engine::notify_channel(int channel, Call call)
{
    std::lock_guard calls(channel_callbacks_);
    IOrvCoreVideo::ChannelCallback* callback = nullptr;
    {
        std::lock_guard hold(channels_lock_);
        const auto found = channels_.find(channel);
        if (found != channels_.end())
            callback = found->second.callback;
    }
    if (callback != nullptr)
        call(*callback);
}

// The caller holds transport_calls_, which keeps the transport attached, and not channels_lock_,
// which is taken here only for the counts. If the channel was deleted in the meantime, the counts
// are dropped.
void engine::transmit(const outgoing& send)
{
    std::int32_t bytes = 0, packets = 0;
    for (const auto& packet : send.packets) {
        const int length = int(packet.size());
        const int written = send.rtcp ? send.transport->SendRTCPPacket(send.channel, packet.data(), length)
                                      : send.transport->SendPacket(send.channel, packet.data(), length);
        // A packet counts as sent only if the transport reports its full length; a failed or
        // partial send is neither counted nor repeated.
        if (written == length) {
            bytes += length;
            ++packets;
        }
    }
    on_channel(send.channel, [&](channel_state& state) {
        state.bytes_sent += bytes;
        state.packets_sent += packets;
        if (!send.rtcp) {
            // Sender reports count payload octets without RTP headers, while bytes_sent counts
            // whole packets, RTCP included.
            state.rtp_octets += std::uint32_t(bytes - packets * int(rtp::header_size));
            state.rtp_packets += std::uint32_t(packets);
        }
        return 0;
    });
}

namespace {

// The format of a payload type that the channel receives; false when it has no codec of that type.
bool receive_format(const channel_state& state, std::uint8_t type, payload::format& kind)
{
    const auto codec = std::find_if(state.receive_codecs.begin(), state.receive_codecs.end(),
                                    [&](const auto& c) { return payload_type(c) == type; });
    // kind keeps its value here; decoded() depends on that only after a false result, where it
    // falls back to the format of the current stream.
    if (codec == state.receive_codecs.end())
        return false;
    kind = format_of(*codec);
    return true;
}

} // namespace

// Takes packets in sequence order and passes each completed frame to the channel's decode thread.
// It runs with channels_lock_ held, so whatever must be sent or reported is only noted in after,
// for ReceivedRTPPacket to act on once the lock is free.
void engine::receive_payload(int channel, channel_state& state, const rtp::packet& packet, after_receive& after)
{
    receive_state& in = state.receiving;
    // A new payload type starts a new stream: its depacketizer starts empty, and nothing is
    // decoded until a key frame arrives. A type without a receive codec is ignored and leaves the
    // current stream as it was.
    if (packet.payload_type != in.payload_type) {
        if (!receive_format(state, packet.payload_type, in.kind))
            return; // no receive codec of that type
        in.payload_type = packet.payload_type;
        in.depacketizer = payload::make_depacketizer(in.kind);
        in.want_key = true;
    }
    in.ssrc = packet.ssrc;
    in.rate.bytes(packet.payload_size);
    payload::frame* complete = nullptr;
    payload::frame raw;
    if (in.kind == payload::format::raw) {
        if (!in.assembler.add(packet))
            return;
        // Raw frames are counted on assembly, since those nobody looks at do not reach the
        // decoder. decoded() leaves them out of its counting so that none counts twice.
        ++state.frames.receivedKeyFrames;
        if (state.render_filter != nullptr || state.pictures_used) { // a raw picture needs no decoding
            raw.data = in.assembler.frame();
            raw.width = in.assembler.width();
            raw.height = in.assembler.height();
            raw.payload_type = packet.payload_type;
            raw.timestamp = packet.timestamp;
            complete = &raw;
        }
    } else {
        // With the counter taken modulo 1000, malformed packets 1 to 10 are logged, then 1001 to
        // 1010, and so on.
        if (!in.depacketizer->add(packet)) {
            // Malformed: its frame is gone. The first lines tell; a flood is then only sampled.
            if (in.malformed++ % 1000 < 10)
                orvlog_error(log_module, "ReceivedRTPPacket", "channel %d: malformed packet %u dropped (%u so far): %s",
                             channel, unsigned(packet.sequence), unsigned(in.malformed),
                             in.depacketizer->error().c_str());
            receive_loss(state, after);
            return;
        }
        if (!in.depacketizer->ready())
            return;
        complete = &in.depacketizer->completed();
        // Reported only when it differs from the last one, since encoders commonly repeat their
        // parameters with each key frame. It is copied here, before the frame is moved into the
        // decoder's queue.
        if (!complete->config.empty() && complete->config != in.config)
            after.config = in.config = complete->config;
        // Until a key frame arrives, other frames are dropped before they are decoded or counted
        // in the rate; showing them would give a damaged picture.
        if (in.want_key && !complete->key) {
            want_key_frame(state, after); // a frame that builds on what was lost
            return;
        }
        in.want_key = false;
    }
    // Comes before the null test, so raw frames without a viewer still count in the incoming rate.
    after.rate = in.rate.frame(now(), after.frame_rate, after.kilobits);
    if (complete == nullptr)
        return;
    // Created with the first frame to decode, so a channel that only sends has no decode thread.
    // The callbacks hold the channel's number instead of a reference to its state, because the
    // channel may be deleted before they run; they look it up again.
    if (!state.decoder)
        state.decoder = std::make_unique<decode_thread>(
            [this, channel](const payload::frame& frame, std::vector<std::uint8_t>* picture, int width, int height,
                            const std::string& error) {
                decoded(channel, frame, picture, width, height, error);
            },
            [this, channel](const payload::frame& frame) { return lip_sync_hold(channel, frame.timestamp); });
    if (!state.decoder->push(std::move(*complete), in.kind) && in.kind != payload::format::raw) {
        in.want_key = true; // the decoder fell behind and its queue was dropped
        want_key_frame(state, after);
    }
}

// Called when packets are given up as missing or a packet is malformed. The depacketizer drops the
// frame it was building, and coded video then waits for a key frame, since later frames build on
// the lost one.
void engine::receive_loss(channel_state& state, after_receive& after)
{
    receive_state& in = state.receiving;
    // There is none until a payload type with a receive codec has arrived.
    if (in.depacketizer)
        in.depacketizer->lost();
    if (in.kind == payload::format::raw)
        return; // a raw frame stands alone
    in.want_key = true;
    want_key_frame(state, after);
}

void engine::want_key_frame(channel_state& state, after_receive& after)
{
    // A few frames apart: a key frame of many packets that loses one in turn is asked for again
    // soon, while a request under way is not repeated for every frame that builds on the loss,
    // and forced key frames do not overdraw the encoder's rate control (which then skips frames).
    constexpr nanoseconds request_interval = std::chrono::milliseconds(250);
    const nanoseconds current = now();
    receive_state& in = state.receiving;
    // With a request at 0 ms, further needs at 100 ms and 200 ms are dropped and one at 250 ms
    // asks again. A negative last_key_request means that none was made yet. The time is recorded
    // here, whether or not the channel turns out to have a transport to send the request.
    if (in.last_key_request.count() >= 0 && current - in.last_key_request < request_interval)
        return;
    in.last_key_request = current;
    after.ask_key_frame = true;
}

// Must be called without channels_lock_ held, because transport_calls_ comes before it in the lock
// order. Without a transport, or with RTCP disabled, nothing is sent.
void engine::send_key_request(int channel)
{
    std::lock_guard calls(transport_calls_);
    outgoing request{channel, nullptr, true, {}};
    on_channel(channel, [&](channel_state& state) {
        if (state.transport == nullptr || !state.rtcp)
            return 0;
        // An empty receiver report and a picture loss indication (RFC 4585 6.3.1).
        request.transport = state.transport;
        std::vector<std::uint8_t> packet(8 + 12);
        std::uint8_t* p = packet.data();
        p[0] = 0x80;
        p[1] = 201;
        rtp::write16(p + 2, 1);
        rtp::write32(p + 4, state.sent.ssrc);
        // The low bits of this byte are the feedback format, 1 for picture loss, the same pair of
        // 206 and 1 that ReceivedRTCPPacket looks for. The length words follow from the part
        // sizes: 8 / 4 - 1 = 1 and 12 / 4 - 1 = 2.
        p[8] = 0x81;
        p[9] = 206;
        rtp::write16(p + 10, 2);
        rtp::write32(p + 12, state.sent.ssrc);
        rtp::write32(p + 16, state.receiving.ssrc);
        request.packets.push_back(std::move(packet));
        return 0;
    });
    if (request.transport != nullptr)
        transmit(request);
}

// Tells the decode thread how long to hold a frame back so that it appears with its sound. The
// sender's last report places the frame's RTP time on the sender's clock, and the difference to
// the audio now playing, on that same clock, is the time to wait. Zero, meaning no hold, whenever
// an audio channel, a sender report or the playout time is lacking.
nanoseconds engine::lip_sync_hold(int channel, std::uint32_t timestamp)
{
    const flux_audio_voice_engine* voice = nullptr;
    int audio = -1;
    std::uint32_t frame_ntp = 0; // when the sender took the frame, as its reports tell
    {
        std::lock_guard hold(channels_lock_);
        const auto found = channels_.find(channel);
        if (found == channels_.end() || voice_engine_ == nullptr || found->second.lip_sync_channel < 0
            || !found->second.receiving.have_report)
            return nanoseconds(0);
        const receive_state& in = found->second.receiving;
        voice = static_cast<const flux_audio_voice_engine*>(voice_engine_);
        audio = found->second.lip_sync_channel;
        // The middle 32 bits of NTP time count 1/65536 s; RTP time is at 90 kHz.
        const auto since_report = std::int64_t(std::int32_t(timestamp - in.report_timestamp));
        // The difference is signed, so a frame from just before the report, or a timestamp that
        // wrapped, still comes out right. 9000 ticks after the report are 9000 * 65536 / 90000 =
        // 6553 units, about 0.1 s.
        frame_ntp = in.report_ntp + std::uint32_t(since_report * 65536 / 90000);
    }
    flux_audio_playout_info playout{};
    // The voice engine is asked with channels_lock_ released, so the receive path is not held up
    // by it. Its handle type carries the audio channel's number, not an address.
    const auto engine_handle = reinterpret_cast<tag_service_handle>(std::uintptr_t(std::uint32_t(audio)));
    if (voice->get_playout_info == nullptr || !voice->get_playout_info(engine_handle, &playout) || !playout.known)
        return nanoseconds(0);
    // Zero or negative means that the sound has already reached or passed this frame, so it is
    // shown at once. The upper bound keeps a wrong report or clock from freezing the picture.
    const auto ahead = std::int64_t(std::int32_t(frame_ntp - playout.sender_ntp));
    if (ahead <= 0)
        return nanoseconds(0);
    return std::min(nanoseconds(ahead * 1000000000 / 65536), max_lip_sync_hold);
}

// Runs on the channel's decode thread for each frame; a null picture means that decoding failed
// and error says why. render_calls_ is held until the picture has been shown and recorded, so a
// filter, renderer or recorder can't be removed while in use.
void engine::decoded(int channel, const payload::frame& frame, std::vector<std::uint8_t>* picture, int width,
                     int height, const std::string& error)
{
    bool changed = false;
    after_receive after;
    {
        std::lock_guard render(render_calls_);
        IOrvCoreVideo::RenderFilter* filter = nullptr;
        bool live = false; // the channel still exists
        payload::format kind = payload::format::raw;
        on_channel(channel, [&](channel_state& state) {
            receive_state& in = state.receiving;
            // The frame may have waited in the queue while the stream moved on to another payload
            // type, so its own type decides the format. The current stream's format is used only
            // if that type is no longer among the receive codecs.
            if (!receive_format(state, frame.payload_type, kind))
                kind = in.kind;
            if (picture == nullptr) {
                ++state.frames.errorDecodeFrames;
                orvlog_error(log_module, "decode", "channel %d: frame of RTP time %u not decoded: %s", channel,
                             unsigned(frame.timestamp), error.c_str());
                in.want_key = true;
                want_key_frame(state, after);
                return 0;
            }
            if (in.kind != payload::format::raw)
                ++(frame.key ? state.frames.receivedKeyFrames : state.frames.receivedDeltaFrames);
            // Compared with the previous decoded picture, so the callback hears of the first
            // picture and then only of changes in size or payload type.
            changed = width != in.width || height != in.height || frame.payload_type != in.decoded_type;
            in.width = width;
            in.height = height;
            in.decoded_type = frame.payload_type;
            filter = state.render_filter;
            live = true;
            return 0;
        });
        // The filter works in place and comes before rendering, recording and the snapshot copy,
        // which therefore show its result.
        if (filter != nullptr && picture != nullptr)
            filter->Transform(picture->data(), int(picture->size()), width, height);
        // operator[] creates the entry if there is none, so it is reached only for a channel found
        // to exist. DeleteChannel removes the channel first and its entry afterwards under
        // render_calls_, so no entry is left behind for a deleted channel.
        render_target* target = picture != nullptr && live ? &remote_renderers_[channel] : nullptr;
        if (target != nullptr && target->rendering)
            target->present(picture->data(), width, height, frame.timestamp);
        const auto recording = channel_recorders_.find(channel);
        if (picture != nullptr && recording != channel_recorders_.end()) {
            recording->second->received(frame, kind, picture->data(), width, height);
            // The key frame asked for at the recording's start may have been lost, or the request
            // held back by the request pace: ask again, at that pace, until one comes.
            if (recording->second->awaits_key_frame())
                on_channel(channel, [&](channel_state& state) {
                    want_key_frame(state, after);
                    return 0;
                });
        }
        if (target != nullptr)
            target->take(*picture, width, height); // after its last use: kept for snapshots without a copy
    }
    // Sent after render_calls_ is released, since the request takes transport_calls_ and may wait
    // for a frame that is being encoded and sent.
    if (after.ask_key_frame)
        send_key_request(channel);
    if (changed)
        notify_channel(channel, [&](IOrvCoreVideo::ChannelCallback& c) {
            c.IncomingCodecChanged(channel, frame.payload_type, width, height);
        });
}

// The body of the capture thread, which owns the camera and runs until close_camera makes
// wait_until return false. A source that has ended is not read again, but the loop goes on so that
// the no-picture alarm can still be raised.
void engine::capture(std::unique_ptr<camera_source> camera)
{
    const nanoseconds interval = camera->interval();
    camera_watch watch(now());
    nanoseconds next_frame = now();
    bool ended = false;
    std::vector<unsigned char> picture;
    for (;;) {
        // Wake for the next frame of a paced camera (at once for one that paces itself or runs
        // flat out), or for the no-picture alarm.
        const nanoseconds frame_due = ended ? forever : interval.count() ? next_frame : nanoseconds::min();
        if (!wait_until(std::min(frame_due, watch.no_picture_due())))
            return;
        const nanoseconds current = now();
        if (watch.check_no_picture(current))
            notify([](IOrvCoreVideo::Callback& c) { c.NoPictureAlarm(true); });
        // The wake may have been for the alarm alone, ahead of the next frame's time.
        if (ended || current < next_frame)
            continue;
        const auto got = camera->read(picture);
        if (got == camera_source::result::ended) {
            ended = true;
            continue;
        }
        if (got == camera_source::result::none)
            continue;
        const nanoseconds taken = now();
        deliver(picture, camera->width(), camera->height(), taken);
        bool back;
        int rate, brightness;
        // Measured after delivery, so the brightness is that of the picture as the capture filter
        // left it. The luma plane comes first in an I420 picture, one byte for each pixel.
        watch.frame(taken, picture.data(), std::size_t(camera->width()) * camera->height(), back, rate, brightness);
        if (back)
            notify([](IOrvCoreVideo::Callback& c) { c.NoPictureAlarm(false); });
        if (rate >= 0)
            notify([rate](IOrvCoreVideo::Callback& c) { c.LocalFrameRate(rate); });
        if (brightness >= 0)
            notify([brightness](IOrvCoreVideo::Callback& c) { c.BrightnessAlarm(brightness); });
        // The next frame is due one interval on; a camera that fell behind does not rush to catch up.
        next_frame += interval;
        // With an interval of 33 ms and a frame due at 100, one taken at 105 makes the next due at
        // 133, which keeps the rhythm. One taken at 140 is past 133, so the next is due at 173 and
        // the missed frame is skipped.
        if (next_frame <= taken)
            next_frame = taken + interval;
    }
}

// The caller holds channels_lock_, and the pointer is good only as long as it does. An unknown
// channel sets the last error, so callers just return -1.
channel_state* engine::find_channel(int channel)
{
    const auto found = channels_.find(channel);
    if (found != channels_.end())
        return &found->second;
    fail(IOrvCoreVideo::kInvalidArgument);
    return nullptr;
}

// Runs use on the channel with channels_lock_ held and returns its result, or -1 for an unknown
// channel. Code in use must not call out to the application; the methods here copy what they need
// and do that after on_channel returns.
template <class Use>
int engine::on_channel(int channel, Use use)
{
    std::lock_guard hold(channels_lock_);
    channel_state* state = find_channel(channel);
    return state ? use(*state) : -1;
}

// A new channel starts with the first codec of the list for sending and accepts the whole list for
// receiving. Numbers only count up, so a late decode callback for a deleted channel can't hit a
// newer one.
int engine::CreateChannel(int audioChannel)
{
    VIDBASE_FAULT_POINT();
    std::lock_guard hold(channels_lock_);
    channel_state state;
    state.audio_channel = audioChannel;
    state.send_codec = codec_list().front();
    state.receive_codecs = codec_list();
    state.receive_codec = codec_list().front();
    state.sent.ssrc = random_word(); // what its feedback names it by before it sends
    const int id = next_channel_++;
    channels_.emplace(id, std::move(state));
    return succeed(id);
}

// The locks are taken in two separate steps: decoded() holds render_calls_ while it takes
// channels_lock_, so taking them here in the opposite order could deadlock.
int engine::DeleteChannel(int channel)
{
    VIDBASE_FAULT_POINT();
    std::unique_ptr<decode_thread> decoder; // ended after the locks, since it reports into the channels
    {
        std::lock_guard calls(channel_callbacks_); // no callback of the channel runs past this
        std::lock_guard hold(channels_lock_);
        const auto found = channels_.find(channel);
        if (found == channels_.end())
            return fail(IOrvCoreVideo::kInvalidArgument);
        decoder = std::move(found->second.decoder);
        channels_.erase(found);
    }
    {
        std::lock_guard calls(render_calls_);
        remote_renderers_.erase(channel);
        channel_recorders_.erase(channel);
    }
    decoder.reset();
    return succeed();
}

int engine::SetChannelCallback(int channel, IOrvCoreVideo::ChannelCallback* callback)
{
    VIDBASE_FAULT_POINT();
    std::lock_guard calls(channel_callbacks_); // a detach waits for a running callback
    return on_channel(channel, [&](channel_state& state) {
        state.callback = callback;
        return succeed();
    });
}

int engine::NumberOfCodecs()
{
    return succeed(int(codec_list().size()));
}

int engine::GetCodec(short index, IOrvCoreVideo::CodecInst& codec)
{
    VIDBASE_FAULT_POINT();
    if (index < 0 || std::size_t(index) >= codec_list().size())
        return fail(IOrvCoreVideo::kInvalidArgument);
    codec = codec_list()[std::size_t(index)];
    return succeed();
}

// The last parameter is ignored. A change during sending takes effect with the next frame, when
// send_frame finds that the coder was made for another codec.
int engine::SetSendCodec(int channel, const IOrvCoreVideo::CodecInst& codec, int)
{
    VIDBASE_FAULT_POINT();
    return on_channel(channel, [&](channel_state& state) {
        // 4:2:0 pictures have even sides, and no side above the engine's bound.
        const bool sized = codec.width % 2 == 0 && codec.height % 2 == 0 && codec.width <= rtp::max_picture_side &&
                           codec.height <= rtp::max_picture_side;
        if (!is_known_codec(codec) || !sized)
            return fail(IOrvCoreVideo::kInvalidArgument);
        state.send_codec = codec;
        return succeed();
    });
}

int engine::GetSendCodec(short channel, IOrvCoreVideo::CodecInst& codec)
{
    VIDBASE_FAULT_POINT();
    return on_channel(channel, [&](channel_state& state) {
        codec = state.send_codec;
        return succeed();
    });
}

// The list holds one codec for each payload type, since incoming packets are matched by type
// alone: a codec with a known type replaces the entry, any other is added. receive_codec only
// remembers the last one set, for GetReceiveCodec.
int engine::SetReceiveCodec(int channel, const IOrvCoreVideo::CodecInst& codec)
{
    VIDBASE_FAULT_POINT();
    return on_channel(channel, [&](channel_state& state) {
        if (!is_known_codec(codec))
            return fail(IOrvCoreVideo::kInvalidArgument);
        auto& codecs = state.receive_codecs;
        const auto same_type = std::find_if(codecs.begin(), codecs.end(),
                                            [&](const auto& entry) { return entry.plType == codec.plType; });
        if (same_type != codecs.end())
            *same_type = codec;
        else
            codecs.push_back(codec);
        state.receive_codec = codec;
        return succeed();
    });
}

int engine::GetReceiveCodec(int channel, IOrvCoreVideo::CodecInst& codec)
{
    VIDBASE_FAULT_POINT();
    return on_channel(channel, [&](channel_state& state) {
        codec = state.receive_codec;
        return succeed();
    });
}

int engine::SetSendTransport(int channel, IOrvCoreVideo::Transport* transport)
{
    VIDBASE_FAULT_POINT();
    std::lock_guard calls(transport_calls_); // a detach waits for a running send
    return on_channel(channel, [&](channel_state& state) {
        state.transport = transport;
        return succeed();
    });
}

// Independent of StartSend: send_frame needs both the connection and sending to be on, and they
// can be switched in either order.
int engine::ConnectCamera(int channel)
{
    VIDBASE_FAULT_POINT();
    return on_channel(channel, [](channel_state& state) {
        state.camera = true;
        return succeed();
    });
}

int engine::DisconnectCamera(int channel)
{
    VIDBASE_FAULT_POINT();
    return on_channel(channel, [](channel_state& state) {
        state.camera = false;
        return succeed();
    });
}

// Needs a transport to be set first. Pictures go out only while the channel is also connected to
// the camera.
int engine::StartSend(int channel)
{
    VIDBASE_FAULT_POINT();
    return on_channel(channel, [&](channel_state& state) {
        if (state.transport == nullptr)
            return fail(IOrvCoreVideo::kInvalidArgument);
        // Starting again while already sending changes nothing, so the receivers keep seeing one
        // source. A fresh start is a new source with a random SSRC and sequence number, and the
        // counts for its sender reports begin at zero. The times of -1 let the first frame and the
        // first report go out at once.
        if (!state.sending) {
            state.sent.ssrc = random_word();
            state.sent.sequence = std::uint16_t(random_word());
            state.last_frame_sent = nanoseconds(-1);
            state.last_report = nanoseconds(-1);
            state.rtp_packets = state.rtp_octets = 0;
        }
        state.sending = true;
        return succeed();
    });
}

// Taking transport_calls_ first waits for a frame that is being sent, so the BYE follows the
// channel's last video packet. Stopping a channel that is not sending succeeds without a BYE.
int engine::StopSend(int channel)
{
    VIDBASE_FAULT_POINT();
    std::lock_guard calls(transport_calls_);
    outgoing bye{channel, nullptr, true, {}};
    const int result = on_channel(channel, [&](channel_state& state) {
        if (state.sending && state.rtcp && state.transport != nullptr) {
            // RTCP BYE of the channel's source (RFC 3550 6.6).
            const std::uint32_t ssrc = state.sent.ssrc;
            bye.transport = state.transport;
            // One source, packet type 203 and length 1, as 8 / 4 - 1 words, then the SSRC with its
            // highest byte first.
            bye.packets.push_back({0x81, 203, 0, 1, std::uint8_t(ssrc >> 24), std::uint8_t(ssrc >> 16),
                                   std::uint8_t(ssrc >> 8), std::uint8_t(ssrc)});
        }
        state.sending = false;
        return succeed();
    });
    if (bye.transport != nullptr)
        transmit(bye);
    return result;
}

// With RTCP off, the channel sends no sender reports, key frame requests or BYE; incoming RTCP is
// still processed.
int engine::EnableRTCP(int channel, bool enable)
{
    VIDBASE_FAULT_POINT();
    return on_channel(channel, [&](channel_state& state) {
        state.rtcp = enable;
        return succeed();
    });
}

// Counts the packet as it arrives, then lets the reorder buffer hand over those that are next in
// sequence, which may be none, this one, or this one and others that waited for it. Everything
// noted in after is sent or reported once channels_lock_ is free, in a fixed order: key request,
// rate, codec parameters, sources.
int engine::ReceivedRTPPacket(int channel, const void* data, int length)
{
    VIDBASE_FAULT_POINT();
    rtp::packet packet;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (length <= 0 || !rtp::parse(bytes, std::size_t(length), packet))
        return fail(IOrvCoreVideo::kInvalidArgument);
    after_receive after;
    const int result = on_channel(channel, [&](channel_state& state) {
        // A packet of a source still on probation is left out of the loss figures but still used.
        state.received.update(packet.sequence);
        receive_state& in = state.receiving;
        if (!in.have_timestamp || packet.timestamp != in.last_timestamp) {
            // The jitter of a frame's first packet: one clock reading a frame, not a packet.
            in.have_timestamp = true;
            in.last_timestamp = packet.timestamp;
            state.received.arrived(rtp_time(now()), packet.timestamp);
        }
        state.bytes_received += length;
        ++state.packets_received;
        // In the usual stream without contributing sources both sides are empty, and the
        // comparison is skipped.
        if (packet.csrc_count != 0 || !in.csrcs.empty())
            track_csrcs(in, packet, after);
        in.reorder.add(
            packet.sequence, bytes, std::size_t(length), now(),
            [&](const std::uint8_t* in_order, std::size_t size) {
                // A packet that waited comes from the buffer's own storage and is parsed again,
                // since a parsed packet refers to the bytes it was read from. The same address as
                // bytes means the packet just received, which is parsed already.
                rtp::packet waited;
                if (in_order == bytes)
                    receive_payload(channel, state, packet, after);
                else if (rtp::parse(in_order, size, waited))
                    receive_payload(channel, state, waited, after);
            },
            [&] { receive_loss(state, after); });
        return succeed();
    });
    if (after.ask_key_frame)
        send_key_request(channel);
    if (after.rate)
        notify_channel(channel, [&](IOrvCoreVideo::ChannelCallback& c) {
            c.IncomingRate(channel, after.frame_rate, after.kilobits);
        });
    if (!after.config.empty())
        notify_channel(channel, [&](IOrvCoreVideo::ChannelCallback& c) {
            c.CodecConfigParameters(channel, after.config.data(), int(after.config.size()));
        });
    for (const auto& [csrc, added] : after.csrc_changes)
        notify_channel(channel, [channel, csrc = csrc, added = added](IOrvCoreVideo::ChannelCallback& c) {
            c.IncomingCSRCChanged(channel, csrc, added);
        });
    return result;
}

// Compares the packet's contributing sources with those of the previous packet and notes each
// difference: from {1, 2} to {2, 3}, source 1 is reported as gone and 3 as added. A mere change of
// order is stored without a report.
void engine::track_csrcs(receive_state& in, const rtp::packet& packet, after_receive& after)
{
    std::vector<std::uint32_t> now;
    for (int i = 0; i < packet.csrc_count; ++i)
        now.push_back(rtp::read32(packet.csrcs + 4 * i));
    if (now == in.csrcs)
        return;
    const auto has = [](const std::vector<std::uint32_t>& list, std::uint32_t csrc) {
        return std::find(list.begin(), list.end(), csrc) != list.end();
    };
    for (std::uint32_t csrc : in.csrcs)
        if (!has(now, csrc))
            after.csrc_changes.emplace_back(csrc, false);
    for (std::uint32_t csrc : now)
        if (!has(in.csrcs, csrc))
            after.csrc_changes.emplace_back(csrc, true);
    in.csrcs = std::move(now);
}

// Gathers everything from the compound packet first and changes the channel only after the whole
// of it has proved well formed, so a bad part at the end leaves no half-applied report.
int engine::ReceivedRTCPPacket(int channel, const void* data, int length)
{
    VIDBASE_FAULT_POINT();
    // A picture loss indication or a full intra request (RFC 4585 6.3.1, RFC 5104 4.3.1) asks
    // for a key frame.
    bool key_frame_asked = false;
    struct report_block {
        std::uint32_t ssrc, last_report, delay;
    };
    std::vector<report_block> blocks;
    std::optional<std::array<std::uint32_t, 2>> peer_report; // NTP time's middle 32 bits, RTP time
    // format is the five-bit field of the RTCP header: the feedback format for type 206, but the
    // number of report blocks for types 200 and 201, which is why it bounds the loop below.
    const auto visit = [&](int type, int format, const std::uint8_t* body, std::size_t) {
        key_frame_asked |= type == 206 && (format == 1 || format == 4);
        if (type != 200 && type != 201)
            return;
        // The low half of the seconds joined to the high half of the fraction: 0x12345678 and
        // 0x9abcdef0 give 0x56789abc. lip_sync_hold needs this pair to place RTP times on the
        // sender's clock. If a packet holds several sender reports, the last one counts.
        if (type == 200)
            peer_report = {rtp::read32(body + 4) << 16 | rtp::read32(body + 8) >> 16, rtp::read32(body + 12)};
        // Report blocks (RFC 3550 6.4.1) follow the sender's SSRC and, in a sender report, its
        // sender information; walk_rtcp checked that the count of them fits.
        const std::uint8_t* block = body + (type == 200 ? 24 : 4);
        for (int i = 0; i < format; ++i, block += 24)
            blocks.push_back({rtp::read32(block), rtp::read32(block + 16), rtp::read32(block + 20)});
    };
    if (length <= 0 || !rtp::walk_rtcp(static_cast<const std::uint8_t*>(data), std::size_t(length), visit))
        return fail(IOrvCoreVideo::kInvalidArgument);
    // Held up to the callback at the end, so a callback read from the channel can't be detached
    // before it is called.
    std::lock_guard calls(channel_callbacks_);
    IOrvCoreVideo::ChannelCallback* callback = nullptr;
    if (on_channel(channel, [&](channel_state& state) {
            callback = state.callback;
            // Picked up by send_coder::encode with the next frame. A raw channel has no coder and
            // needs none, as each of its frames is complete; the application is told in either
            // case.
            if (key_frame_asked && state.coder)
                state.coder->key_wanted = true;
            if (peer_report) {
                state.receiving.have_report = true;
                state.receiving.report_ntp = (*peer_report)[0];
                state.receiving.report_timestamp = (*peer_report)[1];
            }
            for (const report_block& block : blocks) {
                // Blocks about other sources, or about this channel's SSRC from before the last
                // StartSend, are not its round trip. A last_report of zero means that the peer has
                // not yet received a sender report to measure from.
                if (block.ssrc != state.sent.ssrc || block.last_report == 0)
                    continue;
                // RTT = A - LSR - DLSR, in 1/65536 s of the middle 32 bits of NTP time (6.4.1).
                std::uint64_t seconds, fraction;
                ntp_now(seconds, fraction);
                const std::uint32_t arrival = std::uint32_t(seconds << 16 | fraction >> 16);
                // The subtraction wraps along with the 16-bit seconds, so it holds across a
                // rollover. A negative result, as rounding or a clock change can cause, is ignored
                // and the last value stays. 6554 units become 6554 * 1000 / 65536 = 100 ms.
                const std::int32_t round_trip = std::int32_t(arrival - block.last_report - block.delay);
                if (round_trip >= 0)
                    state.rtt_ms = std::int32_t(std::int64_t(round_trip) * 1000 / 65536);
            }
            return succeed();
        }) != 0)
        return -1;
    if (key_frame_asked && callback != nullptr)
        callback->RequestNewKeyFrame(channel);
    return succeed();
}

int engine::GetFrameStatistics(int channel, IOrvCoreVideo::FrameStatistics& statistics)
{
    VIDBASE_FAULT_POINT();
    return on_channel(channel, [&](channel_state& state) {
        statistics = state.frames;
        return succeed();
    });
}

int engine::RTCPStat(int channel, IOrvCoreVideo::RTCPStatistics& statistics)
{
    VIDBASE_FAULT_POINT();
    return on_channel(channel, [&](channel_state& state) {
        std::memset(&statistics, 0, sizeof statistics);
        statistics.fractionLost = state.received.fraction_lost();
        // Duplicates count as received, so the loss can be negative by RTCP's definition; the
        // unsigned field would show that as a huge number.
        statistics.cumulativeLost = std::uint32_t(std::max<std::int64_t>(0, state.received.cumulative_lost()));
        statistics.extendedMax = state.received.received() ? state.received.extended_max() : 0;
        statistics.jitter = state.received.jitter();
        statistics.rttMs = state.rtt_ms;
        statistics.bytesSent = state.bytes_sent;
        statistics.packetsSent = state.packets_sent;
        statistics.bytesReceived = state.bytes_received;
        statistics.packetsReceived = state.packets_received;
        return succeed();
    });
}

// The pointer must be null or refer to a flux_audio_voice_engine, since lip_sync_hold casts it to
// that without a check. Null turns lip sync off for all channels.
int engine::SetVoiceEngine(void* voiceEngine)
{
    VIDBASE_FAULT_POINT();
    std::lock_guard hold(channels_lock_);
    voice_engine_ = voiceEngine;
    return succeed();
}

// Selects the audio that lip_sync_hold aligns this channel's pictures to; a negative number turns
// that off. The audio channel given to CreateChannel is stored separately and is not used for it.
int engine::SetAudioChannel(int videoChannel, int audioChannel)
{
    VIDBASE_FAULT_POINT();
    return on_channel(videoChannel, [&](channel_state& state) {
        state.lip_sync_channel = audioChannel;
        return succeed();
    });
}

// A null filter withdraws the current one. While one is set, raw frames are passed on to decoded()
// even if no renderer or recording needs them.
int engine::RegisterRenderFilter(int channel, IOrvCoreVideo::RenderFilter* filter)
{
    VIDBASE_FAULT_POINT();
    std::lock_guard calls(render_calls_); // a withdrawal waits for a running filter
    return on_channel(channel, [&](channel_state& state) {
        state.render_filter = filter;
        return succeed();
    });
}

int engine::DeregisterRenderFilter(int channel)
{
    return RegisterRenderFilter(channel, nullptr);
}

// Shows a picture in the window if there is one, otherwise hands it to the external callback in
// the pixel format that was asked for. The caller holds render_calls_. Pictures with an odd side
// are not shown, since 4:2:0 chroma covers pixels in blocks of two by two.
void render_target::present(const std::uint8_t* picture, int picture_width, int picture_height,
                            std::uint32_t timestamp)
{
    if (!attached() || picture_width % 2 != 0 || picture_height % 2 != 0)
        return;
    if (window) {
        window->draw(picture, picture_width, picture_height);
        return;
    }
    // The size is announced before the first picture that has it, so a renderer can prepare its
    // buffers before DeliverFrame.
    if (picture_width != width || picture_height != height) {
        width = picture_width;
        height = picture_height;
        external.callback->FrameSizeChange(width, height, 1);
    }
    const std::uint8_t* frame = picture;
    std::size_t length = pixels::frame_bytes(pixels::i420, width, height);
    if (external.pixelFormat != pixels::i420) {
        pixels::convert(picture, width, height, external.pixelFormat, converted);
        frame = converted.data();
        length = converted.size();
    }
    // The interface takes a pointer to non-const data. For I420 that is the engine's own picture,
    // which is read again afterwards for recording, sending or the snapshot copy; for other
    // formats it is the converted copy, which the next picture overwrites.
    external.callback->DeliverFrame(const_cast<std::uint8_t*>(frame), int(length), timestamp);
}

int engine::set_remote_renderer(int channel, const IOrvCoreVideo::ExternalRenderer& external)
{
    if (!pixels::known(external.pixelFormat))
        return fail(IOrvCoreVideo::kInvalidArgument);
    std::lock_guard calls(render_calls_); // waits for a running delivery
    // This empty call only tests that the channel exists and sets the last error if not. It comes
    // before operator[], which would otherwise create a target for an unknown channel.
    if (on_channel(channel, [](channel_state&) { return 0; }) != 0)
        return -1;
    remote_renderers_[channel].attach(external);
    note_picture_use(channel);
    return succeed();
}

int engine::AddRemoteRenderer(int channel, const IOrvCoreVideo::ExternalRenderer& external)
{
    VIDBASE_FAULT_POINT();
    if (external.callback == nullptr)
        return fail(IOrvCoreVideo::kInvalidArgument);
    return set_remote_renderer(channel, external);
}

int engine::RegisterRenderCallback(int channel, IOrvCoreVideo::RenderCallback* callback)
{
    VIDBASE_FAULT_POINT();
    return set_remote_renderer(channel, IOrvCoreVideo::ExternalRenderer{pixels::i420, callback});
}

int engine::AddRemoteRenderer(int channel, const IOrvCoreVideo::WindowRenderer& record)
{
    VIDBASE_FAULT_POINT();
    // Opened before render_calls_ is taken, so deliveries on other channels go on meanwhile. If
    // the channel then turns out not to exist, the window renderer is released on return.
    auto window = window_renderer::open(record);
    if (!window)
        return fail(IOrvCoreVideo::kInvalidArgument);
    std::lock_guard calls(render_calls_);
    if (on_channel(channel, [](channel_state&) { return 0; }) != 0)
        return -1;
    remote_renderers_[channel].attach(std::move(window));
    note_picture_use(channel);
    return succeed();
}

int engine::AddLocalRenderer(const IOrvCoreVideo::WindowRenderer& record)
{
    VIDBASE_FAULT_POINT();
    auto window = window_renderer::open(record);
    if (!window)
        return fail(IOrvCoreVideo::kInvalidArgument);
    std::lock_guard calls(render_calls_);
    local_renderer_.attach(std::move(window));
    return succeed();
}

int engine::RemoveRemoteRenderer(int channel)
{
    VIDBASE_FAULT_POINT();
    std::lock_guard calls(render_calls_); // waits for a running delivery
    const auto found = remote_renderers_.find(channel);
    if (found == remote_renderers_.end() || !found->second.attached())
        return fail(IOrvCoreVideo::kInvalidArgument);
    // An empty renderer is attached instead of erasing the entry, which also holds the rendering
    // flag set by StartRender and the picture that GetChannelSnapshot reads.
    found->second.attach(IOrvCoreVideo::ExternalRenderer{});
    note_picture_use(channel);
    return succeed();
}

int engine::AddLocalRenderer(const IOrvCoreVideo::ExternalRenderer& external)
{
    VIDBASE_FAULT_POINT();
    if (external.callback == nullptr || !pixels::known(external.pixelFormat))
        return fail(IOrvCoreVideo::kInvalidArgument);
    std::lock_guard calls(render_calls_);
    local_renderer_.attach(external);
    return succeed();
}

int engine::RemoveLocalRenderer()
{
    VIDBASE_FAULT_POINT();
    std::lock_guard calls(render_calls_); // waits for a running delivery
    if (!local_renderer_.attached())
        return fail(IOrvCoreVideo::kInvalidArgument);
    local_renderer_.attach(IOrvCoreVideo::ExternalRenderer{});
    return succeed();
}

// Must be called with render_calls_ held after each change to the channel's renderer or recording.
// It copies the answer into the channel, so receive_payload can decide under channels_lock_ alone
// whether a raw picture is worth passing on.
void engine::note_picture_use(int channel)
{
    const auto target = remote_renderers_.find(channel);
    const bool used = (target != remote_renderers_.end() && target->second.attached()) || channel_recorders_.count(channel);
    on_channel(channel, [&](channel_state& state) {
        state.pictures_used = used;
        return 0;
    });
}

// Creates the target if there is none, so StartRender may come before the renderer is added. The
// flag stops only the presenting: the filter, recording and snapshots go on while rendering is
// off.
int engine::set_rendering(int channel, bool rendering)
{
    std::lock_guard calls(render_calls_);
    if (on_channel(channel, [](channel_state&) { return 0; }) != 0)
        return -1;
    remote_renderers_[channel].rendering = rendering;
    return succeed();
}

int engine::StartRender(int channel)
{
    VIDBASE_FAULT_POINT();
    return set_rendering(channel, true);
}

int engine::StopRender(int channel)
{
    VIDBASE_FAULT_POINT();
    return set_rendering(channel, false);
}

// Lets the window renderers of the channel and of the local view read their geometry again; the
// mode itself is not used. Targets without a window are skipped, and the first window that can't
// be read fails the call.
int engine::OnDisplayMode(int channel, int)
{
    VIDBASE_FAULT_POINT();
    std::lock_guard calls(render_calls_);
    if (on_channel(channel, [](channel_state&) { return 0; }) != 0)
        return -1;
    const auto remote = remote_renderers_.find(channel);
    for (render_target* target : {remote != remote_renderers_.end() ? &remote->second : nullptr, &local_renderer_})
        if (target != nullptr && target->window && !target->window->read_geometry())
            return fail(IOrvCoreVideo::kInvalidArgument);
    return succeed();
}

// Replaces a recording that the channel already has, but only after the new one has opened; on
// failure the old one goes on.
int engine::StartRecording(int channel, const char* fileName, const IOrvCoreVideo::CodecInst& codec)
{
    VIDBASE_FAULT_POINT();
    if (fileName == nullptr)
        return fail(IOrvCoreVideo::kInvalidArgument);
    after_receive after;
    {
        std::lock_guard calls(render_calls_); // a recording in use is not replaced under it
        if (on_channel(channel, [](channel_state&) { return 0; }) != 0)
            return -1;
        auto made = recorder::open(fileName, codec);
        if (!made)
            return fail(IOrvCoreVideo::kInvalidArgument);
        // A recording that keeps the coded stream as it comes begins at a key frame: ask for one.
        on_channel(channel, [&](channel_state& state) {
            const receive_state& in = state.receiving;
            // A payload type of 0xff means that no stream has arrived yet; a new stream waits for
            // a key frame anyway. Raw frames stand alone, and a recorder that does not keep this
            // format as coded does not depend on key frames either.
            if (in.payload_type != 0xff && in.kind != payload::format::raw && made->keeps(in.kind))
                want_key_frame(state, after);
            return 0;
        });
        channel_recorders_[channel] = std::move(made);
        note_picture_use(channel);
    }
    // Sent after render_calls_ is released, as in decoded(), because it may have to wait for
    // transport_calls_.
    if (after.ask_key_frame)
        send_key_request(channel);
    return succeed();
}

int engine::StopRecording(int channel)
{
    VIDBASE_FAULT_POINT();
    std::lock_guard calls(render_calls_);
    if (channel_recorders_.erase(channel) == 0)
        return fail(IOrvCoreVideo::kInvalidArgument);
    note_picture_use(channel);
    return succeed();
}

int engine::StartRecordingCamera(const char* fileName, const IOrvCoreVideo::CodecInst& codec)
{
    VIDBASE_FAULT_POINT();
    if (fileName == nullptr)
        return fail(IOrvCoreVideo::kInvalidArgument);
    // Opened before the lock, so the capture thread is not held up by file access, and a failure
    // leaves a running recording untouched.
    auto made = recorder::open(fileName, codec);
    if (!made)
        return fail(IOrvCoreVideo::kInvalidArgument);
    std::lock_guard calls(render_calls_);
    camera_recorder_ = std::move(made);
    return succeed();
}

int engine::StopRecordingCamera()
{
    VIDBASE_FAULT_POINT();
    std::lock_guard calls(render_calls_);
    if (!camera_recorder_)
        return fail(IOrvCoreVideo::kInvalidArgument);
    camera_recorder_.reset();
    return succeed();
}

// Converts the last kept picture into a new buffer that belongs to the caller, who frees it with
// ReleaseSnapshot. An earlier buffer in the structure is not freed here, so it has to be released
// first. Fails, leaving the structure unchanged, when no picture was kept yet or the format can't
// be produced. The caller holds render_calls_.
int render_target::snapshot(IOrvCoreVideo::Snapshot& picture) const
{
    std::vector<std::uint8_t> converted_picture;
    if (last.empty() || !pixels::convert(last.data(), last_width, last_height, picture.pixelFormat, converted_picture))
        return fail(IOrvCoreVideo::kInvalidArgument);
    picture.width = last_width;
    picture.height = last_height;
    picture.length = int(converted_picture.size());
    picture.data = new unsigned char[converted_picture.size()];
    std::copy(converted_picture.begin(), converted_picture.end(), picture.data);
    return succeed();
}

int engine::GetCameraSnapshot(IOrvCoreVideo::Snapshot& snapshot)
{
    VIDBASE_FAULT_POINT();
    std::lock_guard calls(render_calls_);
    return local_renderer_.snapshot(snapshot);
}

int engine::GetChannelSnapshot(int channel, IOrvCoreVideo::Snapshot& snapshot)
{
    VIDBASE_FAULT_POINT();
    std::lock_guard calls(render_calls_);
    const auto found = remote_renderers_.find(channel);
    if (found == remote_renderers_.end())
        return fail(IOrvCoreVideo::kInvalidArgument);
    return found->second.snapshot(snapshot);
}

// Takes only buffers made by snapshot(), which match delete[]. The pointer is cleared, so a second
// release does nothing.
int engine::ReleaseSnapshot(IOrvCoreVideo::Snapshot& snapshot)
{
    delete[] snapshot.data;
    snapshot.data = nullptr;
    snapshot.length = 0;
    return succeed();
}

// A channel that does not exist or has not decoded anything yet counts as idle, so a test waiting
// on it does not hang.
bool engine::decode_idle(int channel)
{
    bool idle = true;
    on_channel(channel, [&](channel_state& state) {
        idle = !state.decoder || state.decoder->idle();
        return 0;
    });
    return idle;
}

// The kinds are the values of testing::Alarm as RaiseAlarm casts them, so the two must stay in
// step; any number other than 0 to 2 raises the no-picture alarm.
void engine::raise_alarm(int kind, int value)
{
    notify([kind, value](IOrvCoreVideo::Callback& c) {
        switch (kind) {
        case 0: c.PerformanceAlarm(value); break;
        case 1: c.BrightnessAlarm(value); break;
        case 2: c.LocalFrameRate(value); break;
        default: c.NoPictureAlarm(value != 0); break;
        }
    });
}

#undef VIDBASE_FAULT_POINT

namespace testing {

// Takes the operation's name as written in the code, for example "StartSend". Planning the same
// operation twice before it runs keeps only the later error.
void FailNext(const std::string& operation, int error)
{
    std::lock_guard hold(g_faults_lock);
    g_faults[operation] = error;
    g_any_faults = true;
}

void ClearFaults()
{
    std::lock_guard hold(g_faults_lock);
    g_faults.clear();
    g_any_faults = false;
}

// Replaces the measured time for all engines until it is set again; zero or less returns to
// measuring.
void SetEncodeTime(std::chrono::nanoseconds duration)
{
    g_encode_time = duration.count();
}

// The cast is valid only for engines made by GetOrvCoreVideoEngine.
void RaiseAlarm(IOrvCoreVideo::Engine& engine, Alarm alarm, int value)
{
    static_cast<vidbase::engine&>(engine).raise_alarm(int(alarm), value);
}

bool DecodeIdle(IOrvCoreVideo::Engine& engine, int channel)
{
    return static_cast<vidbase::engine&>(engine).decode_idle(channel);
}

} // namespace testing
} // namespace vidbase

// Each call makes a separate engine that the caller ends with DeleteOrvCoreVideoEngine. The
// planned faults, the fixed encode time and each thread's last error are shared by all engines of
// the process.
IOrvCoreVideo::Engine* GetOrvCoreVideoEngine()
{
    return new vidbase::engine;
}

// Waits for the capture and decode threads to end, so it must not be called from a callback
// running on one of them. A null engine is ignored, as delete does nothing with it.
void DeleteOrvCoreVideoEngine(IOrvCoreVideo::Engine* engine)
{
    delete engine;
}
