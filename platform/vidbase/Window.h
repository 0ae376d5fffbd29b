// Drawing pictures into an X11 window: the picture is scaled to the part of the window that the
// renderer record names (fractions of the window's size) and put there as a 24-bit image.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vidbase/IOrvCoreVideo.h"

namespace vidbase {

class window_renderer {
public:
    // A renderer for the window of the record (its id in `window`), or null when there is no
    // display, no such window, or the fractions do not name a part of it.
    static std::unique_ptr<window_renderer> open(const IOrvCoreVideo::WindowRenderer& record);
    ~window_renderer();
    window_renderer(const window_renderer&) = delete;
    window_renderer& operator=(const window_renderer&) = delete;

    // Reads the window's size again; false when the window is gone.
    bool read_geometry();
    // Draws an I420 picture (even sides).
    void draw(const std::uint8_t* picture, int width, int height);

private:
    struct display;
    window_renderer(std::unique_ptr<display> connection, const IOrvCoreVideo::WindowRenderer& record);

    std::unique_ptr<display> display_;
    IOrvCoreVideo::WindowRenderer record_;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0; // the part drawn into
    std::vector<std::uint8_t> scaled_, pixels_;
};

} // namespace vidbase
