#include "prlsdk/st_rsip_protocol/st_protocol_custom.h"

#include "orvlog/orvlog.h"
#include "platform/resip/BaseException.h"
#include "prlsdk/st_rsip_protocol/st_protocol_system.h"

#include <uuid/uuid.h>

namespace st_protocol {
namespace {

using Session = resip::SdpContents::Session;

constexpr size_t max_custom_part = 4095;
const char* const mode_names[] = {"sendonly", "recvonly", "sendrecv", "inactive"}; // by mode value

const char* module() { return get_service_name(); }

template <class Visit>
void for_each(const orvane_extension_helper& helper, Visit visit)
{
    const tag_orvane_extension_data_list list = helper.getList();
    for (int32_t i = 0; i < list.count; ++i)
        visit(orvcl::pod::copy(list.items[i].name), orvcl::pod::copy(list.items[i].value));
}

// A received custom part: named by its subtype; a value of 1 to 4095 bytes, else empty.
void take_part(const resip::Contents& part, rmp::custom_params& custom)
{
    const resip::Mime type = part.getType();
    if (type == resip::SdpContents::type())
        return;
    std::string value = part.encode();
    if (value.empty() || value.size() > max_custom_part) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "content length invalid");
        value.clear();
    }
    custom.content.set(value, type.subType(), {});
}

const char* media_name(tag_st_media_type type)
{
    switch (type) {
    case ST_MEDIA_TYPE_AUDIO: return "audio";
    case ST_MEDIA_TYPE_VIDEO: return "video";
    case ST_MEDIA_TYPE_UNKNOWN: return "unknown";
    default: return "";
    }
}

template <class Codecs>
void add_codecs(Session::Medium& medium, const Codecs& codecs, bool with_fmtp)
{
    if (!codecs)
        return;
    for (const auto& codec : codecs->values) {
        Session::Codec sdp;
        sdp.name = codec.name;
        sdp.rate = static_cast<unsigned long>(codec.rate);
        sdp.payloadType = codec.payload_type;
        if constexpr (requires { codec.fmtp; }) {
            if (with_fmtp)
                sdp.parameters = codec.fmtp;
        }
        medium.addCodec(sdp);
    }
}

Session::Medium make_medium(const media_info& info, bool several)
{
    Session::Medium medium(media_name(info.type), static_cast<uint16_t>(info.port), 1, "RTP/AVP");
    add_codecs(medium, info.audio_codecs, true);
    add_codecs(medium, info.video_codecs, false);
    add_codecs(medium, info.custom_codecs, false);
    if (several) {
        medium.addConnection({"IP4", info.address, 0});
        if (info.bandwidth != 0)
            medium.addBandwidth({"AS", static_cast<unsigned long>(info.bandwidth)});
    }
    if (info.mode >= 0 && info.mode <= ST_MEDIA_INACTIVE) {
        orvlog_debug(module(), __PRETTY_FUNCTION__, "Setting connection mode=%s", mode_names[info.mode]);
        medium.addAttribute(mode_names[info.mode]);
    } else {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "Undefined connection mode");
    }
    for_each(info.attributes,
             [&](const std::string& name, const std::string& value) { medium.addAttribute(name, value); });
    if (info.ptime != 0)
        medium.addAttribute("ptime", std::to_string(info.ptime));
    if (info.maxptime != 0)
        medium.addAttribute("maxptime", std::to_string(info.maxptime));
    return medium;
}

// The fields every codec kind reads from SDP.
template <class Codec>
Codec codec_from(const Session::Codec& sdp)
{
    Codec codec;
    codec.payload_type = sdp.payloadType;
    codec.name = sdp.name;
    codec.rate = static_cast<int32_t>(sdp.rate);
    return codec;
}

tag_st_media_sendrecv_type mode_of(const Session::Medium& medium)
{
    for (int mode = ST_MEDIA_SENDONLY; mode <= ST_MEDIA_INACTIVE; ++mode)
        if (medium.exists(mode_names[mode]))
            return static_cast<tag_st_media_sendrecv_type>(mode);
    return ST_MEDIA_SENDRECV;
}

