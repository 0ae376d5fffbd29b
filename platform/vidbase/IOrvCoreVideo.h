// The video engine: capture, coding and rendering of video behind one interface. An engine serves
// one camera at a time and any number of channels; every operation returns 0 (or a channel id) for
// success and -1 for failure, after which GetLastError() on the same thread tells why. Callbacks
// arrive on the engine's own threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace IOrvCoreVideo {

// Last-error codes.
enum Error {
    kNoError = 0,
    kNotSupported = 12000,    // the operation is not available in this engine
    kInvalidArgument = 12001, // a null record, a bad length or an unknown channel
    kNoSuchCamera = 12103,    // no camera at that index or with that id
    kCameraOpenFailed = 12105 // the camera exists but could not be opened
};

// A codec as the engine describes it; native byte order, 120 bytes, no pointers.
struct CodecInst {
    std::int8_t plType;
    char plName[32];
    std::int32_t bitRate;
    std::int32_t maxBitRate;
    std::uint8_t reserved;
    std::uint8_t frameRate;
    std::uint16_t height;
    std::uint16_t width;
    std::int8_t quality;
    std::int8_t codecSpecific;
    std::uint8_t configParameterSize;
    std::uint8_t configParameters[64];
};
static_assert(sizeof(CodecInst) == 120);
static_assert(offsetof(CodecInst, plName) == 1 && offsetof(CodecInst, bitRate) == 36 &&
              offsetof(CodecInst, maxBitRate) == 40 && offsetof(CodecInst, frameRate) == 45 &&
              offsetof(CodecInst, height) == 46 && offsetof(CodecInst, width) == 48 &&
              offsetof(CodecInst, quality) == 50 && offsetof(CodecInst, configParameterSize) == 52 &&
              offsetof(CodecInst, configParameters) == 53);

// RTCP statistics of a channel, 36 bytes; the first four are RTCP report-block values.
struct RTCPStatistics {
    std::uint16_t fractionLost;
    std::uint32_t cumulativeLost;
    std::uint32_t extendedMax;
    std::uint32_t jitter;
    std::int32_t rttMs;
    std::int32_t bytesSent;
    std::int32_t packetsSent;
    std::int32_t bytesReceived;
    std::int32_t packetsReceived;
};
static_assert(sizeof(RTCPStatistics) == 36 && offsetof(RTCPStatistics, cumulativeLost) == 4 &&
              offsetof(RTCPStatistics, packetsReceived) == 32);

// Frame counters of a channel, 28 bytes.
struct FrameStatistics {
    std::uint32_t sentKeyFrames;
    std::uint32_t sentDeltaFrames;
    std::uint32_t receivedKeyFrames;
    std::uint32_t receivedDeltaFrames;
    std::uint32_t zeroEncodeFrames;
    std::uint32_t zeroDecodeFrames;
    std::uint32_t errorDecodeFrames;
};
static_assert(sizeof(FrameStatistics) == 28);

// A picture in I420: a full-size luma plane and two quarter-size chroma planes.
struct Yuv420Image {
    int width;
    int height;
    std::uint8_t* y;
    std::uint8_t* u;
    std::uint8_t* v;
    int strideY;
    int strideU;
    int strideV;
};

// Drawing into a window: the window handle and the part of it (fractions 0 to 1) to draw in.
struct WindowRenderer {
    void* window;
    int zOrder;
    float left, top, right, bottom;
};

class RenderCallback;

// Delivering decoded frames to the host in a pixel format.
struct ExternalRenderer {
    int pixelFormat;
    RenderCallback* callback;
};

// A still picture of the camera or of a channel: the caller sets the pixel format, the engine
// fills the rest; the data stays valid until ReleaseSnapshot.
struct Snapshot {
    int pixelFormat;
    int width;
    int height;
    unsigned char* data;
    int length;
};

// Engine-wide notifications.
class Callback {
public:
    // 1 once every frame for two seconds took longer to encode than the send codec's frame
    // interval, 0 once every frame for two seconds took no longer.
    virtual void PerformanceAlarm(int value) = 0;
    // 0 normal, 1 too dark, 2 too bright.
    virtual void BrightnessAlarm(int value) = 0;
    // Frames per second of the camera, whenever the whole number changes.
    virtual void LocalFrameRate(int frameRate) = 0;
    // true after 3 seconds without a frame from an open camera, false when frames come again.
    virtual void NoPictureAlarm(bool noPicture) = 0;

protected:
    virtual ~Callback() = default;
};

// Notifications of one channel.
class ChannelCallback {
public:
    virtual void IncomingRate(int channel, int frameRate, int bitRate) = 0;
    virtual void IncomingCodecChanged(int channel, int payloadType, int width, int height) = 0;
    virtual void IncomingCSRCChanged(int channel, unsigned int csrc, bool added) = 0;
    virtual void CodecConfigParameters(int channel, const unsigned char* parameters, int length) = 0;
    virtual void RequestNewKeyFrame(int channel) = 0;
    virtual void SendRate(int channel, int frameRate, int bitRate) = 0;

protected:
    virtual ~ChannelCallback() = default;
};

// Sees every captured frame (I420, width × height) before it is coded, and may change it.
class CaptureFilter {
public:
    virtual void Transform(unsigned char* frame, int length, int width, int height) = 0;
    virtual void Transform(Yuv420Image& image) = 0;

protected:
    virtual ~CaptureFilter() = default;
};

// Sees every decoded frame before it is rendered, and may change it.
class RenderFilter {
public:
    virtual void Transform(unsigned char* frame, int length, int width, int height) = 0;
    virtual void Transform(Yuv420Image& image) = 0;

protected:
    virtual ~RenderFilter() = default;
};

