/*
 * Lists and opens sources of video pictures: V4L2 capture devices, and virtual cameras that draw a
 * test pattern or play a Y4M clip. The id in a listed camera_info is what open_camera takes back:
 * a "v4l2:" prefix leads to a device, and other ids are parsed as virtual cameras whether or not
 * they are listed. An opened source sets its size, and a virtual one its frame interval, before
 * the caller pulls pictures with read(), which gives a frame, nothing yet, or the end. Pattern
 * pictures carry a stamp with number and time that ReadFrameStamp recovers. The folder searched
 * for devices is shared state behind a lock.
 */
#include "platform/vidbase/Cameras.h"

#include <dirent.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/preferences/PreferenceStore.h"
#include "platform/vidbase/VidbaseTesting.h"
#include "platform/vidbase/Y4M.h"

namespace vidbase {
namespace {

// --- the stamp: 4x4-pixel blocks, 32 to a row; rows: number, time high, time low, ~number.
constexpr int stamp_block = 4;
constexpr int stamp_bits = 32;
constexpr int stamp_width = stamp_block * stamp_bits;
constexpr int stamp_height = stamp_block * 4;
// These are the usual white and black levels of video luma. The reader splits them at 128, far
// from both, so a stamp can survive the small changes of lossy coding.
constexpr unsigned char stamp_one = 235, stamp_zero = 16;

// Gives the 32 bits of one stamp row. For number 5 and a time of 4294967303 ns (2^32 + 7) the rows
// are 5, 1, 7 and 0xFFFFFFFA; the last lets the reader tell a stamp from ordinary picture content.
std::uint32_t stamp_row(std::uint32_t number, std::uint64_t nanoseconds, int row)
{
    switch (row) {
    case 0: return number;
    case 1: return std::uint32_t(nanoseconds >> 32);
    case 2: return std::uint32_t(nanoseconds);
    default: return ~number;
    }
}

// --- the folder of capture nodes
std::mutex g_folder_lock;
std::string g_folder = "/dev";

// Returns a copy, so the lock is not held while the folder is read.
std::string device_folder()
{
    std::lock_guard hold(g_folder_lock);
    return g_folder;
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// --- V4L2
constexpr std::string_view v4l2_prefix = "v4l2:";

void list_v4l2(std::vector<camera_info>& cameras)
{
    const std::string folder = device_folder();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<camera_info> found;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, "video", 5) != 0)
            continue;
        const std::string path = folder + "/" + entry->d_name;
        // Opened only to query it, and non-blocking so that a busy or slow device doesn't hold up
        // the listing. A node that can't be opened is left out.
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability caps{};
        if (::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
            // capabilities describes the whole device, device_caps just this node. A camera may
            // also have a metadata node, which the node's own flags keep out of the list.
            const auto kinds = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
            if (kinds & V4L2_CAP_VIDEO_CAPTURE) {
                const auto* card = reinterpret_cast<const char*>(caps.card);
                // The card name sits in a fixed array, so its length is bounded by the array's
                // size.
                found.push_back({std::string(v4l2_prefix) + path, std::string(card, strnlen(card, sizeof caps.card))});
            }
        }
        ::close(fd);
    }
    ::closedir(dir);
    // readdir gives no fixed order. The ids sort as text, so video10 comes before video2.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    cameras.insert(cameras.end(), found.begin(), found.end());
}

class v4l2_camera final : public camera_source {
public:
    ~v4l2_camera() override
    {
        if (fd_ >= 0)
            v4l2_close(fd_);
    }

