// Codec lists: made from signalling codec records, searched, written back to records (and through
// the signalling layer's SDP and back), and turned into the pipelines' codec tables.
#include "prlsdk/prlsdk/codec_list.h"
#include "prlsdk/prlsdk/media_connection_list.h"
#include "prlsdk/st_rsip_protocol/st_protocol_custom.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using namespace prlsdk;

// The result is a plain record of a length and a pointer, with nothing that owns the characters,
// so callers pass named strings that live longer than the records built from them.
tag_pod_string text(const std::string& s) { return orvcl::pod::view(s); }

// The record has no float field: the frame rate goes in as its raw 32 bits, not as a converted
// number. 15.5f is stored as 0x41780000, and a reader must use bit_cast to get 15.5 back.
tag_st_video_codec_info video_record(int pt, const std::string& name, float frame_rate, int quality)
{
    return {pt, text(name), 90000, std::bit_cast<int32_t>(frame_rate), quality};
}

// The list borrows the vector's storage, so the vector must stay alive and must not grow while the
// list is in use. Taking a non-const reference keeps temporaries from being passed.
template <class Record>
tag_st_list list_of(std::vector<Record>& records)
{
    return {static_cast<int32_t>(records.size()), static_cast<int32_t>(sizeof(Record)), records.data()};
}

const std::string pcmu = "PCMU", speex = "speex", fmtp = "mode=30", h264 = "H264", custom_name = "ignored";

TEST(CodecList, AudioRecordsBecomeCodecsWithTheMediumsPacketTime)
{
    std::vector<tag_st_audio_codec_info> records{{0, text(pcmu), 8000, 1, {0, nullptr}},
                                                 {97, text(speex), 16000, 2, text(fmtp)}};
    codec_list list;
    list.set(ST_MEDIA_TYPE_AUDIO, list_of(records), 30);
    // ASSERT rather than EXPECT, because the code below indexes codecs[1] and must not run on a
    // shorter list.
    ASSERT_EQ(list.codecs.size(), 2u);
    EXPECT_EQ(list.media_type, ST_MEDIA_TYPE_AUDIO);
    for (const auto& codec : list.codecs) {
        // A cast to a reference throws std::bad_cast if set made a codec of another class, so a
        // wrong kind fails the test here.
        const auto& audio = dynamic_cast<const audio_codec&>(*codec);
        EXPECT_EQ(audio.kind, codec_kind_audio);
        // The id stays 0 even for payload type 97; custom codecs differ, since they can be found
        // by an id equal to their payload type.
        EXPECT_EQ(audio.id, 0);
        // Audio records hold no packet time, so the 30 comes from the third argument of set and
        // applies to both codecs.
        EXPECT_EQ(audio.info.packet_size, 30);
        EXPECT_EQ(audio.info.rate, 0);
        EXPECT_EQ(audio.flag, 0);
    }
    const auto& second = dynamic_cast<const audio_codec&>(*list.codecs[1]);
    EXPECT_EQ(second.info.payload_type, 97);
    EXPECT_EQ(second.info.name, "speex");
    EXPECT_EQ(second.info.frequency, 16000);
    EXPECT_EQ(second.info.channels, 2);
    EXPECT_EQ(second.fmtp, "mode=30");
}

TEST(CodecList, PeerFrameRatesBecomeWholeNumbers)
{
    // Fractions are cut toward zero: -7.9 gives -7, where rounding down would give -8. NaN, the
    // infinities and values such as 1e20 that no int can hold must become 0 before the conversion,
    // because casting them to int is undefined in C++.
    const struct {
        float rate;
        int expected;
    } cases[] = {
        {29.97f, 29},
        {-7.9f, -7},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {1e20f, 0},
        {-1e20f, 0},
    };
    for (const auto& c : cases) {
        std::vector<tag_st_video_codec_info> records{video_record(96, h264, c.rate, 5)};
        codec_list list;
        list.set(ST_MEDIA_TYPE_VIDEO, list_of(records), 20);
        ASSERT_EQ(list.codecs.size(), 1u);
        const auto& video = dynamic_cast<const video_codec&>(*list.codecs[0]);
        EXPECT_EQ(video.info.frame_rate, c.expected) << c.rate;
        EXPECT_EQ(video.info.quality, 5);
        // The 90000 that video_record puts in the record's rate field is not carried into the
        // codec.
        EXPECT_EQ(video.info.rate, 0);
    }
}

