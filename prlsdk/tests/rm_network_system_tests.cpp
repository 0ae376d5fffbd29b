// The component lists of the media network service: the "candidate" lines it writes and reads
// (whole, cut, padded and hostile), the default address rule, the remote list rebuilt from the
// peer's attributes with its change test, and the status text of a path.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "prlsdk/rm_network/system.h"
#include "prlsdk/tests/p2p_channel_test_support.h"

using rm_network::comp_info;
using rm_network::ice_comp_info;

namespace {

// The transaction id and the password are the same for every candidate, so the expected lines
// differ in host, port and channel type alone, and the log check has one password to look for.
P2PCEConnectInfo_ candidate(P2PCEChannelType_ type, const std::string& host, std::uint16_t port,
                            const std::string& sessionId = {})
{
    P2PCEConnectInfo_ info;
    info.channelType = type;
    info.host = host;
    info.port = port;
    info.tid = "0A1B2C3D";
    info.password = "secretpw";
    info.sessionID = sessionId;
    return info;
}

// The attributes as name: values in the order they were added.
std::multimap<std::string, std::string> attributes(const comp_info& info)
{
    // A multimap keeps equal keys in insertion order, so equal_range("candidate") gives the lines
    // in the order of the attribute list.
    std::multimap<std::string, std::string> all;
    const auto list = info.attributes.getList();
    for (int i = 0; i < list.count; ++i)
        all.emplace(orvcl::pod::copy(list.items[i].name), orvcl::pod::copy(list.items[i].value));
    return all;
}

class ComponentLists : public testing::Test {
protected:
    // Each call replaces the system made before, so a reference to an earlier system, or into its
    // lists, must not be used afterwards. The role goes in through the create info, while the
    // component is set on the finished object.
    rm_network::system& make(tag_st_media_component_type component, bool callee = false)
    {
        tag_rm_network_create_info info{};
        info.local_profile.is_callee = callee;
        m_system = std::make_unique<rm_network::system>(m_queue, info);
        m_system->component_ = component;
        return *m_system;
    }
    // Declared before the system that is built on it: members are destroyed in reverse order, so
    // the queue outlives the system.
    orvcl::smx::event_queue m_queue;
    std::unique_ptr<rm_network::system> m_system;
};

} // namespace

// The relay over TCP reported before the relay over UDP: the one relay offered is still the relay
// over UDP, the path this side sends on.
TEST_F(ComponentLists, WritesOneLinePerCandidateAndTheRelayAsDefault)
{
    // Capturing starts before the system is made, so the log of the whole build is covered. The
    // candidate lines themselves do carry the password; the log must not.
    channel_test::LogCapture log;
    auto& system = make(1);
    comp_info out;
    // Four candidates must give three lines: with a relay over UDP in the list, the one over TCP
    // (port 443, sess9) leaves no trace. The returned port and out.ip together are the default
    // address.
    const auto port = system.build_component_list(
        {candidate(PCT_localUdp, "192.0.2.7", 5004), candidate(PCT_Stun, "198.51.100.1", 6000),
         candidate(PCT_RelayTcp, "203.0.113.9", 443, "sess9"), candidate(PCT_RelayUdp, "203.0.113.9", 3478, "sess10")},
        out);
    EXPECT_EQ(port, 3478);
    EXPECT_EQ(out.ip, "203.0.113.9");
    const auto all = attributes(out);
    const auto lines = all.equal_range("candidate");
    std::vector<std::string> written;
    for (auto at = lines.first; at != lines.second; ++at)
        written.push_back(at->second);
    // The tokens are transaction id, component, password, transport, q value, address, port, the
    // word channel-type and its number: 1 for local, 2 for STUN, 3 for the relay.
    EXPECT_EQ(written, (std::vector<std::string>{
                           "0A1B2C3D 1 secretpw UDP 1 192.0.2.7 5004 channel-type 1",
                           "0A1B2C3D 1 secretpw UDP 1 198.51.100.1 6000 channel-type 2",
                           "0A1B2C3D 1 secretpw UDP 1 203.0.113.9 3478 channel-type 3",
                       }));
    // The attribute's name ends in the component number, so a system for component 1 writes sid1
    // and no sid2. Its value must belong to the relay that was offered, not to the one left out.
    ASSERT_EQ(all.count("sid1"), 1u);
    EXPECT_EQ(all.find("sid1")->second, "sess10");
    EXPECT_EQ(all.count("sid2"), 0u);
    log.expectFreeOf({"secretpw"});
}

