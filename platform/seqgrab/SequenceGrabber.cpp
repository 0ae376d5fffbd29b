/*
 * Runs one camera per grabber: a channel holds the chosen camera, input and control values, and
 * the caller starts, idles repeatedly and stops. SGStartRecord opens the source. SGIdle then takes
 * at most one picture a call, from a PictureReader thread for a V4L2 node or by a direct read when
 * the clock allows, and hands it with its time to the data proc on the caller's thread. The
 * choices live in the Channel, so they outlast SGStop and can be packed into settings and
 * restored. Control access goes through one replaceable port.
 */
#include "platform/seqgrab/SequenceGrabber.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/vidbase/Cameras.h"
#include "platform/vidbase/Clock.h"

namespace seqgrab {
namespace {

constexpr std::string_view v4l2_prefix = "v4l2:";

// The id "v4l2:/dev/video0" gives "/dev/video0". An id without the prefix gives an empty string,
// which callers take to mean that the camera has no V4L2 node.
std::string v4l2_path(std::string const& id)
{
    return id.compare(0, v4l2_prefix.size(), v4l2_prefix) == 0 ? id.substr(v4l2_prefix.size()) : std::string();
}

// A V4L2 camera's inputs by index; a camera without a list (a virtual one) has one input that
// carries its own name.
std::vector<std::string> inputs_of(vidbase::camera_info const& camera)
{
    std::vector<std::string> inputs;
    std::string const path = v4l2_path(camera.id);
    int const fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        for (;;) {
            v4l2_input input{};
            // The count so far is the next index, so a name's place in the list is also the number
            // that VIDIOC_S_INPUT takes. The first index the driver refuses ends the list.
            input.index = std::uint32_t(inputs.size());
            if (::ioctl(fd, VIDIOC_ENUMINPUT, &input) != 0)
                break;
            auto const* name = reinterpret_cast<char const*>(input.name);
            // The name is a fixed-size array; strnlen keeps the read inside it even if no zero
            // byte ends it.
            inputs.emplace_back(name, strnlen(name, sizeof input.name));
        }
        ::close(fd);
    }
    // A node that can't be opened or lists nothing also lands here, so the result is never empty
    // and input 0 always exists.
    if (inputs.empty())
        inputs.push_back(camera.name);
    return inputs;
}

// The input is a setting of the device, not of one open file: set it before the camera opens.
bool select_input(std::string const& id, int input)
{
    std::string const path = v4l2_path(id);
    // Without a node there is nothing to switch, so only the single input 0 succeeds.
    if (path.empty())
        return input == 0;
    int const fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int index = input;
    bool const set = ::ioctl(fd, VIDIOC_S_INPUT, &index) == 0;
    ::close(fd);
    return set;
}

// The controls a V4L2 device offers, read and set through its node.
class V4L2Controls final : public testing::ControlPort {
public:
    ControlList controls(std::string const& cameraId) override
    {
        ControlList found;
        Node const node(cameraId);
        if (node.fd < 0)
            return found;
        v4l2_queryctrl query{};
        // With this flag the driver answers with the first control whose id is above the one
        // given, so gaps between ids need no probing. The answer overwrites query.id, which is why
        // the loop sets the flag again at each step.
        query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
        // Asking for an id above the last one ends the walk even if a driver keeps answering with
        // the same control.
        for (std::uint32_t last = 0; ::ioctl(node.fd, VIDIOC_QUERYCTRL, &query) == 0 && query.id > last;
             query.id |= V4L2_CTRL_FLAG_NEXT_CTRL) {
            last = query.id;
            bool const boolean = query.type == V4L2_CTRL_TYPE_BOOLEAN;
            // Menus, buttons and other types are passed over. The loop's step still runs after
            // continue, so the walk goes on from the skipped id.
            if ((query.flags & V4L2_CTRL_FLAG_DISABLED) || (!boolean && query.type != V4L2_CTRL_TYPE_INTEGER))
                continue;
            v4l2_control current{};
            current.id = query.id;
            auto const* name = reinterpret_cast<char const*>(query.name);
            // A step below 1 is raised to 1, and a control whose current value can't be read shows
            // its default instead.
            found.push_back({query.id, std::string(name, strnlen(name, sizeof query.name)), query.minimum, query.maximum,
                             std::max(query.step, 1), query.default_value,
                             ::ioctl(node.fd, VIDIOC_G_CTRL, &current) == 0 ? current.value : query.default_value, boolean});
        }
        return found;
    }