// Receives the frames of an external renderer.
class RenderCallback {
public:
    virtual int FrameSizeChange(int width, int height, int numberOfStreams) = 0;
    virtual int DeliverFrame(unsigned char* buffer, int length, unsigned int timeStamp) = 0;

protected:
    virtual ~RenderCallback() = default;
};

// Carries a channel's packets to the peer; returns the bytes written or -1.
class Transport {
public:
    virtual int SendPacket(int channel, const void* data, int length) = 0;
    virtual int SendRTCPPacket(int channel, const void* data, int length) = 0;

protected:
    virtual ~Transport() = default;
};

class Engine {
public:
    virtual ~Engine() = default;

    // The error of this thread's latest failed operation on any engine.
    virtual int GetLastError() = 0;

    // Engine-wide start and stop of capture and coding.
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int SetCallback(Callback* callback) = 0;

    // Channels.
    virtual int CreateChannel(int audioChannel) = 0;
    virtual int DeleteChannel(int channel) = 0;
    // Null detaches; returns only when no callback of the channel runs.
    virtual int SetChannelCallback(int channel, ChannelCallback* callback) = 0;

    // Codecs.
    virtual int NumberOfCodecs() = 0;
    virtual int GetCodec(short index, CodecInst& codec) = 0;
    virtual int SetSendCodec(int channel, const CodecInst& codec, int flags) = 0;
    virtual int GetSendCodec(short channel, CodecInst& codec) = 0;
    virtual int SetReceiveCodec(int channel, const CodecInst& codec) = 0;
    virtual int GetReceiveCodec(int channel, CodecInst& codec) = 0;

    // Cameras. GetCaptureDevice fills the camera's id (what SetCaptureDevice opens) and its
    // display name, each cut to its buffer and NUL-terminated. SetCaptureDevice opens the camera
    // with that id, or closes the open one when the name is null.
    virtual int GetCaptureDevice(int index, char* id, int idLength, char* name, int nameLength) = 0;
    virtual int SetCaptureDevice(const char* id, int length) = 0;
    // Registers the filter that sees the camera's frames; null withdraws it. A withdrawal returns
    // only when no call of the filter runs.
    virtual int RegisterCaptureCallback(int channel, CaptureFilter* filter) = 0;
    virtual int DeregisterCaptureCallback(int channel) = 0;
    // Gives the channel the camera's pictures to send, or takes them away. A channel starts
    // without them and sends no video until it is given them, whatever camera is open.
    virtual int ConnectCamera(int channel) = 0;
    virtual int DisconnectCamera(int channel) = 0;

    // Sending.
    virtual int SetSendTransport(int channel, Transport* transport) = 0;
    virtual int StartSend(int channel) = 0;
    virtual int StopSend(int channel) = 0;
    virtual int EnableRTCP(int channel, bool enable) = 0;

    // Receiving.
    virtual int ReceivedRTPPacket(int channel, const void* data, int length) = 0;
    virtual int ReceivedRTCPPacket(int channel, const void* data, int length) = 0;

    // Rendering.
    virtual int AddRemoteRenderer(int channel, const WindowRenderer& window) = 0;
    virtual int AddRemoteRenderer(int channel, const ExternalRenderer& external) = 0;
    virtual int AddLocalRenderer(const WindowRenderer& window) = 0;
    virtual int AddLocalRenderer(const ExternalRenderer& external) = 0;
    virtual int RemoveRemoteRenderer(int channel) = 0;
    virtual int RemoveLocalRenderer() = 0;
    virtual int StartRender(int channel) = 0;
    virtual int StopRender(int channel) = 0;
    // The callback as the channel's external renderer in I420 (pixel format 1), in place of the
    // renderer it had; null takes the renderer away, waiting for a running delivery.
    virtual int RegisterRenderCallback(int channel, RenderCallback* callback) = 0;
    virtual int RegisterRenderFilter(int channel, RenderFilter* filter) = 0;
    virtual int DeregisterRenderFilter(int channel) = 0;
    virtual int OnDisplayMode(int channel, int mode) = 0;

    // Recording of a channel's decoded picture or of the camera's picture into a file, in the
    // codec's format: "I420" as a YUV4MPEG2 clip, "H264", "H263" and "VIZO" as Matroska.
    virtual int StartRecording(int channel, const char* fileName, const CodecInst& codec) = 0;
    virtual int StopRecording(int channel) = 0;
    virtual int StartRecordingCamera(const char* fileName, const CodecInst& codec) = 0;
    virtual int StopRecordingCamera() = 0;

    // Statistics.
    virtual int GetFrameStatistics(int channel, FrameStatistics& statistics) = 0;
    virtual int RTCPStat(int channel, RTCPStatistics& statistics) = 0;

    // Lip synchronisation with the voice engine.
    virtual int SetVoiceEngine(void* voiceEngine) = 0;
    virtual int SetAudioChannel(int videoChannel, int audioChannel) = 0;

    // Snapshots of the camera and of a channel's picture.
    virtual int GetCameraSnapshot(Snapshot& snapshot) = 0;
    virtual int GetChannelSnapshot(int channel, Snapshot& snapshot) = 0;
    virtual int ReleaseSnapshot(Snapshot& snapshot) = 0;
};

} // namespace IOrvCoreVideo

// A new engine, cheap to make: no thread runs until a camera is opened.
IOrvCoreVideo::Engine* GetOrvCoreVideoEngine();
// Closes the engine's camera and frees it; null is allowed.
void DeleteOrvCoreVideoEngine(IOrvCoreVideo::Engine* engine);