TEST_F(ComponentLists, DefaultAddressRule)
{
    struct Case {
        const char* name;
        // All builds of a case run on one system, which carries the default from one to the next.
        // In the fourth case the first build sets r:1; in the second, r2 gives no line, and the
        // STUN entry gives the single line and moves the default to s:2.
        std::vector<std::vector<P2PCEConnectInfo_>> builds; // successive calls
        std::string ip;
        std::uint16_t port;
        std::size_t lastCandidates;
    } cases[] = {
        {"relay then STUN keeps the relay",
         {{candidate(PCT_RelayTcp, "r", 1, "s"), candidate(PCT_Stun, "s", 2)}}, "r", 1, 2},
        {"STUN then relay ends with the relay",
         {{candidate(PCT_Stun, "s", 2), candidate(PCT_RelayUdp, "r", 1, "s")}}, "r", 1, 2},
        {"local never replaces an earlier default",
         {{candidate(PCT_Stun, "s", 2)}, {candidate(PCT_localUdp, "l", 3)}}, "s", 2, 1},
        {"a later build reports no relay, a STUN entry replaces the default",
         {{candidate(PCT_RelayTcp, "r", 1, "s")}, {candidate(PCT_RelayTcp, "r2", 4, "t"), candidate(PCT_Stun, "s", 2)}},
         "s", 2, 1},
        {"an empty list keeps the default", {{candidate(PCT_localUdp, "l", 3)}, {}}, "l", 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new system for each case, or the default left by the case before would decide this
        // one.
        auto& system = make(2);
        comp_info out;
        for (const auto& build : c.builds) {
            // Emptied before each build, so an address reported without a matching candidate was
            // remembered by the system: the empty list still gives l:3, with no lines.
            out = comp_info{};
            system.build_component_list(build, out);
        }
        EXPECT_EQ(out.ip, c.ip);
        EXPECT_EQ(out.port, c.port);
        EXPECT_EQ(attributes(out).count("candidate"), c.lastCandidates);
    }
}

// Tokens are taken by position. With a leading space the first token is empty, "t" lands in the
// component's place and reads as 2, and "h" lands in the port's, where decoding fails.
TEST(CandidateLine, Decoding)
{
    const std::string whole = "0A1B2C3D 1 pw12 UDP 1 192.0.2.7 5004 channel-type 1";
    // The expected fields count for refused lines too: what was read before the failure stays, the
    // rest keeps its initial value. A port that ends the line is not stored, so "h 9" leaves 0,
    // while "h 9 channel-type" leaves 9.
    struct Case {
        const char* name;
        std::string line;
        // A bad port refuses the line: 65537 must not be cut to 16 bits and pass as 1. A bad
        // channel type, 7 or "1x", is accepted and read as 0.
        bool ok;
        int component;
        std::uint16_t port;
        int channelType;
        std::string tid;
    } cases[] = {
        {"whole", whole, true, 1, 5004, 1, "0A1B2C3D"},
        {"followed by more text", whole + " extra words", true, 1, 5004, 1, "0A1B2C3D"},
        {"extra spaces between tokens", "t  2   pw UDP  1 10.0.0.1  7 channel-type   2", true, 2, 7, 2, "t"},
        {"leading space makes token 1 empty and shifts the rest", " t 1 pw UDP 1 h 9 channel-type 3", false, 2, 0, 0, ""},
        {"cut after token 8", "t 1 pw UDP 1 h 9 channel-type", false, 1, 9, 0, "t"},
        {"cut after token 7", "t 1 pw UDP 1 h 9", false, 1, 0, 0, "t"},
        {"ended by a space after token 8", "t 1 pw UDP 1 h 9 channel-type ", false, 1, 9, 0, "t"},
        {"no space at all", "justonetoken", false, -1, 0, 0, ""},
        {"empty", "", false, -1, 0, 0, ""},
        {"port above 65535", "t 1 pw UDP 1 h 65537 channel-type 1", false, 1, 0, 0, "t"},
        {"port 0", "t 1 pw UDP 1 h 0 channel-type 1", false, 1, 0, 0, "t"},
        {"port not a number", "t 1 pw UDP 1 h -5 channel-type 1", false, 1, 0, 0, "t"},
        {"unknown channel type", "t 1 pw UDP 1 h 9 channel-type 7", true, 1, 9, 0, "t"},
        {"channel type with trailing garbage", "t 1 pw UDP 1 h 9 channel-type 1x", true, 1, 9, 0, "t"},
        {"only spaces", "         ", false, -1, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ice_comp_info out;
        EXPECT_EQ(rm_network::system::decode_component(out, c.line), c.ok);
        EXPECT_EQ(out.component, c.component);
        EXPECT_EQ(out.port, c.port);
        EXPECT_EQ(out.channel_type, c.channelType);
        EXPECT_EQ(out.tid, c.tid);
    }
    ice_comp_info full;
    ASSERT_TRUE(rm_network::system::decode_component(full, whole));
    EXPECT_EQ(full.password, "pw12");
    EXPECT_EQ(full.transport, 0);
    EXPECT_FLOAT_EQ(full.qvalue, 1.0f);
    EXPECT_EQ(full.ip, "192.0.2.7");
}

TEST(CandidateLine, ExtractParamAndSkipChars)
{
    // A writable array, because extract_param takes a plain char pointer.
    char text[] = "ab cd";
    std::string out;
    char* next = rm_network::system::extract_param(text, " ", out);
    EXPECT_EQ(out, "ab");
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next, "cd");
    // Null means that no separator followed, not that nothing was read: the last token is still
    // delivered in out.
    EXPECT_EQ(rm_network::system::extract_param(next, " ", out), nullptr);
    EXPECT_EQ(out, "cd");
    char empty[] = "";
    EXPECT_EQ(rm_network::system::extract_param(empty, " ", out), nullptr);
    // Empty input clears out instead of leaving the "cd" of the previous call.
    EXPECT_EQ(out, "");
    const char* spaced = "   x";
    EXPECT_EQ(rm_network::system::skip_chars(spaced, " "), spaced + 3);
}

namespace {

comp_info peer(std::initializer_list<std::pair<std::string, std::string>> entries, const std::string& ip = {},
               std::uint16_t port = 0)
{
    comp_info info;
    info.ip = ip;
    info.port = port;
    // The value comes before the name. Entries with the same name add up, so one peer can carry
    // several candidates.
    for (const auto& [name, value] : entries)
        info.attributes.set(value, name, "");
    return info;
}

} // namespace

TEST_F(ComponentLists, RemoteListFromThePeersAttributes)
{
    auto& caller = make(1, false);
    // Of the five candidates, t2 is dropped for its component 2 and t5 for its port 99999. The
    // plain address adds no fourth entry, and the first list ever set counts as a change.
    ASSERT_TRUE(caller.set_remote_component_list(
        peer({{"sid1", "sessA"},
              {"sid2", "sessB"},
              {"candidate", "t1 1 p UDP 1 10.0.0.1 5000 channel-type 1"},
              {"candidate", "t2 2 p UDP 1 10.0.0.1 5001 channel-type 1"},
              {"candidate", "t3 1 p UDP 1 10.0.0.2 6000 channel-type 2"},
              {"candidate", "t4 1 p UDP 1 10.0.0.3 443 channel-type 3"},
              {"candidate", "t5 1 p UDP 1 10.0.0.4 99999 channel-type 1"},
              {"other", "ignored"}},
             "10.0.0.1", 5000),
        7));
    const auto& list = caller.remote_list_;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].channelType, PCT_localUdp);
    EXPECT_EQ(list[1].channelType, PCT_Stun);
    EXPECT_EQ(list[2].channelType, PCT_RelayTcp);
    EXPECT_EQ(list[2].relayInfo, RRT_None) << "the caller allocates";
    // The session id comes from sid1, matching component 1, and is put on every entry, not just
    // the relay.
    for (const auto& entry : list)
        EXPECT_EQ(entry.sessionID, "sessA");
    EXPECT_TRUE(caller.ice_);
    EXPECT_EQ(caller.status_tag_, 7);

    // This destroys the caller's system, so caller and list are not to be used from here on.
    auto& callee = make(1, true);
    callee.set_remote_component_list(peer({{"candidate", "t4 1 p UDP 1 10.0.0.3 443 channel-type 3"}}), 1);
    ASSERT_EQ(callee.remote_list_.size(), 1u);
    EXPECT_EQ(callee.remote_list_[0].relayInfo, RRT_Associate);

    auto& rtcp = make(2);
    // Without candidates the plain address becomes the single entry. For component 2 its port is
    // one higher, 6000 giving 6001, and ice_ stays false.
    rtcp.set_remote_component_list(peer({}, "10.0.0.9", 6000), 1);
    ASSERT_EQ(rtcp.remote_list_.size(), 1u);
    EXPECT_EQ(rtcp.remote_list_[0].port, 6001);
    EXPECT_EQ(rtcp.remote_list_[0].relayInfo, RRT_RemoteAssociate);
    EXPECT_FALSE(rtcp.ice_);
}

