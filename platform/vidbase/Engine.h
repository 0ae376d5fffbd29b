#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vidbase/Cameras.h"
#include "platform/vidbase/Coders.h"
#include "platform/vidbase/DecodeThread.h"
#include "platform/vidbase/IOrvCoreVideo.h"
#include "platform/vidbase/Payload.h"
#include "platform/vidbase/Recorder.h"
#include "platform/vidbase/Window.h"
#include "platform/vidbase/Rtp.h"

namespace vidbase {

// Measures what the camera alarms report: whether pictures come, the frame rate over each
// second and the brightness of the picture.
class camera_watch {
public:
    static constexpr nanoseconds no_picture_after = std::chrono::seconds(3);

    explicit camera_watch(nanoseconds start) : last_frame_(start) {}

    // When the no-picture alarm is due; forever while it is raised.
    nanoseconds no_picture_due() const { return no_picture_ ? forever : last_frame_ + no_picture_after; }
    // True when the alarm is to be raised now.
    bool check_no_picture(nanoseconds now);
    // Takes a frame; the out values say which alarms to raise (-1: none).
    void frame(nanoseconds now, const unsigned char* luma, std::size_t pixels, bool& picture_back, int& rate,
               int& brightness);

private:
    nanoseconds last_frame_;
    bool no_picture_ = false;
    bool measuring_ = false;
    nanoseconds window_start_{0};
    int window_frames_ = 0; // frames after the one that opened the window
    int rate_ = -1;
    int brightness_ = 0;
};

// Whether coding keeps up with the camera, for the performance alarm: raised (1) once every
// frame for two seconds took longer to encode than its frame interval, taken back (0) once every
// frame for two seconds took no longer.
class encode_watch {
public:
    static constexpr nanoseconds judged_over = std::chrono::seconds(2);

    // Takes a coded frame taken at `now`; the alarm value to raise, or -1 for none.
    int frame(nanoseconds now, nanoseconds took, nanoseconds interval);

private:
    bool slow_ = false;       // what the alarm last said
    nanoseconds since_{-1};   // when the frames began to say otherwise; -1: they do not
};

// Frames and bytes over windows of a second, for the rate notifications.
class rate_window {
public:
    // Counts a frame; true once a second, with the frame rate and kbit/s of the window.
    bool frame(nanoseconds now, int& frame_rate, int& kilobits);
    void bytes(std::size_t count) { bytes_ += count; }

private:
    nanoseconds start_{-1};
    int frames_ = 0;
    std::uint64_t bytes_ = 0;
};

// The coding side of a channel's sending, made for one send codec: the picture scaled to the
// codec's size and encoded. Only the capture thread codes; a key frame may be asked for from any.
struct send_coder {
    explicit send_coder(const IOrvCoreVideo::CodecInst& codec);
    // Encodes a camera picture; false when nothing is to be sent for it.
    bool encode(const std::vector<unsigned char>& picture, int width, int height, std::uint32_t timestamp,
                bool& key);

