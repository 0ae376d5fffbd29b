// What a call's host asks for of its local media: one description per medium (audio, video,
// custom data) with its direction, its devices and, for audio and video, an engine channel to
// reuse; the device and renderer descriptions they carry; and the list of them per call.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "prlsdk/prlsdk/prlsdk_records.h"

namespace prlsdk {

// An optional value held by a shared pointer that copies as a value: a copy owns a new object.
template <class T>
class deep_pointer {
public:
    deep_pointer() = default;
    explicit deep_pointer(std::shared_ptr<T> value) : value_(std::move(value)) {}
    deep_pointer(const deep_pointer& other) : value_(clone(other.value_)) {}
    deep_pointer& operator=(const deep_pointer& other)
    {
        if (this != &other)
            value_ = clone(other.value_);
        return *this;
    }

    T* get() const { return value_.get(); }
    T* operator->() const { return value_.get(); }
    T& operator*() const { return *value_; }
    explicit operator bool() const { return value_ != nullptr; }

private:
    static std::shared_ptr<T> clone(const std::shared_ptr<T>& from)
    {
        return from ? std::make_shared<T>(*from) : nullptr;
    }

    std::shared_ptr<T> value_;
};

struct video_render_external {
    prlsdk_video_pixel_format pixel_format = 0;
    prlsdk_video_render_cb callback = nullptr;
    void* user = nullptr;
};
struct video_render_window {
    std::array<int32_t, 6> words{};
};
struct video_render_file {
    std::string path;
};
struct video_render_flash {
    int32_t pixel_format = 0;
    uint16_t port = 0;
    std::string player_path;
    std::string policy_path;
    std::string cookie;
};

// A renderer description: only the part of its kind is set; an unknown kind sets none.
class video_render {
public:
    video_render() = default;
    explicit video_render(const tag_prlsdk_video_render& record);
    video_render(const video_render& other);
    video_render& operator=(const video_render& other);

    int32_t kind = -1;
    std::shared_ptr<video_render_external> external;
    std::shared_ptr<video_render_window> window;
    std::shared_ptr<video_render_file> file;
    std::shared_ptr<video_render_flash> flash;
};

enum media_device_kind {
    device_kind_ring_tone = 1,
    device_kind_default = 2,
    device_kind_named = 3,
    device_kind_renderer = 4
};

struct media_device_info {
    media_device_info() = default;
    media_device_info(int32_t kind, std::string name) : kind(kind), name(std::move(name)) {}
    // The renderer part is read for kind 4 only.
    explicit media_device_info(const tag_prlsdk_media_device_info& record);

    int32_t kind = 0;
    std::string name;
    deep_pointer<video_render> render;
};

using media_device_list = std::vector<media_device_info>;

// The first `count` devices of the public list, at most 10; a negative count gives none.
media_device_list to_device_list(const tag_prlsdk_media_device_info_list& list);

class media_info {
public:
    media_info(prlsdk_media_type type, prlsdk_media_mode mode, uint8_t flag) : type(type), mode(mode), flag(flag) {}
    virtual ~media_info() = default;
    virtual intptr_t get_flux_channel() const = 0;

    prlsdk_media_type type;
    prlsdk_media_mode mode;
    uint8_t flag; // the host's, carried unchanged
};

using media_info_ptr = std::shared_ptr<media_info>;

class audio_media_info : public media_info {
public:
    explicit audio_media_info(prlsdk_media_mode mode = PRLSDK_MEDIA_MODE_SENDRECV, uint8_t flag = 0)
        : media_info(PRLSDK_MEDIA_TYPE_AUDIO, mode, flag)
    {
    }
    explicit audio_media_info(const tag_prlsdk_audio_media_info& record);
    intptr_t get_flux_channel() const override { return channel; }

    int32_t channel = 0; // 0: the stream makes its own engine
    media_device_list capture;
    media_device_list render;
};

class video_media_info : public media_info {
public:
    explicit video_media_info(prlsdk_media_mode mode = PRLSDK_MEDIA_MODE_SENDRECV, uint8_t flag = 0)
        : media_info(PRLSDK_MEDIA_TYPE_VIDEO, mode, flag)
    {
    }
    explicit video_media_info(const tag_prlsdk_video_media_info& record);
    intptr_t get_flux_channel() const override { return reinterpret_cast<intptr_t>(channel); }

    tag_service_handle channel = nullptr; // a pipeline to borrow
    media_device_list capture;
    media_device_list render;
};

class custom_media_info : public media_info {
public:
    custom_media_info(prlsdk_media_mode mode, std::string name, int32_t value, uint8_t flag = 0)
        : media_info(PRLSDK_MEDIA_TYPE_CUSTOM, mode, flag), name(std::move(name)), value(value)
    {
    }
    intptr_t get_flux_channel() const override { return 0; }

    std::string name; // compared without regard to case
    int32_t value;    // the custom medium's payload type
};

class media_info_list {
public:
    using entries_type = std::vector<media_info_ptr>;

    // The first entry of the same medium: by type, and for custom media by name in any case.
    entries_type::iterator find_media(const media_info_ptr& medium);
    entries_type::const_iterator find_media(const media_info_ptr& medium) const;
    // Replaces the entry of the same medium, or appends.
    void set(const media_info_ptr& medium);

    entries_type entries;
};

} // namespace prlsdk
