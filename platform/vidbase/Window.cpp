/*
 * Puts I420 pictures into a fractional part of an X11 window that is named by its id. Opening a
 * renderer checks the fractions, connects to the display and works out the target rectangle in
 * pixels; drawing then scales, converts and sends each picture to that cached rectangle. After the
 * window changes size, read_geometry has to run again before drawing follows it. Calls that name
 * the window go through one wrapper that turns X errors into a false result.
 */
#include "platform/vidbase/Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <libyuv.h>

#include <cmath>
#include <mutex>

#include "platform/vidbase/Coders.h"

namespace vidbase {
namespace {

// X reports a bad window through an error handler whose default ends the process; ours only
// notes it. Installed for each call that may fail, under one lock.
std::mutex g_error_lock;
// Reset and read under g_error_lock, since the X error handler is one per process and has no
// argument to carry a result.
bool g_error = false;

int note_error(Display*, XErrorEvent*)
{
    g_error = true;
    return 0;
}

// Runs an X call and waits for its reply or error: false when it failed.
template <class Call>
bool checked(Display* connection, Call call)
{
    std::lock_guard hold(g_error_lock);
    g_error = false;
    auto* previous = XSetErrorHandler(&note_error);
    const bool done = call();
    // Requests are buffered and their errors arrive later. Without this wait, the error of a
    // failed XPutImage would reach the restored handler, which by default ends the process.
    XSync(connection, False);
    XSetErrorHandler(previous);
    return done && !g_error;
}

} // namespace

struct window_renderer::display {
    explicit display(Display* c) : connection(c) {}
    ~display() { XCloseDisplay(connection); }
    Display* connection;
};

std::unique_ptr<window_renderer> window_renderer::open(const IOrvCoreVideo::WindowRenderer& record)
{
    // Written as a negated conjunction so that a NaN fraction, for which each comparison is false,
    // is refused too.
    if (!(record.left >= 0 && record.top >= 0 && record.right <= 1 && record.bottom <= 1 &&
          record.left < record.right && record.top < record.bottom))
        return nullptr;
    Display* connection = XOpenDisplay(nullptr);
    if (connection == nullptr)
        return nullptr;
    // From here the display struct owns the connection, so the failure return below closes it.
    std::unique_ptr<window_renderer> made(new window_renderer(std::make_unique<display>(connection), record));
    if (!made->read_geometry())
        return nullptr;
    return made;
}

window_renderer::window_renderer(std::unique_ptr<display> connection, const IOrvCoreVideo::WindowRenderer& record)
    : display_(std::move(connection)), record_(record)
{
}

window_renderer::~window_renderer() = default;

bool window_renderer::read_geometry()
{
    XWindowAttributes attributes{};
    const Window window = Window(reinterpret_cast<std::uintptr_t>(record_.window));
    if (!checked(display_->connection, [&] { return XGetWindowAttributes(display_->connection, window, &attributes); }))
        return false;
    // Both edges are rounded and then subtracted, so parts that share a fraction share a pixel
    // edge: in a window 101 wide, 0.5 to 1 gives x 51 and width 50.
    x_ = int(std::lround(record_.left * float(attributes.width)));
    y_ = int(std::lround(record_.top * float(attributes.height)));
    width_ = int(std::lround(record_.right * float(attributes.width))) - x_;
    height_ = int(std::lround(record_.bottom * float(attributes.height))) - y_;
    // Even sides make the half-size chroma planes exact. A tiny part can shrink to 0 here, and
    // draw then does nothing.
    width_ -= width_ % 2;
    height_ -= height_ % 2;
    return attributes.depth >= 24;
}

void window_renderer::draw(const std::uint8_t* picture, int width, int height)
{
    if (width_ < 2 || height_ < 2)
        return;
    const std::uint8_t* source = picture;
    if (width != width_ || height != height_) {
        scaled_.resize(std::size_t(width_) * height_ * 3 / 2);
        scale_i420(picture, width, height, scaled_.data(), width_, height_);
        source = scaled_.data();
    }
    pixels_.resize(std::size_t(width_) * height_ * 4);
    const int chroma = width_ / 2;
    const std::uint8_t* u = source + std::size_t(width_) * height_;
    const std::uint8_t* v = u + std::size_t(chroma) * (height_ / 2);
    libyuv::I420ToARGB(source, width_, u, chroma, v, chroma, pixels_.data(), width_ * 4, width_, height_);
    Display* connection = display_->connection;
    const int screen = DefaultScreen(connection);
    XImage* image = XCreateImage(connection, DefaultVisual(connection, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels_.data()), unsigned(width_), unsigned(height_), 32,
                                 width_ * 4);
    if (image == nullptr)
        return;
    const Window window = Window(reinterpret_cast<std::uintptr_t>(record_.window));
    checked(connection, [&] {
        GC context = XCreateGC(connection, window, 0, nullptr);
        XPutImage(connection, window, context, image, 0, 0, x_, y_, unsigned(width_), unsigned(height_));
        XFreeGC(connection, context);
        return true;
    });
    // XDestroyImage frees the data pointer as well, which here is the buffer of pixels_.
    image->data = nullptr; // ours, not X's
    XDestroyImage(image);
}

} // namespace vidbase
