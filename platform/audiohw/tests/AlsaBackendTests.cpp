// ALSA's device hints from a private configuration: the default and the cards' devices are
// devices of both sides, the software plug-ins none, and the reading that the backend keeps gives
// way to a fresh one once the configuration has changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audiohw/AudioHardware.h"
#include "testing/LoopbackPeer.h"

namespace {

std::vector<std::string> names(const audiohw::hardware& hardware)
{
    std::vector<std::string> found;
    for (const auto& device : hardware.devices)
        found.push_back(device.uid + " (" + device.name + ")");
    return found;
}

TEST(AlsaBackend, ReadsTheHintsAgainOnceTheConfigurationChanged)
{
    peer_test::TempDir dir;
    const std::string config = dir.file("asound.conf");
    // Saved as editors do: a new file put in the old one's place.
    const auto save = [&](const std::string& text) {
        std::ofstream(config + ".new") << text;
        std::filesystem::rename(config + ".new", config);
    };
    const std::string plugins = "pcm.null { type null hint { description \"Discard all samples\" } }\n"
                                "pcm.jack { type null hint { description \"JACK Audio Connection Kit\" } }\n";
    save(plugins + "pcm.!default { type null hint { description \"First\" } }\n");
    ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    const auto backend = audiohw::make_alsa_backend();

    audiohw::hardware read;
    ASSERT_TRUE(backend->read(read));
    EXPECT_EQ(names(read), (std::vector<std::string>{"default (First)"})) << "no plug-ins";
    ASSERT_EQ(read.devices.size(), 1u);
    EXPECT_EQ(read.devices[0].channels_of(audiohw::direction::input), 2);
    EXPECT_EQ(read.devices[0].channels_of(audiohw::direction::output), 2);
    ASSERT_TRUE(backend->read(read));
    EXPECT_EQ(names(read), (std::vector<std::string>{"default (First)"})) << "the same reading again";

    save(plugins + "pcm.!default { type null hint { description \"Second\" } }\n");
    ASSERT_TRUE(backend->read(read));
    EXPECT_EQ(names(read), (std::vector<std::string>{"default (Second)"}));
    ::unsetenv("ALSA_CONFIG_PATH");
}

// The user's file, in a folder that does not exist yet: its folder's coming is seen through the
// nearest folder that exists, and the file then read in.
TEST(AlsaBackend, ReadsAUserFileThatAppearsInAFolderMadeLater)
{
    peer_test::TempDir dir;
    const std::filesystem::path config = dir.path() / "config", user = dir.path() / "home" / "alsa" / "asoundrc";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(user.parent_path().parent_path());
    std::ofstream(config / "asound.conf") << "@hooks [ { func load files [ \"" << user.string()
                                            << "\" ] errors false } ]\n"
                                               "pcm.!default { type null hint { description \"First\" } }\n";
    ::setenv("ALSA_CONFIG_PATH", (config / "asound.conf").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", user.parent_path().parent_path().c_str(), 1);
    const auto backend = audiohw::make_alsa_backend();

    audiohw::hardware read;
    ASSERT_TRUE(backend->read(read));
    EXPECT_EQ(names(read), (std::vector<std::string>{"default (First)"}));

    std::filesystem::create_directory(user.parent_path());
    std::ofstream(user) << "pcm.!default { type null hint { description \"Later\" } }\n";
    ASSERT_TRUE(backend->read(read));
    EXPECT_EQ(names(read), (std::vector<std::string>{"default (Later)"}));
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("ALSA_CONFIG_PATH");
}

TEST(AlsaBackend, ListsTheDefaultAndTheCardsDevicesOnly)
{
    struct Row {
        const char* name;
        bool listed;
    } const rows[] = {
        {"default", true},          {"plughw:CARD=PCH,DEV=0", true}, {"hw:CARD=PCH,DEV=0", false},
        {"sysdefault:CARD=PCH", false}, {"dmix:CARD=PCH,DEV=0", false}, {"null", false},
        {"jack", false},            {"lavrate", false},             {"pulse", false},
        {"", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(audiohw::is_listed_alsa_pcm(row.name), row.listed) << row.name;
}

} // namespace
