// A stand-in for the V4L2 devices' controls, for the capture layer's users: one camera (by its id)
// offers brightness, contrast and automatic white balance, the others none, and every value set
// on a camera is recorded. Installed for the object's life.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/seqgrab/SequenceGrabber.h"

namespace parlane_test {

class CameraControls final : public seqgrab::testing::ControlPort {
public:
    static constexpr std::uint32_t kBrightness = 0x00980900;
    static constexpr std::uint32_t kContrast = 0x00980901;
    static constexpr std::uint32_t kAutoWhite = 0x0098090c;

    explicit CameraControls(std::string cameraId) : m_cameraId(std::move(cameraId)) { seqgrab::testing::SetControlPort(this); }
    ~CameraControls() override { seqgrab::testing::SetControlPort(nullptr); }
    CameraControls(CameraControls const&) = delete;
    CameraControls& operator=(CameraControls const&) = delete;

    seqgrab::ControlList controls(std::string const& cameraId) override
    {
        if (cameraId != m_cameraId)
            return {};
        return {{kBrightness, "Brightness", -64, 64, 1, 0, 3, false},
                {kContrast, "Contrast", 0, 100, 10, 50, 50, false},
                {kAutoWhite, "White Balance, Automatic", 0, 1, 1, 1, 1, true}};
    }
    bool set(std::string const& cameraId, std::uint32_t id, std::int32_t value) override
    {
        EXPECT_EQ(cameraId, m_cameraId);
        sets.emplace_back(id, value);
        return true;
    }

    std::vector<std::pair<std::uint32_t, std::int32_t>> sets;

private:
    std::string m_cameraId;
};

} // namespace parlane_test
