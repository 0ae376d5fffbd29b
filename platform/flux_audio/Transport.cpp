// The engine's packets: RTP and RTCP in through the inbox and out through the output pins' callbacks,
// the send and receive codecs, keys, and the decoding that the jitter buffers feed.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "orvlog/orvlog.h"
#include "platform/flux_audio/Engine.h"
#include "platform/flux_audio/Pin.h"
#include "platform/flux_audio/Rtp.h"

namespace flux_audio {

// Takes the first usable entry of each sort from the list: one voice codec, one comfort noise type
// and one telephone event type. Later entries of a sort already found fall through all the
// branches and are ignored. Without a voice codec the call fails.
bool engine::update_send_codec(uintptr_t id, const flux_audio_codec_list& list)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    if (p == nullptr || p->kind != pin_kind::rtp_output)
        return false;
    const int count = std::clamp(list.count, 0, FLUX_AUDIO_CODEC_LIST_SIZE);
    const codec_description* voice = nullptr;
    int packet_samples = 0;
    p->cn_type = p->event_type = -1;
    for (int i = 0; i < count; ++i) {
        const auto& entry = list.codecs[i];
        // One byte longer than the field and zeroed, so a name that fills the whole field still
        // ends in a zero.
        char name[FLUX_AUDIO_NAME_SIZE + 1] = {};
        std::memcpy(name, entry.payload_name, FLUX_AUDIO_NAME_SIZE);
        const codec_description* codec = find_codec(name, entry.frequency);
        if (codec == nullptr || entry.payload_type < 0 || entry.payload_type > 127)
            continue;
        if (codec->kind == codec_kind::cn && p->cn_type < 0)
            p->cn_type = entry.payload_type;
        else if (codec->kind == codec_kind::telephone_event && p->event_type < 0)
            p->event_type = entry.payload_type;
        else if (voice == nullptr && codec->kind != codec_kind::cn && codec->kind != codec_kind::telephone_event) {
            voice = codec;
            packet_samples = entry.packet_size;
            // On an output pin this map holds just the voice codec, and send_packet reads the
            // payload type from its first entry.
            p->receive_codecs.clear();
            p->receive_codecs[entry.payload_type] = codec; // the type it sends under
        }
    }
    if (voice == nullptr)
        return false;
    // The list gives the packet's size in samples, the codec its allowed lengths in milliseconds:
    // at 8000 Hz, 20 ms matches 160. A size that matches none is replaced by clock_rate / 50,
    // which is 20 ms.
    const bool allowed = std::any_of(voice->packet_ms.begin(), voice->packet_ms.end(),
                                     [&](int ms) { return ms * voice->clock_rate / 1000 == packet_samples; });
    p->send_codec = voice;
    p->packet_samples = allowed ? packet_samples : voice->clock_rate / 50;
    // Encoder, converter and pending samples all belong to one codec and its rate, so they are
    // replaced together; samples left at the old rate would otherwise be sent as if at the new
    // one.
    p->encoder = make_coder(*voice);
    p->down = std::make_unique<rate_converter>(engine_rate, voice->clock_rate);
    p->pending.clear();
    return true;
}

bool engine::update_recv_codec(uintptr_t id, const flux_audio_codec_list& list)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    if (p == nullptr || p->kind != pin_kind::rtp_input)
        return false;
    // The new map is built aside, so a list with nothing usable leaves the pin's codecs as they
    // were. When two entries share a payload type, the later one wins.
    std::map<int, const codec_description*> taken;
    for (int i = 0; i < std::clamp(list.count, 0, FLUX_AUDIO_CODEC_LIST_SIZE); ++i) {
        const auto& entry = list.codecs[i];
        char name[FLUX_AUDIO_NAME_SIZE + 1] = {};
        std::memcpy(name, entry.payload_name, FLUX_AUDIO_NAME_SIZE);
        if (const auto* codec = find_codec(name, entry.frequency); codec != nullptr && entry.payload_type >= 0 && entry.payload_type < 128)
            taken[entry.payload_type] = codec;
    }
    if (taken.empty())
        return false;
    p->receive_codecs = std::move(taken);
    return true;
}

