/*
 * Turns SDP text into a Session of plain values and back. Reading goes through a count check, then
 * oSIP's parser, then a copy of each oSIP list into the session, so nothing of oSIP's outlives
 * parse(). A medium keeps a pointer to its session to fall back on the session's connection, which
 * is why copying a session has to bind its media again. Codecs live in two places: those added by
 * the program in a list of their own, those read from text in the attributes, from which they are
 * worked out on demand.
 */
#include "platform/resip/SdpContents.h"

#include "platform/resip/BaseException.h"
#include "platform/resip/Osip.h"
#include "platform/resip/ParseUtil.h"

#include <osipparser2/sdp_message.h>

#include <algorithm>
#include <array>
#include <map>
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
// Used by codecs() for a format whose rtpmap gives no name. The rate is the RTP clock, which RFC
// 3551 sets to 8000 for G722 although it samples at 16000 Hz. Types 10 and 11 differ only in the
// channels: two, against the default of one.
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

// Null, empty, non-decimal or over-limit text reads as 0, so a caller cannot tell it from a
// written 0.
unsigned long number(const char* value, unsigned long long limit = 0xffffffffULL)
{
    return static_cast<unsigned long>(parseNumber(text(value), limit).value_or(0));
}

uint64_t number64(const char* value)
{
    return parseNumber(text(value), UINT64_MAX).value_or(0);
}

Session::Connection connection(const sdp_connection_t* c)
{
    return {text(c->c_addrtype), text(c->c_addr), static_cast<int>(number(c->c_addr_multicast_ttl, 255))};
}

void readBandwidths(osip_list_t* list, std::vector<Session::Bandwidth>& out)
{
    osip::forEach<sdp_bandwidth_t>(list, [&](sdp_bandwidth_t* b) { out.push_back({text(b->b_bwtype), number(b->b_bandwidth)}); });
}

void readAttributes(osip_list_t* list, Session::Attributes& out)
{
    osip::forEach<sdp_attribute_t>(list, [&](sdp_attribute_t* a) { out.add(text(a->a_att_field), text(a->a_att_value)); });
}

// "96 opus/48000/2" into payload type, name, rate and encoding parameters.
void readRtpmap(std::string_view value, Session::Codec& codec)
{
    // For a value without a blank, find gives npos and npos + 1 wraps to 0, so the whole value is
    // read. split returns at least one part, so parts[0] exists.
    std::vector<std::string_view> parts = split(value.substr(value.find(' ') + 1), '/');
    codec.name = std::string(trim(parts[0]));
    codec.rate = parts.size() > 1 ? static_cast<unsigned long>(parseNumber(trim(parts[1]), 0xffffffffULL).value_or(0)) : 0;
    codec.encodingParameters = parts.size() > 2 ? std::string(trim(parts[2])) : std::string();
}

// The first value of the attribute for each format ("96 opus/48000/2" for format "96"), by format.
std::map<std::string_view, std::string_view> byFormat(const Session::Attributes& attributes, const std::string& name)
{
    // Keys and values are views into the attributes, so the map must not outlive them or see them
    // change. emplace ignores a key that is already there, which is what keeps the first value.
    std::map<std::string_view, std::string_view> found;
    for (const auto& [key, value] : attributes.all()) {
        size_t space = value.find(' ');
        if (key == name && space != std::string::npos) {
            found.emplace(std::string_view(value).substr(0, space), value);
        }
    }
    return found;
}

