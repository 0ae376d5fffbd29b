#include "flux/video/deza_video_stats.h"

#include <cstring>
#include <mutex>

#include "flux/video/deza_video_util.h"
#include "flux/video/log.h"
#include "orvlog/orvlog.h"

namespace flux_video::stats {
namespace {

void enter(const char* function)
{
    orvlog_status(get_service_name(), function, "%s", "enter");
}

std::string codec_line(const char* lead, const flux_video_codec_info& codec)
{
    const std::string parameters(codec.configParameters, strnlen(codec.configParameters, sizeof codec.configParameters));
    return format("%spltype=%d plname=%.64s bitRate=%d maxBitRate=%d frameRate=%d height=%u width=%u quality=%d "
                  "codecSpecific=%d configParameterSize=%d configParameters=",
                  lead, codec.pltype, codec.plname, codec.bitRate, codec.maxBitRate, codec.frameRate, codec.height,
                  codec.width, codec.quality, codec.codecSpecific, codec.configParameterSize) +
           parameters + "\n";
}

} // namespace

bool deza::update_local_rtcp()
{
    enter(__PRETTY_FUNCTION__);
    std::lock_guard hold(lock_);
    IOrvCoreVideo::RTCPStatistics fresh{};
    if (engine_.RTCPStat(channel_, fresh) == 0)
        rtcp_ = fresh;
    else
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "RTCPStat failed ch=%d, error=%d", channel_,
                     engine_.GetLastError());
    return true;
}

bool deza::update_remote_rtcp()
{
    enter(__PRETTY_FUNCTION__);
    std::lock_guard hold(lock_);
    return true;
}

bool deza::update_send_codec()
{
    enter(__PRETTY_FUNCTION__);
    return update_codec(__PRETTY_FUNCTION__, "GetSendCodec", send_codec_, [this](IOrvCoreVideo::CodecInst& codec) {
        return engine_.GetSendCodec(short(channel_), codec);
    });
}

bool deza::update_recv_codec()
{
    enter(__PRETTY_FUNCTION__);
    return update_codec(__PRETTY_FUNCTION__, "GetReceiveCodec", recv_codec_, [this](IOrvCoreVideo::CodecInst& codec) {
        return engine_.GetReceiveCodec(channel_, codec);
    });
}

template <class Query>
bool deza::update_codec(const char* function, const char* operation, flux_video_codec_info& stored, Query query)
{
    std::lock_guard hold(lock_);
    IOrvCoreVideo::CodecInst codec{};
    if (query(codec) == 0)
        util::gipscodec_to_fluxcodec(codec, stored);
    else
        orvlog_error(get_service_name(), function, "%s failed ch=%d, error=%d", operation, channel_,
                     engine_.GetLastError());
    return true;
}

bool deza::update_frame_stats()
{
    enter(__PRETTY_FUNCTION__);
    std::lock_guard hold(lock_);
    IOrvCoreVideo::FrameStatistics fresh{};
    if (engine_.GetFrameStatistics(channel_, fresh) == 0)
        frames_ = fresh;
    else
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "GetFrameStatistics failed ch=%d, error=%d", channel_,
                     engine_.GetLastError());
    return true;
}

bool deza::report_stats()
{
    enter(__PRETTY_FUNCTION__);
    report_frame_stats();
    report_local_rtcp();
    report_remote_rtcp();
    report_send_codec();
    report_recv_codec();
    return true;
}

bool deza::report(const char* function, const std::string& line)
{
    if (!line.empty())
        orvlog_status(get_service_name(), function, "%s", line.c_str());
    return true;
}

bool deza::report_frame_stats()
{
    enter(__PRETTY_FUNCTION__);
    std::lock_guard hold(lock_);
    return report(__PRETTY_FUNCTION__,
                  format("sentKeyFrames_=%u sentDeltaFrames_=%uzeroEncodeFrames=%uzeroDecodeFrames=%u"
                         "errorDecodeFrames=%u\n",
                         frames_.sentKeyFrames, frames_.sentDeltaFrames, frames_.zeroEncodeFrames,
                         frames_.zeroDecodeFrames, frames_.errorDecodeFrames));
}

bool deza::report_local_rtcp()
{
    enter(__PRETTY_FUNCTION__);
    std::lock_guard hold(lock_);
    return report(__PRETTY_FUNCTION__,
                  format("local rtcp  fraction_lost_=%u cum_lost_=%uext_max_=%ujitter_=%uRTT_=%dbytesSent_=%d"
                         "packetsSent_=%dbytesReceived_=%dpacketsReceived_=%d\n",
                         rtcp_.fractionLost, rtcp_.cumulativeLost, rtcp_.extendedMax, rtcp_.jitter, rtcp_.rttMs,
                         rtcp_.bytesSent, rtcp_.packetsSent, rtcp_.bytesReceived, rtcp_.packetsReceived));
}

bool deza::report_remote_rtcp()
{
    enter(__PRETTY_FUNCTION__);
    std::lock_guard hold(lock_);
    return report(__PRETTY_FUNCTION__, "");
}

bool deza::report_send_codec()
{
    enter(__PRETTY_FUNCTION__);
    std::lock_guard hold(lock_);
    return report(__PRETTY_FUNCTION__, codec_line("sendcodec  ", send_codec_));
}

bool deza::report_recv_codec()
{
    enter(__PRETTY_FUNCTION__);
    std::lock_guard hold(lock_);
    return report(__PRETTY_FUNCTION__, codec_line("recvcodec  ", recv_codec_));
}

} // namespace flux_video::stats