int32_t number_of(const Session::Medium& medium, const char* name)
{
    const auto values = medium.getValues(name);
    if (values.empty())
        return 0;
    try {
        return static_cast<int32_t>(std::stoul(values.front()));
    } catch (const std::exception&) {
        return 0;
    }
}

// The SDP of a received message: the body itself or the first SDP part of a multipart body.
std::unique_ptr<resip::SdpContents> find_sdp(const resip::SipMessage& message)
{
    std::unique_ptr<resip::Contents> contents = message.getContents();
    if (auto* sdp = dynamic_cast<resip::SdpContents*>(contents.get())) {
        contents.release();
        return std::unique_ptr<resip::SdpContents>(sdp);
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "content is not of type sdd");
    if (const auto* multipart = dynamic_cast<const resip::MultipartMixedContents*>(contents.get())) {
        for (const auto& part : multipart->parts()) {
            const resip::Mime type = part->getType();
            orvlog_status(module(), __PRETTY_FUNCTION__, "content type  %s/%s found", type.type().c_str(),
                          type.subType().c_str());
            if (const auto* sdp = dynamic_cast<const resip::SdpContents*>(part.get()))
                return std::make_unique<resip::SdpContents>(*sdp);
        }
    }
    return nullptr;
}

} // namespace

void add_custom_headers(resip::SipMessage& message, const rmp::custom_params& custom)
{
    for_each(custom.headers, [&](const std::string& name, const std::string& value) {
        if (!name.empty())
            message.addFront(name, value);
    });
}

resip::MultipartMixedContents create_custom_content(const rmp::custom_params& custom)
{
    resip::MultipartMixedContents body;
    for_each(custom.content, [&](const std::string& name, const std::string& value) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "Addind custom type=%s, length=%d", name.c_str(),
                      static_cast<int>(value.size()));
        body.addPart(resip::PlainContents(value, resip::Mime("application", name)));
    });
    return body;
}

void add_custom_params(resip::SipMessage& message, const rmp::custom_params& custom)
{
    add_custom_headers(message, custom);
    const resip::MultipartMixedContents body = create_custom_content(custom);
    if (body.parts().empty())
        return;
    orvlog_status(module(), __PRETTY_FUNCTION__, "Adding %d number of custom content",
                  static_cast<int>(body.parts().size()));
    message.setContents(body);
}

void extract_custom_params(const resip::SipMessage& message, rmp::custom_params& custom)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "enter");
    if (!message.body().empty()) {
        const auto contents = message.getContents();
        if (const auto* multipart = dynamic_cast<const resip::MultipartMixedContents*>(contents.get())) {
            for (const auto& part : multipart->parts())
                take_part(*part, custom);
        } else if (contents) {
            take_part(*contents, custom);
        }
    }
    for (const auto& header : message.extensionHeaders())
        custom.headers.set(header.value, header.name, {});
}

resip::SdpContents make_sdp(const media_data& media, uint32_t timestamp)
{
    resip::SdpContents sdp;
    Session& session = sdp.session();
    session.origin.sessionId = timestamp;
    session.origin.version = timestamp;
    session.origin.address = media.address;
    session.name = sdp_session_name;
    session.addTime({0, 0});
    const auto& list = media.media_list.values;
    for (const media_info& info : list) {
        session.addMedium(make_medium(info, list.size() > 1));
        if (list.size() == 1 && info.bandwidth != 0)
            session.addBandwidth({"AS", static_cast<unsigned long>(info.bandwidth)});
    }
    if (media.bandwidth != 0)
        session.addBandwidth({"AS", static_cast<unsigned long>(media.bandwidth)});
    session.connection = {"IP4", media.address, 0};
    return sdp;
}

