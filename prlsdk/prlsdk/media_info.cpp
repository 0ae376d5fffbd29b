/*
 * Copies the host's plain media, device and renderer records into objects that own their data, and
 * keeps one description per medium in a list. A medium's constructor converts its device lists,
 * each device converts its renderer when it is one, and the renderer copies the part its kind
 * selects. Copying a renderer clones its parts, whereas the media list shares its descriptions by
 * pointer.
 */
#include "prlsdk/prlsdk/media_info.h"

#include <algorithm>
#include <utility>

#include "orvcl/pod.h"
#include "orvcl/strings.h"

namespace prlsdk {
namespace {

template <class T>
std::shared_ptr<T> copy_of(const std::shared_ptr<T>& part)
{
    return part ? std::make_shared<T>(*part) : nullptr;
}

// Serves audio and video alike through equal field names; the channel's type differs, a number for
// audio and a handle for video.
template <class Record, class Info>
void take_media(const Record& record, Info& info)
{
    info.channel = record.channel;
    info.capture = to_device_list(record.capture);
    info.render = to_device_list(record.render);
}

} // namespace

video_render::video_render(const tag_prlsdk_video_render& record) : kind(record.kind)
{
    const auto& u = record.u;
    // kind decides which member of u is read. An unknown kind is kept in the object with all four
    // parts null.
    switch (kind) {
    case 0:
        external = std::make_shared<video_render_external>(
            video_render_external{u.external.pixel_format, u.external.callback, u.external.user});
        break;
    case 1:
        window = std::make_shared<video_render_window>();
        std::copy(std::begin(u.window.words), std::end(u.window.words), window->words.begin());
        break;
    case 2: file = std::make_shared<video_render_file>(video_render_file{orvcl::pod::copy(u.file.path)}); break;
    case 3:
        flash = std::make_shared<video_render_flash>(
            video_render_flash{u.flash.pixel_format, u.flash.port, orvcl::pod::copy(u.flash.player_path),
                               orvcl::pod::copy(u.flash.policy_path), orvcl::pod::copy(u.flash.cookie)});
        break;
    default: break;
    }
}

video_render::video_render(const video_render& other)
    : kind(other.kind), external(copy_of(other.external)), window(copy_of(other.window)), file(copy_of(other.file)),
      flash(copy_of(other.flash))
{
}

video_render& video_render::operator=(const video_render& other)
{
    if (this != &other) {
        // Everything that can throw happens in this temporary; a failed allocation leaves the
        // target as it was, and the moves below cannot fail.
        video_render copy(other);
        kind = copy.kind;
        external = std::move(copy.external);
        window = std::move(copy.window);
        file = std::move(copy.file);
        flash = std::move(copy.flash);
    }
    return *this;
}

media_device_info::media_device_info(const tag_prlsdk_media_device_info& record)
    : kind(record.kind), name(orvcl::pod::copy(record.name))
{
    if (kind == device_kind_renderer)
        render = deep_pointer<video_render>(std::make_shared<video_render>(record.render));
}

media_device_list to_device_list(const tag_prlsdk_media_device_info_list& list)
{
    const int count = std::clamp<int>(list.count, 0, PRLSDK_MAX_DEVICES);
    // The range constructor builds each element directly from its record, which is why the
    // explicit media_device_info constructor works here.
    return media_device_list(list.devices, list.devices + count);
}

audio_media_info::audio_media_info(const tag_prlsdk_audio_media_info& record)
    : media_info(PRLSDK_MEDIA_TYPE_AUDIO, record.mode, record.flag)
{
    take_media(record, *this);
}

video_media_info::video_media_info(const tag_prlsdk_video_media_info& record)
    : media_info(PRLSDK_MEDIA_TYPE_VIDEO, record.mode, record.flag)
{
    take_media(record, *this);
}

// Neither the argument nor any stored entry may be null, as both are dereferenced.
media_info_list::entries_type::const_iterator media_info_list::find_media(const media_info_ptr& medium) const
{
    return std::find_if(entries.begin(), entries.end(), [&](const media_info_ptr& entry) {
        if (entry->type != medium->type)
            return false;
        if (medium->type != PRLSDK_MEDIA_TYPE_CUSTOM)
            return true;
        // The type value alone is not trusted: both objects must really be custom descriptions.
        // "Chat" then matches "chat" whatever their payload values.
        const auto* a = dynamic_cast<const custom_media_info*>(entry.get());
        const auto* b = dynamic_cast<const custom_media_info*>(medium.get());
        return a && b && orvcl::to_lower(a->name) == orvcl::to_lower(b->name);
    });
}

media_info_list::entries_type::iterator media_info_list::find_media(const media_info_ptr& medium)
{
    // Reuses the const search and turns its result into an offset, so the matching rule exists
    // once; not found gives the full size, hence end().
    return entries.begin() + (std::as_const(*this).find_media(medium) - entries.cbegin());
}

void media_info_list::set(const media_info_ptr& medium)
{
    const auto found = find_media(medium);
    // Replacement keeps the entry's position. The list shares the caller's object, so later
    // changes to it show here.
    if (found != entries.end())
        *found = medium;
    else
        entries.push_back(medium);
}

} // namespace prlsdk
