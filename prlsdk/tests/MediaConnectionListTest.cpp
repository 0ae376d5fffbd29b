// Media connection lists: the kind and direction mappings, built from signalling media records,
// written back, compared, flipped, the session-level address, and the public media list.
#include "prlsdk/prlsdk/media_connection_list.h"

#include <gtest/gtest.h>

namespace {

using namespace prlsdk;

// Both the entry and its codec set get the same type, so the two agree in each test. Left at their
// defaults, the address is empty and the port 0, which is how the tests below describe an entry
// without an address.
media_connection_info_ptr entry(tag_st_media_type type, tag_st_media_sendrecv_type mode, std::string address = {},
                                uint16_t port = 0)
{
    auto e = std::make_shared<media_connection_info>();
    e->media_type = type;
    e->codecs.media_type = type;
    e->mode = mode;
    e->address = std::move(address);
    e->port = port;
    return e;
}

// Only the pointers are moved in, so the list shares its entries with whoever still holds them.
media_connection_list list_of(std::vector<media_connection_info_ptr> entries)
{
    media_connection_list list;
    list.entries = std::move(entries);
    return list;
}

TEST(MediaMappings, EveryValueMapsAsTheTablesSay)
{
    // Each pair is an input and its expected result; inputs outside the three known kinds, such as
    // 0, 4 and -1, must all give 5.
    for (auto [from, to] : std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 3}, {0, 5}, {4, 5}, {-1, 5}})
        EXPECT_EQ(map_media_type(prlsdk_media_type(from)), to) << from;
    // The way back restores the three kinds (1 to 0 to 1, 2 to 1 to 2, 3 to 3 to 3), and anything
    // else becomes 0.
    for (auto [from, to] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {3, 3}, {2, 0}, {5, 0}, {-1, 0}})
        EXPECT_EQ(map_media_type(tag_st_media_type(from)), to) << from;
    // Signalling modes 0, 1 and 2 survive a round trip through this table and the next, for
    // example 2 to 4 to 2. Mode 3 does not: it becomes 1, which the next table maps to -1.
    for (auto [from, to] : std::vector<std::pair<int, int>>{{0, 3}, {1, 2}, {2, 4}, {3, 1}, {4, 0}, {-1, 0}})
        EXPECT_EQ(map_media_mode(tag_st_media_sendrecv_type(from)), to) << from;
    for (auto [from, to] : std::vector<std::pair<int, int>>{{3, 0}, {4, 2}, {2, 1}, {1, -1}, {0, -1}, {9, -1}})
        EXPECT_EQ(map_media_mode(prlsdk_media_mode(from)), to) << from;
    // 0 to 2 pass unchanged, and values beyond them, negative ones included, fall to 3.
    for (auto [from, to] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}, {-1, 3}})
        EXPECT_EQ(map_media_mode(rm_network_conn_mode(from)), to) << from;
}

TEST(MediaConnectionList, SetReadsEveryFieldOfTheRecords)
{
    // The records below hold pointers and lengths rather than text of their own, so the strings
    // are named locals that outlive them.
    const std::string address = "192.0.2.4", pcmu = "PCMU", name = "candidate", line = "1 1 UDP";
    tag_st_audio_codec_info codec{0, orvcl::pod::view(pcmu), 8000, 1, {0, nullptr}};
    tag_orvane_extension_data candidates[] = {{orvcl::pod::view(name), orvcl::pod::view(line)}};
    // The records start zeroed, so the second one has no codecs or extensions beyond the fields
    // set on it.
    std::vector<tag_st_media_info> records(2);
    records[0] = {ST_MEDIA_TYPE_AUDIO, {1, sizeof codec, &codec}, {1, candidates}, ST_MEDIA_SENDONLY,
                  orvcl::pod::view(address), 7078, 64, 30, 60};
    records[1].type = ST_MEDIA_TYPE_VIDEO;
    records[1].address = {5, nullptr}; // a length without characters
    media_connection_list list;
    list.set({2, sizeof(tag_st_media_info), records.data()});
    ASSERT_EQ(list.entries.size(), 2u);
    const media_connection_info& a = *list.entries[0];
    EXPECT_EQ(a.media_type, ST_MEDIA_TYPE_AUDIO);
    ASSERT_EQ(a.codecs.codecs.size(), 1u);
    // The 30 is the ptime of the media record; the codec record above carries no such number, so
    // set must hand it on to the codec. The cast to a reference throws if an audio record produced
    // another kind of codec.
    EXPECT_EQ(dynamic_cast<const audio_codec&>(*a.codecs.codecs[0]).info.packet_size, 30);
    std::string value;
    EXPECT_TRUE(a.extensions.get(value, "candidate", ""));
    EXPECT_EQ(value, "1 1 UDP");
    EXPECT_EQ(a.mode, ST_MEDIA_SENDONLY);
    EXPECT_EQ(a.address, address);
    EXPECT_EQ(a.port, 7078);
    EXPECT_EQ(a.bandwidth, 64);
    EXPECT_EQ(a.ptime, 30);
    EXPECT_EQ(a.maxptime, 60);
    // The null pointer decides, not the length of 5: the address must read as empty.
    EXPECT_EQ(list.entries[1]->address, "");

    // Second half: the list is written out as records and read into a fresh list, so a field lost
    // in either direction shows up as a difference.
    tag_st_list out;
    list.get_list(out);
    ASSERT_EQ(out.count, 2);
    EXPECT_EQ(out.item_size, static_cast<int32_t>(sizeof(tag_st_media_info)));
    media_connection_list again;
    again.set(out);
    ASSERT_EQ(again.entries.size(), 2u);
    EXPECT_EQ(again.entries[0]->address, address);
    EXPECT_EQ(again.entries[0]->codecs.codecs[0]->get_plname(), "PCMU");
    EXPECT_TRUE(again.entries[0]->extensions.get(value, "candidate", ""));
    EXPECT_EQ(again.entries[0]->maxptime, 60);
}