    // After a failure the descriptor may still be open; the destructor closes it.
    bool open(const std::string& path)
    {
        fd_ = v4l2_open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0)
            return false;
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = 640;
        format.fmt.pix.height = 480;
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420; // libv4l2 converts what the camera gives
        format.fmt.pix.field = V4L2_FIELD_ANY;
        // The driver may change the request and writes back what it chose, so the size is taken
        // from the structure after the call. Another pixel format is refused, because readers of
        // the picture expect planar YUV420.
        if (v4l2_ioctl(fd_, VIDIOC_S_FMT, &format) != 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUV420)
            return false;
        width_ = int(format.fmt.pix.width);
        height_ = int(format.fmt.pix.height);
        // A driver may ask for more bytes than the picture itself needs. Taking the larger value
        // gives the read enough room and means that the later resize in read() can only shrink the
        // buffer.
        size_ = std::max<std::size_t>(format.fmt.pix.sizeimage, y4m_format{width_, height_}.frame_size());
        return true;
    }

    result read(std::vector<unsigned char>& picture) override
    {
        // Waits 100 ms at most, so a caller's loop regains control when the camera is silent. A
        // timeout or a failed poll reports none, not the end.
        pollfd readable{fd_, POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0)
            return result::none;
        picture.resize(size_);
        const ssize_t got = v4l2_read(fd_, picture.data(), picture.size());
        // No data yet or an interrupted call is passing; any other error, such as an unplugged
        // camera, ends the source.
        if (got < 0)
            return errno == EAGAIN || errno == EINTR ? result::none : result::ended;
        picture.resize(y4m_format{width_, height_}.frame_size());
        return result::frame;
    }

private:
    int fd_ = -1;
    std::size_t size_ = 0;
};

// --- virtual cameras
struct virtual_camera {
    std::string kind, source;
    int fps = -1;     // -1: the source's own rate
    long frames = -1; // -1: no end
    long seed = 0;    // pattern only: the ramp's offset
};