    IOrvCoreVideo::CodecInst codec{}; // what it was made for
    payload::format kind;
    int width = 0, height = 0;
    std::unique_ptr<video_encoder> encoder;
    std::vector<std::uint8_t> scaled, encoded;
    std::atomic<bool> key_wanted{false};
};

// What a channel receives: packet order, frames of the current payload type and whether frames
// wait for a key frame.
struct receive_state {
    rtp::reorder_buffer reorder;
    std::uint8_t payload_type = 0xff; // none yet
    payload::format kind = payload::format::raw;
    std::unique_ptr<payload::depacketizer> depacketizer;
    rtp::raw_assembler assembler;
    std::uint32_t ssrc = 0;
    bool have_timestamp = false;
    std::uint32_t last_timestamp = 0;
    bool want_key = true;           // coded frames are dropped until a key frame
    nanoseconds last_key_request{-1};
    int width = 0, height = 0;      // of the last decoded picture
    std::uint8_t decoded_type = 0xff;
    std::uint32_t malformed = 0;    // packets dropped as malformed
    std::vector<std::uint32_t> csrcs; // the contributing sources of the latest packet
    std::vector<std::uint8_t> config; // the codec configuration last reported
    rate_window rate;
    // The sender's latest report: its NTP time (middle 32 bits) and the RTP time of that moment.
    bool have_report = false;
    std::uint32_t report_ntp = 0, report_timestamp = 0;
};

// One channel's settings, its transport and what it received.
struct channel_state {
    int audio_channel = -1; // the one it was created with
    int lip_sync_channel = -1;
    IOrvCoreVideo::CodecInst send_codec{};
    std::vector<IOrvCoreVideo::CodecInst> receive_codecs; // one entry per payload type
    IOrvCoreVideo::CodecInst receive_codec{};              // the latest one set
    IOrvCoreVideo::ChannelCallback* callback = nullptr;
    IOrvCoreVideo::Transport* transport = nullptr;
    bool sending = false;
    bool camera = false; // the camera's pictures are what it sends
    bool rtcp = false;
    rtp::source sent;                  // what the channel sends as
    nanoseconds last_frame_sent{-1};   // when the last frame went out, for the frame rate
    nanoseconds last_report{-1};       // when the last sender report went out
    std::uint32_t rtp_packets = 0, rtp_octets = 0; // what a sender report counts
    IOrvCoreVideo::FrameStatistics frames{};
    std::int32_t bytes_sent = 0, packets_sent = 0, bytes_received = 0, packets_received = 0;
    std::int32_t rtt_ms = 0; // from the latest report block about what the channel sends
    rtp::receive_statistics received;
    std::shared_ptr<send_coder> coder; // made for the send codec with the first frame it codes
    rate_window send_rate;
    receive_state receiving;
    IOrvCoreVideo::RenderFilter* render_filter = nullptr;
    bool pictures_used = false; // a renderer or a recording takes the channel's pictures
    std::unique_ptr<decode_thread> decoder; // started with the first frame to decode
};

// Where a picture is rendered: a window, or an external renderer (its callback set) that
// receives every frame in its pixel format, told first of each new size.
struct render_target {
    IOrvCoreVideo::ExternalRenderer external{};
    std::unique_ptr<window_renderer> window;
    bool rendering = false; // between StartRender and StopRender (remote pictures only)
    int width = 0, height = 0; // of the last frame delivered
    std::vector<std::uint8_t> converted;
    std::vector<std::uint8_t> last; // the last picture, I420, for snapshots
    int last_width = 0, last_height = 0;

    void keep(const std::uint8_t* picture, std::size_t length, int picture_width, int picture_height)
    {
        last.assign(picture, picture + length);
        last_width = picture_width;
        last_height = picture_height;
    }
    // Keeps a picture without a copy: takes its buffer and leaves the previous one in its place.
    void take(std::vector<std::uint8_t>& picture, int picture_width, int picture_height)
    {
        last.swap(picture);
        last_width = picture_width;
        last_height = picture_height;
    }
    // The last picture in the snapshot's format: 0, or -1 after setting the error.
    int snapshot(IOrvCoreVideo::Snapshot& picture) const;

    bool attached() const { return external.callback != nullptr || window != nullptr; }
    // Takes a new external renderer (none: a null callback), which is told the next size.
    void attach(const IOrvCoreVideo::ExternalRenderer& renderer)
    {
        external = renderer;
        window.reset();
        width = height = 0;
    }
    void attach(std::unique_ptr<window_renderer> drawn)
    {
        attach(IOrvCoreVideo::ExternalRenderer{});
        window = std::move(drawn);
    }
    // Hands an I420 picture over; the caller holds the engine's render lock.
    void present(const std::uint8_t* picture, int picture_width, int picture_height, std::uint32_t timestamp);
};

class engine final : public IOrvCoreVideo::Engine {
public:
    ~engine() override;

    // Raises an alarm on the registered callback, on the calling thread (for tests).
    void raise_alarm(int kind, int value);
    // True when the channel's decode thread has nothing left to decode (or there is none).
    bool decode_idle(int channel);

    int GetLastError() override;
    int Start() override;
    int Stop() override;
    int SetCallback(IOrvCoreVideo::Callback* callback) override;

