// A channel's decode thread: frames put together on the receiving thread wait in a short queue
// and are decoded here, so that a slow decoder never holds up the network.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/vidbase/Clock.h"
#include "platform/vidbase/Coders.h"
#include "platform/vidbase/Payload.h"

namespace vidbase {

class decode_thread {
public:
    // About a second of frames, and a bound on their bytes.
    static constexpr std::size_t queue_limit = 30;
    static constexpr std::size_t queue_bytes = 16u << 20;

    // What became of a frame: its picture (I420) or, when picture is null, the decoder's error.
    // The picture's buffer may be taken (swapped for another vector, of any size): the thread
    // decodes the next frame into whatever it is left with.
    using outcome = std::function<void(const payload::frame& frame, std::vector<std::uint8_t>* picture, int width,
                                       int height, const std::string& error)>;

    // How long a frame waits before it is decoded (lip synchronisation), from any thread.
    using hold_time = std::function<nanoseconds(const payload::frame& frame)>;

    explicit decode_thread(outcome done, hold_time hold = {});
    // Ends the thread after the frame it decodes or holds; queued frames are dropped.
    ~decode_thread();

    // Queues a frame of the format (raw frames pass through as their own picture). False when the
    // queue was full: the frame is dropped, and so is the rest of the queue, since what follows
    // depends on it.
    bool push(payload::frame&& frame, payload::format kind);
    // True when every queued frame has been decoded and reported.
    bool idle();

private:
    struct job {
        payload::frame frame;
        payload::format kind;
    };
    void run();
    void decode(job& next);

    outcome done_;
    hold_time hold_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<job> queue_;
    std::size_t queued_bytes_ = 0;
    bool decoding_ = false;
    bool ending_ = false;
    std::map<payload::format, std::unique_ptr<video_decoder>> decoders_;
    std::vector<std::uint8_t> picture_;
    std::thread thread_;
};

} // namespace vidbase