bool engine::get_send_state(uintptr_t id, flux_audio_send_state& state)
{
    std::lock_guard hold(lock_);
    const pin* p = find(id);
    if (p == nullptr || p->kind != pin_kind::rtp_output || p->send_codec == nullptr)
        return false;
    state = {p->ssrc, p->timestamp, p->sequence, p->clock_rate()};
    return true;
}

// Lets a pin go on with an RTP stream whose state get_send_state gave. The timestamp counts ticks
// of the codec's clock, so a state from another clock rate is refused, and a codec must have been
// set first.
bool engine::set_send_state(uintptr_t id, const flux_audio_send_state& state)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    if (p == nullptr || p->kind != pin_kind::rtp_output || p->send_codec == nullptr || p->clock_rate() != state.clock_rate)
        return false;
    p->ssrc = state.ssrc;
    p->timestamp = state.timestamp;
    p->sequence = state.sequence;
    p->talk_start = true;
    return true;
}

namespace {

// Keys a pin holds while one goes out: a host's quick digits, not an unbounded backlog.
constexpr size_t dtmf_waiting_limit = 32;

// The key starts with the pin's next packet.
void start_dtmf(pin& out, int key)
{
    // send_packet calls this after moving the timestamp past the packet in hand, so a waiting key
    // begins at the time of the packet after it.
    out.dtmf_key = key;
    out.dtmf_duration = 0;
    out.dtmf_end_sent = 0;
    out.dtmf_timestamp = out.timestamp;
}

} // namespace

// Starts the key at once when none is going out, else queues it behind the others; a negative
// dtmf_key means none. It needs the event type that update_send_codec found, and fails when the
// queue is full.
bool engine::send_dtmf(uintptr_t id, int key)
{
    std::lock_guard hold(lock_);
    pin* p = find(id);
    if (p == nullptr || p->kind != pin_kind::rtp_output || key < 0 || key > 11 || p->event_type < 0)
        return false;
    if (p->dtmf_key < 0) {
        start_dtmf(*p, key);
        return true;
    }
    if (p->dtmf_waiting.size() >= dtmf_waiting_limit)
        return false;
    p->dtmf_waiting.push_back(key);
    return true;
}

// Takes the inbox's lock alone, which take_inbox holds just long enough to swap the queue out, so
// the caller does not wait for packets to be handled. The bytes are copied, and the caller may
// reuse its buffer on return.
bool engine::receive(uintptr_t pin_id, const uint8_t* data, size_t length)
{
    std::lock_guard hold(inbox_lock_);
    if (std::find(open_inputs_.begin(), open_inputs_.end(), pin_id) == open_inputs_.end())
        return false;
    if (inbox_.size() >= inbox_limit)
        return false; // the engine is behind: the packet is dropped, as the network would
    inbox_.push_back({pin_id, std::vector<uint8_t>(data, data + length)});
    wake_.notify_one();
    return true;
}

void engine::take_inbox()
{
    std::deque<received> taken;
    {
        std::lock_guard hold(inbox_lock_);
        taken.swap(inbox_);
    }
    std::lock_guard hold(lock_);
    // Declared after the lock, so that it is destroyed first, while the lock is still held.
    const sweep_guard at_end{*this};
    for (auto& packet : taken) {
        // The pin is looked up again, as it may have been closed or stopped while the packet
        // waited.
        pin* p = find(packet.pin);
        if (p == nullptr || !p->started)
            continue;
        p->last_packet_ms = arrival_ms();
        if (p->no_data_reported) {
            p->no_data_reported = false;
            orvlog_status(engine_module(), "engine", "packets again on pin %d", word_of(p->id));
        }
        if (p->kind == pin_kind::rtp_input)
            take_rtp(*p, packet.bytes);
        else
            take_rtcp(*p, packet.bytes);
    }
}

