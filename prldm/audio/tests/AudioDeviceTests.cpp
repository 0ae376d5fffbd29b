/*
 * Drives the audio device C interface from enumeration to release and checks the records, names,
 * default marks and log lines that come back. Most tests construct a Hardware, which makes a table
 * in memory answer in place of the machine, fill that table, and read a direction by counting it
 * and then creating, reading and releasing a device per index. The count has to come first,
 * because an index refers to the latest enumeration of its direction. The AudioDeviceServer tests
 * install no table and go through PULSE_SERVER instead, set either to a private PulseAudio or to a
 * socket that does not exist.
 */
#include <gtest/gtest.h>

#include <map>

#include "orvcl/tests/TestSupport.h"
#include "platform/audiohw/AudioHardware.h"
#include "platform/preferences/PreferenceStore.h"
#include "prldm/audio/prldm_audio_device.h"
#include "prldm/audio/tests/PulseServer.h"

using audiohw::direction;

namespace {

// A backend that answers from a table the test fills.
class TableBackend final : public audiohw::backend {
public:
    // Keeps a pointer and copies the table at each read, so devices and defaults a test sets after
    // installing the backend are still seen. The table has to outlive the backend.
    explicit TableBackend(audiohw::hardware* table) : table_(table) {}
    bool read(audiohw::hardware& out) override
    {
        // Counted before the null check, so a read that fails counts as well.
        ++reads;
        if (table_ == nullptr)
            return false;
        out = *table_;
        return true;
    }

    // Shared by all instances and not reset between tests, so a test has to compare two readings
    // of it rather than look at its absolute value.
    static inline int reads = 0;

private:
    audiohw::hardware* table_;
};

// Installs the table (or, with none, a backend that cannot answer) for one test, with preferences
// of its own: the user's test devices never join the lists.
class Hardware {
public:
    Hardware() { audiohw::set_backend(std::make_unique<TableBackend>(&table)); }
    explicit Hardware(std::nullptr_t) { audiohw::set_backend(std::make_unique<TableBackend>(nullptr)); }
    // The destructor body runs before the members are destroyed, so the backend is replaced while
    // the table it points to still exists.
    ~Hardware() { audiohw::set_backend(nullptr); }
    Hardware(const Hardware&) = delete;
    Hardware& operator=(const Hardware&) = delete;

    // Adds a device and returns a reference into the vector. A later add may reallocate the vector
    // and leave the reference dangling, so finish setting sources on one device before adding the
    // next.
    audiohw::device& add(std::uint32_t id, const std::string& uid, const std::string& name, int inputs, int outputs)
    {
        audiohw::device d;
        d.id = id;
        d.uid = uid;
        d.model_uid = "model-" + uid;
        d.name = name;
        // Index 0 is the input side and 1 the output side, as in the sources, current_source and
        // defaults arrays and in the type numbers of the C interface.
        d.channels[0] = inputs;
        d.channels[1] = outputs;
        table.devices.push_back(d);
        return table.devices.back();
    }

    // The backend holds the address of this member, which is why Hardware cannot be copied.
    audiohw::hardware table;

private:
    orvcl_test::ScratchPreferences preferences_;
};

// One entry as the media framework reads it: create, read the record and the name, release.
struct entry {
    // Stays false, with a zeroed record and an empty name, when the create returns null.
    bool created = false;
    tag_prldm_audio_device_info info{};
    std::string display_name;
};

// Needs an earlier count of the same direction, since the index is looked up in the list that
// count left behind.
entry read_entry(int type, int index)
{
    // In order: thread, major, minor, direction, index. The minor of 1 differs from the library's
    // 0 and the create is still expected to succeed; a different major is what gets refused.
    const tag_prldm_audio_device_create_info create{1, 1, 1, type, index};
    entry e;
    tag_service_handle device = prldm_audio_device_create(&create);
    if (device == nullptr)
        return e;
    e.created = true;
    char name[256];
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // be used in a function that returns one.
    EXPECT_EQ(1, prldm_audio_device_get_info(device, &e.info));
    EXPECT_EQ(1, prldm_audio_device_display_name(device, name, sizeof name));
    e.display_name = name;
    prldm_audio_device_release(device);
    return e;
}

std::vector<entry> read_direction(int type)
{
    std::vector<entry> entries;
    const int count = prldm_audio_device_count_devices(prldm_device_type(type));
    for (int index = 0; index < count; ++index) {
        // A failed entry is kept too, so the size of the result equals the count and positions
        // match indexes.
        entries.push_back(read_entry(type, index));
        EXPECT_TRUE(entries.back().created) << "every index below the count can be created: " << index;
    }
    return entries;
}

} // namespace

