// One conference's mix. Each member publishes the audio it received from its peer, 10 ms at a
// time, and takes the others' to send to its own peer alongside its microphone. Every conference
// has a mix of its own: members of one never hear another's.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <vector>

namespace flux_audio {

class conference_mix {
public:
    // The number of blocks held from one member for another: 100 ms of drift between their threads.
    static constexpr size_t held_blocks = 10;

    // False once the mix was closed.
    bool join(const void* member);
    void leave(const void* member);
    // Every member leaves, and none joins again.
    void close();
    bool joined(const void* member);
    // Offers the block to every other member.
    void publish(const void* member, std::span<const int16_t> block);
    // Adds to the block what every other member published since, one block of each.
    void take(const void* member, std::span<int16_t> block);

private:
    std::mutex lock_;
    bool closed_ = false;
    // By member: the blocks waiting for it, by the member that published them.
    std::map<const void*, std::map<const void*, std::deque<std::vector<int16_t>>>> inboxes_;
};

} // namespace flux_audio
