/*
 * Turns 16-bit samples into voice payloads and back, and packs and parses comfort noise and
 * telephone events. The static table behind codecs() drives the voice side: find_codec picks a
 * row, fill_info and fill_capability copy it into the SDK's records, and make_coder builds a coder
 * for its kind. A coder carries state from one packet to the next, so a stream has to keep its
 * coder and hand it packets in order. For silence, comfort_noise_payload measures a frame into a
 * level and coefficients; parse_comfort_noise reads such a payload back, and noise_generator turns
 * it into a filter that shapes random numbers into sound.
 */
#include "platform/flux_audio/Codecs.h"

#include <speex/speex.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

#include "orvlog/orvlog.h"

namespace flux_audio {

const std::vector<codec_description>& codecs()
{
    using enum codec_kind;
    // Built on the first call and never changed after, so the pointers find_codec returns into it
    // stay valid while the program runs.
    static const std::vector<codec_description> table{
        {pcmu, 0, "PCMU", 8000, {10, 20, 30, 40, 60}, FLUX_AUDIO_CODEC_FLAG_PAIRS_WITH_CN},
        {pcma, 8, "PCMA", 8000, {10, 20, 30, 40, 60}, FLUX_AUDIO_CODEC_FLAG_PAIRS_WITH_CN},
        {speex, 97, "speex", 8000, {20, 40, 60}, FLUX_AUDIO_CODEC_FLAG_OWN_VAD | FLUX_AUDIO_CODEC_FLAG_PAIRS_WITH_CN},
        {speex, 98, "speex", 16000, {20, 40, 60}, FLUX_AUDIO_CODEC_FLAG_OWN_VAD | FLUX_AUDIO_CODEC_FLAG_PAIRS_WITH_CN},
        {cn, 13, "CN", 8000, {20}, 0},
        {cn, 99, "CN", 16000, {20}, 0},
        {telephone_event, 101, "telephone-event", 8000, {20}, 0},
    };
    return table;
}

// Both keys are needed because speex and CN each appear at two rates: "SPEEX" at 16000 finds type
// 98, at 8000 type 97. Case is ignored; no match gives null.
const codec_description* find_codec(const char* name, int clock_rate)
{
    for (const auto& codec : codecs())
        if (strcasecmp(codec.name, name) == 0 && codec.clock_rate == clock_rate)
            return &codec;
    return nullptr;
}

namespace {

// Dividing first is exact for rates in whole kilohertz: 16000 / 1000 * 20 = 320 samples.
int samples_of(const codec_description& codec, int ms) { return codec.clock_rate / 1000 * ms; }

// Prefers 20 ms and otherwise takes the first duration listed, so packet_ms must not be empty.
int default_ms(const codec_description& codec)
{
    return std::find(codec.packet_ms.begin(), codec.packet_ms.end(), 20) != codec.packet_ms.end() ? 20 : codec.packet_ms.front();
}

} // namespace

void fill_info(const codec_description& codec, flux_audio_codec_info& info)
{
    // Zeroing first also terminates the name, since strncpy below leaves the last byte alone.
    info = {};
    info.payload_type = codec.payload_type;
    std::strncpy(info.payload_name, codec.name, sizeof info.payload_name - 1);
    info.frequency = codec.clock_rate;
    info.packet_size = samples_of(codec, default_ms(codec));
    info.channels = 1;
    info.rate = codec.clock_rate;
}

void fill_capability(const codec_description& codec, flux_audio_codec_capability& capability)
{
    // The entry count must start at zero, because the loop uses it as the next free index.
    capability = {};
    for (int ms : codec.packet_ms) {
        auto& entry = capability.packet_sizes[capability.packet_size_count++];
        // Each duration is a range of a single size: wideband speex gives 320, 640 and 960
        // samples.
        entry.low = entry.high = samples_of(codec, ms);
    }
    capability.payload_type = codec.payload_type;
    std::strncpy(capability.payload_name, codec.name, sizeof capability.payload_name - 1);
    capability.frequency = codec.clock_rate;
    capability.default_packet_size = samples_of(codec, default_ms(codec));
    capability.channels = 1;
    capability.rate = codec.clock_rate;
    capability.flags = codec.flags;
}

// G.711: segment (chord) coding of the 14-bit (mu-law) or 13-bit (A-law) magnitude.
uint8_t linear_to_ulaw(int16_t sample)
{
    // The clip keeps the biased magnitude within 15 bits: 32635 + 132 = 32767. The bias also
    // guarantees a set bit at position 7 or above, which the segment search relies on.
    constexpr int bias = 0x84, clip = 32635;
    int magnitude = sample < 0 ? -int(sample) : sample;
    const uint8_t sign = sample < 0 ? 0x80 : 0;
    magnitude = std::min(magnitude, clip) + bias;
    int segment = 7;
    // The segment is the position of the highest set bit, less 7. For 1000 the biased value is
    // 1132, whose top bit is 10, so the segment is 3, the mantissa (1132 >> 6) & 15 = 1, and the
    // inverted code 0xCE.
    for (int mask = 0x4000; (magnitude & mask) == 0 && segment > 0; mask >>= 1)
        --segment;
    const int mantissa = (magnitude >> (segment + 3)) & 0x0f;
    return uint8_t(~(sign | (segment << 4) | mantissa));
}

int16_t ulaw_to_linear(uint8_t code)
{
    code = uint8_t(~code);
    const int segment = (code >> 4) & 7;
    // Rebuilds the biased value and then takes the bias off again. 0xCE inverts to 0x31, segment 3
    // and mantissa 1, so (140 << 3) - 132 = 988, near the 1000 that was coded.
    const int magnitude = ((((code & 0x0f) << 3) + 0x84) << segment) - 0x84;
    return int16_t((code & 0x80) ? -magnitude : magnitude);
}

uint8_t linear_to_alaw(int16_t sample)
{
    // This way -1 maps to magnitude 0 and -32768 to 32767, so the negative side needs no clipping.
    int magnitude = sample < 0 ? -(int(sample) + 1) : sample; // one's complement below zero
    const uint8_t sign = sample < 0 ? 0x00 : 0x80;
    magnitude >>= 3; // 13 bits
    int segment = 0;
    // Segment 0 covers magnitudes below 32 and each later one doubles the upper limit. For sample
    // 1000 the magnitude is 125, which lands in segment 2 (64 to 127) with mantissa 15, and the
    // code is 0xAF ^ 0x55 = 0xFA.
    while (segment < 7 && magnitude >= (32 << segment))
        ++segment;
    // Segment 0 has no implied leading bit and shares the step size of segment 1, hence its shift
    // by 1 instead of 0.
    const int mantissa = segment == 0 ? (magnitude >> 1) & 0x0f : (magnitude >> segment) & 0x0f;
    return uint8_t((sign | (segment << 4) | mantissa) ^ 0x55);
}

int16_t alaw_to_linear(uint8_t code)
{
    code ^= 0x55;
    const int segment = (code >> 4) & 7;
    // The 8 puts the result in the middle of its 16-wide step. Higher segments add the implied
    // leading bit, 0x100, before scaling: 0xFA gives (248 + 256) << 1 = 1008.
    int magnitude = ((code & 0x0f) << 4) + 8;
    if (segment != 0)
        magnitude = (magnitude + 0x100) << (segment - 1);
    return int16_t((code & 0x80) ? magnitude : -magnitude);
}

namespace {

// G.711 conceals a loss by repeating the last frame, fading by half each time.
class g711_coder final : public voice_coder {
public:
    explicit g711_coder(bool ulaw) : ulaw_(ulaw) {}
    int frame_samples() const override { return 80; }
    void encode(std::span<const int16_t> samples, std::vector<uint8_t>& payload) override
    {
        for (int16_t s : samples)
            payload.push_back(ulaw_ ? linear_to_ulaw(s) : linear_to_alaw(s));
    }
    bool decode(std::span<const uint8_t> payload, std::vector<int16_t>& samples) override
    {
        // An empty payload leaves last_ as it was, so a following conceal still has the last good
        // frame to repeat.
        if (payload.empty())
            return false;
        last_.clear();
        for (uint8_t c : payload)
            last_.push_back(ulaw_ ? ulaw_to_linear(c) : alaw_to_linear(c));
        samples.insert(samples.end(), last_.begin(), last_.end());
        return true;
    }
    void conceal(std::vector<int16_t>& samples, size_t count) override
    {
        if (last_.empty())
            last_.assign(count, 0);
        // The fade is stored in last_ itself, so consecutive losses play at a half, a quarter and
        // so on until the next decode refills it.
        for (auto& s : last_)
            s = int16_t(s / 2);
        for (size_t i = 0; i < count; ++i)
            samples.push_back(last_[i % last_.size()]);
    }

private:
    bool ulaw_;
    std::vector<int16_t> last_;
};

// The frames of a Speex packet walked as the decoder reads them. libspeex writes a line to
// standard error for each frame it finds corrupted (and prints in-band characters there): such a
// packet is refused before it reaches the library. What this side never sends is refused too: a
// wideband layer where a narrowband one belongs, and in-band requests.
class speex_framing {
public:
    speex_framing()
    {
        for (int mode = 0; mode < 9; ++mode) {
            // The query reads the mode number from the same int it then overwrites with the bit
            // count, so each entry has to be seeded with its own index.
            narrow_bits_[size_t(mode)] = mode;
            speex_mode_query(&speex_nb_mode, SPEEX_SUBMODE_BITS_PER_FRAME, &narrow_bits_[size_t(mode)]);
        }
        for (int mode = 0; mode < 8; ++mode) {
            wide_bits_[size_t(mode)] = mode;
            speex_mode_query(&speex_wb_mode, SPEEX_SUBMODE_BITS_PER_FRAME, &wide_bits_[size_t(mode)]);
        }
    }