TEST(AudioDevice, EntriesPairDevicesWithTheirDataSources)
{
    // Device 10 has no data sources and gives one entry with source 0; device 20 has two and gives
    // one entry for each, so two capture devices make three inputs.
    Hardware hw;
    hw.add(10, "usb-headset", "USB Headset", 1, 2);
    auto& builtin = hw.add(20, "builtin-in", "Built-in Input", 2, 0);
    builtin.sources[0] = {{101, "Internal microphone"}, {102, "Line in"}};
    auto& speakers = hw.add(30, "builtin-out", "Built-in Output", 0, 2);
    speakers.sources[1] = {{201, "Speakers"}};

    const auto inputs = read_direction(0);
    ASSERT_EQ(3u, inputs.size());
    const struct {
        int id;
        const char* name;
        const char* display;
    } expected_inputs[] = {
        {10, "usb-headset\t0", "USB Headset"},
        {20, "builtin-in\t101", "Built-in Input - Internal microphone"},
        {20, "builtin-in\t102", "Built-in Input - Line in"},
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(expected_inputs[i].id, inputs[i].info.id_);
        EXPECT_EQ(expected_inputs[i].id, inputs[i].info.sysid_);
        EXPECT_EQ(0, inputs[i].info.type_);
        EXPECT_STREQ(expected_inputs[i].name, inputs[i].info.name_);
        EXPECT_EQ(expected_inputs[i].display, inputs[i].display_name);
    }
    // The model UID travels in pname_; Hardware::add built it as "model-" plus the uid.
    EXPECT_STREQ("model-usb-headset", inputs[0].info.pname_);

    const auto outputs = read_direction(1);
    ASSERT_EQ(2u, outputs.size()) << "an input-only device is not an output";
    EXPECT_STREQ("usb-headset\t0", outputs[0].info.name_);
    EXPECT_EQ(1, outputs[0].info.type_);
    // With two sources the name is "device - source", as in "Built-in Input - Line in"; with one,
    // the source name replaces the device name.
    EXPECT_EQ("Speakers", outputs[1].display_name) << "a single data source names the entry alone";
}

// A device made by its index is described from the reading of its list: finding the default one
// among many reads the hardware once, not once more for each device tried.
TEST(AudioDevice, DevicesMadeFromAListReadTheHardwareOnce)
{
    Hardware hw;
    for (std::uint32_t id = 1; id <= 8; ++id)
        hw.add(id, "device-" + std::to_string(id), "Device", 1, 1);
    hw.table.defaults[1] = 8;
    // Taken after the table is filled and before the count, so the difference covers the
    // enumeration and all eight creates.
    const int before = TableBackend::reads;
    const auto outputs = read_direction(1);
    ASSERT_EQ(8u, outputs.size());
    // The default is device 8, the last one added, so its mark shows up on the entry at index 7.
    EXPECT_EQ(1, outputs.back().info.flag);
    EXPECT_STREQ("device-8\t0", outputs.back().info.name_);
    // One count, eight creates and eight record reads together cost a single hardware read.
    EXPECT_EQ(TableBackend::reads - before, 1);
}