// Sorts one packet into the pin's jitter buffer and its reception counts. Order matters: a change
// of source or a restart of the stream resets the counts before note_arrival adds this packet to
// them. Decoding waits until play_block pops the packet.
void engine::take_rtp(pin& p, std::span<const uint8_t> bytes)
{
    const auto packet = read_rtp(bytes);
    const auto codec = packet ? p.receive_codecs.find(packet->payload_type) : p.receive_codecs.end();
    if (codec == p.receive_codecs.end()) {
        ++p.dropped;
        return;
    }
    if (!p.remote_ssrc || *p.remote_ssrc != packet->ssrc) {
        // A new source: everything about the old one is forgotten.
        p.remote_ssrc = packet->ssrc;
        // Sequence numbers, timestamps and SSRC of two sources have nothing in common, so buffer,
        // counts and timing start again together. The first packet ever takes this path too, as no
        // source is known yet.
        p.buffer.reset(codec->second->clock_rate);
        p.receive_rate = codec->second->clock_rate;
        p.base_sequence = p.max_sequence = packet->sequence;
        p.received = p.octets_received = p.expected_prior = p.received_prior = 0;
        p.jitter = 0;
        p.transit.reset();
        p.last_event_timestamp.reset();
        p.decoded.clear();
        p.decoded_end.reset();
    }
    const bool event = codec->second->kind == codec_kind::telephone_event;
    std::vector<telephone_event> events;
    if (event && !parse_telephone_events(packet->payload, events)) {
        ++p.dropped;
        return;
    }
    // An event carries no audio: its sequence number is only marked taken.
    const uint32_t restarts = p.buffer.restarts();
    // The payload is copied for the buffer, since the packet's own view points into bytes that are
    // gone once take_inbox has finished.
    const bool taken = event ? p.buffer.take_sequence(packet->sequence)
                             : p.buffer.push(packet->sequence, {packet->payload_type, packet->timestamp, packet->marker,
                                                                std::vector<uint8_t>(packet->payload.begin(), packet->payload.end())});
    if (p.buffer.restarts() != restarts) {
        // The stream restarted on the stray before this packet: counted afresh from there.
        p.base_sequence = p.max_sequence = int64_t(packet->sequence) - 1;
        // The stray counts as received already, and note_arrival adds this packet. A restart
        // noticed at 701 gives base 700, then highest 701 and two received: two expected, none
        // lost. At sequence 0 the base is -1, which the wider signed type can hold.
        p.received = 1;
        p.expected_prior = p.received_prior = 0;
        p.transit.reset(); // the new stream's timestamps are not the old one's
    }
    if (!taken)
        ++p.dropped;
    else if (!event)
        p.newest_audio_ms = arrival_ms();
    // A packet refused for another reason still goes on to note_arrival: it did arrive, though it
    // cannot be played.
    if (!taken && p.buffer.on_probation(packet->sequence))
        return; // counted once the stream goes on from it
    note_arrival(p, *packet, event ? 0 : codec->second->clock_rate);

    // The packets of one key share the timestamp at which it began, so comparing it raises one
    // event for a key, however many packets carry it.
    if (event && events.front().key <= 15 && p.last_event_timestamp != packet->timestamp) {
        p.last_event_timestamp = packet->timestamp;
        flux_audio_pin_event dtmf{0, word_of(p.id), {events.front().key, 0}};
        raise(flux_audio_event_dtmf, &dtmf);
    }
}

// In manual mode time is the count of blocks processed, so jitter and waiting times follow the
// blocks and not the wall clock.
int64_t engine::arrival_ms() const { return manual_ ? int64_t(blocks_) * block_ms : now_ms(); }

