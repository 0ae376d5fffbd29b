// The SDK fixture combined with the sound, network and camera fixtures of the whole-call tests:
// every fixture's settings hold for the whole test, and the scratch home they share goes with the
// last of them, the preference folder variable back where it pointed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "prlsdk/prlsdk/config_logs.h"
#include "prlsdk/prlsdk/settings.h"
#include "testing/VirtualCameras.h"
#include "testing/prlsdk/SdkFixture.h"
#include "testing/prlsdk/SoundFixture.h"
#include "testing/prlsdk/rm_network_test_support.h"

namespace {

using platform::preferences::PreferenceStore;

// A missing key and a value that is not a string both give an empty string, so a lost setting
// shows up as a failed comparison and not as an exception from std::get.
std::string application_text(const char* key)
{
    const auto value = PreferenceStore::shared().get(PreferenceStore::applicationDomain(), key);
    return value && std::holds_alternative<std::string>(*value) ? std::get<std::string>(*value) : std::string();
}

// getenv gives null for an unset variable, which must not reach std::string; the marker keeps
// unset apart from set but empty.
std::string config_home()
{
    const char* home = std::getenv("XDG_CONFIG_HOME");
    return home ? home : "(unset)";
}

// The base is built first and destroyed last, so its scratch settings are in place before these
// members add theirs and outlast them.
class CombinedFixtures : public sdk_test::Sdk {
protected:
    sound_test::VirtualSounds sounds;
    rm_network_test::ScopedNetworkSettings network{{"127.0.0.1"}};
    parlane_test::VirtualCameras cameras{"pattern:320x240@15"};
};

TEST_F(CombinedFixtures, EachFixturesSettingsHoldThroughoutTheTest)
{
    sounds.devices("tone:440");
    EXPECT_EQ(orvcl::config_logs::initial_level(), 2) << "every line of the SDK's log is kept";
    // Set in the base's constructor, before the three members existed: reading it here shows that
    // none of them displaced it.
    EXPECT_EQ(prlsdk::settings(PRLSDK_CONNECTION_DSL, "CallService").stun_server, "127.0.0.1:9");
    EXPECT_EQ(application_text("FluxAudioVirtualDevices"), "tone:440");
    EXPECT_EQ(application_text("VidbaseVirtualCameras"), "pattern:320x240@15");
}

TEST(ScratchHome, TheLastFixtureToGoRemovesTheHomeAndPointsTheVariableBack)
{
    // Declared outside the inner scopes so that this folder still exists when the variable points
    // back to it.
    const peer_test::TempDir before;
    ::setenv("XDG_CONFIG_HOME", before.path().c_str(), 1);
    std::string home;
    {
        call_service_test::ScratchSettings settings;
        home = config_home();
        EXPECT_NE(home, before.path().string());
        settings.set("CsStunServer", std::string("127.0.0.1:9"));
        {
            // Both join the home already in use; their end must leave it and the earlier setting
            // alone, since the outer settings still live.
            const sound_test::VirtualSounds sounds;
            const rm_network_test::NetworkSettings network("Case/Parameter", {"127.0.0.1"});
            EXPECT_EQ(config_home(), home);
        }
        EXPECT_EQ(config_home(), home);
        EXPECT_EQ(prlsdk::settings(PRLSDK_CONNECTION_DSL, "CallService").stun_server, "127.0.0.1:9");
    }
    EXPECT_EQ(config_home(), before.path().string());
    EXPECT_FALSE(std::filesystem::exists(home));
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