// Refuses a body of more formats in an "m=" line, or more lines of one type in a part of it, than
// it is read with, before oSIP reads it. A line ends at a CR or an LF; formats are apart by spaces.
void checkCounts(std::string_view text)
{
    std::array<size_t, 256> lines{};  // of each type in the part; of "m=" in the body
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() < 2 || line[1] != '=') {
            continue;
        }
        // Unsigned, so that a byte from 0x80 up still indexes inside the 256 counters.
        auto type = static_cast<unsigned char>(line[0]);
        if (type == 'm') {
            // A new medium starts its own counts of "a=", "c=" and other lines, but the "m=" count
            // has to survive the reset because it runs over the whole body.
            size_t media = lines['m'];
            lines.fill(0);
            lines['m'] = media;
        }
        if (++lines[type] > MaxSdpListItems) {
            throw ParseException("SDP of more than " + std::to_string(MaxSdpListItems) + " \"" + std::string(line.substr(0, 2))
                                 + "\" lines in one list");
        }
        // "m=audio 9 RTP/AVP 0 8" holds four spaces for two formats, two more than it has formats,
        // hence the + 2.
        if (type == 'm' && static_cast<size_t>(std::count(line.begin(), line.end(), ' ')) > MaxSdpListItems + 2) {
            throw ParseException("SDP of more than " + std::to_string(MaxSdpListItems) + " formats in one medium");
        }
    }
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
        // An empty value writes a bare flag such as "a=sendrecv", without the colon.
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
    // Once a codec has been added, only added codecs are reported, and formats from addFormat()
    // are left out. A parsed medium has no added codecs and goes on to its attributes.
    if (!codecs_.empty()) {
        return {codecs_.begin(), codecs_.end()};
    }
    const auto rtpmaps = byFormat(attributes_, "rtpmap");
    const auto fmtps = byFormat(attributes_, "fmtp");
    std::list<Codec> found;
    for (const std::string& format : formats_) {
        // Formats that are no RTP payload type, such as a word or 128, are passed over.
        std::optional<unsigned long long> payloadType = parseNumber(format, 127);
        if (!payloadType) {
            continue;
        }
        Codec codec;
        codec.payloadType = static_cast<int>(*payloadType);
        if (auto rtpmap = rtpmaps.find(format); rtpmap != rtpmaps.end()) {
            readRtpmap(rtpmap->second, codec);
        }
        // The rtpmap goes before the static table, so a body can describe type 0 in its own way;
        // the table fills in only when no name was read.
        if (codec.name.empty()) {
            for (const StaticType& known : staticTypes) {
                if (known.payloadType == codec.payloadType) {
                    codec.name = known.name;
                    codec.rate = known.rate;
                    codec.encodingParameters = known.channels;
                }
            }
        }
        // A dynamic type such as 96 means nothing without an rtpmap and is left out.
        if (codec.name.empty()) {
            continue;
        }
        if (auto fmtp = fmtps.find(format); fmtp != fmtps.end()) {
            // The map's key ends at the first blank, so size + 1 steps over format and blank: "96
            // useinbandfec=1" gives "useinbandfec=1".
            codec.parameters = std::string(trim(fmtp->second.substr(format.size() + 1)));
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
    // session_ is null for a medium that has not been tied to a session, which then has no
    // connection to fall back on.
    if (session_ && !session_->connection.address.empty()) {
        return {session_->connection};
    }
    return {};
}

// The copied media still point at the other session, and getConnections() would read its
// connection even after it is gone; adopt() points them at this one.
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
    // Binds the stored copy, not the argument. A medium put into the list by way of media() would
    // miss this step.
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
    checkCounts(text);
    osip::initialize();
    sdp_message_t* raw = nullptr;
    sdp_message_init(&raw);
    std::unique_ptr<sdp_message_t, void (*)(sdp_message_t*)> sdp(raw, sdp_message_free);
    // oSIP's reader looks a few bytes past the end of some malformed lines; the copy it reads
    // is padded with zero bytes so that those reads stay inside it.
    std::string padded = text + std::string(16, '\0');
    // The parser reads a C string and would stop at an embedded NUL, dropping the rest unnoticed,
    // so such text is refused.
    if (!raw || text.find('\0') != std::string::npos || sdp_message_parse(raw, padded.c_str()) != 0) {
        throw ParseException("bad SDP");
    }
    auto contents = std::make_unique<SdpContents>();
    Session& session = contents->session_;
    session.version = static_cast<int>(number(raw->v_version, 0x7fffffff));
    // The parameter named text hides the helper of the same name, hence the qualified calls.
    session.origin = {::resip::text(raw->o_username), number64(raw->o_sess_id), number64(raw->o_sess_version),
                      ::resip::text(raw->o_addrtype), ::resip::text(raw->o_addr)};
    session.name = ::resip::text(raw->s_name);
    session.information = ::resip::text(raw->i_info);
    if (raw->c_connection) {
        session.connection = connection(raw->c_connection);
    }
    readBandwidths(&raw->b_bandwidths, session.bandwidths);
    osip::forEach<sdp_time_descr_t>(&raw->t_descrs, [&](sdp_time_descr_t* t) {
        session.times.push_back({number(t->t_start_time), number(t->t_stop_time)});
    });
    readAttributes(&raw->a_attributes, session.attributes);
    osip::forEach<sdp_media_t>(&raw->m_medias, [&](sdp_media_t* m) {
        Session::Medium medium(::resip::text(m->m_media), number(m->m_port, 65535),
                      m->m_number_of_port ? number(m->m_number_of_port) : 1, ::resip::text(m->m_proto));
        osip::forEach<char>(&m->m_payloads, [&](char* format) { medium.addFormat(::resip::text(format)); });
        osip::forEach<sdp_connection_t>(&m->c_connections, [&](sdp_connection_t* c) { medium.addConnection(connection(c)); });
        readBandwidths(&m->b_bandwidths, medium.bandwidths_);
        readAttributes(&m->a_attributes, medium.attributes_);
        // Added last because addMedium() copies: later changes to the local medium would not reach
        // the session.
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
    // SDP does not allow an empty session name, so a dash stands in for it.
    out += "s=" + (s.name.empty() ? std::string("-") : s.name) + "\r\n";
    if (!s.information.empty()) {
        out += "i=" + s.information + "\r\n";
    }
    if (!s.connection.address.empty()) {
        writeConnection(out, s.connection);
    }
    writeBandwidths(out, s.bandwidths);
    // SDP requires a "t=" line, so a session without times gets 0 0, which means unbounded.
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
        // Only added codecs are written here. For a parsed medium this list is empty, and its
        // rtpmap and fmtp lines come out with the other attributes below, so they do not appear
        // twice.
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