    bool set(std::string const& cameraId, std::uint32_t id, std::int32_t value) override
    {
        Node const node(cameraId);
        v4l2_control control{};
        control.id = id;
        control.value = value;
        return node.fd >= 0 && ::ioctl(node.fd, VIDIOC_S_CTRL, &control) == 0;
    }

private:
    // Holds the device open for the length of one port call. fd stays -1 when the camera has no
    // node or the open fails, and the destructor then closes nothing.
    struct Node {
        int fd = -1;
        explicit Node(std::string const& cameraId)
        {
            std::string const path = v4l2_path(cameraId);
            if (!path.empty())
                fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        }
        ~Node()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };
};

// Null selects the built-in V4L2 port. The pointer is not owned, so an installed port must live
// for as long as it can be called.
std::atomic<testing::ControlPort*> g_controlPort{nullptr};

testing::ControlPort& controlPort()
{
    static V4L2Controls devices;
    testing::ControlPort* const installed = g_controlPort.load();
    return installed ? *installed : devices;
}

// The value the control takes: within its range, on its steps from the minimum.
std::int32_t fitted(Control const& control, std::int32_t value)
{
    if (control.boolean)
        return value != 0;
    // In 64 bits, maximum minus minimum can't overflow even when the range spans all of int32.
    auto const minimum = std::int64_t(control.minimum);
    auto const maximum = std::max(minimum, std::int64_t(control.maximum));
    auto const step = std::max<std::int64_t>(control.step, 1);
    // For a range of 0 to 10 with step 4, 9 is 2.25 steps, rounds to 2 and gives 8. 10 is 2.5
    // steps, rounds to 3 and gives 12, which is past the maximum, so one step comes off and the
    // result is again 8.
    auto const steps = std::llround(double(std::clamp<std::int64_t>(value, minimum, maximum) - minimum) / double(step));
    auto const onStep = minimum + steps * step;
    return std::int32_t(onStep > maximum ? onStep - step : onStep);
}

// Saved settings: a tag, a version, then names and numbers in little-endian order.
class SettingsWriter {
public:
    // The tag goes in without its closing zero, followed by the version byte 1, so the content
    // starts at offset 5.
    explicit SettingsWriter(char const (&tag)[5]) : m_bytes(tag, tag + 4) { m_bytes.push_back(1); }
    void number(std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            m_bytes.push_back(std::uint8_t(value >> shift));
    }
    // The length goes first, so the text needs no terminator: "ab" becomes 2, 0, 0, 0, 'a', 'b'.
    void text(std::string const& value)
    {
        number(std::uint32_t(value.size()));
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
    }
    Settings const& bytes() const { return m_bytes; }

private:
    Settings m_bytes;
};

// Takes apart what SettingsWriter built. The first failure clears m_good for the rest of the
// reader's life; from then on number gives 0 and text gives an empty string, so a caller can read
// all its fields and check done once at the end. The bytes are held by reference and must outlive
// the reader.
class SettingsReader {
public:
    SettingsReader(Settings const& bytes, char const (&tag)[5]) : m_bytes(bytes)
    {
        m_good = bytes.size() >= 5 && std::equal(tag, tag + 4, bytes.begin()) && bytes[4] == 1;
        m_at = 5;
    }
    std::uint32_t number()
    {
        std::uint32_t value = 0;
        // m_good is tested first because m_at starts at 5 even when the input is shorter; the
        // unsigned subtraction would then wrap to a huge number.
        if (!(m_good = m_good && m_bytes.size() - m_at >= 4))
            return 0;
        for (int shift = 0; shift < 32; shift += 8)
            value |= std::uint32_t(m_bytes[m_at++]) << shift;
        return value;
    }
    std::string text()
    {
        std::uint32_t const length = number();
        // A length larger than the bytes that remain fails here, before a string is built from it.
        if (!(m_good = m_good && m_bytes.size() - m_at >= length))
            return {};
        std::string value(m_bytes.begin() + long(m_at), m_bytes.begin() + long(m_at + length));
        m_at += length;
        return value;
    }
    std::size_t left() const { return m_bytes.size() - m_at; }
    // Everything read, and nothing after it.
    bool done() const { return m_good && m_at == m_bytes.size(); }

private:
    Settings const& m_bytes;
    std::size_t m_at = 0;
    bool m_good = false;
};

// A camera that paces itself (a V4L2 node) waits inside its read for the next picture: it is read
// on a thread of its own, so that idle, on the caller's thread, only takes the newest picture.
class PictureReader {
public:
    // The thread uses the source by reference, so the camera must outlive this object.
    explicit PictureReader(vidbase::camera_source& source) : m_thread([this, &source] { run(source); }) {}
    ~PictureReader()
    {
        // The flag is looked at only between reads, so join waits until a read in progress
        // returns.
        m_stop = true;
        m_thread.join();
    }

