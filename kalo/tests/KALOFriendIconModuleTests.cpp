/*
 * Tests the friend icon module apart from the upload itself: announcing an icon by checksum,
 * asking for and answering downloads, reporting upload results, and computing and comparing
 * checksums. Outgoing calls are checked by their fields. Incoming messages pass through the
 * service to the module, whose callbacks an observer writes down as lines of text. The icon host
 * set in SetUp, and any host a test adds, decide which download addresses may reach the observer.
 */
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/FriendIcon/KALOFriendIconModule.h"
#include "kalo/tests/ModuleTestSupport.h"
#include "nyx/Errors/NyxCommonErrors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace module_test;

// Two digits for each byte, zeros included, so 7 in four bytes reads 00000007. A null buffer
// prints as <null> and an empty one as nothing, which lets a test tell them apart.
std::string hex(NyxSharedPtr<KALOBuffer> const& b)
{
    if (!b)
        return "<null>";
    std::string out;
    char two[3];
    for (unsigned i = 0; i < b->length(); ++i) {
        std::snprintf(two, sizeof two, "%02x", b->buffer()[i]);
        out += two;
    }
    return out;
}

// The length is passed along, so zero bytes inside the string are kept.
NyxSharedPtr<KALOBuffer> bytes(std::string const& raw)
{
    return NyxSharedPtr<KALOBuffer>(new KALOBuffer(raw.data(), static_cast<unsigned>(raw.size())));
}

// One line for each callback, with sender before recipient, so that a swapped pair shows up in the
// comparison.
class IconObserver : public KALOFriendIconObserver {
public:
    std::vector<std::string> events;
    void onReceiveIcon(NyxSharedPtr<KALOIdentity> s, NyxSharedPtr<KALOIdentity> r, NyxSharedPtr<KALOBuffer> c) override
    {
        events.push_back("icon " + name(s) + " " + name(r) + " " + hex(c));
    }
    void onReceiveIconDownloadRequest(NyxSharedPtr<KALOIdentity> s, NyxSharedPtr<KALOIdentity> r) override
    {
        events.push_back("request " + name(s) + " " + name(r));
    }
    void onReceiveIconDownloadResponse(NyxSharedPtr<KALOIdentity> s, NyxSharedPtr<KALOIdentity> r, NyxSharedPtr<NyxString> u,
                                       NyxSharedPtr<KALOBuffer> c) override
    {
        events.push_back("response " + name(s) + " " + name(r) + " " + utf8(u) + " " + hex(c));
    }
    void onReceiveIconDownloadRefresh(NyxSharedPtr<KALOIdentity> s, NyxSharedPtr<KALOIdentity> r, NyxSharedPtr<NyxString> u) override
    {
        events.push_back("refresh " + name(s) + " " + name(r) + " " + utf8(u));
    }
    void onReceiveFriendIconFT(NyxSharedPtr<KALOIdentity> a, NyxSharedPtr<NyxString> f, NyxSharedPtr<NyxString> u,
                               unsigned int e) override
    {
        events.push_back("uploaded " + name(a) + " '" + utf8(f) + "' '" + utf8(u) + "' " + std::to_string(e));
    }
    void onReceiveFriendIconFTError() override { events.push_back("upload failed"); }
};

// "mallory" is ignored.
class Buddies : public IBuddyManager {
public:
    // Everybody is a buddy, so a dropped message can't be put down to the sender being a stranger.
    int isBuddy(NyxSharedPtr<KALOIdentity>) override { return 1; }
    int isIgnored(NyxSharedPtr<KALOIdentity> identity, int) override { return name(identity) == "mallory@0"; }
};

class KALOFriendIconModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // Download addresses are checked against this host, so it must be set before any answer
        // arrives.
        service->configuration()->setFriendIconServer(NyxString::make("icons.example.net"));
        service->serviceAccess()->setBuddyManager(NyxSharedPtr<IBuddyManager>(new Buddies));
        registerModule(module);
        module->addObserver(NyxWeakPtr<KALOFriendIconObserver>(observer.get()));
    }
    std::vector<std::string> take()
    {
        // Swapping with an empty list hands over the events and clears them in one step.
        std::vector<std::string> out;
        out.swap(observer->events);
        return out;
    }
    NyxSharedPtr<KALOFriendIconModule> module{new KALOFriendIconModule};
    NyxSharedPtr<IconObserver> observer{new IconObserver};
    NyxSharedPtr<KALOIdentity> me = KALOIdentity::make("alice");
    // On another network than alice, which is why requests to bob carry a field 241 as well.
    NyxSharedPtr<KALOIdentity> bob = KALOIdentity::make("bob", KALO_CloudWindowsLive);
};

