// A call's local media descriptions: built from the public records, kept per medium in a list,
// with their device and renderer descriptions copied as values.
#include "prlsdk/prlsdk/media_info.h"

#include <gtest/gtest.h>

namespace {

using namespace prlsdk;

tag_prlsdk_media_device_info device(int kind, const std::string& name)
{
    tag_prlsdk_media_device_info d{};
    d.kind = kind;
    d.name = orvcl::pod::view(name);
    return d;
}

TEST(MediaInfo, AudioRecordKeepsItsDevicesInOrder)
{
    // The names are locals that live to the end of the test, because the record takes only a view
    // of each string.
    const std::string left = "left", right = "right";
    tag_prlsdk_audio_media_info record{};
    record.mode = PRLSDK_MEDIA_MODE_SENDONLY;
    record.flag = 1;
    record.channel = 7;
    // The count tells the conversion how many leading array entries to read, so both slots below
    // must be filled. The capture count stays 0 from the value initialisation, which is why
    // `info.capture` is expected to be empty.
    record.render.count = 2;
    record.render.devices[0] = device(3, left);
    record.render.devices[1] = device(2, right);
    const audio_media_info info(record);
    EXPECT_EQ(info.type, PRLSDK_MEDIA_TYPE_AUDIO);
    EXPECT_EQ(info.mode, PRLSDK_MEDIA_MODE_SENDONLY);
    EXPECT_EQ(info.flag, 1);
    EXPECT_EQ(info.get_flux_channel(), 7);
    EXPECT_TRUE(info.capture.empty());
    ASSERT_EQ(info.render.size(), 2u);
    EXPECT_EQ(info.render[0].name, "left");
    EXPECT_EQ(info.render[1].kind, 2);
}

TEST(MediaInfo, DeviceCountsAreHeldToTheArray)
{
    tag_prlsdk_video_media_info record{};
    // The two counts lie just outside the valid range on either side. The array has ten entries,
    // so 11 is cut to 10 and -1 becomes 0. Without the limits the copy would run past the array.
    record.capture.count = 11;
    record.render.count = -1;
    const video_media_info info(record);
    EXPECT_EQ(info.capture.size(), 10u);
    EXPECT_TRUE(info.render.empty());
}

TEST(MediaInfo, OnlyRendererDevicesKeepTheirRendererDescription)
{
    const std::string path = "/tmp/out.yuv";
    tag_prlsdk_media_device_info record = device(4, "");
    // A renderer kind of 2 selects the `file` member of the union, so only that member is filled
    // here and only that pointer may be set in the result.
    record.render.kind = 2;
    record.render.u.file.path = orvcl::pod::view(path);
    const media_device_info renderer(record);
    ASSERT_TRUE(renderer.render);
    ASSERT_TRUE(renderer.render->file);
    EXPECT_EQ(renderer.render->file->path, path);
    EXPECT_FALSE(renderer.render->external || renderer.render->window || renderer.render->flash);
    // Nothing but the device kind changes from 4 to 3. The record still holds a complete file
    // renderer, so the missing description can only be due to the device kind.
    record.kind = 3;
    EXPECT_FALSE(media_device_info(record).render);
    record.kind = 4;
    // A kind of 9 matches no union member. The renderer description is still created for a device
    // of kind 4, but its four pointers stay empty, so code that reads it must test the pointers
    // and not just `render`.
    record.render.kind = 9;
    const media_device_info unknown(record);
    ASSERT_TRUE(unknown.render);
    EXPECT_FALSE(unknown.render->external || unknown.render->window || unknown.render->file || unknown.render->flash);
}

TEST(MediaInfo, DeepPointerCopiesOwnTheirRenderer)
{
    std::string cookie = "cookie-1";
    tag_prlsdk_video_render record{};
    record.kind = 3;
    record.u.flash.port = 8080;
    record.u.flash.cookie = orvcl::pod::view(cookie);
    // The source lives on the heap so that it can be destroyed before the copy is read.
    auto source = std::make_unique<media_device_info>();
    source->render = deep_pointer<video_render>(std::make_shared<video_render>(record));
    // Overwriting the string after the conversion shows that the renderer took the characters
    // themselves and not the view in the record.
    cookie.assign("overwritten");
    media_device_info copy;
    copy = *source;
    // The copy has to be deep at both levels. A new `video_render` that still shared the nested
    // `flash` object would pass the first check and fail the second.
    EXPECT_NE(copy.render.get(), source->render.get());
    EXPECT_NE(copy.render->flash, source->render->flash);
    source.reset();
    EXPECT_EQ(copy.render->flash->cookie, "cookie-1");
    EXPECT_EQ(copy.render->flash->port, 8080);
    copy.render = deep_pointer<video_render>();
    EXPECT_FALSE(copy.render);
    // The assignment runs while the pointer is empty, so it also covers copying a null renderer.
    copy = copy; // self-assignment keeps the value
    EXPECT_FALSE(copy.render);
}

TEST(MediaInfoList, SetReplacesTheSameMediumInPlaceAndAppendsOthers)
{
    media_info_list list;
    auto audio = std::make_shared<audio_media_info>();
    auto video = std::make_shared<video_media_info>();
    list.set(audio);
    ASSERT_EQ(list.entries.size(), 1u);
    list.set(video);
    // The mode differs from that of `video` on purpose: the medium alone decides the match, so
    // this object takes over index 1 and the size stays 2.
    auto other_video = std::make_shared<video_media_info>(PRLSDK_MEDIA_MODE_RECVONLY);
    list.set(other_video);
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0], audio);
    EXPECT_EQ(list.entries[1], other_video);
    // The probe is a new object with another mode, so neither identity nor mode can be what finds
    // the audio entry.
    EXPECT_EQ(list.find_media(std::make_shared<audio_media_info>(PRLSDK_MEDIA_MODE_INACTIVE)), list.entries.begin());
}

TEST(MediaInfoList, CustomMediaMatchByNameInAnyCase)
{
    media_info_list list;
    list.set(std::make_shared<custom_media_info>(PRLSDK_MEDIA_MODE_SENDRECV, "Whiteboard", 101));
    list.set(std::make_shared<custom_media_info>(PRLSDK_MEDIA_MODE_SENDRECV, "chat", 102));
    ASSERT_EQ(list.entries.size(), 2u);
    // Mode, letter case and number all differ from the first entry, which leaves the name without
    // regard to case as the only possible match. `set` then replaces the whole entry at index 0.
    const auto upper = std::make_shared<custom_media_info>(PRLSDK_MEDIA_MODE_RECVONLY, "WHITEBOARD", 103);
    EXPECT_EQ(list.find_media(upper), list.entries.begin());
    list.set(upper);
    EXPECT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0], upper);
    EXPECT_EQ(list.find_media(std::make_shared<custom_media_info>(PRLSDK_MEDIA_MODE_SENDRECV, "other", 1)),
              list.entries.end());
}

} // namespace