    // The newest picture since the last one taken, and when it came; false when none came.
    bool take(std::vector<unsigned char>& picture, vidbase::nanoseconds& taken)
    {
        std::lock_guard hold(m_lock);
        if (!m_fresh)
            return false;
        // Swapping moves buffers between the thread, m_latest and the caller without copying
        // pixels, which keeps the lock short.
        picture.swap(m_latest);
        taken = m_taken;
        m_fresh = false;
        return true;
    }

private:
    void run(vidbase::camera_source& source)
    {
        std::vector<unsigned char> next;
        while (!m_stop) {
            // The read happens outside the lock, so take never waits for the camera. Once the
            // source has ended the thread is finished, and take gives false after the last
            // picture.
            auto const result = source.read(next);
            if (result == vidbase::camera_source::result::ended)
                return;
            if (result == vidbase::camera_source::result::frame) {
                std::lock_guard hold(m_lock);
                // A picture that was not taken is replaced here, so a slow caller skips old
                // pictures rather than falling behind.
                m_latest.swap(next);
                m_taken = vidbase::now();
                m_fresh = true;
            }
        }
    }

    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<unsigned char> m_latest;
    vidbase::nanoseconds m_taken{0};
    bool m_fresh = false;
    std::thread m_thread; // last: it runs on the members above
};

} // namespace

struct Channel {
    vidbase::camera_info camera;
    int input = 0;
    std::map<std::uint32_t, std::int32_t> controlValues; // set for this camera
    Bounds bounds;
    int usage = 0;
    std::int32_t frameRate = 0;
    // Declared before reader so that it is destroyed after it: the reader's destructor joins a
    // thread that may still be reading this source.
    std::unique_ptr<vidbase::camera_source> source;
    std::unique_ptr<PictureReader> reader; // for a V4L2 camera
    std::vector<unsigned char> picture;
    // start is the zero point of the times given to the data proc; due is the earliest moment at
    // which readWhenDue reads again.
    vidbase::nanoseconds start{0};
    vidbase::nanoseconds due{0};
};

// Owns its single channel, so deleting the grabber also joins the reader thread and releases the
// camera. Channel pointers given to callers are borrowed and end with it.
struct Grabber {
    bool initialized = false;
    PixelWorld const* world = nullptr;
    int dataRefFlags = 0;
    std::unique_ptr<Channel> channel;
    DataProc proc = nullptr;
    void* reference = nullptr;
    bool recording = false;
};

Grabber* OpenDefaultGrabber()
{
    return new Grabber;
}

int CloseComponent(Grabber* grabber)
{
    if (grabber == nullptr)
        return badComponentInstance;
    delete grabber;
    return noErr;
}

int SGInitialize(Grabber* grabber)
{
    if (grabber == nullptr)
        return badComponentInstance;
    grabber->initialized = true;
    return noErr;
}

int SGSetGWorld(Grabber* grabber, PixelWorld const* world)
{
    if (grabber == nullptr)
        return badComponentInstance;
    grabber->world = world;
    return noErr;
}

int SGSetDataRef(Grabber* grabber, int flags)
{
    if (grabber == nullptr)
        return badComponentInstance;
    grabber->dataRefFlags = flags;
    return noErr;
}

// Needs SGInitialize first and allows one channel at a time. The channel begins on the first
// listed camera at input 0; when there is no camera, nothing is created.
int SGNewChannel(Grabber* grabber, std::uint32_t mediaType, Channel** channel)
{
    if (grabber == nullptr || !grabber->initialized)
        return badComponentInstance;
    if (mediaType != kVideoMediaType || channel == nullptr || grabber->channel)
        return paramErr;
    auto const cameras = vidbase::list_cameras();
    if (cameras.empty())
        return noDeviceForChannel;
    grabber->channel = std::make_unique<Channel>();
    grabber->channel->camera = cameras.front();
    *channel = grabber->channel.get();
    return noErr;
}

