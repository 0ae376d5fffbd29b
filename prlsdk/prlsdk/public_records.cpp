#include "prlsdk/prlsdk/public_records.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "orvcl/pod.h"

namespace prlsdk {
namespace {

// A host count read as a number of entries: below 0 none, above the bound the bound.
int bounded(int32_t count, int bound)
{
    return std::clamp<int>(count, 0, bound);
}

template <class Record, class Info>
void fill_media(const Info& info, Record& record)
{
    record.mode = info.mode;
    record.flag = info.flag;
    fill_device_list(info.capture, record.capture);
    fill_device_list(info.render, record.render);
}

} // namespace

tag_pod_string host_text(const std::string& text)
{
    return text.empty() ? tag_pod_string{0, nullptr} : orvcl::pod::view(text);
}

media_info_list to_media_info_list(const tag_prlsdk_media_info_list& record)
{
    media_info_list list;
    if (record.audio != nullptr)
        list.entries.push_back(std::make_shared<audio_media_info>(*record.audio));
    if (record.video != nullptr)
        list.entries.push_back(std::make_shared<video_media_info>(*record.video));
    const int count = bounded(record.custom_count, PRLSDK_MAX_CUSTOM_MEDIA);
    for (int i = 0; i < count; ++i) {
        const tag_prlsdk_custom_media_info& entry = record.custom[i];
        list.set(std::make_shared<custom_media_info>(entry.mode, orvcl::pod::copy(entry.name), entry.value,
                                                     entry.flag));
    }
    return list;
}

public_media_list::public_media_list(const media_info_list& media, const std::string& custom_data)
{
    for (const media_info_ptr& entry : media.entries) {
        if (const auto* audio = dynamic_cast<const audio_media_info*>(entry.get())) {
            fill_media(*audio, audio_);
            audio_.channel = audio->channel;
            record_.audio = &audio_;
        } else if (const auto* video = dynamic_cast<const video_media_info*>(entry.get())) {
            fill_media(*video, video_);
            video_.channel = video->channel;
            record_.video = &video_;
        } else if (const auto* custom = dynamic_cast<const custom_media_info*>(entry.get())) {
            if (record_.custom_count == PRLSDK_MAX_CUSTOM_MEDIA)
                continue;
            record_.custom[record_.custom_count++] = {custom->mode, custom->flag, host_text(custom->name),
                                                      custom->value};
        }
    }
    record_.custom_data = host_text(custom_data);
}

void fill_device_list(const media_device_list& devices, tag_prlsdk_media_device_info_list& record)
{
    std::memset(&record, 0, sizeof record);
    for (const media_device_info& device : devices) {
        if (record.count == PRLSDK_MAX_DEVICES)
            break;
        tag_prlsdk_media_device_info& out = record.devices[record.count++];
        out.kind = device.kind;
        out.name = host_text(device.name);
        if (device.render)
            fill_render(*device.render, out.render);
    }
}

void fill_render(const video_render& render, tag_prlsdk_video_render& record)
{
    std::memset(&record, 0, sizeof record);
    record.kind = render.kind;
    auto& u = record.u;
    if (render.external)
        u.external = {render.external->pixel_format, render.external->callback, render.external->user};
    if (render.window)
        std::copy(render.window->words.begin(), render.window->words.end(), u.window.words);
    if (render.file)
        u.file.path = host_text(render.file->path);
    if (render.flash)
        u.flash = {render.flash->pixel_format, render.flash->port, host_text(render.flash->player_path),
                   host_text(render.flash->policy_path), host_text(render.flash->cookie)};
}

void require_frame_callback(const tag_prlsdk_video_render& render)
{
    if (render.kind == 0 && render.u.external.callback == nullptr)
        throw std::invalid_argument("an external renderer without a frame callback");
}

void require_frame_callback(const tag_prlsdk_media_device_info& device)
{
    if (device.kind == device_kind_renderer)
        require_frame_callback(device.render);
}

void require_frame_callback(const tag_prlsdk_media_device_info_list& devices)
{
    const int count = bounded(devices.count, PRLSDK_MAX_DEVICES);
    for (int i = 0; i < count; ++i)
        require_frame_callback(devices.devices[i]);
}

void require_frame_callback(const tag_prlsdk_media_info_list& media)
{
    const auto devices_of = [](const auto* record) {
        if (record != nullptr) {
            require_frame_callback(record->capture);
            require_frame_callback(record->render);
        }
    };
    devices_of(media.audio);
    devices_of(media.video);
}

call_create_record to_call_create_record(const tag_prlsdk_call_create_info& record)
{
    return {record.call_type,
            orvcl::pod::copy(record.caller),
            orvcl::pod::copy(record.caller_display),
            orvcl::pod::copy(record.callee),
            orvcl::pod::copy(record.callee_display),
            orvcl::pod::copy(record.extra)};
}

ringing_info_list to_ringing_list(const tag_prlsdk_ringing_info_list* list)
{
    ringing_info_list entries;
    if (list == nullptr || list->entries == nullptr)
        return entries;
    const int count = bounded(list->count, PRLSDK_MAX_RINGING);
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        const tag_prlsdk_ringing_info& entry = list->entries[i];
        ringing_info info;
        if (entry.device != nullptr) {
            require_frame_callback(*entry.device);
            const media_device_info device(*entry.device);
            info.kind = device.kind;
            info.device = device.name;
            info.renderer = device.render;
        }
        info.file = orvcl::pod::copy(entry.file);
        info.loop = entry.loop != 0;
        entries.push_back(std::move(info));
    }
    return entries;
}

} // namespace prlsdk
