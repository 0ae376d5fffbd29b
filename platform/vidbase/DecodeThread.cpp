/*
 * Takes frames in the order they were pushed, waits out each one's hold time, then decodes it and
 * reports through the outcome callback, which runs on this thread without the lock. The queue, its
 * byte count and the two flags are shared under lock_; the decoders and picture buffer belong to
 * the thread alone.
 */
#include "platform/vidbase/DecodeThread.h"

namespace vidbase {

// thread_ is declared last, so run() starts only when the other members exist.
decode_thread::decode_thread(outcome done, hold_time hold)
    : done_(std::move(done)), hold_(std::move(hold)), thread_([this] { run(); })
{
}

decode_thread::~decode_thread()
{
    {
        std::lock_guard hold(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool decode_thread::push(payload::frame&& frame, payload::format kind)
{
    bool room;
    {
        std::lock_guard hold(lock_);
        room = queue_.size() < queue_limit && queued_bytes_ + frame.data.size() <= queue_bytes;
        if (room) {
            queued_bytes_ += frame.data.size();
            queue_.push_back(job{std::move(frame), kind});
        } else {
            queue_.clear();
            queued_bytes_ = 0;
        }
    }
    wake_.notify_one();
    return room;
}

bool decode_thread::idle()
{
    std::lock_guard hold(lock_);
    return queue_.empty() && !decoding_;
}

void decode_thread::run()
{
    for (;;) {
        job next;
        {
            std::unique_lock hold(lock_);
            // Cleared under the lock that guards the queue, so idle() cannot turn true before the
            // last frame was reported.
            decoding_ = false;
            wake_.wait(hold, [&] { return ending_ || !queue_.empty(); });
            if (ending_)
                return;
            next = std::move(queue_.front());
            queue_.pop_front();
            queued_bytes_ -= next.frame.data.size();
            decoding_ = true;
        }
        if (const nanoseconds wait = hold_ ? hold_(next.frame) : nanoseconds(0); wait > nanoseconds(0)) {
            std::unique_lock hold(lock_);
            // The predicate ignores new frames, so a push does not cut the hold short.
            if (wake_.wait_for(hold, wait, [&] { return ending_; }))
                return;
        }
        decode(next);
    }
}

void decode_thread::decode(job& next)
{
    payload::frame& frame = next.frame;
    if (next.kind == payload::format::raw) {
        done_(frame, &frame.data, frame.width, frame.height, {});
        return;
    }
    // Decoders are kept per format because later frames build on earlier ones.
    auto& decoder = decoders_[next.kind];
    if (!decoder)
        decoder = video_decoder::make(next.kind);
    if (!decoder) {
        done_(frame, nullptr, 0, 0, "no decoder");
        return;
    }
    int width = 0, height = 0;
    if (decoder->decode(frame.data.data(), frame.data.size(), picture_, width, height))
        done_(frame, &picture_, width, height, {});
    else
        done_(frame, nullptr, 0, 0, decoder->error());
}

} // namespace vidbase