// Accepts only the grabber's own channel, and the caller's pointer dangles afterwards. Clearing
// recording keeps SGIdle from using a later channel before SGStartRecord has opened its source.
int SGDisposeChannel(Grabber* grabber, Channel* channel)
{
    if (grabber == nullptr)
        return badComponentInstance;
    if (channel == nullptr || grabber->channel.get() != channel)
        return paramErr;
    grabber->recording = false;
    grabber->channel.reset();
    return noErr;
}

// Inputs are listed only on request, since that opens the node of each V4L2 camera. The list then
// belongs to the caller, who returns it through SGDisposeDeviceList.
int SGGetChannelDeviceList(Channel* channel, int flags, DeviceList** list)
{
    if (channel == nullptr || list == nullptr)
        return paramErr;
    auto devices = std::make_unique<DeviceList>();
    for (auto const& camera : vidbase::list_cameras())
        devices->push_back({camera.name, (flags & kDeviceListIncludeInputs) ? inputs_of(camera) : std::vector<std::string>{}});
    *list = devices.release();
    return noErr;
}

void SGDisposeDeviceList(Grabber*, DeviceList* list)
{
    delete list;
}

// Matches by name, and the first camera wins if two share one. Control values are dropped when the
// camera's id changes, because they belong to the old device. The input goes back to 0, so choose
// the device before the input. A source that is already open stays until SGStartRecord or SGStop.
int SGSetChannelDevice(Channel* channel, std::string const& name)
{
    if (channel == nullptr)
        return paramErr;
    for (auto const& camera : vidbase::list_cameras()) {
        if (camera.name == name) {
            if (camera.id != channel->camera.id)
                channel->controlValues.clear();
            channel->camera = camera;
            channel->input = 0;
            return noErr;
        }
    }
    return noDeviceForChannel;
}

// Checks the index against what the chosen camera lists now, but only stores it; SGStartRecord
// makes the switch on the device.
int SGSetChannelDeviceInput(Channel* channel, int input)
{
    if (channel == nullptr || input < 0 || std::size_t(input) >= inputs_of(channel->camera).size())
        return paramErr;
    channel->input = input;
    return noErr;
}

int SGSetChannelBounds(Channel* channel, Bounds const& bounds)
{
    if (channel == nullptr || bounds.width() < 1 || bounds.height() < 1)
        return paramErr;
    channel->bounds = bounds;
    return noErr;
}

int SGSetChannelUsage(Channel* channel, int usage)
{
    if (channel == nullptr)
        return paramErr;
    channel->usage = usage;
    return noErr;
}

int SGGetChannelTimeScale(Channel* channel, std::int32_t* scale)
{
    if (channel == nullptr || scale == nullptr)
        return paramErr;
    *scale = kTimeScale;
    return noErr;
}

// The size is that of the open source, so it can be asked for after SGStartRecord has succeeded
// and until SGStop.
int SGGetChannelSampleDescription(Channel* channel, ImageDescription* description)
{
    if (channel == nullptr || description == nullptr)
        return paramErr;
    if (!channel->source)
        return notRecording;
    *description = {channel->source->width(), channel->source->height()};
    return noErr;
}

int SGSetFrameRate(Channel* channel, std::int32_t rate)
{
    if (channel == nullptr || rate <= 0)
        return paramErr;
    channel->frameRate = rate;
    return noErr;
}

int SGSetDataProc(Grabber* grabber, DataProc proc, void* reference)
{
    if (grabber == nullptr)
        return badComponentInstance;
    grabber->proc = proc;
    grabber->reference = reference;
    return noErr;
}