// Field 192 is the first four checksum bytes, high byte first, as a signed number: 12 34 56 78
// gives 305419896 and FF FF FF FE gives -2. Fewer than four bytes, as in "ab", give 0. A null
// recipient and one with an empty name both leave out field 5.
TEST_F(KALOFriendIconModuleTest, RequestsGoOutFieldByField)
{
    checkRequests({
        {[&] { module->sendIcon(me, bob, bytes("\x12\x34\x56\x78"), 0); }, 189,
         {{1, "alice"}, {5, "bob"}, {241, "2"}, {212, "0"}, {192, "305419896"}}},
        {[&] { module->sendIcon(me, {}, bytes("\xFF\xFF\xFF\xFE"), 1); }, 189, {{1, "alice"}, {212, "1"}, {192, "-2"}}},
        {[&] { module->sendIcon(me, KALOIdentity::make(""), bytes("ab"), 1); }, 189, {{1, "alice"}, {212, "1"}, {192, "0"}}},
        {[&] { module->sendIconDownloadRequest(me, bob); }, 190, {{1, "alice"}, {5, "bob"}, {241, "2"}, {13, "1"}}},
        {[&] {
             // The length of 4 is needed because the literal begins with a zero byte and would
             // otherwise end there. The bytes 00 00 01 00 make 256.
             module->sendIconDownloadResponse(me, bob, NyxString::make("https://icons.example.net/a"),
                                              bytes(std::string("\0\0\1\0", 4)));
         },
         190,
         {{1, "alice"}, {5, "bob"}, {241, "2"}, {13, "2"}, {20, "https://icons.example.net/a"}, {192, "256"}}},
        {[&] { module->sendIconDownloadRefresh(me, bob, NyxString::make("u")); }, 190,
         {{1, "alice"}, {5, "bob"}, {241, "2"}, {13, "3"}, {20, "u"}}},
        {[&] { module->sendIconDownloadRequest(me, KALOIdentity::make("alice", KALO_CloudSametime)); }, 190,
         {{1, "alice"}, {5, "alice"}, {241, "9"}, {13, "1"}}},
    });
    // The same name on the same network is the user herself, so nothing is sent. The row above
    // shows that the same name on another network is somebody else.
    module->sendIconDownloadRequest(me, KALOIdentity::make("alice"));
    EXPECT_TRUE(client->sent.empty());
}

TEST_F(KALOFriendIconModuleTest, AnnouncementsCarryTheChecksumInItsFourByteForm)
{
    Fields const names = {{4, "bob"}, {5, "alice"}};
    receive(189, 1, names + Fields{{192, "305419896"}});
    receive(189, 1, names + Fields{{192, "-2"}});
    // The later sender field wins and takes the network that follows it: carol@2 and not bob@0.
    receive(189, 1, names + Fields{{192, "7"}, {4, "carol"}, {241, "2"}});
    EXPECT_EQ(take(), (std::vector<std::string>{"icon bob@0 alice@0 12345678", "icon bob@0 alice@0 fffffffe",
                                                "icon carol@2 alice@0 00000007"}));
    // In turn: no checksum, an empty one, one that isn't a number, one with a letter after the
    // digit, an ignored sender, and no sender. "1x" must not be read as 1.
    for (Fields const& dropped : {names, names + Fields{{192, ""}}, names + Fields{{192, "abc"}}, names + Fields{{192, "1x"}},
                                  Fields{{4, "mallory"}, {5, "alice"}, {192, "1"}}, Fields{{5, "alice"}, {192, "1"}}})
        receive(189, 1, dropped);
    // The fields are complete; status 0 alone is the reason to drop it.
    receive(189, 0, names + Fields{{192, "1"}});
    EXPECT_TRUE(take().empty());
}

