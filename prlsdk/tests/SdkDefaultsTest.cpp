// What the SDK system keeps for its calls and reports about itself: the start-up device
// statistics with the default devices named, the ringing list of a new incoming call (the flash
// sound once another call exists), the default devices handed to every call, and the statistics
// merged into a call's own and sent to the host.
#include "testing/prlsdk/SdkFixture.h"

#include "platform/audiohw/AudioHardware.h"
#include "prldm/callstat/callstat.h"

#include <tuple>

namespace {

using namespace sdk_test;

// A call that does nothing on start or stop. Whatever the system posts to it stays in its public
// queue until a test takes it out, so a test can read back exactly what the call was sent.
class QuietCall : public prlsdk::session_base {
public:
    int get_type() const override { return prlsdk::session_incoming; }
    orvcl::smx::event_queue* get_service_queue() override { return &queue; }
    void* get_system_pointer() const override { return nullptr; }
    bool is_pstn_session() const override { return false; }
    void start_session() override {}
    void stop_session() override {}
    orvcl::smx::event_queue queue;
};

// Device and loop are the same for each entry, so a list differs only in kind and file. An empty
// file leaves the sound for the system to fill in.
prlsdk::ringing_info ring(int32_t kind, std::string file)
{
    prlsdk::ringing_info entry;
    entry.kind = kind;
    entry.device = "speaker";
    entry.file = std::move(file);
    entry.loop = true;
    return entry;
}

using SdkDefaults = Sdk;

// Audio hardware as the test describes it.
class TableHardware final : public audiohw::backend {
public:
    explicit TableHardware(audiohw::hardware table) : table_(std::move(table)) {}
    // Hands out a copy of the table on each read, so repeated reads report the same devices
    // whatever the caller does with its copy.
    bool read(audiohw::hardware& out) override
    {
        out = table_;
        return true;
    }

private:
    audiohw::hardware table_;
};

TEST_F(SdkDefaults, TheStartWritesTheDevicesAndNamesTheDefaultOnes)
{
    audiohw::hardware table;
    // A headset with both sides, then a microphone.
    for (const auto& [id, uid, outputs] : {std::tuple{10u, "headset", 1}, std::tuple{20u, "builtin", 0}}) {
        audiohw::device& added = table.devices.emplace_back();
        added.id = id;
        added.uid = uid;
        added.model_uid = std::string("model-") + uid;
        added.channels[0] = 1;
        added.channels[1] = outputs;
    }
    // The defaults hold device ids, not positions in the list. Id 20 is therefore reported below
    // as 502=builtin 0, and id 10 as 503=headset 0.
    table.defaults[0] = 20;
    table.defaults[1] = 10;
    // The table has to be in place before make_scripted, because the device statistics are written
    // at start-up.
    audiohw::set_backend(std::make_unique<TableHardware>(table));
    make_scripted();
    std::string host_text, all;
    callstat_getstats(sdk->get_system().stats_handle(), host_text, all);
    // The backend is set through a free function and is not tied to this test's locals, so it is
    // taken out as soon as the text is gathered, before the checks.
    audiohw::set_backend(nullptr);
    // Each device text ends in a line feed, which the collector keeps as a space.
    EXPECT_NE(all.find("101=id_=10type_=0name_=headset 0pname_=model-headsetsysid_=10flag=0 ; "
                       "id_=20type_=0name_=builtin 0pname_=model-builtinsysid_=20flag=1 &"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("&502=builtin 0&503=headset 0&550=2&551=1&601=0&"), std::string::npos) << all;
    EXPECT_EQ(host_text.find("builtin 0&"), std::string::npos) << "the host text holds no ids from 500";
}

TEST_F(SdkDefaults, ASecondCallRingsWithTheFlashSoundOnly)
{
    // The folder belongs to the creation data, so it is set before make_scripted; the built-in
    // sounds expected below all start with it.
    create.text(create.info.sounds_folder, "/snd");
    make_scripted();
    prlsdk::system& sdk_system = sdk->get_system();
    // The first two entries have no file and get one from the sounds folder, each kind its own;
    // the named entry keeps its path.
    sdk_system.set_default_ringing_info({ring(prlsdk::device_kind_ring_tone, ""), ring(prlsdk::device_kind_default, ""),
                                         ring(prlsdk::device_kind_named, "/home/a/bell.wav")});
    struct Row {
        int calls;
        std::vector<std::string> files;
    };
    // Rows must stay in rising order of calls, since the loop adds calls and does not remove them.
    // Going from one call to two changes the whole list: three entries become two, both with the
    // flash sound.
    const Row rows[] = {
        {0, {"/snd/default_ring.rtl", "/snd/default_ring.wav", "/home/a/bell.wav"}},
        {1, {"/snd/default_ring.rtl", "/snd/default_ring.wav", "/home/a/bell.wav"}},
        {2, {"/snd/flash.wav", "/snd/flash.wav"}},
    };
    std::vector<std::shared_ptr<QuietCall>> calls;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.calls);
        while (static_cast<int>(calls.size()) < row.calls) {
            calls.push_back(std::make_shared<QuietCall>());
            sdk_system.add_session(calls.back());
        }
        std::vector<std::string> files;
        for (const prlsdk::ringing_info& entry : sdk_system.get_default_ringing_info())
            files.push_back(entry.file);
        EXPECT_EQ(files, row.files);
    }
    // A ring tone of the host's choosing replaces the default while at most one call exists.
    sdk->get_queue().post(ev::api::set_default_ringtone(std::string("/home/a/tune.wav")));
    // Posting only queues the request, so the getter is read after the queue has been worked
    // through.
    settle();
    // Two calls still exist, so the flash sound wins even though the new tune has already been
    // handed over.
    EXPECT_EQ(sdk_system.get_ringtone_file(), "/snd/flash.wav");
    // Stopping one call brings the count from two to one, and the tune set in the meantime shows
    // without being posted again.
    sdk_system.on_session_stopped(calls.back().get());
    EXPECT_EQ(sdk_system.get_ringtone_file(), "/home/a/tune.wav");
}