int SGStartRecord(Grabber* grabber)
{
    if (grabber == nullptr)
        return badComponentInstance;
    Channel* channel = grabber->channel.get();
    if (channel == nullptr)
        return noDeviceForChannel;
    channel->reader.reset(); // before the camera it reads goes
    if (!select_input(channel->camera.id, channel->input))
        return couldNotOpenDevice;
    channel->source = vidbase::open_camera(channel->camera.id);
    if (!channel->source)
        return couldNotOpenDevice;
    // Values chosen while no camera was open reach the device here, before the reader thread
    // starts taking pictures.
    for (auto const& [id, value] : channel->controlValues)
        controlPort().set(channel->camera.id, id, value);
    if (!v4l2_path(channel->camera.id).empty())
        channel->reader = std::make_unique<PictureReader>(*channel->source);
    // With due equal to start, the first SGIdle of a clock-paced camera reads at once.
    channel->start = channel->due = vidbase::now();
    grabber->recording = true;
    return noErr;
}

namespace {

// A camera paced by the clock gives its next picture an interval after the last one; pictures
// missed meanwhile are not made up for.
bool readWhenDue(Channel& channel, vidbase::nanoseconds& taken)
{
    auto const now = vidbase::now();
    if (now < channel.due)
        return false;
    auto const interval = channel.source->interval();
    // With an interval of 40 ms and due at 100, a call at 110 sets due to 140, which keeps the
    // rhythm. A call at 150 is already past 140, so due becomes 190. An interval of zero makes the
    // next call due at once.
    channel.due = interval.count() > 0 && channel.due + interval > now ? channel.due + interval : now + interval;
    taken = now;
    // due has already moved on, so a read that brings no frame also waits for the next turn.
    return channel.source->read(channel.picture) == vidbase::camera_source::result::frame;
}

} // namespace

// Meant to be called again and again while recording. Having no picture yet is not an error, and
// the data proc's own result is passed back unchanged.
int SGIdle(Grabber* grabber)
{
    if (grabber == nullptr)
        return badComponentInstance;
    Channel* channel = grabber->channel.get();
    if (!grabber->recording || channel == nullptr)
        return noErr;
    vidbase::nanoseconds taken{0};
    bool const got = channel->reader ? channel->reader->take(channel->picture, taken) : readWhenDue(*channel, taken);
    if (!got || grabber->proc == nullptr)
        return noErr;
    // Nanoseconds become units of kTimeScale, multiplied before the division so that fractions of
    // a second survive: 500000000 ns gives kTimeScale / 2.
    auto const ticks = (taken - channel->start).count() * kTimeScale / 1000000000;
    long offset = 0;
    // The proc gets a pointer into channel->picture, which a later SGIdle swaps or overwrites, so
    // it must copy whatever it wants to keep.
    return grabber->proc(channel, channel->picture.data(), long(channel->picture.size()), &offset, 0, TimeValue(ticks), 0,
                         grabber->reference);
}

// The reader goes before the source, since its thread reads from it. The channel keeps its camera,
// input and control values, so SGStartRecord can begin again with the same choices.
int SGStop(Grabber* grabber)
{
    if (grabber == nullptr)
        return badComponentInstance;
    grabber->recording = false;
    if (grabber->channel) {
        grabber->channel->reader.reset();
        grabber->channel->source.reset();
    }
    return noErr;
}

// Values stored on the channel cover the ones the device reports, so a control changed before
// SGStartRecord already shows its new value.
int SGGetChannelControls(Channel* channel, ControlList* controls)
{
    if (channel == nullptr || controls == nullptr)
        return paramErr;
    *controls = controlPort().controls(channel->camera.id);
    for (Control& control : *controls)
        if (auto const set = channel->controlValues.find(control.id); set != channel->controlValues.end())
            control.value = set->second;
    return noErr;
}

// Looks the control up on the device first, both to refuse unknown ids and to learn the range that
// fitted needs. The fitted value is stored in any case and sent now only if the source is open;
// otherwise SGStartRecord sends it.
int SGSetChannelControl(Channel* channel, std::uint32_t id, std::int32_t value)
{
    if (channel == nullptr)
        return paramErr;
    ControlList const controls = controlPort().controls(channel->camera.id);
    auto const control = std::find_if(controls.begin(), controls.end(), [id](Control const& c) { return c.id == id; });
    if (control == controls.end())
        return paramErr;
    std::int32_t const fit = fitted(*control, value);
    channel->controlValues[id] = fit;
    if (channel->source)
        controlPort().set(channel->camera.id, id, fit);
    return noErr;
}

