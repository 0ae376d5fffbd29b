#pragma once
// What a component's system needs of the helper that the RTP and RTCP services of one stream
// share: it is closed when the system goes.

namespace rm_network {

class rtp_helper {
public:
    virtual ~rtp_helper() = default;
    virtual void close() = 0;
};

} // namespace rm_network