TEST(AudioDevice, DefaultMarkNeedsTheDefaultDeviceAndItsCurrentSource)
{
    Hardware hw;
    auto& builtin = hw.add(20, "builtin-in", "Built-in Input", 2, 0);
    builtin.sources[0] = {{101, "Internal microphone"}, {102, "Line in"}};
    // Source 102 is current, so of the two entries of default device 20 the one for 101 stays
    // unmarked and the one for 102 is marked. The third entry belongs to another device.
    builtin.current_source[0] = 102;
    hw.add(21, "usb", "USB", 1, 1);
    hw.table.defaults[0] = 20;

    const auto inputs = read_direction(0);
    ASSERT_EQ(3u, inputs.size());
    EXPECT_EQ(0, inputs[0].info.flag);
    EXPECT_EQ(1, inputs[1].info.flag);
    EXPECT_EQ(0, inputs[2].info.flag);
    const auto outputs = read_direction(1);
    ASSERT_EQ(1u, outputs.size());
    EXPECT_EQ(0, outputs[0].info.flag) << "no default output";
}

// The test devices that the setting names follow the machine's; where the machine has no default
// of a side, the first test device of that side is marked as it.
TEST(AudioDevice, ATestDeviceIsTheDefaultOnlyOfASideWithoutOne)
{
    using platform::preferences::PreferenceStore;
    Hardware hw;
    // Output only, and the default output is set to it, so the machine has neither an input device
    // nor a default input.
    hw.add(21, "usb", "USB", 0, 2);
    hw.table.defaults[1] = 21;
    // Semicolons separate the test devices. The sink becomes an output and the two tones become
    // inputs, in the order written. Set after Hardware is made, so the value lands in the scratch
    // preferences.
    PreferenceStore::shared().set(PreferenceStore::applicationDomain(), "FluxAudioVirtualDevices",
                                  std::string("sink:/tmp/out.wav;tone:440;tone:880"));
    const auto inputs = read_direction(0);
    const auto outputs = read_direction(1);
    ASSERT_EQ(2u, inputs.size());
    EXPECT_EQ("Test device tone:440", inputs[0].display_name);
    EXPECT_EQ(1, inputs[0].info.flag) << "the first test microphone stands in as the default";
    EXPECT_EQ(0, inputs[1].info.flag);
    ASSERT_EQ(2u, outputs.size());
    EXPECT_EQ(1, outputs[0].info.flag) << "the machine's own default speaker stays";
    EXPECT_EQ(0, outputs[1].info.flag);
    EXPECT_EQ("Test device sink:out.wav", outputs[1].display_name) << "a file by its name, not its folders";
}

TEST(AudioDevice, CountsAndCreatesOutsideTheEnumeration)
{
    orvcl_test::CapturedLog log;
    Hardware hw;
    hw.add(10, "usb", "USB", 1, 1);
    ASSERT_EQ(1, prldm_audio_device_count_devices(prldm_device_input));
    // 2 is neither direction: the answer is 0, and the input list counted just before must
    // survive, as the next line checks by creating from it.
    EXPECT_EQ(0, prldm_audio_device_count_devices(prldm_device_type(2)));
    EXPECT_TRUE(read_entry(0, 0).created) << "counting another direction left the input list alone";
    // One device was counted, so index 0 is the last valid one; 1 and -1 fall just outside on
    // either side.
    EXPECT_FALSE(read_entry(0, 1).created) << "an index at the count";
    EXPECT_FALSE(read_entry(0, -1).created);
    EXPECT_TRUE(log.contains("service create failed"));

    // The second field is the major version, here 2 against the library's 1; type and index are
    // valid, so the version alone is the reason for the refusal.
    const tag_prldm_audio_device_create_info newer{1, 2, 1, 0, 0};
    EXPECT_EQ(nullptr, prldm_audio_device_create(&newer));
    EXPECT_EQ(nullptr, prldm_audio_device_create(nullptr));
}

TEST(AudioDevice, ABackendThatCannotAnswerGivesNoDevices)
{
    orvcl_test::CapturedLog log;
    // The null pointer selects the constructor whose backend returns false from read.
    Hardware hw(nullptr);
    EXPECT_EQ(0, prldm_audio_device_count_devices(prldm_device_output));
    EXPECT_TRUE(log.contains("AudioHardwareGetProperty kAudioHardwarePropertyDevices error"));
    EXPECT_TRUE(log.contains("device type=[1], count=[0]"));
}

