// A call's session parameters on SIP messages: the SDP written byte for byte, the custom headers
// and parts beside it, and what a received body and its headers read back as.
#include "prlsdk/st_rsip_protocol/st_protocol_custom.h"

#include <gtest/gtest.h>

namespace {

using namespace st_protocol;

// The port is a 32-bit value so that a test can pass one that does not fit a UDP port. The order
// of the two codecs matters to the byte comparisons, because the payload types follow it on the m=
// line as 0 101.
media_info audio(int32_t port = 5004)
{
    media_info info(ST_MEDIA_TYPE_AUDIO);
    audio_codec_info pcmu;
    pcmu.payload_type = 0;
    pcmu.name = "PCMU";
    pcmu.rate = 8000;
    audio_codec_info events;
    events.payload_type = 101;
    events.name = "telephone-event";
    events.rate = 8000;
    events.fmtp = "0-15";
    info.audio_codecs->values = {pcmu, events};
    info.mode = ST_MEDIA_SENDRECV;
    info.port = port;
    info.ptime = 20;
    info.address = "192.0.2.10";
    info.bandwidth = 64;
    return info;
}

// Differs from audio() where the tests need to tell the media apart: its own address, a
// receive-only mode and no bandwidth. The value in opaque_1 has no place in the written SDP, which
// the read-back test relies on.
media_info video()
{
    media_info info(ST_MEDIA_TYPE_VIDEO);
    video_codec_info h264;
    h264.payload_type = 96;
    h264.name = "H264";
    h264.rate = 90000;
    h264.opaque_1 = 7;
    info.video_codecs->values = {h264};
    info.mode = ST_MEDIA_RECVONLY;
    info.port = 5006;
    info.address = "192.0.2.11";
    return info;
}

// Sets the session address but no session bandwidth, so a b= line in the session part must come
// from elsewhere unless the test sets one.
session_params with_media(std::vector<media_info> media)
{
    session_params params;
    params.media.address = "192.0.2.10";
    params.media.media_list.values = std::move(media);
    return params;
}

// The last argument, 1234, comes out as both the session id and the version on the o= line.
std::string written(const session_params& params)
{
    resip::SipMessage message;
    add_session_params(message, params, 1234);
    return message.body();
}

TEST(SessionDescription, OneAudioDescription)
{
    // With a single medium the address and bandwidth stand in the session part only. The 64 of
    // b=AS:64 is the medium's own value moved up, as the helper leaves the session's bandwidth
    // unset, and no c= or b= line follows the m= line.
    EXPECT_EQ(written(with_media({audio()})), "v=0\r\n"
                                              "o=- 1234 1234 IN IP4 192.0.2.10\r\n"
                                              "s=Orvane Voice,2.0\r\n"
                                              "c=IN IP4 192.0.2.10\r\n"
                                              "b=AS:64\r\n"
                                              "t=0 0\r\n"
                                              "m=audio 5004 RTP/AVP 0 101\r\n"
                                              "a=rtpmap:0 PCMU/8000\r\n"
                                              "a=rtpmap:101 telephone-event/8000\r\n"
                                              "a=fmtp:101 0-15\r\n"
                                              "a=sendrecv\r\n"
                                              "a=ptime:20\r\n");
}

TEST(SessionDescription, SeveralDescriptionsCarryTheirOwnAddressAndBandwidth)
{
    // The port is cut to 16 bits when written: 70000 - 65536 = 4464, the number on the expected
    // m=audio line.
    media_info first = audio(70000);
    // A ptime of 0 writes no a=ptime line, so only a=maxptime:60 is expected.
    first.ptime = 0;
    first.maxptime = 60;
    // Setting the same attribute name twice adds a second entry instead of replacing the first, as
    // a call may have several candidates. Both are written in the order they were set.
    first.attributes.set(std::string("cand-1"), "candidate", {});
    first.attributes.set(std::string("cand-2"), "candidate", {});
    first.attributes.set(std::string("s-1"), "sid1", {});
    session_params params = with_media({first, video()});
    // With two media the session part carries this 256, and the audio keeps its own b=AS:64 below
    // its m= line. The video has no bandwidth and so gets no b= line.
    params.media.bandwidth = 256;
    EXPECT_EQ(written(params), "v=0\r\n"
                               "o=- 1234 1234 IN IP4 192.0.2.10\r\n"
                               "s=Orvane Voice,2.0\r\n"
                               "c=IN IP4 192.0.2.10\r\n"
                               "b=AS:256\r\n"
                               "t=0 0\r\n"
                               "m=audio 4464 RTP/AVP 0 101\r\n"
                               "c=IN IP4 192.0.2.10\r\n"
                               "b=AS:64\r\n"
                               "a=rtpmap:0 PCMU/8000\r\n"
                               "a=rtpmap:101 telephone-event/8000\r\n"
                               "a=fmtp:101 0-15\r\n"
                               "a=sendrecv\r\n"
                               "a=candidate:cand-1\r\n"
                               "a=candidate:cand-2\r\n"
                               "a=sid1:s-1\r\n"
                               "a=maxptime:60\r\n"
                               "m=video 5006 RTP/AVP 96\r\n"
                               "c=IN IP4 192.0.2.11\r\n"
                               "a=rtpmap:96 H264/90000\r\n"
                               "a=recvonly\r\n");
}

TEST(SessionDescription, ModesOutsideTheTableWriteNoDirection)
{
    for (int mode : {-1, -2, -4}) { // outside the direction table, as a C caller may pass
        media_info info = audio();
        info.mode = static_cast<tag_st_media_sendrecv_type>(mode);
        const std::string sdp = written(with_media({info}));
        // Searching for a=send covers both a=sendrecv and a=sendonly. The last check shows that
        // the medium itself is still written when its direction is left out.
        EXPECT_EQ(sdp.find("a=send"), std::string::npos) << mode;
        EXPECT_EQ(sdp.find("a=inactive"), std::string::npos) << mode;
        EXPECT_NE(sdp.find("m=audio"), std::string::npos) << mode;
    }
}

TEST(SessionDescription, WrittenAndReadBack)
{
    // Sends the same kind of description through the writer and the reader, to show which fields
    // survive the trip and which are lost.
    media_info first = audio();
    first.attributes.set(std::string("cand-1"), "candidate", {});
    first.attributes.set(std::string("cand-2"), "candidate", {});
    first.attributes.set(std::string("s-1"), "sid1", {});
    resip::SipMessage message;
    add_session_params(message, with_media({first, video()}), 1);
    media_data read;
    extract_sdp_params(message, read);
    EXPECT_EQ(read.address, "192.0.2.10");
    ASSERT_EQ(read.media_list.values.size(), 2u);
    const media_info& a = read.media_list.values[0];
    EXPECT_EQ(a.type, ST_MEDIA_TYPE_AUDIO);
    EXPECT_EQ(a.port, 5004);
    EXPECT_EQ(a.mode, ST_MEDIA_SENDRECV);
    EXPECT_EQ(a.ptime, 20);
    ASSERT_EQ(a.audio_codecs->values.size(), 2u);
    EXPECT_EQ(a.audio_codecs->values[1].name, "telephone-event");
    EXPECT_EQ(a.audio_codecs->values[1].fmtp, "0-15");
    // The rtpmap line names no channel count, and the reader then reports 1.
    EXPECT_EQ(a.audio_codecs->values[1].channels, 1);
    EXPECT_EQ(a.bandwidth, 0) << "bandwidth of a medium is not read back";
    const tag_orvane_extension_data_list attributes = a.attributes.getList();
    ASSERT_EQ(attributes.count, 3);
    // The list holds views of the entries, so each text is copied out before it is compared. The
    // two candidates stay separate entries in their written order, ahead of sid1.
    EXPECT_EQ(orvcl::pod::copy(attributes.items[0].value), "cand-1");
    EXPECT_EQ(orvcl::pod::copy(attributes.items[1].value), "cand-2");
    EXPECT_EQ(orvcl::pod::copy(attributes.items[2].name), "sid1");
    const media_info& v = read.media_list.values[1];
    EXPECT_EQ(v.type, ST_MEDIA_TYPE_VIDEO);
    EXPECT_EQ(v.address, "192.0.2.11");
    EXPECT_EQ(v.mode, ST_MEDIA_RECVONLY);
    ASSERT_EQ(v.video_codecs->values.size(), 1u);
    // video() set 7 here; the SDP does not carry the field, so it reads back as 0.
    EXPECT_EQ(v.video_codecs->values[0].opaque_1, 0);
}

// One received body and what it reads as. The sdp text is only the tail after the s= line, so a
// row starts with c= or t=. The address is that of the session part and medium_address that of the
// medium, which takes over the session's when it has none.
struct Received {
    const char* name;
    std::string sdp;
    tag_st_media_type type;
    tag_st_media_sendrecv_type mode;
    int32_t bandwidth;
    std::string address;
    std::string medium_address;
    int attributes;
};

class ReceivedSdp : public testing::TestWithParam<Received> {};

TEST_P(ReceivedSdp, ReadsAsTheMediaSays)
{
    resip::SipMessage message;
    message.setBody(resip::SdpContents::type(), "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\n" + GetParam().sdp);
    media_data read;
    extract_sdp_params(message, read);
    ASSERT_EQ(read.media_list.values.size(), 1u);
    const media_info& m = read.media_list.values[0];
    EXPECT_EQ(m.type, GetParam().type);
    EXPECT_EQ(m.mode, GetParam().mode);
    EXPECT_EQ(read.bandwidth, GetParam().bandwidth);
    EXPECT_EQ(read.address, GetParam().address);
    EXPECT_EQ(m.address, GetParam().medium_address);
    // An rtpmap or label line does not count among the kept attributes, so the rows that have one
    // still expect 0.
    EXPECT_EQ(static_cast<int>(m.attributes.size()), GetParam().attributes);
}

// The rows pin the reader's choices. The media type is matched by exact case, so Audio is unknown.
// With recvonly and sendonly both present, sendonly holds whatever the order, here the second. A
// direction in the session part is ignored and the mode stays sendrecv. The session's bandwidth of
// 128 comes from a CT line, and the medium's b=AS:9 does not alter it. The row names become test
// names, which googletest allows only letters and digits in.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ReceivedSdp,
    testing::Values(
        Received{"Application", "c=IN IP4 10.0.0.1\r\nt=0 0\r\nm=application 9 RTP/AVP 100\r\na=rtpmap:100 x/1\r\n",
                 ST_MEDIA_TYPE_UNKNOWN, ST_MEDIA_SENDRECV, 0, "10.0.0.1", "10.0.0.1", 0},
        Received{"CapitalAudio", "c=IN IP4 10.0.0.1\r\nt=0 0\r\nm=Audio 9 RTP/AVP 0\r\n", ST_MEDIA_TYPE_UNKNOWN,
                 ST_MEDIA_SENDRECV, 0, "10.0.0.1", "10.0.0.1", 0},
        Received{"SendonlyWins", "c=IN IP4 10.0.0.1\r\nt=0 0\r\nm=audio 9 RTP/AVP 0\r\na=recvonly\r\na=sendonly\r\n",
                 ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDONLY, 0, "10.0.0.1", "10.0.0.1", 0},
        Received{"SessionInactiveIgnored", "c=IN IP4 10.0.0.1\r\nt=0 0\r\na=inactive\r\nm=audio 9 RTP/AVP 0\r\n",
                 ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV, 0, "10.0.0.1", "10.0.0.1", 0},
        Received{"AnyBandwidthModifier", "c=IN IP4 10.0.0.1\r\nb=CT:128\r\nt=0 0\r\nm=audio 9 RTP/AVP 0\r\nb=AS:9\r\n",
                 ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV, 128, "10.0.0.1", "10.0.0.1", 0},
        Received{"MediumConnectionOnly", "t=0 0\r\nm=audio 9 RTP/AVP 0\r\nc=IN IP4 10.0.0.9\r\na=label:1\r\n",
                 ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV, 0, "", "10.0.0.9", 0}),
    [](const auto& info) { return info.param.name; });

