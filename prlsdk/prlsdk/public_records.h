// The conversions between the host's public records and the SDK's own descriptions: media lists
// both ways (at most ten devices and ten custom media each way), device lists and renderers back
// to their records, call create records and ringing lists.
#pragma once

#include <memory>

#include "prlsdk/prlsdk/api_events.h"
#include "prlsdk/prlsdk/media_info.h"
#include "prlsdk/prlsdk/prlsdk.h"

namespace prlsdk {

// A text as a record pointing at it; an empty text is length 0 and no pointer.
tag_pod_string host_text(const std::string& text);

// The audio record, then the video record, then the custom entries in order, a custom entry
// replacing an earlier one of the same name in any case. The list's custom-data text is not part
// of the media.
media_info_list to_media_info_list(const tag_prlsdk_media_info_list& record);

// A public list over the descriptions of a media list: the records point into the descriptions,
// which must outlive them, and into this object's own audio and video records.
class public_media_list {
public:
    public_media_list() = default;
    public_media_list(const media_info_list& media, const std::string& custom_data);
    public_media_list(const public_media_list&) = delete;
    public_media_list& operator=(const public_media_list&) = delete;

    tag_prlsdk_media_info_list& record() { return record_; }
    const tag_prlsdk_media_info_list& record() const { return record_; }

private:
    tag_prlsdk_media_info_list record_{};
    tag_prlsdk_audio_media_info audio_{};
    tag_prlsdk_video_media_info video_{};
};

// The record of each of the first ten devices, names and paths pointing at the list's texts.
void fill_device_list(const media_device_list& devices, tag_prlsdk_media_device_info_list& record);
void fill_render(const video_render& render, tag_prlsdk_video_render& record);

// Throws std::invalid_argument for an external renderer (kind 0) without a frame callback, alone or
// as a renderer device (kind 4) of a list: the video pipeline would call it on its own thread.
void require_frame_callback(const tag_prlsdk_video_render& render);
void require_frame_callback(const tag_prlsdk_media_device_info& device);
void require_frame_callback(const tag_prlsdk_media_device_info_list& devices);
void require_frame_callback(const tag_prlsdk_media_info_list& media);

// The SDK's form of the host's call create record.
call_create_record to_call_create_record(const tag_prlsdk_call_create_info& record);

// The first entries of the list, at most 64; a null list or entry array, or a count below 0,
// gives none, and an entry without a device rings on the default device. Throws as
// require_frame_callback does for an unusable renderer device.
ringing_info_list to_ringing_list(const tag_prlsdk_ringing_info_list* list);

} // namespace prlsdk