TEST(AudioDevice, DisplayNameIsCutOnACharacterBoundary)
{
    Hardware hw;
    hw.add(10, "usb", "Caf\xc3\xa9 Mic", 1, 0);
    ASSERT_EQ(1, prldm_audio_device_count_devices(prldm_device_input));
    const tag_prldm_audio_device_create_info create{1, 1, 1, 0, 0};
    tag_service_handle device = prldm_audio_device_create(&create);
    ASSERT_NE(nullptr, device);
    // The é takes two bytes. Length 5 leaves four for text, which would end on the first half of
    // the é, so the result is "Caf"; length 6 leaves five and the é fits. Length 1 has room for
    // the terminator alone, while 0 and below write nothing.
    const struct {
        int length;
        const char* written;
    } cases[] = {
        {64, "Caf\xc3\xa9 Mic"}, {5, "Caf"}, {6, "Caf\xc3\xa9"}, {1, ""}, {0, "untouched"}, {-3, "untouched"},
    };
    for (const auto& c : cases) {
        // Refilled on each pass, so an untouched buffer can be told from one holding the previous
        // case's text.
        char buffer[64] = "untouched";
        // Cutting the name, or writing nothing at all, still counts as success.
        EXPECT_EQ(1, prldm_audio_device_display_name(device, buffer, c.length));
        EXPECT_STREQ(c.written, buffer) << c.length;
    }
    prldm_audio_device_release(device);
}

TEST(AudioDevice, ServiceOperations)
{
    orvcl_test::CapturedLog log;
    Hardware hw;
    hw.add(10, "usb", "USB", 1, 0);
    ASSERT_EQ(1, prldm_audio_device_count_devices(prldm_device_input));
    const tag_prldm_audio_device_create_info create{1, 1, 1, 0, 0};
    tag_service_handle device = prldm_audio_device_create(&create);
    ASSERT_NE(nullptr, device);

    // Starts true so that the false written by the call is visible.
    bool muted = true;
    EXPECT_EQ(1, prldm_audio_device_is_muted(device, &muted));
    EXPECT_FALSE(muted);
    EXPECT_EQ(0, prldm_audio_device_mute(device, true));
    EXPECT_EQ(1, prldm_audio_device_start(device));
    EXPECT_EQ(1, prldm_audio_device_stop(device));
    tag_service_callback_handle registration =
        prldm_audio_device_register_callback(device, [](int, void*, void*) {}, nullptr);
    EXPECT_NE(nullptr, registration);
    EXPECT_EQ(1, prldm_audio_device_unregister_callback(device, registration));
    tag_prldm_audio_device_info info{};
    EXPECT_EQ(1, prldm_audio_device_get_info(device, &info));
    // Reading the record also offers it as statistic 552. The device has no collector, so the
    // offer ends up in the log, its fields run together without separators.
    EXPECT_TRUE(log.contains("Ignoring stats 552 - id_=10type_=0name_=usb\t0pname_=model-usbsysid_=10flag=0"));

    EXPECT_EQ(1, prldm_audio_device_release(device));
    EXPECT_TRUE(log.contains("releasing service"));
    EXPECT_TRUE(log.contains("service released"));
    // Marker values: after the release, the failing calls must leave both the record and the name
    // buffer as they were.
    info.id_ = 77;
    char name[8] = "same";
    EXPECT_EQ(0, prldm_audio_device_get_info(device, &info)) << "a stale handle";
    EXPECT_EQ(77, info.id_);
    EXPECT_EQ(0, prldm_audio_device_display_name(device, name, sizeof name));
    EXPECT_STREQ("same", name);
    EXPECT_EQ(nullptr, prldm_audio_device_register_callback(device, [](int, void*, void*) {}, nullptr));
    EXPECT_EQ(1, prldm_audio_device_release(nullptr));
    int version[2] = {};
    EXPECT_EQ(1, prldm_audio_device_get_version(version));
    EXPECT_EQ(1, version[0]);
    EXPECT_EQ(0, version[1]);
}