TEST(MediaConnectionList, EmptyListConvertsToAnEmptyRecord)
{
    media_connection_list list;
    // Starts with a wrong count and a non-null pointer, so the test passes only if get_list
    // overwrites both.
    tag_st_list out{3, 3, &out};
    list.get_list(out);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(out.items, nullptr);
    uint16_t port = 9;
    EXPECT_EQ(list.get_default_ip_port(port), "");
    EXPECT_EQ(port, 0);
}

// An audio entry decides even when its address is empty: the first case yields "" and 7000
// although the video entry has an address. Without audio, entries lacking an address are skipped,
// and if none has one the port is 0, not the 9000 of the entry.
TEST(MediaConnectionList, DefaultAddressIsTheAudioEntrysElseTheFirstWithAnAddress)
{
    const struct {
        media_connection_list list;
        std::string address;
        uint16_t port;
    } cases[] = {
        {list_of({entry(ST_MEDIA_TYPE_VIDEO, ST_MEDIA_SENDRECV, "192.0.2.2", 9000),
                  entry(ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV, "", 7000)}),
         "", 7000},
        {list_of({entry(ST_MEDIA_TYPE_VIDEO, ST_MEDIA_SENDRECV, "", 9000),
                  entry(ST_MEDIA_TYPE_CUSTOM, ST_MEDIA_SENDRECV, "192.0.2.3", 9100)}),
         "192.0.2.3", 9100},
        {list_of({entry(ST_MEDIA_TYPE_VIDEO, ST_MEDIA_SENDRECV, "", 9000)}), "", 0},
    };
    for (const auto& c : cases) {
        // No case expects 1, so a port left unwritten is noticed.
        uint16_t port = 1;
        EXPECT_EQ(c.list.get_default_ip_port(port), c.address);
        EXPECT_EQ(port, c.port);
    }
}

TEST(MediaConnectionList, InversionSwapsOnlySendAndReceiveOnlyAndShowsThroughCopies)
{
    auto list = list_of({entry(ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDONLY), entry(ST_MEDIA_TYPE_VIDEO, ST_MEDIA_RECVONLY),
                         entry(ST_MEDIA_TYPE_CUSTOM, ST_MEDIA_SENDRECV), entry(ST_MEDIA_TYPE_UNKNOWN, ST_MEDIA_INACTIVE)});
    // Copying a list copies the pointers, not the entries, so a copy is no snapshot: the inversion
    // made through the other list shows here too.
    const media_connection_list sharing(list);
    list.inverse_sendrecv_type();
    EXPECT_EQ(sharing.entries[0]->mode, ST_MEDIA_RECVONLY);
    EXPECT_EQ(sharing.entries[1]->mode, ST_MEDIA_SENDONLY);
    EXPECT_EQ(sharing.entries[2]->mode, ST_MEDIA_SENDRECV);
    EXPECT_EQ(sharing.entries[3]->mode, ST_MEDIA_INACTIVE);
    // Inverting twice restores the modes.
    list.inverse_sendrecv_type();
    EXPECT_EQ(list.entries[0]->mode, ST_MEDIA_SENDONLY);
    EXPECT_EQ(list.entries[1]->mode, ST_MEDIA_RECVONLY);
}