TEST(SessionDescription, NothingToReadLeavesTheMediaUntouched)
{
    media_data read;
    // A marker that any write by the reader would replace. Three messages must leave it: one with
    // no body, one whose body is not SDP, and one whose SDP has no m= line, even though that last
    // one carries an address.
    read.address = "kept";
    resip::SipMessage empty;
    extract_sdp_params(empty, read);
    resip::SipMessage text;
    text.setBody(resip::Mime("text", "plain"), "hello");
    extract_sdp_params(text, read);
    resip::SipMessage no_media;
    no_media.setBody(resip::SdpContents::type(), "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nc=IN IP4 1.2.3.4\r\nt=0 0\r\n");
    extract_sdp_params(no_media, read);
    EXPECT_EQ(read.address, "kept");
    EXPECT_TRUE(read.media_list.values.empty());
}

TEST(CustomParams, PartsBeforeTheSdpAndHeadersInFront)
{
    session_params params = with_media({audio()});
    params.custom.content.set(std::string("hello"), "orv-custom-data", {});
    // The same header name is set twice and both values are sent. Each is placed ahead of those
    // already on the message, so 1 and then 2 read back as 2, 1.
    params.custom.headers.set(std::string("1"), "A", {});
    params.custom.headers.set(std::string("2"), "A", {});
    resip::SipMessage message;
    add_session_params(message, params, 1);
    EXPECT_EQ(message.values("A"), (std::vector<std::string>{"2", "1"}));
    const auto body = message.getContents();
    // The body is a multipart because a custom part stands beside the SDP. The entry's name
    // becomes the subtype under application, and the SDP comes last.
    const auto* multipart = dynamic_cast<const resip::MultipartMixedContents*>(body.get());
    ASSERT_NE(multipart, nullptr);
    ASSERT_EQ(multipart->parts().size(), 2u);
    EXPECT_EQ(multipart->parts()[0]->getType(), resip::Mime("application", "orv-custom-data"));
    EXPECT_EQ(multipart->parts()[0]->encode(), "hello");
    EXPECT_EQ(multipart->parts()[1]->getType(), resip::SdpContents::type());

    resip::SipMessage bare;
    add_session_params(bare, session_params(), 1);
    EXPECT_TRUE(bare.body().empty()) << "no media and no parts: no body";
}

