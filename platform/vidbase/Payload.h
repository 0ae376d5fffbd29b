// Coded video in RTP payloads: H.264 after RFC 6184 (single NAL units and FU-A out; single NAL
// units, STAP-A and FU-A in) and H.263 after RFC 2190 (mode A out; modes A, B and C in). Payloads
// come from the network: every length is checked against the packet's end, a frame is bounded by
// rtp::max_frame_size, and a malformed payload spoils its frame, which is then dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vidbase/Rtp.h"

namespace vidbase::payload {

enum class format { raw, h264, h263 };

// One payload for a packet: its bytes and whether it ends the frame.
using emit_payload = std::function<void(const std::uint8_t* data, std::size_t size, bool last)>;

// Calls visit(nal, size) for every NAL unit of an Annex B byte stream (start codes of three or
// four bytes), without its start code.
void each_nal(const std::uint8_t* stream, std::size_t size,
              const std::function<void(const std::uint8_t*, std::size_t)>& visit);

// An H.264 access unit (Annex B) as payloads of at most max_payload bytes: a NAL unit that fits
// travels alone, a longer one in FU-A fragments.
void packetize_h264(const std::uint8_t* stream, std::size_t size, std::size_t max_payload, const emit_payload& emit);

// An H.263 picture as mode A payloads of at most max_payload bytes, split where a picture or
// group-of-blocks start code begins on a byte; a group longer than a payload is cut on bytes.
void packetize_h263(const std::uint8_t* picture, std::size_t size, std::size_t max_payload, const emit_payload& emit);

// A frame put together from its packets: the bitstream for the decoder and what it is.
struct frame {
    std::vector<std::uint8_t> data;
    std::uint32_t timestamp = 0;
    std::uint8_t payload_type = 0;
    bool key = false;
    int width = 0, height = 0; // of raw frames; coded frames tell theirs when decoded
    // The profile, constraints and level of an H.264 sequence parameter set in the frame
    // (RFC 6184 8.1 profile-level-id), when it holds one.
    std::vector<std::uint8_t> config;
};

// Puts frames of one payload format together from packets taken in sequence order.
class depacketizer {
public:
    virtual ~depacketizer() = default;

    // Takes a packet. Returns false when its payload is malformed (error() tells why); its frame
    // is then dropped. ready() says whether the packet completed a frame.
    bool add(const rtp::packet& packet);
    // Packets were lost before the next one: the open frame cannot be completed.
    void lost();
    bool ready() const { return ready_; }
    // The completed frame; valid until the next add().
    frame& completed() { return done_; }
    const std::string& error() const { return error_; }

protected:
    // Appends the packet's payload to open_; false (after setting error_) when it is malformed.
    virtual bool take(const rtp::packet& packet) = 0;
    // A new frame begins.
    virtual void restart() {}
    // Appends bytes to the open frame within its bound.
    bool append(const std::uint8_t* data, std::size_t size);
    bool malformed(const char* why);

    frame open_;
    std::string error_;

private:
    bool started_ = false; // open_ holds the frame of open_.timestamp
    bool spoiled_ = false; // a packet of the open frame was lost or malformed
    bool lost_ = false;    // packets were lost before the next one
    bool ready_ = false;
    frame done_;
};

class h264_depacketizer final : public depacketizer {
protected:
    bool take(const rtp::packet& packet) override;
    void restart() override { in_fragment_ = false; }

private:
    bool nal(const std::uint8_t* data, std::size_t size);
    bool in_fragment_ = false;
};

class h263_depacketizer final : public depacketizer {
protected:
    bool take(const rtp::packet& packet) override;
    void restart() override { used_bits_ = 0; }

private:
    int used_bits_ = 0; // bits of the frame's last byte already written (0: it is whole)
};

// The depacketizer of a coded format; null for raw pictures, which rtp::raw_assembler takes.
std::unique_ptr<depacketizer> make_depacketizer(format kind);

} // namespace vidbase::payload