TEST(CodecList, CustomCodecsAreFoundByPayloadTypeAndIdAndHaveNoName)
{
    // The name is given here so that the checks below can show it being dropped: the codec reports
    // an empty name and the written record has a null one. The last field, 7, survives both ways.
    std::vector<tag_st_custom_codec_info> records{{110, text(custom_name), 7}};
    codec_list list;
    list.set(ST_MEDIA_TYPE_CUSTOM, list_of(records), 0);
    ASSERT_EQ(list.codecs.size(), 1u);
    EXPECT_EQ(list.find_by_pltype(110), list.codecs.begin());
    EXPECT_EQ(list.find_by_id(110), list.codecs.begin());
    EXPECT_EQ(list.codecs[0]->get_plname(), "");
    EXPECT_EQ(dynamic_cast<const custom_codec&>(*list.codecs[0]).value, 7);
    // The written records are held by the list's own buffer, so the list must outlive the use of
    // out.items.
    tag_st_list out;
    list.get_list(out);
    ASSERT_EQ(out.count, 1);
    const auto& written = static_cast<const tag_st_custom_codec_info*>(out.items)[0];
    EXPECT_EQ(written.payload_type, 110);
    EXPECT_EQ(written.name.length, 0u);
    EXPECT_EQ(written.name.data, nullptr);
    EXPECT_EQ(written.rate, 7);
}

TEST(CodecList, OtherMediaTypesAndNullRecordsGiveEmptyLists)
{
    std::vector<tag_st_audio_codec_info> records{{0, text(pcmu), 8000, 1, {0, nullptr}}};
    codec_list list;
    // The type is stored even when it yields no codecs, so media_type does not tell whether the
    // list has entries.
    list.set(ST_MEDIA_TYPE_UNKNOWN, list_of(records), 20);
    EXPECT_TRUE(list.codecs.empty());
    EXPECT_EQ(list.media_type, ST_MEDIA_TYPE_UNKNOWN);
    // A count of 5 with a null pointer must not lead to a read. The next call is the reverse case,
    // a valid pointer with a negative count, which must not turn into a huge unsigned size.
    list.set(ST_MEDIA_TYPE_AUDIO, {5, sizeof(tag_st_audio_codec_info), nullptr}, 20);
    EXPECT_TRUE(list.codecs.empty());
    list.set(ST_MEDIA_TYPE_AUDIO, {-3, sizeof(tag_st_audio_codec_info), records.data()}, 20);
    EXPECT_TRUE(list.codecs.empty());
}

TEST(CodecList, EmptyListConvertsToAnEmptyRecordWithoutABuffer)
{
    codec_list list(ST_MEDIA_TYPE_AUDIO);
    // The record starts with junk in its three fields, so the checks pass only if get_list
    // overwrites them all instead of returning early for an empty list.
    tag_st_list out{9, 9, &out};
    list.get_list(out);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(out.item_size, 0);
    EXPECT_EQ(out.items, nullptr);
    EXPECT_TRUE(list.buffer.empty());
}

TEST(CodecList, FindsByNameWithoutRegardToCase)
{
    std::vector<tag_st_audio_codec_info> records{{0, text(pcmu), 8000, 1, {0, nullptr}},
                                                 {97, text(speex), 8000, 1, {0, nullptr}}};
    codec_list list;
    list.set(ST_MEDIA_TYPE_AUDIO, list_of(records), 20);
    EXPECT_EQ(list.find_by_name("pcmu"), list.codecs.begin());
    EXPECT_EQ(list.find_by_name("SPEEX"), list.codecs.begin() + 1);
    // Ignoring case does not loosen the length: the whole name has to match, so one extra letter
    // finds nothing. A failed search returns end(), which callers must test before dereferencing.
    EXPECT_EQ(list.find_by_name("speexx"), list.codecs.end());
    EXPECT_EQ(list.find_by_pltype(8), list.codecs.end());
    EXPECT_EQ(list.find_by_id(5), list.codecs.end());
}

TEST(CodecList, CopiesShareCodecsAndKeepTheirOwnBuffer)
{
    std::vector<tag_st_audio_codec_info> records{{0, text(pcmu), 8000, 1, {0, nullptr}}};
    codec_list list;
    list.set(ST_MEDIA_TYPE_AUDIO, list_of(records), 20);
    tag_st_list first;
    // Filling the buffer before copying matters: otherwise the copy's empty buffer would prove
    // nothing.
    list.get_list(first);
    codec_list copy(list);
    // This compares the shared pointers, not the contents, so a codec changed through one list is
    // changed in the other too.
    EXPECT_EQ(copy.codecs[0], list.codecs[0]);
    EXPECT_EQ(copy.media_type, ST_MEDIA_TYPE_AUDIO);
    EXPECT_TRUE(copy.buffer.empty());
    tag_st_list second;
    copy.get_list(second);
    // The copy writes to storage of its own, which leaves the records handed out earlier by the
    // first list readable, as the next line checks.
    EXPECT_NE(second.items, first.items);
    EXPECT_EQ(static_cast<const tag_st_audio_codec_info*>(first.items)[0].payload_type, 0);
}

