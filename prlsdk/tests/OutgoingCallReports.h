#pragma once
// An outgoing call's service on its own thread as its manager sees it: the states it reports,
// the sound its speaker reports, and the call placed with one audio medium.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "prlsdk/prlsdk/outgoing_service.h"
#include "prlsdk/tests/SessionSystemSupport.h"

namespace prlsdk_test {

using namespace std::chrono_literals;

// The states that a call reports to its manager, from the call's thread.
class StateLog {
public:
    static void on_signal(int code, void* data, void* user)
    {
        auto& log = *static_cast<StateLog*>(user);
        if (code == prlsdk::signal_audio_event) {
            const auto& level = *static_cast<prlsdk::fsm::event::notify_session_audio_event*>(data);
            std::lock_guard guard(log.lock_);
            if (level.operation == 2 && level.level > 0) {
                ++log.heard_;
                log.changed_.notify_all();
            }
            return;
        }
        if (code != prlsdk::signal_session_state)
            return;
        const auto& record = *static_cast<prlsdk::fsm::event::notify_session_state*>(data);
        std::lock_guard guard(log.lock_);
        log.states_.push_back(record.state);
        if (record.state == 9)
            log.presented_ = record.media;
        if (record.state == 10)
            log.released_ = record;
        log.changed_.notify_all();
    }
    // Waits until that state is reported after the one the last wait found.
    bool reaches(int state, std::chrono::milliseconds bound = 10s)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, bound, [&] {
            const auto found = std::find(states_.begin() + static_cast<std::ptrdiff_t>(next_), states_.end(), state);
            if (found == states_.end())
                return false;
            next_ = static_cast<size_t>(found - states_.begin()) + 1;
            return true;
        });
    }
    // Waits until the speaker has reported sound `count` more times than when it last waited.
    bool hears(int count, std::chrono::milliseconds bound = 10s)
    {
        std::unique_lock guard(lock_);
        const int wanted = heard_seen_ + count;
        const bool heard = changed_.wait_for(guard, bound, [&] { return heard_ >= wanted; });
        heard_seen_ = heard_;
        return heard;
    }
    std::vector<int> states()
    {
        std::lock_guard guard(lock_);
        return states_;
    }
    // The states up to the release report (10); the end of the machine (11) may come later.
    std::vector<int> states_to_release()
    {
        std::lock_guard guard(lock_);
        const auto released = std::find(states_.begin(), states_.end(), 10);
        return {states_.begin(), released == states_.end() ? released : released + 1};
    }
    // The media of the last peer update presented to the host (state 9).
    prlsdk::media_info_list presented()
    {
        std::lock_guard guard(lock_);
        return presented_;
    }
    prlsdk::fsm::event::notify_session_state released()
    {
        std::lock_guard guard(lock_);
        return released_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<int> states_;
    size_t next_ = 0;
    int heard_ = 0, heard_seen_ = 0;
    prlsdk::fsm::event::notify_session_state released_;
    prlsdk::media_info_list presented_;
};

// An outgoing call on its own thread, reporting to the log, placed with one audio medium; null
// when the log cannot be registered.
inline std::unique_ptr<prlsdk::out::service> place_call(std::shared_ptr<prlsdk::out::service_create_info> info,
                                                        StateLog& reported, media_info_ptr medium = audio())
{
    namespace ev = prlsdk::fsm::event;
    auto call = std::make_unique<prlsdk::out::service>(std::move(info));
    if (prlsdk::register_session_callback(*call, &StateLog::on_signal, &reported) == nullptr)
        return nullptr;
    call->start();
    call->get_queue().post(ev::api::set_media(nullptr, 1, medium));
    call->get_queue().post(ev::api::update_media());
    call->get_queue().post(ev::api::initiate_outgoing_session());
    return call;
}

} // namespace prlsdk_test