// Accepts the text only if all of it is a non-negative number: "", "12x", "-1" and values too
// large for long fail. That keeps the -1 defaults out of reach of an id. The value may have been
// changed even when this returns false.
bool parse_number(std::string_view text, long& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// The ","-separated options "frames=N" and, for a pattern, "seed=N" (0 to 255).
bool parse_options(std::string_view options, virtual_camera& camera)
{
    // Takes one option per turn; a repeated one overrides the earlier. An empty option, as after
    // the comma in "frames=5,", is refused.
    while (true) {
        const auto comma = options.find(',');
        const std::string_view option = options.substr(0, comma);
        if (option.substr(0, 7) == "frames=") {
            if (!parse_number(option.substr(7), camera.frames))
                return false;
        } else if (option.substr(0, 5) == "seed=" && camera.kind == "pattern") {
            if (!parse_number(option.substr(5), camera.seed) || camera.seed > 255)
                return false;
        } else {
            return false;
        }
        if (comma == std::string_view::npos)
            return true;
        options = options.substr(comma + 1);
    }
}

// "pattern:640x480@30,frames=90,seed=7" gives kind pattern, source 640x480, fps 30, frames 90 and
// seed 7. The kind is set before the options are parsed, because seed depends on it. Options start
// at the first comma, so a clip's path can't contain one.
bool parse_virtual(const std::string& id, virtual_camera& camera)
{
    const auto colon = id.find(':');
    if (colon == std::string::npos)
        return false;
    camera.kind = id.substr(0, colon);
    std::string_view body = std::string_view(id).substr(colon + 1);
    const auto comma = body.find(',');
    if (comma != std::string_view::npos) {
        if (!parse_options(body.substr(comma + 1), camera))
            return false;
        body = body.substr(0, comma);
    }
    const auto at = body.rfind('@');
    long fps;
    if (at != std::string_view::npos && parse_number(body.substr(at + 1), fps) && fps <= 1000) {
        camera.fps = int(fps);
        body = body.substr(0, at);
    }
    camera.source = std::string(body);
    return !camera.source.empty() && (camera.kind == "file" || (camera.kind == "pattern" && camera.fps >= 0));
}

bool parse_size(const std::string& text, int& width, int& height)
{
    const auto x = text.find('x');
    long w, h;
    if (x == std::string::npos || !parse_number(std::string_view(text).substr(0, x), w) ||
        !parse_number(std::string_view(text).substr(x + 1), h))
        return false;
    // The lower bounds, 128 by 16, make room for the stamp, which is written without a check of
    // its own.
    if (w < stamp_width || h < stamp_height || w > 8192 || h > 8192)
        return false;
    width = int(w);
    height = int(h);
    return true;
}

nanoseconds interval_of(int numerator, int denominator)
{
    // The product is formed in 64 bits before dividing: 30000/1001 gives 33366666 ns, rounded
    // down. A rate of zero gives an interval of zero.
    return numerator > 0 ? nanoseconds(std::int64_t(1000000000) * denominator / numerator) : nanoseconds(0);
}

// Counts the frames of a camera that stops after a number of them.
class frame_budget {
public:
    explicit frame_budget(long frames) : left_(frames) {}
    // A negative count never runs out. With 2 the first two calls return true and all later ones
    // false.
    bool spend()
    {
        if (left_ == 0)
            return false;
        if (left_ > 0)
            --left_;
        return true;
    }

private:
    long left_;
};

// The pattern's picture of frame n: a grey diagonal ramp that moves two steps a frame and the
// seed's steps further, stamped.
void draw_pattern(std::vector<unsigned char>& picture, int width, int height, std::uint32_t number,
                  std::uint64_t nanoseconds, int seed)
{
    const std::size_t luma = std::size_t(width) * height;
    picture.resize(y4m_format{width, height}.frame_size());
    unsigned char* y = picture.data();
    // Pixels keep the low eight bits of the sum. Frame 3 with seed 10 has shift 16, so row 2,
    // column 5 is 23. The ramp repeats every 128 frames.
    const int shift = int(number * 2) + seed;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            y[std::size_t(row) * width + column] = static_cast<unsigned char>(row + column + shift);
    // A chroma value of 128 is neutral, which makes the ramp grey.
    std::memset(y + luma, 128, picture.size() - luma);
    write_frame_stamp(y, width, number, nanoseconds);
}

class pattern_camera final : public camera_source {
public:
    pattern_camera(int width, int height, int fps, long frames, int seed) : budget_(frames), seed_(seed)
    {
        width_ = width;
        height_ = height;
        interval_ = interval_of(fps, 1);
    }

    result read(std::vector<unsigned char>& picture) override
    {
        if (!budget_.spend())
            return result::ended;
        // Draws at once, without waiting for the interval, and stamps the time of this call.
        // Numbers start at 0.
        draw_pattern(picture, width_, height_, number_++, std::uint64_t(now().count()), seed_);
        return result::frame;
    }

private:
    frame_budget budget_;
    int seed_;
    std::uint32_t number_ = 0;
};

class file_camera final : public camera_source {
public:
    file_camera(long frames) : budget_(frames) {}

    bool open(const std::string& path, int fps)
    {
        if (!reader_.open(path))
            return false;
        const auto& format = reader_.format();
        width_ = format.width;
        height_ = format.height;
        // A rate in the id, even 0, takes the place of the clip's own.
        interval_ = fps >= 0 ? interval_of(fps, 1) : interval_of(format.rate_numerator, format.rate_denominator);
        return true;
    }

    result read(std::vector<unsigned char>& picture) override
    {
        // The camera ends when its budget is spent or the reader gives no further picture,
        // whichever comes first.
        return budget_.spend() && reader_.read(picture) ? result::frame : result::ended;
    }

private:
    frame_budget budget_;
    y4m_reader reader_;
};

// Rate and frame count don't show in the name, so two cameras can share one; the id tells them
// apart.
std::string virtual_name(const virtual_camera& camera)
{
    if (camera.kind == "pattern")
        return "Test pattern " + camera.source + (camera.seed ? " seed " + std::to_string(camera.seed) : "");
    const auto slash = camera.source.rfind('/');
    return "Clip " + (slash == std::string::npos ? camera.source : camera.source.substr(slash + 1));
}

void list_virtual(std::vector<camera_info>& cameras)
{
    using platform::preferences::PreferenceStore;
    const auto value = PreferenceStore::shared().get(PreferenceStore::applicationDomain(), "VidbaseVirtualCameras");
    const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    if (text == nullptr)
        return;
    std::string_view rest = *text;
    // Entries are separated by ";" with optional spaces around them. One that doesn't parse is
    // skipped and the rest still count. Only the form is checked here; a clip is opened, and a
    // pattern's size parsed, in open_virtual.
    while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        const std::string id = trimmed(rest.substr(0, semicolon));
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        virtual_camera camera;
        if (parse_virtual(id, camera))
            cameras.push_back({id, virtual_name(camera)});
    }
}