TEST_F(SdkDefaults, DefaultDevicesAreKeptByMediaAndPostedToEveryCall)
{
    make_scripted();
    prlsdk::system& sdk_system = sdk->get_system();
    auto call = std::make_shared<QuietCall>();
    sdk_system.add_session(call);
    const prlsdk::media_device_list mic{{prlsdk::device_kind_named, "mic"}};
    const prlsdk::media_device_list speaker{{prlsdk::device_kind_named, "speaker"}};
    // Each pass posts one request, lets it be handled and takes one record from the call, so a
    // request that fails to arrive is caught in the pass that made it.
    for (const int32_t media : {1, 2, 3}) {
        sdk->get_queue().post(ev::api::set_default_devices(media, mic, speaker));
        settle();
        bool exiting = false;
        const auto posted = call->queue.next(exiting);
        ASSERT_TRUE(posted) << "every request reaches the call, media " << media;
        EXPECT_EQ(posted->id(), ev::api::set_default_devices::id);
    }
    // The second argument picks the list: true gives the first one posted (mic), false the second
    // (speaker).
    EXPECT_EQ(sdk_system.default_devices(false, true).at(0).name, "mic");
    EXPECT_EQ(sdk_system.default_devices(false, false).at(0).name, "speaker");
    EXPECT_EQ(sdk_system.default_devices(true, true).at(0).name, "mic");
}

TEST_F(SdkDefaults, ACallsStatisticsGainTheSdksAndReachTheHost)
{
    make_scripted();
    prlsdk::system& sdk_system = sdk->get_system();
    std::string host_text, all;
    callstat_getstats(sdk_system.stats_handle(), host_text, all);
    for (const char* id : {"550=", "551=", "601=", "501=alice"})
        EXPECT_NE(all.find(id), std::string::npos) << id << " in " << all;
    EXPECT_EQ(host_text.find("550="), std::string::npos) << "ids of 500 and above stay inside";
    // An id with an empty value is still written: 12 stands between 11 and 13 with nothing after
    // its equals sign.
    EXPECT_NE(host_text.find("11=0&12=&13=0&"), std::string::npos) << host_text;

    auto call = std::make_shared<QuietCall>();
    sdk_system.add_session(call);
    // The test creates and destroys this handle itself, and the reports carry only the handle, so
    // it is kept until both have been dealt with.
    tag_service_handle call_stats = callstat_create();
    callstat_addstats(call_stats, 1, "call-app");
    ev::notify_call_stats report;
    report.session = call.get();
    report.stats = reinterpret_cast<tag_service_handle*>(call_stats);
    sdk->get_queue().post(report);
    const auto sent = next_of(8);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->call, call.get());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Id 1 exists on both sides, and the values are joined with a semicolon, the call's own first.
    EXPECT_EQ(sent->text.rfind("1=call-app; parlane-test&", 0), 0u) << sent->text;
    // The SDK's own text does hold 501=alice, as checked above, so the merge must keep such ids
    // out of what the host gets.
    EXPECT_EQ(sent->text.find("501="), std::string::npos);

    report.session = nullptr; // a call that is not in the table
    sdk->get_queue().post(report);
    // Only the session differs from the report that got through, so the missing call is what stops
    // it. The short wait bounds how long the test looks for an event that should not come.
    EXPECT_FALSE(next_of(8, 100ms));
    callstat_destroy(call_stats);
}

} // namespace
