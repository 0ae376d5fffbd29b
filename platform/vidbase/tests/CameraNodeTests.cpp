// A V4L2 camera read through a capture node of the test's own. libv4l2 reaches the driver through
// the C library's syscall(), which this program defines over the library's own: opening the
// node's path gives a pipe's read end, whose ioctls answer as a 640x480 I420 camera that can be
// read from; every other call goes through unchanged.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/vidbase/Cameras.h"
#include "testing/DescriptorsInUse.h"

namespace {

constexpr char kNodePath[] = "/parlane-test/video0";
constexpr int kWidth = 640, kHeight = 480;

// The node while a test has it: the pipe behind it and the descriptor its last opening gave.
struct CaptureNode {
    int pipe[2] = {-1, -1};
    std::atomic<int> opened{-1};
};
std::atomic<CaptureNode*> g_node{nullptr};

long refuse(int error)
{
    errno = error;
    return -1;
}

long nodeIoctl(unsigned long request, void* argument)
{
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto& caps = *static_cast<v4l2_capability*>(argument);
        caps = {};
        std::strcpy(reinterpret_cast<char*>(caps.driver), "parlane-test");
        std::strcpy(reinterpret_cast<char*>(caps.card), "Test capture node");
        std::strcpy(reinterpret_cast<char*>(caps.bus_info), "platform:test");
        caps.version = 0x060000;
        caps.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE;
        caps.capabilities = caps.device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: {
        auto& format = *static_cast<v4l2_format*>(argument);
        if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return refuse(EINVAL);
        format.fmt.pix = {};
        format.fmt.pix.width = kWidth;
        format.fmt.pix.height = kHeight;
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        format.fmt.pix.bytesperline = kWidth;
        format.fmt.pix.sizeimage = kWidth * kHeight * 3 / 2;
        format.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto& description = *static_cast<v4l2_fmtdesc*>(argument);
        if (description.index != 0 || description.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return refuse(EINVAL);
        description.flags = 0;
        std::strcpy(reinterpret_cast<char*>(description.description), "Planar YUV 4:2:0");
        description.pixelformat = V4L2_PIX_FMT_YUV420;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto& size = *static_cast<v4l2_frmsizeenum*>(argument);
        if (size.index != 0 || size.pixel_format != V4L2_PIX_FMT_YUV420)
            return refuse(EINVAL);
        size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size.discrete = {kWidth, kHeight};
        return 0;
    }
    default:
        return refuse(ENOTTY);
    }
}

} // namespace

extern "C" long syscall(long number, ...)
{
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    for (long& argument : a)
        argument = va_arg(arguments, long);
    va_end(arguments);
    if (CaptureNode* const node = g_node.load()) {
        if (number == SYS_openat && a[1] && std::strcmp(reinterpret_cast<char const*>(a[1]), kNodePath) == 0) {
            node->opened = ::fcntl(node->pipe[0], F_DUPFD_CLOEXEC, 0);
            return node->opened;
        }
        if (number == SYS_ioctl && a[0] >= 0 && a[0] == node->opened)
            return nodeIoctl(static_cast<unsigned long>(a[1]), reinterpret_cast<void*>(a[2]));
    }
    static auto const next = reinterpret_cast<long (*)(long, ...)>(::dlsym(RTLD_NEXT, "syscall"));
    return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

namespace {

class CameraNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::pipe2(node.pipe, O_CLOEXEC), 0);
        g_node = &node;
    }
    void TearDown() override
    {
        g_node = nullptr;
        for (int fd : node.pipe)
            ::close(fd);
    }
    CaptureNode node;
};

} // namespace

// A descriptor above 1023 is outside what a select() set holds: the camera must still wait on it
// and read.
TEST_F(CameraNode, ACameraOpenedWithMoreThanAThousandDescriptorsInUseReadsItsFrames)
{
    parlane_test::DescriptorsInUse const inUse(1100);
    ASSERT_GE(inUse.highest(), 1100);
    auto camera = vidbase::open_camera(std::string("v4l2:") + kNodePath);
    ASSERT_NE(camera, nullptr);
    EXPECT_GT(node.opened.load(), 1100);
    EXPECT_EQ(camera->width(), kWidth);
    EXPECT_EQ(camera->height(), kHeight);

    std::vector<unsigned char> picture;
    EXPECT_EQ(camera->read(picture), vidbase::camera_source::result::none); // nothing captured yet
    std::string const captured(4096, '\x5a');
    ASSERT_EQ(::write(node.pipe[1], captured.data(), captured.size()), ssize_t(captured.size()));
    ASSERT_EQ(camera->read(picture), vidbase::camera_source::result::frame);
    ASSERT_EQ(picture.size(), std::size_t(kWidth * kHeight * 3 / 2));
    EXPECT_EQ(std::string(picture.begin(), picture.begin() + 4096), captured);
}