void engine::note_arrival(pin& p, const rtp_packet& packet, int rate)
{
    // Extends the 16-bit number past its wraps by taking the signed distance from the highest so
    // far. After 65535, a 2 is 3 ahead and becomes 65538; a late 65534 is 1 behind and leaves the
    // highest alone.
    const int64_t extended = p.max_sequence + int16_t(uint16_t(packet.sequence - uint16_t(p.max_sequence)));
    p.max_sequence = std::max(p.max_sequence, extended);
    ++p.received;
    p.octets_received += uint32_t(packet.payload.size());
    if (rate == 0)
        return; // an event's packets all carry the time it began: they say nothing of the path
    // Transit and its change modulo 2^32, in the packet's clock: the timestamp wraps, the
    // arrival time does not.
    const auto transit = uint32_t(arrival_ms() * rate / 1000) - packet.timestamp;
    // A running mean that moves a sixteenth of the way to each new change: from 0, a change of 80
    // ticks gives 5. The first packet has nothing to compare with and just sets the transit.
    if (p.transit)
        p.jitter += (std::abs(double(int32_t(transit - *p.transit))) - p.jitter) / 16.0;
    p.transit = transit;
}

// Spreads a report over the channel's pins: the sender's times go to the input pin, for send_rtcp
// to echo and note_playout to map timestamps with, and the round trip goes to the output pin. What
// was said is then raised as statistics.
void engine::take_rtcp(pin& p, std::span<const uint8_t> bytes)
{
    const auto report = read_rtcp(bytes);
    if (!report) {
        ++p.dropped;
        return;
    }
    p.remote_ssrc = report->ssrc;
    pin* input = channel_input(p);
    pin* output = first_of(pin_kind::rtp_output);
    flux_audio_remote_stats stats{};
    stats.kind = 1;
    stats.pin = word_of(p.id);
    stats.ssrc = report->ssrc;
    if (report->sender) {
        stats.packets = report->sender->packets;
        stats.octets = report->sender->octets;
        if (input != nullptr) {
            input->remote_sr = report->sender->ntp_middle;
            input->remote_sr_timestamp = report->sender->rtp_timestamp;
            input->remote_sr_at_ms = now_ms();
        }
    }
    for (const auto& block : report->blocks) {
        // A report may cover several sources; only the block about this engine's own stream
        // counts.
        if (output == nullptr || block.ssrc != output->ssrc)
            continue;
        stats.lost = block.cumulative_lost;
        // From 256ths to percent, rounded down: 26 becomes 10.
        stats.fraction_lost = block.fraction_lost * 100 / 256;
        stats.jitter_ms = int32_t(int64_t(block.jitter) * 1000 / output->clock_rate());
        if (block.last_sr != 0) {
            // Now, less the time our report was sent, less the time the other side held it, in
            // 1/65536 s: 16384 is 250 ms. A slightly negative result wraps to a huge number, fails
            // the 60-second test and leaves the last round trip standing.
            const uint32_t rtt = ntp_middle() - block.last_sr - block.delay_since_last_sr;
            if (rtt < (60u << 16))
                output->round_trip_ms = int(int64_t(rtt) * 1000 / 65536);
        }
        stats.round_trip_ms = output->round_trip_ms;
    }
    stats.quality = stats.fraction_lost > 5 || stats.jitter_ms > 80 || stats.round_trip_ms > 600 ? 1 : 0;
    raise(flux_audio_event_remote_stats, &stats);
}

// Feeds one block to each started output pin that has an encoder. The samples are converted to the
// codec's rate and gathered in pending until they fill a packet; what is left over waits for the
// next block.
void engine::send_block(std::span<const int16_t> block)
{
    for (auto& [id, p] : pins_) {
        if (p->kind != pin_kind::rtp_output || !p->started || !p->encoder)
            continue;
        p->down->convert(block, p->pending);
        // Stays set until send_packet clears it, so one block with speech makes the whole packet
        // count as speech.
        p->heard_speech = p->heard_speech || speech_;
        while (p->pending.size() >= size_t(p->packet_samples)) {
            send_packet(*p, std::span<const int16_t>(p->pending).first(size_t(p->packet_samples)));
            p->pending.erase(p->pending.begin(), p->pending.begin() + p->packet_samples);
        }
    }
}

