#include "prlsdk/st_rsip_protocol/st_protocol_values.h"

#include <gtest/gtest.h>

namespace {

tag_pod_string pod(const char* text) { return {static_cast<uint32_t>(strlen(text)), text}; }
std::string text(const tag_pod_string& value) { return orvcl::pod::copy(value); }

TEST(SignallingRecords, MediaCopiesInWithCodecsOfTheirKindAndFlattensBack)
{
    tag_st_audio_codec_info audio[] = {{0, pod("PCMU"), 8000, 1, {0, nullptr}},
                                       {101, pod("telephone-event"), 8000, 1, pod("0-15")}};
    tag_st_video_codec_info video[] = {{34, pod("H263"), 90000, 0x3f800000, 7}};
    tag_st_custom_codec_info custom[] = {{96, pod("x-data"), 1000}};
    tag_orvane_extension_data attrs[] = {{pod("sid1"), pod("abc")}, {pod("candidate"), pod("1 1 UDP")}};
    tag_st_media_info media[] = {
        {ST_MEDIA_TYPE_AUDIO, {2, sizeof(tag_st_audio_codec_info), audio}, {2, attrs}, ST_MEDIA_SENDRECV,
         pod("192.0.2.10"), 5004, 64, 20, 0},
        {ST_MEDIA_TYPE_VIDEO, {1, sizeof(tag_st_video_codec_info), video}, {0, nullptr}, ST_MEDIA_RECVONLY,
         {5, nullptr}, 5006, 0, 0, 0},
        {ST_MEDIA_TYPE_CUSTOM, {1, sizeof(tag_st_custom_codec_info), custom}, {0, nullptr},
         ST_MEDIA_SENDRECV_UNDEFINED, {0, "x"}, 0, 0, 0, 0},
        {ST_MEDIA_TYPE_UNKNOWN, {0, 0, nullptr}, {0, nullptr}, ST_MEDIA_INACTIVE, {0, nullptr}, 0, 0, 0, 60},
    };
    tag_st_media_data data{pod("192.0.2.10"), 128, {4, sizeof(tag_st_media_info), media}};

    st_protocol::media_data value(data);
    ASSERT_EQ(value.media_list.values.size(), 4u);
    const st_protocol::media_info& a = value.media_list.values[0];
    ASSERT_TRUE(a.audio_codecs);
    EXPECT_FALSE(a.video_codecs || a.custom_codecs);
    EXPECT_EQ(a.audio_codecs->values[1].fmtp, "0-15");
    EXPECT_EQ(a.audio_codecs->values[0].fmtp, "");
    EXPECT_EQ(value.media_list.values[1].video_codecs->values[0].opaque_1, 0x3f800000);
    EXPECT_EQ(value.media_list.values[1].address, "");  // length without pointer
    EXPECT_EQ(value.media_list.values[2].address, "");  // pointer without length
    EXPECT_EQ(value.media_list.values[2].custom_codecs->values[0].name, "x-data");
    ASSERT_TRUE(value.media_list.values[3].custom_codecs);  // set, though empty
    EXPECT_TRUE(value.media_list.values[3].custom_codecs->values.empty());

    tag_st_media_data out{};
    value.get(out);
    EXPECT_EQ(text(out.address), "192.0.2.10");
    EXPECT_EQ(out.bandwidth, 128);
    ASSERT_EQ(out.media_list.count, 4);
    EXPECT_EQ(out.media_list.item_size, static_cast<int32_t>(sizeof(tag_st_media_info)));
    auto* flat = static_cast<tag_st_media_info*>(out.media_list.items);
    EXPECT_EQ(flat[0].codecs.count, 2);
    EXPECT_EQ(flat[0].codecs.item_size, static_cast<int32_t>(sizeof(tag_st_audio_codec_info)));
    auto* codecs = static_cast<tag_st_audio_codec_info*>(flat[0].codecs.items);
    EXPECT_EQ(text(codecs[1].name), "telephone-event");
    EXPECT_EQ(codecs[0].fmtp.data, nullptr);
    EXPECT_EQ(flat[0].attributes.count, 2);
    EXPECT_EQ(text(flat[0].attributes.items[0].name), "candidate");  // names in byte order
    EXPECT_EQ(flat[1].address.data, nullptr);
    EXPECT_EQ(flat[2].mode, ST_MEDIA_SENDRECV_UNDEFINED);
    EXPECT_EQ(flat[3].codecs.count, 0);
    EXPECT_EQ(flat[3].codecs.items, nullptr);
    EXPECT_EQ(flat[3].maxptime, 60);

    st_protocol::media_data none(tag_st_media_data{{0, nullptr}, 0, {0, 0, nullptr}});
    tag_st_media_data empty{};
    none.get(empty);
    EXPECT_EQ(empty.media_list.count, 0);
    EXPECT_EQ(empty.media_list.items, nullptr);
}

TEST(SignallingRecords, SessionParametersLoginAndSubscription)
{
    tag_orvane_extension_data parts[] = {{pod("orv-custom-data"), pod("hello")}};
    tag_st_session_params params{pod("100"), pod("Me"), pod("bob smith"), {0, nullptr},
                                 {pod("192.0.2.1"), 0, {0, 0, nullptr}}, {{1, parts}, {0, nullptr}}};
    st_protocol::session_params value(params);
    EXPECT_EQ(value.remote_user, "bob smith");
    EXPECT_EQ(value.remote_display_name, "");
    tag_st_session_params out{};
    value.get(out);
    EXPECT_EQ(text(out.local_display_name), "Me");
    EXPECT_EQ(out.remote_display_name.data, nullptr);
    EXPECT_EQ(out.custom.content.count, 1);
    EXPECT_EQ(out.custom.headers.count, 0);

    tag_st_login_info login{pod("alice"), pod("acct"), pod("pw"), pod("sip.example"), pod("192.0.2.4"),
                            5060, pod("10.0.0.2"), 1800};
    st_protocol::login_info copied(login);
    EXPECT_EQ(copied.user_name, "alice");
    EXPECT_EQ(copied.password, "pw");
    EXPECT_EQ(copied.server_address, "192.0.2.4");
    EXPECT_EQ(copied.server_port, 5060);
    EXPECT_EQ(copied.local_address, "10.0.0.2");
    EXPECT_EQ(copied.expiry, 1800);
    EXPECT_EQ(st_protocol::login_info().server_port, 443);

    st_protocol::subscribe_params subscription(tag_st_subscribe_params{pod("billing"), 3600});
    EXPECT_EQ(subscription.package, "billing");
    EXPECT_EQ(subscription.expiry, 3600);
}

TEST(SignallingRecords, CreateInfoCopiesEveryFieldAndDefaultsNegativeTimers)
{
    tag_pod_string subtypes[] = {pod("orv-custom-data"), pod("other")};
    tag_st_protocol_create_info info{1, 1, 0, 0, 1, pod("sip.example"), 1,
                                     {2, sizeof(tag_pod_string), subtypes}, -1, 1800, 2, pod("proxy"),
                                     1080, pod("user"), pod("secret"), nullptr};
    st_protocol::create_info copied(info);
    EXPECT_EQ(copied.server_domain, "sip.example");
    ASSERT_EQ(copied.custom_subtypes.size(), 2u);
    EXPECT_EQ(copied.custom_subtypes[1].subtype, "other");
    EXPECT_EQ(copied.proxy.kind, 2);
    EXPECT_EQ(copied.proxy.port, 1080);
    EXPECT_EQ(copied.proxy.password, "secret");
    EXPECT_EQ(copied.session_timers(), std::make_pair(90, 90));
    info.session_expires = 1800;
    info.min_se = -5;
    EXPECT_EQ(st_protocol::create_info(info).session_timers(), std::make_pair(1800, -5));
}

} // namespace