    int CreateChannel(int audioChannel) override;
    int DeleteChannel(int channel) override;
    int SetChannelCallback(int channel, IOrvCoreVideo::ChannelCallback* callback) override;

    int NumberOfCodecs() override;
    int GetCodec(short index, IOrvCoreVideo::CodecInst& codec) override;
    int SetSendCodec(int channel, const IOrvCoreVideo::CodecInst& codec, int flags) override;
    int GetSendCodec(short channel, IOrvCoreVideo::CodecInst& codec) override;
    int SetReceiveCodec(int channel, const IOrvCoreVideo::CodecInst& codec) override;
    int GetReceiveCodec(int channel, IOrvCoreVideo::CodecInst& codec) override;

    int GetCaptureDevice(int index, char* id, int idLength, char* name, int nameLength) override;
    int SetCaptureDevice(const char* id, int length) override;
    int RegisterCaptureCallback(int channel, IOrvCoreVideo::CaptureFilter* filter) override;
    int DeregisterCaptureCallback(int channel) override;
    int ConnectCamera(int channel) override;
    int DisconnectCamera(int channel) override;

    int SetSendTransport(int channel, IOrvCoreVideo::Transport* transport) override;
    int StartSend(int channel) override;
    int StopSend(int channel) override;
    int EnableRTCP(int channel, bool enable) override;
    int ReceivedRTPPacket(int channel, const void* data, int length) override;
    int ReceivedRTCPPacket(int channel, const void* data, int length) override;

    int AddRemoteRenderer(int channel, const IOrvCoreVideo::WindowRenderer& window) override;
    int AddRemoteRenderer(int channel, const IOrvCoreVideo::ExternalRenderer& external) override;
    int AddLocalRenderer(const IOrvCoreVideo::WindowRenderer& window) override;
    int AddLocalRenderer(const IOrvCoreVideo::ExternalRenderer& external) override;
    int RemoveRemoteRenderer(int channel) override;
    int RemoveLocalRenderer() override;
    int StartRender(int channel) override;
    int StopRender(int channel) override;
    int RegisterRenderCallback(int channel, IOrvCoreVideo::RenderCallback* callback) override;
    int RegisterRenderFilter(int channel, IOrvCoreVideo::RenderFilter* filter) override;
    int DeregisterRenderFilter(int channel) override;
    int OnDisplayMode(int channel, int mode) override;

    int StartRecording(int channel, const char* fileName, const IOrvCoreVideo::CodecInst& codec) override;
    int StopRecording(int channel) override;
    int StartRecordingCamera(const char* fileName, const IOrvCoreVideo::CodecInst& codec) override;
    int StopRecordingCamera() override;

    int GetFrameStatistics(int channel, IOrvCoreVideo::FrameStatistics& statistics) override;
    int RTCPStat(int channel, IOrvCoreVideo::RTCPStatistics& statistics) override;

    int SetVoiceEngine(void* voiceEngine) override;
    int SetAudioChannel(int videoChannel, int audioChannel) override;