void engine::send_packet(pin& out, std::span<const int16_t> frame)
{
    rtp_packet header;
    header.ssrc = out.ssrc;
    header.sequence = out.sequence;
    header.timestamp = out.timestamp; // the audio clock runs on through keys and silence
    // Advanced before the return that skips a silent packet, while the sequence number moves only
    // for packets sent. The receiver thus sees a jump in time without a gap in numbers, which is
    // silence and not loss.
    out.timestamp += uint32_t(frame.size());
    std::vector<uint8_t> payload;
    if (out.dtmf_key >= 0) {
        // 100 ms of the key, then its end three times, all under the timestamp where it began.
        out.dtmf_duration = std::min(out.dtmf_duration + int(frame.size()), out.clock_rate() / 10);
        // At 8000 Hz with 160-sample packets the duration runs 160, 320 and on to 800, so the
        // fifth packet is the first end. The limit holds the sixth and seventh at 800, and the
        // seventh frees the pin for the next key.
        const bool end = out.dtmf_duration >= out.clock_rate() / 10;
        header.payload_type = out.event_type;
        header.timestamp = out.dtmf_timestamp;
        header.marker = out.dtmf_duration == int(frame.size());
        payload = telephone_event_payload({out.dtmf_key, end, 10, out.dtmf_duration});
        if (end && ++out.dtmf_end_sent == 3) {
            out.dtmf_key = -1;
            if (!out.dtmf_waiting.empty()) {
                start_dtmf(out, out.dtmf_waiting.front());
                out.dtmf_waiting.pop_front();
            }
        }
        out.talk_start = true;
    } else {
        const bool speech = out.heard_speech;
        out.heard_speech = false;
        if (vad_.enabled && out.cn_type >= 0 && !speech) {
            // Comfort noise at the start of a silence and every 200 ms after; nothing between.
            const int every = std::max(1, out.clock_rate() / 5 / int(frame.size()));
            out.talk_start = true;
            if (out.silent_packets++ % every != 0)
                return;
            header.payload_type = out.cn_type;
            payload = comfort_noise_payload(frame);
        } else {
            out.silent_packets = 0;
            header.payload_type = out.receive_codecs.begin()->first;
            header.marker = out.talk_start;
            out.talk_start = false;
            out.encoder->encode(frame, payload);
        }
    }
    auto bytes = build_rtp(header, payload);
    ++out.sequence;
    ++out.packets_sent;
    out.octets_sent += uint32_t(payload.size());
    // The event points into the local buffer, which lasts only until this method returns.
    flux_audio_data_event event{0, word_of(out.id), int32_t(bytes.size()), bytes.data(), 0};
    raise_to_pin(out, flux_audio_event_rtp_out, &event);
}