// A list of each kind written to records and read back is the same list.
TEST(CodecList, RecordsReadBackAsTheSameList)
{
    std::vector<tag_st_audio_codec_info> audio{{0, text(pcmu), 8000, 1, {0, nullptr}},
                                               {97, text(speex), 16000, 1, text(fmtp)}};
    std::vector<tag_st_video_codec_info> video{video_record(96, h264, 15.5f, 3)};
    std::vector<tag_st_custom_codec_info> custom{{111, {0, nullptr}, 4}};
    const std::pair<tag_st_media_type, tag_st_list> lists[] = {
        {ST_MEDIA_TYPE_AUDIO, list_of(audio)}, {ST_MEDIA_TYPE_VIDEO, list_of(video)}, {ST_MEDIA_TYPE_CUSTOM, list_of(custom)}};
    for (const auto& [type, records] : lists) {
        codec_list first;
        first.set(type, records, 20);
        tag_st_list written;
        first.get_list(written);
        EXPECT_EQ(written.item_size, static_cast<int32_t>(codec_record_size(type)));
        codec_list again;
        // The second list is read straight from records that the first one holds, so first has to
        // stay in scope until this call is done.
        again.set(type, written, 20);
        ASSERT_EQ(again.codecs.size(), first.codecs.size());
        for (std::size_t i = 0; i < first.codecs.size(); ++i) {
            EXPECT_EQ(again.codecs[i]->get_pltype(), first.codecs[i]->get_pltype());
            EXPECT_EQ(again.codecs[i]->get_plname(), first.codecs[i]->get_plname());
        }
    }
    codec_list video_list;
    video_list.set(ST_MEDIA_TYPE_VIDEO, list_of(video), 20);
    tag_st_list written;
    video_list.get_list(written);
    const auto& record = static_cast<const tag_st_video_codec_info*>(written.items)[0];
    EXPECT_EQ(record.rate, 0);
    // The first conversion already cut 15.5 to 15, so the record gets the bits of 15.0f. Payload
    // types and names survive the trip exactly, but a fractional frame rate does not.
    EXPECT_EQ(std::bit_cast<float>(record.opaque_1), 15.0f);
    EXPECT_EQ(record.opaque_2, 3);
}

// The records of a media list go through the signalling layer's SDP and come back equal in what
// SDP carries (frame rates and qualities do not travel in it).
TEST(CodecList, ListsTravelThroughSdp)
{
    std::vector<tag_st_audio_codec_info> audio{{0, text(pcmu), 8000, 1, {0, nullptr}},
                                               {97, text(speex), 16000, 1, text(fmtp)}};
    std::vector<tag_st_video_codec_info> video{video_record(96, h264, 0, 0)};
    const std::string address = "192.0.2.1";
    // Sizing the vector this way zeroes the entries, so fields not assigned below, such as the
    // video entry's ptime, are 0.
    std::vector<tag_st_media_info> media(2);
    media[0].address = media[1].address = text(address);
    media[0].type = ST_MEDIA_TYPE_AUDIO;
    media[0].codecs = list_of(audio);
    media[0].mode = ST_MEDIA_SENDRECV;
    media[0].port = 5004;
    media[0].ptime = 20;
    media[1].type = ST_MEDIA_TYPE_VIDEO;
    media[1].codecs = list_of(video);
    media[1].mode = ST_MEDIA_RECVONLY;
    media[1].port = 5006;
    media_connection_list sent;
    sent.set(list_of(media));

    tag_st_media_data data{text(address), 0, {}};
    // The media list is filled in place inside data, so this has to come before data is turned
    // into the protocol's own form and then into SDP.
    sent.get_list(data.media_list);
    const resip::SdpContents sdp = st_protocol::make_sdp(st_protocol::media_data(data), 1);
    resip::SipMessage message;
    message.setContents(sdp);
    st_protocol::media_data read;
    st_protocol::extract_sdp_params(message, read);
    // The way back mirrors the way out: SDP is parsed into the protocol's form, then a plain
    // record, then a connection list. The objects stay in scope together, so pointers inside the
    // records remain valid.
    tag_st_media_data read_back{};
    read.get(read_back);
    media_connection_list received;
    received.set(read_back.media_list);

    ASSERT_EQ(received.entries.size(), 2u);
    // Entries are compared by index, so the media and the codecs within them must also keep their
    // order.
    for (std::size_t m = 0; m < 2; ++m) {
        const codec_list& a = sent.entries[m]->codecs;
        const codec_list& b = received.entries[m]->codecs;
        EXPECT_EQ(b.media_type, a.media_type);
        ASSERT_EQ(b.codecs.size(), a.codecs.size());
        for (std::size_t i = 0; i < a.codecs.size(); ++i) {
            EXPECT_EQ(b.codecs[i]->get_pltype(), a.codecs[i]->get_pltype());
            EXPECT_EQ(b.codecs[i]->get_plname(), a.codecs[i]->get_plname());
        }
        EXPECT_EQ(received.entries[m]->mode, sent.entries[m]->mode);
        EXPECT_EQ(received.entries[m]->port, sent.entries[m]->port);
    }
    const auto& speex_back = dynamic_cast<const audio_codec&>(*received.entries[0]->codecs.codecs[1]);
    EXPECT_EQ(speex_back.info.frequency, 16000);
    EXPECT_EQ(speex_back.fmtp, "mode=30");
    // This matches the ptime of 20 set on the audio entry before sending.
    EXPECT_EQ(speex_back.info.packet_size, 20);
}