    // Walks the headers only, skipping over each frame's body by its known size. The limit of six
    // frames matches the loop in speex_coder::decode, so nothing is decoded that was not walked
    // here.
    bool sound(std::span<const uint8_t> payload, bool wideband) const
    {
        reader bits{payload};
        for (int frame = 0; frame < 6; ++frame) {
            if (bits.remaining() < 5)
                return true;
            if (bits.take(1) != 0)
                return false; // a wideband layer before the narrowband one
            const unsigned mode = bits.take(4);
            if (mode == 15)
                return true; // the terminator
            if (mode > 8)
                return false; // in-band requests (13, 14) or no mode at all
            // The table counts the 5 header bits that were already taken, so they come off the
            // skip.
            bits.at += narrow_bits_[mode] - 5;
            if (wideband && bits.remaining() > 0 && bits.peek() != 0) {
                bits.take(1);
                const unsigned layer = bits.take(3);
                // The -1 of an undefined layer must be caught here, since adding it would move the
                // position backwards.
                if (wide_bits_[layer] < 0)
                    return false;
                bits.at += wide_bits_[layer] - 4;
            }
            if (bits.remaining() < 0)
                return true; // the decoder reads zeros past the end, silently
        }
        return true;
    }

private:
    // Reads bits from the most significant end of each byte: position 10 is byte 1 shifted right
    // by 5. The position may run past the end, where remaining() turns negative and peek() gives
    // zeros without touching the bytes.
    struct reader {
        std::span<const uint8_t> bytes;
        long at = 0; // bits
        long remaining() const { return long(bytes.size()) * 8 - at; }
        unsigned peek() const { return remaining() > 0 ? (bytes[size_t(at / 8)] >> (7 - at % 8)) & 1u : 0u; }
        unsigned take(int count)
        {
            unsigned value = 0;
            for (int i = 0; i < count; ++i, ++at)
                value = value << 1 | peek();
            return value;
        }
    };
    std::array<int, 9> narrow_bits_{}; // by mode, with the 5 bits that name it
    std::array<int, 8> wide_bits_{};   // by mode, with the 4 bits that name it; -1: none
};

// A line for the first malformed packet and then at most one each 10 s, with the count since.
class malformed_log {
public:
    void note(const char* what)
    {
        const auto now = std::chrono::steady_clock::now();
        ++unlogged_;
        // Packets at 0, 3 and 11 s give two lines, the first counting 1 and the second 2. Nothing
        // is written later for a count still held when the packets stop.
        if (logged_ && now - *logged_ < std::chrono::seconds(10))
            return;
        orvlog_warning("flux_audio", "codec", "%u malformed %s packets refused", unlogged_, what);
        logged_ = now;
        unlogged_ = 0;
    }

private:
    std::optional<std::chrono::steady_clock::time_point> logged_;
    unsigned unlogged_ = 0;
};

// Encoder and decoder keep separate histories but share bits_, so encode and decode must not
// overlap on one coder. Each of them resets or reloads bits_ before using it.
class speex_coder final : public voice_coder {
public:
    explicit speex_coder(int clock_rate) : wideband_(clock_rate == 16000)
    {
        const SpeexMode* mode = clock_rate == 16000 ? &speex_wb_mode : &speex_nb_mode;
        encoder_ = speex_encoder_init(mode);
        decoder_ = speex_decoder_init(mode);
        int quality = 8;
        speex_encoder_ctl(encoder_, SPEEX_SET_QUALITY, &quality);
        // The library sets the frame size for the chosen mode: 160 samples narrowband, 320
        // wideband, 20 ms either way.
        speex_encoder_ctl(encoder_, SPEEX_GET_FRAME_SIZE, &frame_);
        int enhance = 1;
        speex_decoder_ctl(decoder_, SPEEX_SET_ENH, &enhance);
        speex_bits_init(&bits_);
    }
    ~speex_coder() override
    {
        speex_bits_destroy(&bits_);
        speex_encoder_destroy(encoder_);
        speex_decoder_destroy(decoder_);
    }
    int frame_samples() const override { return frame_; }
    void encode(std::span<const int16_t> samples, std::vector<uint8_t>& payload) override
    {
        speex_bits_reset(&bits_);
        std::vector<int16_t> frame(static_cast<size_t>(frame_));
        // Only whole frames are coded: of 400 narrowband samples, 320 go out as two frames and the
        // last 80 are ignored.
        for (size_t at = 0; at + size_t(frame_) <= samples.size(); at += size_t(frame_)) {
            // The library takes a non-const pointer, so it gets a copy and the caller's samples
            // stay untouched.
            std::copy_n(samples.begin() + long(at), frame_, frame.begin());
            speex_encode_int(encoder_, frame.data(), &bits_);
        }
        // Marks the end of the frames, so that the padding up to a whole byte is not taken for
        // another one.
        speex_bits_insert_terminator(&bits_);
        const size_t at = payload.size();
        payload.resize(at + size_t(speex_bits_nbytes(&bits_)));
        // The first resize makes room and this one trims to the bytes really written; whatever
        // payload already held stays in front.
        payload.resize(at + size_t(speex_bits_write(&bits_, reinterpret_cast<char*>(payload.data() + at), int(payload.size() - at))));
    }
    bool decode(std::span<const uint8_t> payload, std::vector<int16_t>& samples) override
    {
        if (payload.empty() || payload.size() > 1500)
            return false;
        // The mode tables are the same for all coders, so they are built once and shared.
        static const speex_framing framing;
        if (!framing.sound(payload, wideband_)) {
            malformed_.note("Speex");
            return false;
        }
        std::vector<char> copy(payload.begin(), payload.end());
        speex_bits_read_from(&bits_, copy.data(), int(copy.size()));
        std::vector<int16_t> frame(static_cast<size_t>(frame_));
        const size_t before = samples.size();
        for (int frames = 0; frames < 6; ++frames) { // at most a 120-ms packet
            // A frame header takes 5 bits, so a shorter rest can only be padding.
            if (speex_bits_remaining(&bits_) < 5)
                break;
            const int result = speex_decode_int(decoder_, &bits_, frame.data());
            if (result == -1)
                break; // the terminator
            if (result != 0) {
                // Takes back the frames already added from this packet, so a failed call leaves
                // samples as it found them.
                samples.resize(before);
                return false;
            }
            samples.insert(samples.end(), frame.begin(), frame.end());
        }
        // False also when no frame came out, as with a packet that holds just a terminator.
        return samples.size() > before;
    }
    void conceal(std::vector<int16_t>& samples, size_t count) override
    {
        std::vector<int16_t> frame(static_cast<size_t>(frame_));
        for (size_t done = 0; done < count; done += frame.size()) {
            // A null bit stream tells libspeex that the frame was lost, and it extrapolates from
            // the decoder's history.
            speex_decode_int(decoder_, nullptr, frame.data());
            // The last frame is cut to fit: 400 samples in frames of 160 come out as 160, 160 and
            // 80.
            samples.insert(samples.end(), frame.begin(), frame.begin() + long(std::min(frame.size(), count - done)));
        }
    }

private:
    void* encoder_ = nullptr;
    void* decoder_ = nullptr;
    SpeexBits bits_{};
    int frame_ = 160;
    bool wideband_;
    malformed_log malformed_;
};

} // namespace

std::unique_ptr<voice_coder> make_coder(const codec_description& codec)
{
    switch (codec.kind) {
    case codec_kind::pcmu:
        return std::make_unique<g711_coder>(true);
    case codec_kind::pcma:
        return std::make_unique<g711_coder>(false);
    case codec_kind::speex:
        return std::make_unique<speex_coder>(codec.clock_rate);
    default:
        return nullptr;
    }
}

bool parse_comfort_noise(std::span<const uint8_t> payload, comfort_noise& out)
{
    // A refused payload leaves out unchanged.
    if (payload.empty() || payload.size() > 13)
        return false;
    out.level_dbov = payload[0] & 0x7f;
    out.coefficients.assign(payload.begin() + 1, payload.end());
    return true;
}

namespace {

constexpr int noise_order = 10;

// Byte 255 is read as 254, which keeps |k| at 127/128 or less; 1 - k * k then stays above zero for
// the gain in describe. As an example, 191 gives 64 / 128 = 0.5, and quantized(0.5) gives 191
// back.
double reflection_of(uint8_t q) { return (double(std::min<uint8_t>(q, 254)) - 127.0) / 128.0; }
uint8_t quantized(double k) { return uint8_t(std::clamp(std::lround(k * 128.0) + 127, 0L, 254L)); }

} // namespace

std::vector<uint8_t> comfort_noise_payload(std::span<const int16_t> frame)
{
    std::array<double, noise_order + 1> r{};
    for (size_t lag = 0; lag < r.size(); ++lag)
        for (size_t i = lag; i < frame.size(); ++i)
            r[lag] += double(frame[i]) * frame[i - lag];
    const double mean_square = r[0] / double(std::max<size_t>(frame.size(), 1));
    // The floor of 1.0 avoids the logarithm of zero and limits the level: an all-zero frame comes
    // out at -90.3 dBov, sent as 90.
    const double dbov = 10.0 * std::log10(std::max(mean_square, 1.0) / (32768.0 * 32768.0));
    std::vector<uint8_t> payload{uint8_t(std::clamp(int(-dbov), 0, 127))};
    // Without energy there is no spectrum to model, and the division by error below would have a
    // zero divisor, so just the level is sent.
    if (r[0] <= 0)
        return payload;
    // Levinson-Durbin over the autocorrelation, with a touch of white noise for a stable model.
    r[0] *= 1.0001;
    std::array<double, noise_order + 1> a{}, previous{};
    double error = r[0];
    for (int i = 1; i <= noise_order && error > 0; ++i) {
        double sum = r[size_t(i)];
        for (int j = 1; j < i; ++j)
            sum += a[size_t(j)] * r[size_t(i - j)];
        // The clamp leaves 1 - k * k at 0.0199 or more, so error shrinks but stays positive for
        // the next round.
        const double k = std::clamp(-sum / error, -0.99, 0.99);
        // The update pairs a[j] with a[i - j], so it has to read the values from before this
        // round, not ones already overwritten.
        previous = a;
        a[size_t(i)] = k;
        for (int j = 1; j < i; ++j)
            a[size_t(j)] = previous[size_t(j)] + k * previous[size_t(i - j)];
        error *= 1.0 - k * k;
        payload.push_back(quantized(k));
    }
    return payload;
}

void noise_generator::describe(const comfort_noise& noise, int clock_rate)
{
    // The step-up recursion from the reflection coefficients to the predictor; white noise of
    // variance v through 1/A(z) has the variance v / prod(1 - k^2).
    predictor_.clear();
    double gain = 1.0;
    for (uint8_t q : noise.coefficients) {
        const double k = reflection_of(q);
        const std::vector<double> previous = predictor_;
        predictor_.push_back(k);
        // With coefficients 0.5 and 0.2 the predictor goes from {0.5} to {0.5 + 0.2 * 0.5, 0.2} =
        // {0.6, 0.2}, and gain becomes 0.75 * 0.96 = 0.72.
        for (size_t j = 0; j < previous.size(); ++j)
            predictor_[j] = previous[j] + k * previous[previous.size() - 1 - j];
        gain *= 1.0 - k * k;
    }
    // Resizing keeps the outputs already there and adds zeros only for new taps, so the sound
    // continues across a change of description.
    history_.resize(predictor_.size(), 0.0);
    // A level of -L dBov is an RMS of 10^(-L/20) of full scale; uniform noise has RMS peak/sqrt(3).
    excitation_peak_ = 32767.0 * std::pow(10.0, -noise.level_dbov / 20.0) * std::sqrt(3.0 * gain);
    // The converter has a history too, so it is replaced only when the rate changes.
    if (clock_rate != clock_rate_ || !up_) {
        clock_rate_ = clock_rate;
        up_ = std::make_unique<rate_converter>(clock_rate, engine_rate);
    }
}

void noise_generator::fill(std::span<int16_t> block)
{
    if (!up_) {
        std::fill(block.begin(), block.end(), int16_t(0));
        return;
    }
    // Noise is made 10 ms at a time at the description's rate until a block is covered; what is
    // left over waits in pending_, already at the engine's rate.
    while (pending_.size() < block.size()) {
        made_.resize(size_t(clock_rate_ / 100));
        for (auto& s : made_) {
            seed_ = seed_ * 1664525u + 1013904223u;
            // The upper 24 bits of the generator, scaled to the range from -1 up to but not
            // including 1. Its unsigned arithmetic wraps by design.
            double y = (double(seed_ >> 8) / double(1u << 24) * 2.0 - 1.0) * excitation_peak_;
            for (size_t j = 0; j < predictor_.size(); ++j)
                y -= predictor_[j] * history_[j];
            if (!history_.empty()) {
                // Shifts every output back one place to free the front for the newest. The ranges
                // overlap, so the copy must run from the end.
                std::copy_backward(history_.begin(), history_.end() - 1, history_.end());
                history_[0] = y;
            }
            // Clamping applies to the output alone; the filter's history keeps the full value.
            s = int16_t(std::clamp(y, -32768.0, 32767.0));
        }
        up_->convert(made_, pending_);
    }
    std::copy_n(pending_.begin(), block.size(), block.begin());
    pending_.erase(pending_.begin(), pending_.begin() + long(block.size()));
}

bool parse_telephone_events(std::span<const uint8_t> payload, std::vector<telephone_event>& out)
{
    if (payload.empty() || payload.size() % 4 != 0)
        return false;
    for (size_t at = 0; at < payload.size(); at += 4)
        out.push_back({payload[at], (payload[at + 1] & 0x80) != 0, payload[at + 1] & 0x3f,
                       (payload[at + 2] << 8) | payload[at + 3]});
    return true;
}

// The inverse of the parser for one event. Only the low 6 bits of the volume and the low 16 of the
// duration fit.
std::vector<uint8_t> telephone_event_payload(const telephone_event& event)
{
    return {uint8_t(event.key), uint8_t((event.end ? 0x80 : 0) | (event.volume & 0x3f)), uint8_t(event.duration >> 8),
            uint8_t(event.duration)};
}

} // namespace flux_audio