// Reports on the pin's own sending and on the first input's reception, both to the other side and
// as local statistics. Each call closes an interval for the fraction lost, so an extra call
// shortens the span the next one covers.
void engine::send_rtcp(pin& out, bool bye)
{
    if (!out.rtcp)
        return;
    rtcp_report report;
    report.ssrc = out.ssrc;
    report.cname = "flux_audio@" + std::to_string(out.ssrc);
    report.bye = bye;
    const uint32_t now = ntp_middle();
    // The newest sample taken from the microphone waits among the pending ones: its RTP time is
    // the one of now.
    if (out.packets_sent > 0)
        report.sender = sender_info{now, out.timestamp + uint32_t(out.pending.size()), out.packets_sent, out.octets_sent};
    flux_audio_local_stats stats{};
    stats.pin = word_of(out.id);
    stats.packets_sent = out.packets_sent;
    stats.octets_sent = out.octets_sent;
    stats.round_trip_ms = out.round_trip_ms;
    if (pin* in = first_of(pin_kind::rtp_input); in != nullptr && in->remote_ssrc) {
        // With base 901 and highest 1000, 100 packets are expected; if 98 came, 2 are lost.
        // Duplicates can push the received count above the expected one, hence the floor at zero.
        const auto expected = uint32_t(in->max_sequence - in->base_sequence + 1);
        const int32_t lost = std::max<int64_t>(int64_t(expected) - int64_t(in->received), 0);
        const uint32_t expected_interval = expected - in->expected_prior;
        const uint32_t received_interval = in->received - in->received_prior;
        const int64_t lost_interval = int64_t(expected_interval) - int64_t(received_interval);
        // Stored only after the intervals were taken from the old values. If the expected count
        // went from 100 to 150 and the received one from 98 to 138, 10 of 50 are lost: 10 * 256 /
        // 50 = 51, or 19 percent.
        in->expected_prior = expected;
        in->received_prior = in->received;
        const int fraction = expected_interval == 0 || lost_interval <= 0 ? 0 : int(lost_interval * 256 / expected_interval);
        report_block block;
        block.ssrc = *in->remote_ssrc;
        // An interval in which nothing arrived gives 256, which does not fit the report's byte.
        block.fraction_lost = std::min(fraction, 255);
        block.cumulative_lost = lost;
        block.highest_sequence = uint32_t(in->max_sequence);
        block.jitter = uint32_t(in->jitter);
        // Zero stands for no sender report yet, and both fields then stay zero, which take_rtcp
        // reads as no round trip to work out. A delay of 500 ms goes out as 32768.
        if (in->remote_sr != 0) {
            block.last_sr = in->remote_sr;
            block.delay_since_last_sr = uint32_t((now_ms() - in->remote_sr_at_ms) * 65536 / 1000);
        }
        report.blocks.push_back(block);
        stats.lost = lost;
        stats.fraction_lost = fraction * 100 / 256;
        stats.jitter_ms = int32_t(in->jitter * 1000.0 / in->buffer_rate());
        stats.packets_received = in->received;
        stats.octets_received = in->octets_received;
        stats.remote_ssrc = *in->remote_ssrc;
    }
    stats.quality = stats.fraction_lost > 5 || stats.jitter_ms > 80 || stats.round_trip_ms > 600 ? 1 : 0;
    auto bytes = build_rtcp(report);
    flux_audio_data_event event{0, word_of(out.id), int32_t(bytes.size()), bytes.data(), 0};
    raise_to_pin(out, flux_audio_event_rtcp_out, &event);
    raise(flux_audio_event_local_stats, &stats);
}

