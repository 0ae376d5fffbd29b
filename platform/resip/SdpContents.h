#pragma once

#include "platform/resip/Contents.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace resip {

// The most formats of one "m=" line, and the most lines of one type in the session part or in one
// medium (as its "a=" lines; "m=" lines count in the whole body), that an SDP body is read with.
// oSIP appends each to its list with a walk to the list's end, so that reading n of them costs
// n * n. RTP has 128 payload types, and the offers met carry a few dozen lines in a medium.
inline constexpr size_t MaxSdpListItems = 256;

// An SDP body (RFC 4566): one session with its media. oSIP reads the text; this class keeps
// the session as values and writes it back in the standard line order.
class SdpContents : public Contents {
public:
    class Session {
    public:
        struct Origin {
            std::string user = "-";
            uint64_t sessionId = 0;
            uint64_t version = 0;
            std::string addressType = "IP4";
            std::string address;
        };
        struct Connection {
            std::string addressType = "IP4";
            std::string address;
            int ttl = 0;
        };
        struct Bandwidth {
            std::string modifier;
            unsigned long kbs = 0;
        };
        struct Time {
            unsigned long start = 0;
            unsigned long stop = 0;
        };
        // An RTP payload format: the m= format with its rtpmap and fmtp attributes.
        struct Codec {
            std::string name;
            unsigned long rate = 0;
            int payloadType = -1;
            std::string parameters;
            std::string encodingParameters;
        };
        // Attributes in the order they were added; values under one name keep their order.
        class Attributes {
        public:
            void add(const std::string& name, const std::string& value = {});
            bool exists(const std::string& name) const;
            std::list<std::string> getValues(const std::string& name) const;
            const std::vector<std::pair<std::string, std::string>>& all() const { return items_; }

        private:
            std::vector<std::pair<std::string, std::string>> items_;
        };

        class Medium {
        public:
            Medium() = default;
            Medium(std::string name, unsigned long port, unsigned long multicast, std::string protocol)
                : name_(std::move(name)), port_(port), multicast_(multicast), protocol_(std::move(protocol))
            {
            }
            const std::string& name() const { return name_; }
            unsigned long port() const { return port_; }
            const std::string& protocol() const { return protocol_; }
            const std::vector<std::string>& getFormats() const { return formats_; }
            void addFormat(const std::string& format) { formats_.push_back(format); }

            // Adds the codec's payload type to the formats and its rtpmap (and fmtp) lines.
            void addCodec(const Codec& codec);
            // The codecs of the formats: added ones, else those read from rtpmap and fmtp, with
            // RFC 3551's static payload types resolved.
            std::list<Codec> codecs() const;

            void addConnection(const Connection& connection) { connections_.push_back(connection); }
            // The medium's own connections, or the session's when it has none.
            std::list<Connection> getConnections() const;
            const std::vector<Connection>& getMediumConnections() const { return connections_; }
            void addBandwidth(const Bandwidth& bandwidth) { bandwidths_.push_back(bandwidth); }
            const std::vector<Bandwidth>& bandwidths() const { return bandwidths_; }

            void addAttribute(const std::string& name, const std::string& value = {}) { attributes_.add(name, value); }
            bool exists(const std::string& name) const { return attributes_.exists(name); }
            std::list<std::string> getValues(const std::string& name) const { return attributes_.getValues(name); }
            const Attributes& attributes() const { return attributes_; }

        private:
            friend class SdpContents;
            std::string name_;
            unsigned long port_ = 0;
            unsigned long multicast_ = 1;
            std::string protocol_;
            std::vector<std::string> formats_;
            std::vector<Codec> codecs_;
            std::vector<Connection> connections_;
            std::vector<Bandwidth> bandwidths_;
            Attributes attributes_;
            const Session* session_ = nullptr;
        };

        Session() = default;
        Session(const Session& other);
        Session& operator=(const Session& other);

        int version = 0;
        Origin origin;
        std::string name = "-";
        std::string information;
        Connection connection;
        std::vector<Bandwidth> bandwidths;
        std::vector<Time> times;
        Attributes attributes;

        void addMedium(const Medium& medium);
        const std::list<Medium>& media() const { return media_; }
        std::list<Medium>& media() { return media_; }
        void addBandwidth(const Bandwidth& bandwidth) { bandwidths.push_back(bandwidth); }
        void addTime(const Time& time) { times.push_back(time); }

    private:
        void adopt();
        std::list<Medium> media_;
    };

    SdpContents() = default;
    // Throws ParseException when the text is not SDP.
    static std::unique_ptr<SdpContents> parse(const std::string& text);

    Session& session() { return session_; }
    const Session& session() const { return session_; }

    static Mime type() { return Mime("application", "sdp"); }
    Mime getType() const override { return type(); }
    std::string encode() const override;
    std::unique_ptr<Contents> clone() const override { return std::make_unique<SdpContents>(*this); }

private:
    Session session_;
};

} // namespace resip
