// Received packets held in sequence order until they are due, bounded in time and in number. What
// is held beyond the target is latency: when for a whole window of packets played at least the
// target was still held after each, the oldest packet goes (a burst or a stall of the network
// leaves no lasting delay). An underrun while playing means the path's delay varies more than the
// target allows: each adds 10 ms, an engine block, to what is held from then on, up to 100 ms, and
// each stretch of 150 packets (3 s) played without one takes 10 ms off again. (The time the newest
// packet has waited counts towards what is held, so a step below a packet's length holds a
// packet that much longer rather than a packet more.)
//
// A packet farther ahead of the newest than the buffer holds, or farther behind it than packets
// are reordered, is a stray: it is held on probation, and only the packet after it in sequence
// confirms that the stream restarted there (a source switched behind the same SSRC, a sequence
// re-randomised on resume): the buffer then starts afresh on the two. A single stray changes
// nothing. The sequence numbers of packets that carry no audio (telephone events) are marked
// taken: the buffer plays on past them as if they had played.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace flux_audio {

class jitter_buffer {
public:
    static constexpr size_t max_packets = 200;
    static constexpr int max_ms = 400;
    static constexpr int trim_window = 50; // packets played: a second of 20-ms packets
    static constexpr int underrun_step_ms = 10, most_extra_ms = 100, calm_packets = 150;
    static constexpr int max_misorder = 100; // packets behind the newest that are still reordering

    struct entry {
        int payload_type;
        uint32_t timestamp;
        bool marker;
        std::vector<uint8_t> payload;
    };

    explicit jitter_buffer(int clock_rate = 8000) : clock_rate_(clock_rate) {}
    void reset(int clock_rate);
    // False for a duplicate, a packet already due or played, one beyond the buffer's bounds, or a
    // stray held on probation.
    bool push(uint16_t sequence, entry packet);
    // The sequence number carries no audio: nothing is lost or awaited there. False as push.
    bool take_sequence(uint16_t sequence);
    // How often the stream restarted on a confirmed stray.
    uint32_t restarts() const { return restarts_; }
    bool on_probation(uint16_t sequence) const { return probation_ && probation_->sequence == sequence; }
    // The next packet when due; lost is set when the next one is given up for lost. target_ms is
    // how much is held before the first packet plays and before a gap is given up, to which the
    // underruns add; running dry counts as one only when a packet was expected (not while the
    // sender is silent between comfort-noise packets). Before the first packet plays, the time the
    // newest packet has waited since it arrived (waited_ms) counts as held: a target a little
    // above a packet's length holds the packet that little longer, not until the next one came.
    std::optional<entry> pop(int target_ms, bool& lost, bool expecting = true, int waited_ms = 0);
    size_t size() const { return packets_.size(); }
    int held_ms() const;
    int extra_ms() const { return extra_ms_; }

private:
    int64_t extend(uint16_t sequence) const;
    // Where the sequence falls: false for a stray, which is then held, or confirms the one held
    // and restarts the buffer on it.
    bool in_window(uint16_t sequence, std::optional<entry>& packet);
    bool place(uint16_t sequence, entry packet);
    void restart();
    // Moves the next due past the sequences marked taken.
    void pass_taken();
    // After a packet played: notes what is still held, and at the window's end drops the excess.
    void keep_short(int target_ms);

    int clock_rate_;
    std::map<int64_t, entry> packets_;
    std::optional<int64_t> next_; // the sequence due next
    bool playing_ = false; // held back no longer: the buffer has filled to its target
    bool played_ = false;  // something was played: what is older is refused
    int window_played_ = 0;
    int least_held_ms_ = max_ms;
    int extra_ms_ = 0;     // added to the target after underruns
    int calm_played_ = 0;  // packets played since the last underrun or the last step down
    std::optional<int64_t> newest_; // the highest sequence placed
    std::set<int64_t> taken_;       // ahead of next_: sequences without audio
    bool last_taken_ = false;       // the newest arrival carried no audio: running dry is no underrun
    struct stray {
        uint16_t sequence;
        std::optional<entry> packet; // none for a taken sequence
    };
    std::optional<stray> probation_;
    uint32_t restarts_ = 0;
};

} // namespace flux_audio
