#include "kalo/Modules/WebCam/KALOWebcamBroadcastPolicy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kalo_webcam;

TEST(WebcamAccess, InvitedUsersGetInInEveryModeAndTheOthersByTheMode)
{
    struct Case {
        char const* name;
        AccessRequest request;
        Access expected;
    };
    auto const invited = [](int mode) { return AccessRequest{true, mode, false, true, false}; };
    std::vector<Case> const cases = {
        {"mode 0 asks", {false, 0, false, false, true}, Access::Ask},
        {"mode 0 without anybody to ask", {false, 0, true, false, false}, Access::Refuse},
        {"mode 1", {false, 1, false, false, false}, Access::Grant},
        {"mode 2, allowed", {false, 2, true, true, false}, Access::Grant},
        {"mode 2, not allowed, asks", {false, 2, false, false, true}, Access::Ask},
        {"mode 2, not allowed, other requests ignored", {false, 2, false, true, true}, Access::Refuse},
        {"mode 2, not allowed, nobody to ask", {false, 2, false, false, false}, Access::Refuse},
        {"mode 3", {false, 3, true, false, true}, Access::Refuse},
        {"mode -1", {false, -1, true, false, true}, Access::Refuse},
        {"invited, mode 0", invited(0), Access::Grant},
        {"invited, mode 2", invited(2), Access::Grant},
        {"invited, mode 3", invited(3), Access::Grant},
    };
    for (Case const& c : cases)
        EXPECT_EQ(decideAccess(c.request), c.expected) << c.name;
}

// A valid configuration whose every entry is 1, for the cases to change.
KALOWebcamUplCfgJ2K uploadConfig(std::function<void(KALOWebcamUplCfgJ2K&)> const& change)
{
    KALOWebcamUplCfgJ2K config;
    config.sizeScale = config.sizeScale2 = 1;
    for (int i = 0; i < KALOWebcamUplCfgJ2K::s_levels; ++i)
        config.levelCost[i] = config.levelBytes[i] = 1;
    for (int c = 0; c < 3; ++c)
        config.normalModes.rates[c] = config.superModes.rates[c] = 1;
    change(config);
    return config;
}

// The examples' configuration: scale 320, quality 4 costing 5 and 1500 bytes (0 and 10 other
// figures), each class its own
// rate (normal 10, 20, 40; super 5, 15, 25) so that the class picked shows in the rate.
void examples(KALOWebcamUplCfgJ2K& config)
{
    config.sizeScale = 320;
    config.levelCost[4] = 5;
    config.levelBytes[4] = 1500;
    config.levelCost[0] = 2;
    config.levelBytes[0] = 300;
    config.levelCost[10] = 4;
    config.levelBytes[10] = 900;
    config.normalModes.rates[0] = 10;
    config.normalModes.rates[1] = 20;
    config.normalModes.rates[2] = 40;
    config.superModes.rates[0] = 5;
    config.superModes.rates[1] = 15;
    config.superModes.rates[2] = 25;
}

TEST(WebcamRates, FollowTheConfigurationTheFrameWidthTheQualityAndTheClasses)
{
    struct Case {
        char const* name;
        KALOWebcamUplCfgJ2K config;
        RateInputs inputs;
        std::optional<BroadcastRates> expected;
    };
    auto const noChange = [](KALOWebcamUplCfgJ2K&) {};
    KALOWebcamUplCfgJ2K const base = uploadConfig(examples);
    auto const changed = [&](std::function<void(KALOWebcamUplCfgJ2K&)> const& change) {
        KALOWebcamUplCfgJ2K config = base;
        change(config);
        return config;
    };
    std::vector<Case> const cases = {
        // interval 100 * 5 * 10 / rate
        {"width 320, class 0", base, {320, 4, false, false, 0, 0}, BroadcastRates{2.0, 1500.0}},
        {"width 160, class 0", base, {160, 4, false, false, 0, 0}, BroadcastRates{4.0, 750.0}},
        {"own class 2 over the server", base, {320, 4, false, false, 2, 0}, BroadcastRates{8.0, 1500.0}},
        {"direct link: the slower class", base, {320, 4, false, true, 2, 1}, BroadcastRates{4.0, 1500.0}},
        {"super mode", base, {320, 4, true, true, 2, 2}, BroadcastRates{5.0, 1500.0}},
        {"quality -3 counts as 0", base, {320, -3, false, false, 0, 0}, BroadcastRates{5.0, 300.0}},
        {"quality 12 counts as 10", base, {320, 12, false, false, 0, 0}, BroadcastRates{2.5, 900.0}},
        {"peer class -5 counts as 0", base, {320, 4, true, true, 2, -5}, BroadcastRates{1.0, 1500.0}},
        {"peer class 9 counts as 2", base, {320, 4, true, true, 2, 9}, BroadcastRates{5.0, 1500.0}},
        {"own class 9 counts as 2", base, {320, 4, false, false, 9, 0}, BroadcastRates{8.0, 1500.0}},
        {"width 0", base, {0, 4, false, false, 0, 0}, std::nullopt},
        {"width below the scale's hundredth", base, {3, 4, false, false, 0, 0}, std::nullopt},
        {"size scale 0", changed([](auto& c) { c.sizeScale = 0; }), {320, 4, false, false, 0, 0}, std::nullopt},
        {"negative cost", changed([](auto& c) { c.levelCost[4] = -5; }), {320, 4, false, false, 0, 0}, std::nullopt},
        {"rate 0", changed([](auto& c) { c.normalModes.rates[2] = 0; }), {320, 4, false, false, 0, 0}, std::nullopt},
        {"second size scale 0", changed([](auto& c) { c.sizeScale2 = 0; }), {320, 4, false, false, 0, 0}, std::nullopt},
        // 100 * 1 * 10 / 32767 truncates to 0
        {"interval below 1 ms", changed([](auto& c) { c.levelCost[4] = 1; c.normalModes.rates[0] = 32767; }),
         {320, 4, false, false, 0, 0}, std::nullopt},
        // scale 3,200,000: 32 bits would overflow in the interval and in the bytes
        {"large entries", uploadConfig([](auto& c) { c.levelCost[0] = 32767; c.levelBytes[0] = 32767; }),
         {32000, 0, false, false, 0, 0}, BroadcastRates{1000.0 / (3200000LL * 32767 * 10), 3200000.0 * 32767 / 100}},
        {"entries of 1", uploadConfig(noChange), {1, 0, false, false, 0, 0}, BroadcastRates{1000.0 / 1000, 1.0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<BroadcastRates> const rates = broadcastRates(c.config, c.inputs);
        ASSERT_EQ(rates.has_value(), c.expected.has_value());
        if (rates) {
            EXPECT_DOUBLE_EQ(rates->framesPerSecond, c.expected->framesPerSecond);
            EXPECT_DOUBLE_EQ(rates->bytesPerFrame, c.expected->bytesPerFrame);
        }
    }
}

}  // namespace
