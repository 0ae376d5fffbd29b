// A video picture shown in a web-based player: one renderer of the video pipeline whose frames
// go, raw, to the player over a small TCP server on the loopback address. The player fetches its
// policy file, page and player file from the server, then opens a connection with a cookie that
// carries every frame, each 32-bit word big-endian.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "prlsdk/prlsdk/flux_video_engine.h"

namespace flux::video {

struct flash_render_device_info {
    flux_video_pixel_format format = 0;
    uint16_t port = 0;
    std::string player_path;
    std::string policy_path;
    std::string cookie;
};

class flash_render {
public:
    // local: the channel's own picture (the camera) instead of the received one.
    flash_render(channel& ch, const event_function& fn, const flash_render_device_info& info, bool local);
    virtual ~flash_render();
    flash_render(const flash_render&) = delete;
    flash_render& operator=(const flash_render&) = delete;

    // Starts the server thread, which starts the renderer; once.
    virtual void start();
    // Ends the streaming and the server thread, which stops the renderer; returns once it has.
    virtual void stop();

    static void static_new_frame(unsigned char* data, int length, void* user);
    static void static_frame_change(int, int, int, void*) {}

    // Sends one frame, each whole 32-bit word in network order, from a buffer of its own (the
    // pipeline's frame is left as it is); a send is bounded to 2 s. True when all was sent.
    bool send_frame_data(int socket, const unsigned char* data, int length);

    const flash_render_device_info info;
    const bool local;
    uint16_t bound_port() const { return bound_port_; }

private:
    void load_flash_data();
    void init_server_sock();
    void server_proc();
    bool start_renderer();
    void stop_renderer();
    void answer(const std::string& request);
    void send_file(const char* kind, const std::vector<char>& bytes, const char* content_type);
    void stream();
    void destroy_client();
    void end_streaming();

    std::unique_ptr<render_device> remote_;
    std::unique_ptr<local_render_device> local_;
    std::vector<char> player_, policy_, page_;
    int server_ = -1;
    int client_ = -1;
    uint16_t bound_port_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    bool streaming_ = false;
    bool woken_ = false;
    std::thread thread_;
    std::recursive_mutex lock_; // the sockets, the flags and every send
    std::condition_variable_any wake_;
    std::vector<unsigned char> frame_; // the converted copy of the frame being sent
};

} // namespace flux::video