TEST(CustomParams, ReceivedPartsAndExtensionHeaders)
{
    resip::MultipartMixedContents body;
    body.addPart(resip::PlainContents("abc", resip::Mime("application", "orv-custom-data")));
    body.addPart(resip::PlainContents("de", resip::Mime("text", "plain")));
    // These two parts sit on either side of the size limit: 4095 bytes are kept whole, while 4096
    // leave an entry named over with an empty value instead of a cut text.
    body.addPart(resip::PlainContents(std::string(4095, 'x'), resip::Mime("application", "max")));
    body.addPart(resip::PlainContents(std::string(4096, 'x'), resip::Mime("application", "over")));
    resip::SdpContents sdp = make_sdp(with_media({audio()}).media, 1);
    body.addPart(sdp);
    resip::SipMessage message;
    message.setContents(body);
    message.add("X-Test", "1");
    // A header the protocol itself uses is not handed on as custom, so X-Test is the only one
    // expected.
    message.add("Session-Expires", "90");
    rmp::custom_params custom;
    extract_custom_params(message, custom);
    const tag_orvane_extension_data_list content = custom.content.getList();
    std::vector<std::pair<std::string, size_t>> parts;
    for (int32_t i = 0; i < content.count; ++i)
        parts.emplace_back(orvcl::pod::copy(content.items[i].name), content.items[i].value.length);
    // Entries come out by name: max, orv-custom-data, over, plain.
    EXPECT_EQ(parts, (std::vector<std::pair<std::string, size_t>>{
                         {"max", 4095}, {"orv-custom-data", 3}, {"over", 0}, {"plain", 2}}));
    const tag_orvane_extension_data_list headers = custom.headers.getList();
    ASSERT_EQ(headers.count, 1);
    EXPECT_EQ(orvcl::pod::copy(headers.items[0].name), "X-Test");
    EXPECT_EQ(orvcl::pod::copy(headers.items[0].value), "1");
    // The same message also yields its SDP, found inside the multipart; that part does not show up
    // among the custom content above.
    media_data media;
    extract_sdp_params(message, media);
    EXPECT_EQ(media.media_list.values.size(), 1u);
}

} // namespace