// Adds one block from each started input pin to the mix. Packets are popped and decoded until the
// pin holds a full block at the engine's rate; comfort noise or silence fills in when nothing is
// due. Samples beyond the block stay for the next call.
void engine::play_block(std::vector<int16_t>& mix)
{
    for (auto& [id, owned] : pins_) {
        pin& p = *owned;
        if (p.kind != pin_kind::rtp_input || !p.started)
            continue;
        // The wanted delay is 20 ms plus twice the jitter, within limits: a jitter of 80 ticks at
        // 8000 Hz is 10 ms and asks for 40.
        const int target = std::clamp(20 + int(2 * p.jitter * 1000.0 / p.buffer_rate()), 20, jitter_buffer::max_ms);
        const int waited = int(std::clamp<int64_t>(arrival_ms() - p.newest_audio_ms, 0, jitter_buffer::max_ms));
        while (p.decoded.size() < size_t(block_samples)) {
            bool lost = false;
            auto entry = p.buffer.pop(target, lost, !p.in_noise, waited);
            std::vector<int16_t> samples;
            int rate = p.buffer_rate();
            if (entry) {
                const auto codec = p.receive_codecs.find(entry->payload_type);
                // The codec list may have changed while the packet was waiting; one whose type is
                // gone is passed over.
                if (codec == p.receive_codecs.end())
                    continue;
                rate = codec->second->clock_rate;
                if (codec->second->kind == codec_kind::cn) {
                    comfort_noise noise;
                    if (!parse_comfort_noise(entry->payload, noise)) {
                        ++p.dropped;
                        continue;
                    }
                    // A noise packet yields no samples itself. It sets the noise's shape, and the
                    // loop goes on until a pop with nothing to play reaches the noise branch
                    // below.
                    p.noise.describe(noise, rate);
                    p.in_noise = true;
                    continue;
                }
                if (entry->payload_type != p.decoder_type) {
                    // The first decoder is no change, so the event is raised only when an earlier
                    // type is being replaced. The converter is renewed with the decoder, as the
                    // rate may differ.
                    if (p.decoder_type >= 0) {
                        flux_audio_pin_event event{0, word_of(p.id), {entry->payload_type, 0}};
                        raise(flux_audio_event_codec_change, &event);
                    }
                    p.decoder_type = entry->payload_type;
                    p.decoder = make_coder(*codec->second);
                    p.up = std::make_unique<rate_converter>(rate, engine_rate);
                }
                p.in_noise = false;
                if (!p.decoder || !p.decoder->decode(entry->payload, samples)) {
                    ++p.dropped;
                    continue;
                }
                // Remembered as the length to conceal when a packet is lost; the limits keep it
                // from being zero or longer than 100 ms.
                p.last_packet_samples = std::clamp(int(samples.size()), 1, rate / 10);
                // The RTP time just after the last decoded sample. Concealed samples advance it
                // too, so it keeps pace with what is played.
                p.decoded_end = entry->timestamp + uint32_t(samples.size());
            } else if (lost && p.decoder && !p.in_noise) {
                p.decoder->conceal(samples, size_t(p.last_packet_samples));
                if (p.decoded_end)
                    *p.decoded_end += uint32_t(samples.size());
            } else if (p.in_noise) {
                // Made straight at the engine's rate, so it goes to the decoded samples without
                // the converter.
                std::vector<int16_t> noise(static_cast<size_t>(block_samples));
                p.noise.fill(noise);
                p.decoded.insert(p.decoded.end(), noise.begin(), noise.end());
                break;
            } else {
                p.decoded.resize(size_t(block_samples), 0); // nothing due: silence
                break;
            }
            if (p.up)
                p.up->convert(samples, p.decoded);
        }
        // The block begins where the decoded samples not yet played began: silence padded in
        // after them, while nothing was due, holds the audio that follows back as it plays.
        const auto backlog = uint32_t(int64_t(p.decoded.size()) * p.buffer_rate() / engine_rate);
        if (&p == first_of(pin_kind::rtp_input))
            note_playout(p, p.decoded_end.value_or(0) - backlog, p.decoded_end.has_value());
        // Summed as int and limited, as two loud inputs would overflow 16 bits: 30000 and 10000
        // give 32767.
        for (size_t i = 0; i < size_t(block_samples); ++i)
            mix[i] = int16_t(std::clamp(int(mix[i]) + p.decoded[i], -32768, 32767));
        p.decoded.erase(p.decoded.begin(), p.decoded.begin() + block_samples);
    }
}

// Notes which moment of the sender's clock the block being played belongs to, by measuring its
// timestamp against the last sender report. Without a report or any decoded audio only the delay
// is noted.
void engine::note_playout(const pin& input, uint32_t block_timestamp, bool timed)
{
    playout_note note;
    note.at_ms = now_ms();
    note.delay_ms = int32_t(input.buffer.held_ms() + int64_t(input.decoded.size()) * 1000 / engine_rate);
    if (timed && input.remote_sr != 0) {
        // NTP's middle 32 bits count 1/65536 s; the RTP difference is signed, as time runs both ways
        // of the report.
        const auto since_report = int64_t(int32_t(block_timestamp - input.remote_sr_timestamp));
        // At 8000 Hz a block 4000 ticks after the report is half a second later, which adds 32768.
        note.sender_ntp = input.remote_sr + uint32_t(since_report * 65536 / input.buffer_rate());
        note.known = true;
    }
    std::lock_guard hold(playout_lock_);
    playout_ = note;
}

// Reads the last note under a lock of its own, so the caller need not wait for the engine's. The
// sender's time is carried forward by the note's age: 250 ms adds 16384.
flux_audio_playout_info engine::playout()
{
    playout_note note;
    {
        std::lock_guard hold(playout_lock_);
        note = playout_;
    }
    // The audio plays on in real time between blocks; a note older than 500 ms says nothing of now.
    const int64_t since = now_ms() - note.at_ms;
    flux_audio_playout_info info{};
    info.delay_ms = note.delay_ms;
    if (note.known && since >= 0 && since <= 500) {
        info.known = 1;
        info.sender_ntp = note.sender_ntp + uint32_t(since * 65536 / 1000);
    }
    return info;
}

} // namespace flux_audio
