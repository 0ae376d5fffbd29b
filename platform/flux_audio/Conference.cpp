/*
 * Mixes audio through a queue for each pair of publisher and listener, all under one mutex: join
 * opens a member's inbox, publish fills the others' inboxes and take drains the member's own.
 */
#include "platform/flux_audio/Conference.h"

#include <algorithm>

namespace flux_audio {

bool conference_mix::join(const void* member)
{
    std::lock_guard hold(lock_);
    if (closed_)
        return false;
    inboxes_.try_emplace(member);
    return true;
}

void conference_mix::close()
{
    std::lock_guard hold(lock_);
    closed_ = true;
    inboxes_.clear();
}

void conference_mix::leave(const void* member)
{
    std::lock_guard hold(lock_);
    inboxes_.erase(member);
    // Blocks the leaver published go too, or the others would still hear them afterwards.
    for (auto& [other, inbox] : inboxes_)
        inbox.erase(member);
}

bool conference_mix::joined(const void* member)
{
    std::lock_guard hold(lock_);
    return inboxes_.contains(member);
}

void conference_mix::publish(const void* member, std::span<const int16_t> block)
{
    std::lock_guard hold(lock_);
    if (!inboxes_.contains(member))
        return;
    for (auto& [other, inbox] : inboxes_) {
        if (other == member)
            continue;
        auto& waiting = inbox[member];
        waiting.emplace_back(block.begin(), block.end());
        // An eleventh block pushes out the oldest, so a slow listener's lag stays bounded.
        if (waiting.size() > held_blocks)
            waiting.pop_front();
    }
}

void conference_mix::take(const void* member, std::span<int16_t> block)
{
    std::lock_guard hold(lock_);
    const auto mine = inboxes_.find(member);
    if (mine == inboxes_.end())
        return;
    for (auto& [from, waiting] : mine->second) {
        // A publisher with nothing waiting adds nothing; take never blocks for it.
        if (waiting.empty())
            continue;
        const auto& other = waiting.front();
        // The sum saturates: 30000 + 10000 gives 32767.
        for (size_t i = 0; i < std::min(block.size(), other.size()); ++i)
            block[i] = int16_t(std::clamp(int(block[i]) + other[i], -32768, 32767));
        waiting.pop_front();
    }
}

} // namespace flux_audio