    int GetCameraSnapshot(IOrvCoreVideo::Snapshot& snapshot) override;
    int GetChannelSnapshot(int channel, IOrvCoreVideo::Snapshot& snapshot) override;
    int ReleaseSnapshot(IOrvCoreVideo::Snapshot& snapshot) override;

private:
    // The channel, or null after setting the last error.
    channel_state* find_channel(int channel);
    // Runs use(state) on the channel under the channels' lock; -1 when there is no such channel.
    template <class Use>
    int on_channel(int channel, Use use);
    // Makes the external renderer (none: a null callback) the channel's renderer: 0, or -1.
    int set_remote_renderer(int channel, const IOrvCoreVideo::ExternalRenderer& external);
    // Notes whether a renderer or a recording takes the channel's pictures; the caller holds
    // render_calls_.
    void note_picture_use(int channel);
    // Starts or stops rendering the channel's decoded pictures: 0, or -1 for an unknown channel.
    int set_rendering(int channel, bool rendering);
    // Opens the chosen camera and starts its thread: 0, or the error.
    int open_chosen_camera();
    void close_camera();
    void capture(std::unique_ptr<camera_source> camera);
    // Waits until the deadline on the engine's clock; false when the camera is being closed.
    bool wait_until(nanoseconds deadline);
    // Hands a camera picture taken at `taken` to the filter, the local renderer, the camera's
    // recording and the sending channels.
    void deliver(std::vector<unsigned char>& picture, int width, int height, nanoseconds taken);
    template <class Call>
    void notify(Call call);
    // Packets for one channel's transport, sent without the channels' lock so that the host's
    // transport may call the engine; the caller holds transport_calls_.
    struct outgoing {
        int channel;
        IOrvCoreVideo::Transport* transport;
        bool rtcp;
        std::vector<std::vector<std::uint8_t>> packets;
    };
    void transmit(const outgoing& send);
    // Sends a captured frame on every sending channel that has the camera, at its codec's rate;
    // returns the performance alarm to raise (-1: none).
    int send_frame(const std::vector<unsigned char>& picture, int width, int height, nanoseconds taken);
    // What a received packet leads to after the channels' lock is released.
    struct after_receive {
        bool ask_key_frame = false;
        bool rate = false;
        int frame_rate = 0, kilobits = 0;
        std::vector<std::pair<std::uint32_t, bool>> csrc_changes; // source, added
        std::vector<std::uint8_t> config;                         // new codec configuration
    };
    // Notes which contributing sources came or went with this packet.
    static void track_csrcs(receive_state& in, const rtp::packet& packet, after_receive& after);
    // Takes a received RTP packet, in sequence order, into the channel's frame assembly.
    void receive_payload(int channel, channel_state& state, const rtp::packet& packet, after_receive& after);
    // Packets were lost: the frame in assembly is gone and later ones wait for a key frame.
    void receive_loss(channel_state& state, after_receive& after);
    // Asks the peer for a key frame (at most twice a second) unless the last request is recent.
    void want_key_frame(channel_state& state, after_receive& after);
    // Sends a picture loss indication to the channel's source.
    void send_key_request(int channel);
    // How long a received frame waits for the audio of its capture time to play: 0 without the
    // sender reports of both media or a voice engine, at most max_lip_sync_hold.
    nanoseconds lip_sync_hold(int channel, std::uint32_t timestamp);
    static constexpr nanoseconds max_lip_sync_hold = std::chrono::seconds(1);
    // A frame of the channel's decode thread was decoded, or failed to be.
    void decoded(int channel, const payload::frame& frame, std::vector<std::uint8_t>* picture, int width,
                 int height, const std::string& error);
    // Runs call(callback) with the channel's callback, if it has one, while no detach can end it.
    template <class Call>
    void notify_channel(int channel, Call call);

    // Held while a filter or callback runs, so that changing them waits for the call's end.
    std::recursive_mutex callbacks_;
    IOrvCoreVideo::Callback* callback_ = nullptr;
    IOrvCoreVideo::CaptureFilter* capture_filter_ = nullptr;

    std::mutex channels_lock_;
    std::map<int, channel_state> channels_;
    int next_channel_ = 0;
    void* voice_engine_ = nullptr; // a flux_audio_voice_engine
    // Held while a channel callback runs, so that changing one waits for the call's end.
    std::recursive_mutex channel_callbacks_;
    // Held while a transport sends, so that a detach waits for the send's end.
    std::recursive_mutex transport_calls_;
    // Held while a render filter or renderer runs, so that changing one waits for the call's end;
    // it also guards the render targets.
    std::recursive_mutex render_calls_;
    std::map<int, render_target> remote_renderers_; // by channel
    render_target local_renderer_;
    std::map<int, std::unique_ptr<recorder>> channel_recorders_; // by channel
    std::unique_ptr<recorder> camera_recorder_;

    encode_watch encode_watch_; // only the capture thread uses it

    // Held by the calls that choose, open and close the camera: pipelines that share the engine
    // make them on their own threads.
    std::mutex camera_calls_;
    std::string chosen_camera_; // what Start opens again after a Stop
    std::mutex camera_lock_;    // the capture thread's stop flag
    std::condition_variable camera_wake_;
    bool closing_ = false;
    std::thread capture_thread_;
};

} // namespace vidbase