TEST(MediaConnectionList, ComparesTypesAndModes)
{
    // The cases differ from this list in order, length, mode and type in turn; only the change of
    // order still compares equal.
    const auto mine = list_of({entry(ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV), entry(ST_MEDIA_TYPE_VIDEO, ST_MEDIA_RECVONLY)});
    const struct {
        media_connection_list other;
        bool same;
    } cases[] = {
        {list_of({entry(ST_MEDIA_TYPE_VIDEO, ST_MEDIA_RECVONLY), entry(ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV)}), true},
        {list_of({entry(ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV)}), false},
        {list_of({entry(ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDONLY), entry(ST_MEDIA_TYPE_VIDEO, ST_MEDIA_RECVONLY)}), false},
        {list_of({entry(ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV), entry(ST_MEDIA_TYPE_CUSTOM, ST_MEDIA_RECVONLY)}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mine.compare_media_types_and_modes(c.other), c.same);
    // The lookup ignores the mode: a SENDRECV probe finds the RECVONLY video entry, and the result
    // is the list's own pointer.
    EXPECT_EQ(mine.find_media_by_type(*entry(ST_MEDIA_TYPE_VIDEO, ST_MEDIA_SENDRECV)), mine.entries[1]);
    EXPECT_EQ(mine.find_media_by_type(*entry(ST_MEDIA_TYPE_CUSTOM, ST_MEDIA_SENDRECV)), nullptr);
}

TEST(MediaConnectionList, PublicListHoldsAudioVideoAndAtMostTenCustomEntries)
{
    std::vector<media_connection_info_ptr> entries{entry(ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDONLY),
                                                   entry(ST_MEDIA_TYPE_VIDEO, ST_MEDIA_RECVONLY),
                                                   entry(ST_MEDIA_TYPE_CUSTOM, ST_MEDIA_SENDRECV)};
    // The public record's value is taken from the codec, so this 120 is what must appear in
    // out.custom[0].
    entries[2]->codecs.codecs.push_back(std::make_shared<custom_codec>(120, 0));
    tag_prlsdk_media_info_list out;
    const media_connection_list list = list_of(entries); // owns the records out points to
    list.get_prlsdk_list(out);
    ASSERT_NE(out.audio, nullptr);
    ASSERT_NE(out.video, nullptr);
    EXPECT_EQ(out.audio->mode, PRLSDK_MEDIA_MODE_SENDONLY);
    EXPECT_EQ(out.video->mode, PRLSDK_MEDIA_MODE_RECVONLY);
    ASSERT_EQ(out.custom_count, 1);
    EXPECT_EQ(out.custom[0].mode, PRLSDK_MEDIA_MODE_SENDRECV);
    EXPECT_EQ(out.custom[0].value, 120);

    std::vector<media_connection_info_ptr> twelve;
    // Two more than the public list has room for; the surplus is dropped and the count stops at
    // 10.
    for (int i = 0; i < 12; ++i)
        twelve.push_back(entry(ST_MEDIA_TYPE_CUSTOM, ST_MEDIA_SENDRECV));
    const media_connection_list customs = list_of(twelve);
    customs.get_prlsdk_list(out);
    EXPECT_EQ(out.custom_count, 10);
    // The same out was filled with an audio pointer above, so the call has to clear what an
    // earlier one left.
    EXPECT_EQ(out.audio, nullptr);
    // An entry without codecs is counted and left zero.
    EXPECT_EQ(out.custom[0].mode, 0);
    EXPECT_EQ(out.custom[0].value, 0);
}

TEST(MediaConnectionList, AddAppendsACopy)
{
    media_connection_list list;
    media_connection_info original = *entry(ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV, "192.0.2.8", 4000);
    original.extensions.set(std::string("x"), "sid1", "");
    original.bandwidth = 5;
    original.ptime = 20;
    original.maxptime = 40;
    list.add(original);
    // Changed after the add: the list must keep SENDRECV, unlike the shared entries of a copied
    // list.
    original.mode = ST_MEDIA_INACTIVE;
    ASSERT_EQ(list.entries.size(), 1u);
    const media_connection_info& added = *list.entries[0];
    EXPECT_EQ(added.mode, ST_MEDIA_SENDRECV);
    EXPECT_EQ(added.address, "192.0.2.8");
    EXPECT_EQ(added.port, 4000);
    EXPECT_EQ(added.codecs.media_type, ST_MEDIA_TYPE_AUDIO);
    EXPECT_EQ(added.extensions.size(), 1u);
    // One sum covers three copied fields: 5 + 20 + 40 = 65.
    EXPECT_EQ(added.bandwidth + added.ptime + added.maxptime, 65);
}

} // namespace