TEST_F(KALOFriendIconModuleTest, DownloadAnswersReachTheApplicationOnlyWithAnIconHostAddress)
{
    // Added in mixed case, while the address below has the host in small letters: hosts are
    // compared without regard to case.
    module->addIconHost("Cdn.Example.Org");
    Fields const names = {{4, "bob"}, {5, "alice"}};
    receive(190, 1, names + Fields{{13, "1"}});
    receive(190, 1, names + Fields{{13, "2"}, {20, "https://icons.example.net/bob.png"}, {192, "16"}});
    receive(190, 1, names + Fields{{13, "2"}, {20, "http://cdn.example.org:8080/b"}});
    receive(190, 1, names + Fields{{13, "3"}, {20, "HTTP://ICONS.EXAMPLE.NET/x"}});
    // The port 8080 doesn't count in the host check. The last line ends in a space because an
    // answer without field 192 gives an empty buffer; a null one would print <null>.
    EXPECT_EQ(take(), (std::vector<std::string>{"request bob@0 alice@0",
                                                "response bob@0 alice@0 https://icons.example.net/bob.png 00000010",
                                                "response bob@0 alice@0 http://cdn.example.org:8080/b "}));
    // The whole host must match, so icons.example.net.evil.com fails although it begins with the
    // right name. A user part before the host, a scheme other than http or https, and an address
    // with no scheme are refused too.
    for (char const* url : {"", "file:///etc/passwd", "https://evil.example.com/x", "https://icons.example.net.evil.com/",
                            "https://user@icons.example.net/x", "ftp://icons.example.net/x", "icons.example.net/x"})
        receive(190, 1, names + Fields{{13, "2"}, {20, url}});
    // An unknown value in field 13 is dropped even with a good address, and so is a message
    // without that field.
    receive(190, 1, names + Fields{{13, "4"}, {20, "https://icons.example.net/"}});
    receive(190, 1, names);
    receive(190, 1, Fields{{4, "mallory"}, {5, "alice"}, {13, "1"}});
    EXPECT_TRUE(take().empty());
}

TEST_F(KALOFriendIconModuleTest, UploadResultsAreReported)
{
    // Five results give three events. Status 1 needs the user in field 5; a missing file name or
    // address comes out as an empty string and a missing number as 0. Status -1 reports failure
    // without any field, and status 2 reports nothing.
    receive(194, 1, {{5, "alice"}, {27, "me.png"}, {20, "https://icons.example.net/me"}, {38, "604800"}});
    receive(194, 1, {{5, "alice"}});
    receive(194, 1, {{27, "me.png"}});
    receive(194, -1, {});
    receive(194, 2, {});
    EXPECT_EQ(take(), (std::vector<std::string>{"uploaded alice@0 'me.png' 'https://icons.example.net/me' 604800",
                                                "uploaded alice@0 '' '' 0", "upload failed"}));
}

TEST_F(KALOFriendIconModuleTest, ChecksumsBindTheIconToTheUserName)
{
    // Each call starts with a fresh error, so the text after the checksum belongs to that call
    // alone.
    auto checksum = [&](char const* icon, unsigned length, char const* user) {
        NyxError error;
        NyxSharedPtr<KALOBuffer> result = module->computeIconChecksum(icon, length, KALOIdentity::make(user), error);
        return hex(result) + " " + error.error();
    };
    // The text of an error that was never set, which is what a successful call must leave behind.
    std::string const none = NyxError().error();
    std::string const invalid = NyxCommonErrors::FND_commonInvalidParameter;
    // The same three icon bytes give another result for each spelling of the name; upper case and
    // accents both count. The result is 8 bytes, shown as 16 digits.
    EXPECT_EQ(checksum("abc", 3, "joe"), "d6361197b2ba042e " + none);
    EXPECT_EQ(checksum("abc", 3, "Joe"), "79f9daec9f8e0c46 " + none);
    EXPECT_EQ(checksum("abc", 3, "jos\xC3\xA9"), "b76fb815e5edfe99 " + none);
    // No length, no icon bytes or no user name: each gives a null result and sets the error.
    EXPECT_EQ(checksum("abc", 0, "joe"), "<null> " + invalid);
    EXPECT_EQ(checksum(nullptr, 3, "joe"), "<null> " + invalid);
    EXPECT_EQ(checksum("abc", 3, ""), "<null> " + invalid);
    // An error that is already set on entry stops the work, and the caller's error is left as it
    // was.
    NyxError already(NyxCommonErrors::FND_netConnectionClosed);
    EXPECT_FALSE(module->computeIconChecksum("abc", 3, me, already));
    EXPECT_EQ(std::string(already.error()), NyxCommonErrors::FND_netConnectionClosed);

    // An 8-byte checksum matches a 16-byte one when it equals its beginning, whichever side is the
    // shorter. Sharing a beginning isn't enough by itself: 12 bytes against 16 fail, and so do 7
    // against 8.
    std::string const digest = "0123456789abcdef";
    struct Case {
        std::string reference, candidate;
        bool matches;
    } const cases[] = {
        {digest, digest.substr(0, 8), true},  {digest, "0123456X", false},         {digest.substr(0, 8), digest, true},
        {digest.substr(0, 8), "0123456", false}, {digest.substr(0, 12), digest, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(module->verifyIconChecksum(bytes(c.reference), bytes(c.candidate)), c.matches) << c.reference << "/" << c.candidate;
    // Without a reference there is nothing to compare with, and the answer must be no match.
    EXPECT_FALSE(module->verifyIconChecksum({}, bytes(digest)));
}

}  // namespace
