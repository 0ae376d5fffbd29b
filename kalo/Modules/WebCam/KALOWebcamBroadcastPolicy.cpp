/*
 * Decides who may watch and at what pace and size frames go out, as plain functions of their
 * arguments with no shared state. broadcastRates takes a rate from modeRate, which picks it by
 * connection class, and combines it with the figures of the quality level.
 */
#include "kalo/Modules/WebCam/KALOWebcamBroadcastPolicy.h"

#include <algorithm>
#include <cstdint>

namespace kalo_webcam {

Access decideAccess(AccessRequest const& request)
{
    // An invitation wins over the permission mode, even an unknown one, which otherwise ends in
    // Refuse.
    if (request.invited)
        return Access::Grant;
    switch (request.permissionMode) {
    case 0: return request.canAsk ? Access::Ask : Access::Refuse;
    case 1: return Access::Grant;
    case 2:
        if (request.allowed)
            return Access::Grant;
        return request.canAsk && !request.ignoreOtherRequests ? Access::Ask : Access::Refuse;
    default: return Access::Refuse;
    }
}

int clampQuality(int quality) { return std::clamp(quality, 0, KALOWebcamUplCfgJ2K::s_levels - 1); }

int clampConnectionClass(int connectionClass) { return std::clamp(connectionClass, 0, 2); }

namespace {

// Super mode, and frames over the direct link, go at the rate of the slower of the two ends.
int modeRate(KALOWebcamUplCfgJ2K const& config, RateInputs const& inputs)
{
    int const own = clampConnectionClass(inputs.connectionClass);
    int const slower = std::min(own, clampConnectionClass(inputs.peerViewerClass));
    if (inputs.superMode)
        return config.superModes.rates[slower];
    return config.normalModes.rates[inputs.peerActive ? slower : own];
}

}  // namespace

std::optional<BroadcastRates> broadcastRates(KALOWebcamUplCfgJ2K const& config, RateInputs const& inputs)
{
    if (!config.HasValidTables())
        return std::nullopt;
    std::int64_t const rate = modeRate(config, inputs);
    std::int64_t const scale = std::int64_t{inputs.frameWidth} * 100 / config.sizeScale;
    if (rate < 1 || scale < 1)
        return std::nullopt;
    int const quality = clampQuality(inputs.quality);
    std::int64_t const bytes = scale * config.levelBytes[quality] / 100;
    // Width 320 with sizeScale 160 gives scale 200; cost 40 and rate 800 then give interval 100
    // and a first result of 10.0.
    std::int64_t const interval = scale * config.levelCost[quality] * 10 / rate;
    // A high rate can round the interval down to 0, which must not reach the division below.
    if (interval < 1)
        return std::nullopt;
    return BroadcastRates{1000.0 / static_cast<double>(interval), static_cast<double>(bytes)};
}

}  // namespace kalo_webcam