std::unique_ptr<camera_source> open_virtual(const std::string& id)
{
    virtual_camera wanted;
    if (!parse_virtual(id, wanted))
        return nullptr;
    if (wanted.kind == "pattern") {
        int width, height;
        if (!parse_size(wanted.source, width, height))
            return nullptr;
        return std::make_unique<pattern_camera>(width, height, wanted.fps, wanted.frames, int(wanted.seed));
    }
    auto camera = std::make_unique<file_camera>(wanted.frames);
    return camera->open(wanted.source, wanted.fps) ? std::move(camera) : nullptr;
}

} // namespace

void write_frame_stamp(unsigned char* luma, int width, std::uint32_t number, std::uint64_t nanoseconds)
{
    for (int row = 0; row < 4; ++row) {
        const std::uint32_t bits = stamp_row(number, nanoseconds, row);
        for (int bit = 0; bit < stamp_bits; ++bit) {
            const unsigned char value = (bits >> (stamp_bits - 1 - bit)) & 1 ? stamp_one : stamp_zero;
            for (int y = 0; y < stamp_block; ++y)
                std::memset(luma + std::size_t(row * stamp_block + y) * width + bit * stamp_block, value, stamp_block);
        }
    }
}

std::vector<camera_info> list_cameras()
{
    std::vector<camera_info> cameras;
    list_v4l2(cameras);
    list_virtual(cameras);
    return cameras;
}

std::unique_ptr<camera_source> open_camera(const std::string& id)
{
    if (id.compare(0, v4l2_prefix.size(), v4l2_prefix) == 0) {
        auto camera = std::make_unique<v4l2_camera>();
        return camera->open(id.substr(v4l2_prefix.size())) ? std::move(camera) : nullptr;
    }
    return open_virtual(id);
}

namespace testing {

// Uses the camera's own drawing code, so a test can compute the exact picture expected for a
// number, time and seed.
std::vector<unsigned char> PatternPicture(int width, int height, std::uint32_t number, std::uint64_t captureNanoseconds,
                                          int seed)
{
    std::vector<unsigned char> picture;
    draw_pattern(picture, width, height, number, captureNanoseconds, seed);
    return picture;
}

// An empty name restores /dev. This affects listing only, since an id carries its full path.
void SetDeviceFolder(const std::string& folder)
{
    std::lock_guard hold(g_folder_lock);
    g_folder = folder.empty() ? "/dev" : folder;
}

bool ReadFrameStamp(const unsigned char* frame, int width, int height, std::uint32_t& number,
                    std::uint64_t& captureNanoseconds)
{
    if (frame == nullptr || width < stamp_width || height < stamp_height)
        return false;
    std::uint32_t rows[4];
    for (int row = 0; row < 4; ++row) {
        rows[row] = 0;
        for (int bit = 0; bit < stamp_bits; ++bit) {
            // Samples the middle of each block, away from edges that scaling or coding may blur.
            const int y = row * stamp_block + stamp_block / 2, x = bit * stamp_block + stamp_block / 2;
            rows[row] = (rows[row] << 1) | (frame[std::size_t(y) * width + x] > 128 ? 1u : 0u);
        }
    }
    // An all-black picture reads as 0 in every row, and 0 is not ~0, so it is refused. The outputs
    // are left unchanged in that case.
    if (rows[3] != ~rows[0])
        return false;
    number = rows[0];
    captureNanoseconds = (std::uint64_t(rows[1]) << 32) | rows[2];
    return true;
}

} // namespace testing
} // namespace vidbase