// Saves the camera's name and the input, not the controls, which SGGetChannelSettings covers. A
// camera named "cam" takes 5 + 4 + 3 + 4 = 16 bytes.
int SGGetSettings(Grabber* grabber, Settings* settings)
{
    if (grabber == nullptr)
        return badComponentInstance;
    if (settings == nullptr || !grabber->channel)
        return paramErr;
    SettingsWriter writer("SGgs");
    writer.text(grabber->channel->camera.name);
    writer.number(std::uint32_t(grabber->channel->input));
    *settings = writer.bytes();
    return noErr;
}

// Checks the bytes, the camera and the input before touching the channel, so settings that fail
// those checks leave the grabber as it was. A grabber without a channel gets one here.
int SGSetSettings(Grabber* grabber, Settings const& settings)
{
    if (grabber == nullptr || !grabber->initialized)
        return badComponentInstance;
    SettingsReader reader(settings, "SGgs");
    std::string const camera = reader.text();
    auto const input = std::int32_t(reader.number());
    if (!reader.done())
        return paramErr;
    auto const cameras = vidbase::list_cameras();
    auto const found = std::find_if(cameras.begin(), cameras.end(), [&](auto const& c) { return c.name == camera; });
    if (found == cameras.end())
        return noDeviceForChannel;
    // The number was stored unsigned, so 0xFFFFFFFF comes back as -1 and is refused here.
    if (input < 0 || std::size_t(input) >= inputs_of(*found).size())
        return paramErr;
    Channel* channel = grabber->channel.get();
    if (channel == nullptr && SGNewChannel(grabber, kVideoMediaType, &channel) != noErr)
        return noDeviceForChannel;
    SGSetChannelDevice(channel, camera);
    return SGSetChannelDeviceInput(channel, input);
}

int SGGetChannelSettings(Channel* channel, Settings* settings)
{
    if (channel == nullptr || settings == nullptr)
        return paramErr;
    SettingsWriter writer("SGcs");
    writer.text(channel->camera.name);
    writer.number(std::uint32_t(channel->controlValues.size()));
    for (auto const& [id, value] : channel->controlValues) {
        writer.number(id);
        writer.number(std::uint32_t(value));
    }
    *settings = writer.bytes();
    return noErr;
}

// Reads all pairs before applying any, so damaged settings change nothing. Saved values are added
// to those already on the channel, and each passes through SGSetChannelControl, which fits it to
// the range the control has now.
int SGSetChannelSettings(Channel* channel, Settings const& settings)
{
    if (channel == nullptr)
        return paramErr;
    SettingsReader reader(settings, "SGcs");
    std::string const camera = reader.text();
    std::uint32_t const count = reader.number();
    std::vector<std::pair<std::uint32_t, std::int32_t>> values;
    // A pair takes 8 bytes, so a false count can't run the loop past the data. After a bad header
    // count is 0, the loop is skipped and done refuses the settings below.
    for (std::uint32_t i = 0; i < count && reader.left() >= 8; ++i) {
        std::uint32_t const id = reader.number();
        values.emplace_back(id, std::int32_t(reader.number()));
    }
    if (values.size() != count || !reader.done())
        return paramErr;
    // Control values saved for another camera are ignored without an error.
    if (camera != channel->camera.name)
        return noErr;
    for (auto const& [id, value] : values)
        SGSetChannelControl(channel, id, value); // a control the camera no longer has is left out
    return noErr;
}

// Indexes count from 1, and as a grabber has one channel, 1 is the only index that succeeds.
// mediaType may be null.
int SGGetIndChannel(Grabber* grabber, int index, Channel** channel, std::uint32_t* mediaType)
{
    if (grabber == nullptr)
        return badComponentInstance;
    if (channel == nullptr || index != 1 || !grabber->channel)
        return paramErr;
    *channel = grabber->channel.get();
    if (mediaType)
        *mediaType = kVideoMediaType;
    return noErr;
}

std::string SGChannelDeviceName(Channel const* channel)
{
    return channel ? channel->camera.name : std::string();
}

// Gives -1 for a null channel, which can't be mistaken for an input, as those start at 0.
int SGChannelDeviceInput(Channel const* channel)
{
    return channel ? channel->input : -1;
}

} // namespace seqgrab

// Passing null brings back the built-in V4L2 port. The switch applies from the next control call,
// on channels that already exist too.
void seqgrab::testing::SetControlPort(ControlPort* port)
{
    g_controlPort = port;
}
