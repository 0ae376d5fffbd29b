// The cameras an engine can open: V4L2 capture nodes, then the virtual cameras of the setting
// "VidbaseVirtualCameras" (";"-separated):
//   pattern:WxH@fps[,frames=N][,seed=S]
//                                a moving picture of at least 128x16 pixels whose frames carry their
//                                number and capture time in a luma block; fps 0 runs flat out,
//                                frames=N stops after N frames (a camera that stalls); luma of
//                                frame n is (row + column + 2n + S) mod 256, S from 0 to 255
//   file:<path>[@fps][,frames=N] a 4:2:0 Y4M clip, looping, at its own rate or the one given
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/vidbase/Clock.h"

namespace vidbase {

struct camera_info {
    std::string id;   // what opens the camera
    std::string name; // what a user is shown
};

std::vector<camera_info> list_cameras();

// An open camera, read by one thread.
class camera_source {
public:
    enum class result { frame, none, ended };

    virtual ~camera_source() = default;
    int width() const { return width_; }
    int height() const { return height_; }
    // Time between frames; 0 when the camera paces itself or runs flat out.
    nanoseconds interval() const { return interval_; }
    // The next I420 picture; none when the camera had nothing this time, ended when it has
    // stopped for good.
    virtual result read(std::vector<unsigned char>& picture) = 0;

protected:
    int width_ = 0;
    int height_ = 0;
    nanoseconds interval_{0};
};

// Null when no camera of that id can be opened.
std::unique_ptr<camera_source> open_camera(const std::string& id);

// The stamp of the pattern camera: frame number and capture time in the top-left 128x16 pixels.
void write_frame_stamp(unsigned char* luma, int width, std::uint32_t number, std::uint64_t nanoseconds);

} // namespace vidbase
