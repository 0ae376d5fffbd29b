// Camera capture in the form the webcam engine drives it: a grabber with one video channel over a
// camera of the video engine's list, its device list with each camera's inputs, recording started
// and stopped, and samples (I420 pictures) handed to a data function from inside SGIdle, on the
// thread that calls it, with times on a 600-per-second scale counted from the start of recording.
// Decompression turns a sample into the 24-bit RGB picture of an offscreen buffer, scaled to its
// bounds. Not thread-safe: one thread drives a grabber.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace seqgrab {

// Answers of the calls: 0 or one of these.
enum : int {
    noErr = 0,
    paramErr = -50,
    memFullErr = -108,
    badComponentInstance = -2002,
    noDeviceForChannel = -9400,
    notRecording = -9405,
    couldNotOpenDevice = -9408,
    badSampleData = -8969,
};

constexpr std::uint32_t kVideoMediaType = 0x76696465; // "vide"
constexpr int kDontMakeMovie = 0x20;                  // SGSetDataRef
constexpr int kDeviceListIncludeInputs = 4;           // SGGetChannelDeviceList
constexpr int kUsageRecord = 1;                       // SGSetChannelUsage
constexpr std::int32_t kTimeScale = 600;

using TimeValue = std::int32_t;

struct Bounds {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// An offscreen picture that decompression writes: rows top to bottom of R, G, B bytes.
struct PixelWorld {
    std::uint8_t* pixels = nullptr;
    int rowBytes = 0;
    int width = 0;
    int height = 0;
};

struct Device {
    std::string name;
    std::vector<std::string> inputs;
};
using DeviceList = std::vector<Device>;

// The description of the channel's samples: the camera's picture size (I420).
struct ImageDescription {
    int width = 0;
    int height = 0;
};

struct Grabber;
struct Channel;

// channel, data, length, offset, channel reference, time, write type, reference → error code.
using DataProc = int (*)(Channel*, std::uint8_t const*, long, long*, long, TimeValue, short, void*);

// The default grabber, or null when none opens.
Grabber* OpenDefaultGrabber();
int CloseComponent(Grabber* grabber);

int SGInitialize(Grabber* grabber);
int SGSetGWorld(Grabber* grabber, PixelWorld const* world);
int SGSetDataRef(Grabber* grabber, int flags);
// A video channel on the first camera of the list, with its first input; noDeviceForChannel when
// no camera is attached.
int SGNewChannel(Grabber* grabber, std::uint32_t mediaType, Channel** channel);
int SGDisposeChannel(Grabber* grabber, Channel* channel);
int SGGetChannelDeviceList(Channel* channel, int flags, DeviceList** list);
void SGDisposeDeviceList(Grabber* grabber, DeviceList* list);
// Chooses the camera of that name and its first input.
int SGSetChannelDevice(Channel* channel, std::string const& name);
int SGSetChannelDeviceInput(Channel* channel, int input);
int SGSetChannelBounds(Channel* channel, Bounds const& bounds);
int SGSetChannelUsage(Channel* channel, int usage);
int SGGetChannelTimeScale(Channel* channel, std::int32_t* scale);
int SGGetChannelSampleDescription(Channel* channel, ImageDescription* description);
// 16.16 fixed point frames per second; kept for the channel (the camera keeps its own pace).
int SGSetFrameRate(Channel* channel, std::int32_t rate);
int SGSetDataProc(Grabber* grabber, DataProc proc, void* reference);
int SGStartRecord(Grabber* grabber);
// Takes the camera's next picture when one is due and hands it to the data function.
int SGIdle(Grabber* grabber);
int SGStop(Grabber* grabber);

// The camera's own controls (brightness, contrast and so on) with the values recording starts
// with: a V4L2 camera's integer and boolean controls, none for a virtual camera.
struct Control {
    std::uint32_t id = 0;
    std::string name;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t step = 1;
    std::int32_t defaultValue = 0;
    std::int32_t value = 0;
    bool boolean = false;
};
using ControlList = std::vector<Control>;

int SGGetChannelControls(Channel* channel, ControlList* controls);
// Kept for the channel's camera, within the control's range and steps, and set on the camera
// when recording starts (at once while it records); paramErr for a control the camera lacks.
int SGSetChannelControl(Channel* channel, std::uint32_t id, std::int32_t value);

// Saved settings are bytes that only these calls read. The grabber's hold its channel's camera and
// input: restoring them makes the channel when there is none (noDeviceForChannel, and no channel
// made, when that camera is not attached). The channel's hold the values set on its controls, for
// the camera they were set on: restored onto another camera they change nothing. Bytes that do not
// parse are paramErr and change nothing.
using Settings = std::vector<std::uint8_t>;
int SGGetSettings(Grabber* grabber, Settings* settings);
int SGSetSettings(Grabber* grabber, Settings const& settings);
int SGGetChannelSettings(Channel* channel, Settings* settings);
int SGSetChannelSettings(Channel* channel, Settings const& settings);
// The grabber's channel of that index (1, the only one) and its media type.
int SGGetIndChannel(Grabber* grabber, int index, Channel** channel, std::uint32_t* mediaType);

// The name and input index that the channel records from (for tests and logs).
std::string SGChannelDeviceName(Channel const* channel);
int SGChannelDeviceInput(Channel const* channel);

// Decompression of a channel's samples into an offscreen picture: the description's picture
// scaled onto the destination bounds, which must lie within the world.
using ImageSequence = std::uint32_t;
int DecompressSequenceBegin(ImageSequence* sequence, ImageDescription const& description, PixelWorld const& port,
                            Bounds const& destination);
int DecompressSequenceFrameS(ImageSequence sequence, std::uint8_t const* data, long length);
int CDSequenceEnd(ImageSequence sequence);

} // namespace seqgrab

namespace seqgrab::testing {

// Where the controls of a camera are read and set; the default is the V4L2 device of a V4L2 camera.
class ControlPort {
public:
    virtual ~ControlPort() = default;
    virtual ControlList controls(std::string const& cameraId) = 0;
    virtual bool set(std::string const& cameraId, std::uint32_t id, std::int32_t value) = 0;
};

// Installs a port (not owned; it must outlive its use); null restores the V4L2 devices.
void SetControlPort(ControlPort* port);

} // namespace seqgrab::testing