TEST_F(ComponentLists, RemoteListChangeTest)
{
    const auto line = [](const std::string& tid, int port) {
        return std::pair<std::string, std::string>{"candidate",
                                                   tid + " 1 p UDP 1 10.0.0.1 " + std::to_string(port) + " channel-type 1"};
    };
    struct Case {
        const char* name;
        comp_info first, second;
        // The expected answer of the second call. Two empty lists still count as a change, unlike
        // two equal plain addresses.
        bool changed;
    } cases[] = {
        {"the same candidates", peer({line("a", 5000)}, "h", 1), peer({line("a", 5000)}, "h", 1), false},
        {"a changed port", peer({line("a", 5000)}, "h", 1), peer({line("a", 5001)}, "h", 1), true},
        {"a changed transaction id", peer({line("a", 5000)}, "h", 1), peer({line("b", 5000)}, "h", 1), true},
        {"one more candidate", peer({line("a", 5000)}, "h", 1), peer({line("a", 5000), line("b", 5002)}, "h", 1), true},
        {"no port and no candidates", peer({}), peer({}), true},
        {"the same plain address", peer({}, "h", 4000), peer({}, "h", 4000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& system = make(1);
        // Sets the list to compare with; its own answer is not checked.
        system.set_remote_component_list(c.first, 1);
        EXPECT_EQ(system.set_remote_component_list(c.second, 1), c.changed);
    }
}

TEST(ActiveCompInfo, StatusText)
{
    rm_network::active_comp_info info;
    info.comp = 1;
    info.local_ip = "10.0.0.1";
    info.local_port = 5004;
    info.dest_ip = "10.0.0.2";
    info.dest_port = 6000;
    info.active = true;
    // The channel was not set above and prints as -1, and flags print as 1 or 0. Each field ends
    // with a newline, the last one too.
    EXPECT_EQ(info.getString(), "comp=1\nchannel=-1\nlocal_ip=10.0.0.1\nlocal_port=5004\ndest_ip=10.0.0.2\n"
                                "dest_port=6000\nactive=1\nconnected=0\n");
}

TEST(CandidateLine, MaskedForLogs)
{
    EXPECT_EQ(rm_network::system::masked_candidate("t 1 secret UDP 1 h 9 channel-type 1"),
              "t 1 **** UDP 1 h 9 channel-type 1");
    // A line cut right after the password must be masked as well, although no separator follows
    // it.
    EXPECT_EQ(rm_network::system::masked_candidate("t 1 secret"), "t 1 ****");
}