TEST(CodecList, AudioPipelineListTakesTheFirst32WithNamesCutOnACharacterBoundary)
{
    // Codecs are added directly here instead of through set, so the packet size stays the 160
    // given to the constructor and no packet time replaces it.
    codec_list list(ST_MEDIA_TYPE_AUDIO);
    for (int i = 0; i < 40; ++i)
        list.codecs.push_back(std::make_shared<audio_codec>(flux::audio::codec_info(i, "c" + std::to_string(i), 1, 8000, 160, 1)));
    // 62 ASCII bytes and a two-byte character: the character would end at byte 64.
    std::dynamic_pointer_cast<audio_codec>(list.codecs[0])->info.name = std::string(62, 'a') + "\xc3\xa9";
    flux_audio_codec_list out;
    list.get_flux_audio_list(out);
    EXPECT_EQ(out.count, 32);
    // Payload types equal the insertion index, so finding 31 in the last slot shows that the first
    // 32 were kept in order and the later eight dropped.
    EXPECT_EQ(out.codecs[31].payload_type, 31);
    // Both bytes of the last character go, since keeping one would leave broken UTF-8. Building a
    // string from the field also relies on its terminating zero.
    EXPECT_EQ(std::string(out.codecs[0].payload_name), std::string(62, 'a'));
    EXPECT_EQ(out.codecs[1].frequency, 8000);
    EXPECT_EQ(out.codecs[1].packet_size, 160);
}

TEST(CodecList, VideoPipelineListSaturatesNarrowFields)
{
    // The values are chosen to overflow their target fields and must stop at the nearest limit.
    // Plain narrowing would wrap instead: a frame rate of 300 would become 44 and a height of
    // 70000 would become 4464.
    flux::video::codec_info info(96, "H264", 300000);
    info.max_bit_rate = 500000;
    info.frame_rate = 300;
    info.height = 70000;
    info.width = -4;
    info.quality = 200;
    info.codec_specific = -300;
    // The size claims more than the 64 bytes the pipeline's record can take, so the copy has to be
    // limited too. The marker in byte 63 shows that it still reaches the last one.
    info.config_size = 100;
    info.config[63] = 'z';
    codec_list list(ST_MEDIA_TYPE_VIDEO);
    list.codecs.push_back(std::make_shared<video_codec>(info));
    // The first codec holds its own copy of info, so reusing the variable for the second does not
    // disturb it. A negative size must become 0, not a huge length.
    info.config_size = -1;
    info.payload_type = 400;
    list.codecs.push_back(std::make_shared<video_codec>(info));
    flux_video_codec_list out;
    list.get_flux_video_list(out);
    ASSERT_EQ(out.numCodecs, 2);
    const flux_video_codec_info& c = out.codecs[0];
    EXPECT_EQ(c.pltype, 96);
    EXPECT_STREQ(c.plname, "H264");
    EXPECT_EQ(c.bitRate, 300000);
    EXPECT_EQ(c.maxBitRate, 500000);
    EXPECT_EQ(c.frameRate, 255);
    EXPECT_EQ(c.height, 65535);
    EXPECT_EQ(c.width, 0);
    EXPECT_EQ(c.quality, 127);
    EXPECT_EQ(c.codecSpecific, -128);
    EXPECT_EQ(c.configParameterSize, 64);
    EXPECT_EQ(c.configParameters[63], 'z');
    EXPECT_EQ(out.codecs[1].configParameterSize, 0);
    // 400 stops at 255, where wrapping would give 144. The cast makes the byte read as 255 even if
    // the field's type is signed.
    EXPECT_EQ(uint8_t(out.codecs[1].pltype), 255) << "the payload type is unsigned";
}

} // namespace