void add_session_params(resip::SipMessage& message, const session_params& params, uint32_t timestamp)
{
    if (params.media.media_list.values.empty()) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "media list empty");
        add_custom_params(message, params.custom);
        return;
    }
    add_custom_headers(message, params.custom);
    const resip::SdpContents sdp = make_sdp(params.media, timestamp);
    resip::MultipartMixedContents body = create_custom_content(params.custom);
    if (body.parts().empty()) {
        message.setContents(sdp);
        return;
    }
    body.addPart(sdp);
    message.setContents(body);
}

void extract_codec_list(const std::list<resip::SdpContents::Session::Codec>& codecs, media_info* info)
{
    for (const auto& codec : codecs) {
        if (info->audio_codecs) {
            auto audio = codec_from<audio_codec_info>(codec);
            audio.channels = 1;
            audio.fmtp = codec.parameters;
            info->audio_codecs->values.push_back(audio);
        } else if (info->video_codecs) {
            info->video_codecs->values.push_back(codec_from<video_codec_info>(codec));
        } else if (info->custom_codecs) {
            info->custom_codecs->values.push_back(codec_from<custom_codec_info>(codec));
        }
    }
}

void extract_connection_list(const resip::SdpContents::Session::Medium* medium, media_info* info)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "enter");
    const auto candidates = medium->getValues("candidate");
    const auto sid1 = medium->getValues("sid1");
    const auto sid2 = medium->getValues("sid2");
    const size_t total = candidates.size() + sid1.size() + sid2.size();
    orvlog_status(module(), __PRETTY_FUNCTION__, "with attrs=%d", static_cast<int>(total));
    if (total == 0) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "no attrs found");
        return;
    }
    for (const std::string& candidate : candidates)
        info->attributes.set(candidate, "candidate", {});
    if (!sid1.empty()) {
        info->attributes.set(sid1.front(), "sid1", {});
        orvlog_status(module(), __PRETTY_FUNCTION__, "with sid1=%s", sid1.front().c_str());
    }
    if (!sid2.empty()) {
        info->attributes.set(sid2.front(), "sid2", {});
        orvlog_status(module(), __PRETTY_FUNCTION__, "with sid2=%s", sid2.front().c_str());
    }
}

bool has_session_description(const resip::SipMessage& message)
{
    try {
        return find_sdp(message) != nullptr;
    } catch (const resip::BaseException&) {
        return true;
    }
}

void extract_sdp_params(const resip::SipMessage& message, media_data& media)
{
    if (message.body().empty()) {
        orvlog_debug(module(), __PRETTY_FUNCTION__, "%s", "***ERROR****Content length is 0");
        return;
    }
    const std::unique_ptr<resip::SdpContents> sdp = find_sdp(message);
    if (!sdp) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "****error**** sdp content not found");
        return;
    }
    const Session& session = sdp->session();
    if (session.media().empty()) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "***error*** - No Media Descriptor");
        return;
    }
    media.address = session.connection.address;
    if (!session.bandwidths.empty())
        media.bandwidth = static_cast<int32_t>(session.bandwidths.front().kbs);
    for (const Session::Medium& medium : session.media()) {
        const tag_st_media_type type = medium.name() == "audio"   ? ST_MEDIA_TYPE_AUDIO
                                       : medium.name() == "video" ? ST_MEDIA_TYPE_VIDEO
                                                                  : ST_MEDIA_TYPE_UNKNOWN;
        media_info info(type);
        info.port = static_cast<int32_t>(medium.port());
        const auto connections = medium.getConnections();
        if (!connections.empty())
            info.address = connections.front().address;
        extract_codec_list(medium.codecs(), &info);
        extract_connection_list(&medium, &info);
        info.mode = mode_of(medium);
        info.ptime = number_of(medium, "ptime");
        info.maxptime = number_of(medium, "maxptime");
        media.media_list.values.push_back(std::move(info));
    }
}

std::string generate_uuid()
{
    uuid_t id;
    uuid_generate(id);
    char text[37];
    uuid_unparse(id, text);
    orvlog_status(module(), __PRETTY_FUNCTION__, "uuid=%s", text);
    return text;
}

} // namespace st_protocol
