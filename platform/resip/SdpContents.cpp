#include "platform/resip/SdpContents.h"

#include "platform/resip/BaseException.h"
#include "platform/resip/Osip.h"
#include "platform/resip/ParseUtil.h"

#include <osipparser2/sdp_message.h>

#include <memory>

namespace resip {
namespace {

using Session = SdpContents::Session;

// RFC 3551's static payload types that the media side can meet.
struct StaticType {
    int payloadType;
    const char* name;
    unsigned long rate;
    const char* channels;
};
constexpr StaticType staticTypes[] = {
    {0, "PCMU", 8000, ""},    {3, "GSM", 8000, ""},     {4, "G723", 8000, ""},
    {5, "DVI4", 8000, ""},    {6, "DVI4", 16000, ""},   {7, "LPC", 8000, ""},
    {8, "PCMA", 8000, ""},    {9, "G722", 8000, ""},    {10, "L16", 44100, "2"},
    {11, "L16", 44100, ""},   {12, "QCELP", 8000, ""},  {13, "CN", 8000, ""},
    {14, "MPA", 90000, ""},   {15, "G728", 8000, ""},   {16, "DVI4", 11025, ""},
    {17, "DVI4", 22050, ""},  {18, "G729", 8000, ""},   {25, "CelB", 90000, ""},
    {26, "JPEG", 90000, ""},  {28, "nv", 90000, ""},    {31, "H261", 90000, ""},
    {32, "MPV", 90000, ""},   {33, "MP2T", 90000, ""},  {34, "H263", 90000, ""},
};

std::string text(const char* value) { return value ? std::string(value) : std::string(); }

unsigned long number(const char* value, unsigned long long limit = 0xffffffffULL)
{
    return static_cast<unsigned long>(parseNumber(text(value), limit).value_or(0));
}

uint64_t number64(const char* value)
{
    return parseNumber(text(value), UINT64_MAX).value_or(0);
}

template <class T, class Each>
void forEach(osip_list_t* list, Each each)
{
    for (int i = 0; i < osip_list_size(list); ++i) {
        each(static_cast<T*>(osip_list_get(list, i)));
    }
}

Session::Connection connection(const sdp_connection_t* c)
{
    return {text(c->c_addrtype), text(c->c_addr), static_cast<int>(number(c->c_addr_multicast_ttl, 255))};
}

void readBandwidths(osip_list_t* list, std::vector<Session::Bandwidth>& out)
{
    forEach<sdp_bandwidth_t>(list, [&](sdp_bandwidth_t* b) { out.push_back({text(b->b_bwtype), number(b->b_bandwidth)}); });
}

void readAttributes(osip_list_t* list, Session::Attributes& out)
{
    forEach<sdp_attribute_t>(list, [&](sdp_attribute_t* a) { out.add(text(a->a_att_field), text(a->a_att_value)); });
}

// "96 opus/48000/2" into payload type, name, rate and encoding parameters.
bool readRtpmap(const std::string& value, Session::Codec& codec)
{
    size_t space = value.find(' ');
    if (space == std::string::npos) {
        return false;
    }
    std::vector<std::string_view> parts = split(std::string_view(value).substr(space + 1), '/');
    codec.name = std::string(trim(parts[0]));
    codec.rate = parts.size() > 1 ? static_cast<unsigned long>(parseNumber(trim(parts[1]), 0xffffffffULL).value_or(0)) : 0;
    codec.encodingParameters = parts.size() > 2 ? std::string(trim(parts[2])) : std::string();
    return true;
}

void writeConnection(std::string& out, const Session::Connection& c)
{
    out += "c=IN " + c.addressType + ' ' + c.address;
    if (c.ttl > 0) {
        out += '/' + std::to_string(c.ttl);
    }
    out += "\r\n";
}

void writeBandwidths(std::string& out, const std::vector<Session::Bandwidth>& bandwidths)
{
    for (const Session::Bandwidth& b : bandwidths) {
        out += "b=" + b.modifier + ':' + std::to_string(b.kbs) + "\r\n";
    }
}

void writeAttributes(std::string& out, const Session::Attributes& attributes)
{
    for (const auto& [name, value] : attributes.all()) {
        out += "a=" + name + (value.empty() ? std::string() : ':' + value) + "\r\n";
    }
}

} // namespace

void Session::Attributes::add(const std::string& name, const std::string& value)
{
    items_.emplace_back(name, value);
}

bool Session::Attributes::exists(const std::string& name) const
{
    for (const auto& item : items_) {
        if (item.first == name) {
            return true;
        }
    }
    return false;
}

std::list<std::string> Session::Attributes::getValues(const std::string& name) const
{
    std::list<std::string> values;
    for (const auto& [key, value] : items_) {
        if (key == name) {
            values.push_back(value);
        }
    }
    return values;
}

void Session::Medium::addCodec(const Codec& codec)
{
    formats_.push_back(std::to_string(codec.payloadType));
    codecs_.push_back(codec);
}

std::list<Session::Codec> Session::Medium::codecs() const
{
    if (!codecs_.empty()) {
        return {codecs_.begin(), codecs_.end()};
    }
    std::list<Codec> found;
    for (const std::string& format : formats_) {
        std::optional<unsigned long long> payloadType = parseNumber(format, 127);
        if (!payloadType) {
            continue;
        }
        Codec codec;
        codec.payloadType = static_cast<int>(*payloadType);
        std::string prefix = format + ' ';
        for (const std::string& rtpmap : getValues("rtpmap")) {
            if (rtpmap.rfind(prefix, 0) == 0 && readRtpmap(rtpmap, codec)) {
                break;
            }
        }
        if (codec.name.empty()) {
            for (const StaticType& known : staticTypes) {
                if (known.payloadType == codec.payloadType) {
                    codec.name = known.name;
                    codec.rate = known.rate;
                    codec.encodingParameters = known.channels;
                }
            }
        }
        if (codec.name.empty()) {
            continue;
        }
        for (const std::string& fmtp : getValues("fmtp")) {
            if (fmtp.rfind(prefix, 0) == 0) {
                codec.parameters = std::string(trim(std::string_view(fmtp).substr(prefix.size())));
                break;
            }
        }
        found.push_back(codec);
    }
    return found;
}

std::list<Session::Connection> Session::Medium::getConnections() const
{
    if (!connections_.empty()) {
        return {connections_.begin(), connections_.end()};
    }
    if (session_ && !session_->connection.address.empty()) {
        return {session_->connection};
    }
    return {};
}

Session::Session(const Session& other)
    : version(other.version), origin(other.origin), name(other.name), information(other.information),
      connection(other.connection), bandwidths(other.bandwidths), times(other.times),
      attributes(other.attributes), media_(other.media_)
{
    adopt();
}

Session& Session::operator=(const Session& other)
{
    if (this != &other) {
        media_ = other.media_;
        version = other.version;
        origin = other.origin;
        name = other.name;
        information = other.information;
        connection = other.connection;
        bandwidths = other.bandwidths;
        times = other.times;
        attributes = other.attributes;
        adopt();
    }
    return *this;
}

void Session::addMedium(const Medium& medium)
{
    media_.push_back(medium);
    media_.back().session_ = this;
}

void Session::adopt()
{
    for (Medium& medium : media_) {
        medium.session_ = this;
    }
}

std::unique_ptr<SdpContents> SdpContents::parse(const std::string& text)
{
    osip::initialize();
    sdp_message_t* raw = nullptr;
    sdp_message_init(&raw);
    std::unique_ptr<sdp_message_t, void (*)(sdp_message_t*)> sdp(raw, sdp_message_free);
    // oSIP's reader looks a few bytes past the end of some malformed lines; the copy it reads
    // is padded with zero bytes so that those reads stay inside it.
    std::string padded = text + std::string(16, '\0');
    if (!raw || text.find('\0') != std::string::npos || sdp_message_parse(raw, padded.c_str()) != 0) {
        throw ParseException("bad SDP");
    }
    auto contents = std::make_unique<SdpContents>();
    Session& session = contents->session_;
    session.version = static_cast<int>(number(raw->v_version, 0x7fffffff));
    session.origin = {::resip::text(raw->o_username), number64(raw->o_sess_id), number64(raw->o_sess_version),
                      ::resip::text(raw->o_addrtype), ::resip::text(raw->o_addr)};
    session.name = ::resip::text(raw->s_name);
    session.information = ::resip::text(raw->i_info);
    if (raw->c_connection) {
        session.connection = connection(raw->c_connection);
    }
    readBandwidths(&raw->b_bandwidths, session.bandwidths);
    forEach<sdp_time_descr_t>(&raw->t_descrs, [&](sdp_time_descr_t* t) {
        session.times.push_back({number(t->t_start_time), number(t->t_stop_time)});
    });
    readAttributes(&raw->a_attributes, session.attributes);
    forEach<sdp_media_t>(&raw->m_medias, [&](sdp_media_t* m) {
        Session::Medium medium(::resip::text(m->m_media), number(m->m_port, 65535),
                      m->m_number_of_port ? number(m->m_number_of_port) : 1, ::resip::text(m->m_proto));
        forEach<char>(&m->m_payloads, [&](char* format) { medium.addFormat(::resip::text(format)); });
        forEach<sdp_connection_t>(&m->c_connections, [&](sdp_connection_t* c) { medium.addConnection(connection(c)); });
        readBandwidths(&m->b_bandwidths, medium.bandwidths_);
        readAttributes(&m->a_attributes, medium.attributes_);
        session.addMedium(medium);
    });
    return contents;
}

std::string SdpContents::encode() const
{
    const Session& s = session_;
    std::string out;
    out.reserve(512);
    out += "v=" + std::to_string(s.version) + "\r\n";
    out += "o=" + s.origin.user + ' ' + std::to_string(s.origin.sessionId) + ' ' + std::to_string(s.origin.version)
        + " IN " + s.origin.addressType + ' ' + s.origin.address + "\r\n";
    out += "s=" + (s.name.empty() ? std::string("-") : s.name) + "\r\n";
    if (!s.information.empty()) {
        out += "i=" + s.information + "\r\n";
    }
    if (!s.connection.address.empty()) {
        writeConnection(out, s.connection);
    }
    writeBandwidths(out, s.bandwidths);
    if (s.times.empty()) {
        out += "t=0 0\r\n";
    }
    for (const Session::Time& t : s.times) {
        out += "t=" + std::to_string(t.start) + ' ' + std::to_string(t.stop) + "\r\n";
    }
    writeAttributes(out, s.attributes);
    for (const Session::Medium& m : s.media()) {
        out += "m=" + m.name_ + ' ' + std::to_string(m.port_);
        if (m.multicast_ > 1) {
            out += '/' + std::to_string(m.multicast_);
        }
        out += ' ' + m.protocol_;
        for (const std::string& format : m.formats_) {
            out += ' ' + format;
        }
        out += "\r\n";
        for (const Session::Connection& c : m.connections_) {
            writeConnection(out, c);
        }
        writeBandwidths(out, m.bandwidths_);
        for (const Session::Codec& codec : m.codecs_) {
            out += "a=rtpmap:" + std::to_string(codec.payloadType) + ' ' + codec.name + '/' + std::to_string(codec.rate);
            out += (codec.encodingParameters.empty() ? std::string() : '/' + codec.encodingParameters) + "\r\n";
            if (!codec.parameters.empty()) {
                out += "a=fmtp:" + std::to_string(codec.payloadType) + ' ' + codec.parameters + "\r\n";
            }
        }
        writeAttributes(out, m.attributes_);
    }
    return out;
}

} // namespace resip