TEST(AudioDeviceServer, ListsTheServersSinksAndSourcesWithTheirDefaults)
{
    // Sinks should appear as outputs and sources as inputs. The null sinks also bring monitor
    // sources, which must not show up among the inputs.
    prldm_test::PulseServer server({
        "load-module module-null-sink sink_name=mono_out channels=1 sink_properties=device.description=Mono",
        "load-module module-null-sink sink_name=stereo_out channels=2 sink_properties=device.description=Stereo",
        "load-module module-null-source source_name=mic_in channels=1",
        "load-module module-null-source source_name=line_in channels=2",
        "set-default-sink mono_out",
        "set-default-source line_in",
    });
    ASSERT_TRUE(server.running()) << "pulseaudio did not start";
    // Keyed by identity text, so the comparison does not depend on the order in which the server
    // lists its devices.
    auto names = [](const std::vector<entry>& entries) {
        std::map<std::string, int> flags; // identity text -> default mark
        for (const auto& e : entries)
            flags[e.info.name_] = e.info.flag;
        return flags;
    };

    const auto outputs = read_direction(1);
    EXPECT_EQ((std::map<std::string, int>{{"mono_out\t0", 1}, {"stereo_out\t0", 0}}), names(outputs));
    for (const auto& e : outputs) {
        EXPECT_EQ(1, e.info.type_);
        EXPECT_EQ(std::string(e.info.name_) == "mono_out\t0" ? "Mono" : "Stereo", e.display_name);
    }
    const auto inputs = read_direction(0);
    EXPECT_EQ((std::map<std::string, int>{{"line_in\t0", 1}, {"mic_in\t0", 0}}), names(inputs))
        << "the sinks' monitor sources are left out";

    // Swaps both defaults while the server runs; the next enumeration has to show the marks moved,
    // with no restart or reinstall in between.
    ASSERT_TRUE(server.pactl("set-default-sink stereo_out"));
    ASSERT_TRUE(server.pactl("set-default-source mic_in"));
    EXPECT_EQ((std::map<std::string, int>{{"mono_out\t0", 0}, {"stereo_out\t0", 1}}), names(read_direction(1)));
    EXPECT_EQ((std::map<std::string, int>{{"line_in\t0", 0}, {"mic_in\t0", 1}}), names(read_direction(0)));
}

TEST(AudioDeviceServer, WithoutAServerTheDeviceHintsAnswer)
{
    ::setenv("PULSE_SERVER", "unix:/nonexistent/socket", 1);
    const auto outputs = read_direction(1); // whatever ALSA knows here; every entry creatable
    const auto inputs = read_direction(0);
    ::unsetenv("PULSE_SERVER");
    // What is listed depends on the machine, and both lists may be empty, so the test asks no more
    // than that a counted entry can be created.
    for (const auto& e : outputs)
        EXPECT_TRUE(e.created);
    for (const auto& e : inputs)
        EXPECT_TRUE(e.created);
}

TEST(AudioDeviceServer, AServerThatComesAfterAFailedLookIsFoundAtOnce)
{
    ::setenv("PULSE_SERVER", "unix:/nonexistent/socket", 1);
    read_direction(1); // no server: the hints answer, and the miss is remembered a while
    // Its constructor points PULSE_SERVER at the new socket, replacing the dead path set above,
    // and its destructor unsets the variable.
    prldm_test::PulseServer server({"load-module module-null-sink sink_name=late_out"});
    ASSERT_TRUE(server.running()) << "pulseaudio did not start";
    const auto outputs = read_direction(1);
    // Exactly one sink, the one loaded here: the list must come from the new server and not from
    // the hints that answered before.
    ASSERT_EQ(1u, outputs.size());
    EXPECT_EQ(std::string("late_out\t0"), outputs[0].info.name_);
}
