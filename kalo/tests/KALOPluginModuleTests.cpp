#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/Plugin/KALOPluginModule.h"
#include "kalo/tests/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace module_test;
using Events = std::vector<std::string>;

std::string plugin(NyxSharedPtr<KALOPluginInfo> const& p)
{
    // The version in hundredths, written without the locale's help.
    long const hundredths = std::lround(p->version() * 100);
    return utf8(p->pluginId()) + "/" + std::to_string(p->type()) + "/v" + std::to_string(hundredths) + "/" + utf8(p->locale());
}

class PluginObserver : public KALOPluginObserver {
public:
    Events events;
    void onPluginPresence(NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<KALOPluginInfo> p, int present) override
    {
        events.push_back("presence " + name(buddy) + " " + plugin(p) + " " + std::to_string(present));
    }
    void onPluginPresenceResult(NyxSharedPtr<KALOPluginInfo> p, int present, unsigned int error) override
    {
        events.push_back("result " + plugin(p) + " " + std::to_string(present) + " " + std::to_string(error));
    }
    void onApplicationMessage(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                              NyxSharedPtr<NyxString> id, NyxSharedPtr<NyxString> cookie, NyxSharedPtr<NyxString> message,
                              unsigned int sequence) override
    {
        events.push_back("message " + name(recipient) + " " + name(sender) + " " + utf8(id) + " " + utf8(cookie) + " " +
                         utf8(message) + " " + std::to_string(sequence));
    }
    void onSessionInitiation(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                             NyxSharedPtr<KALOPluginInfo> p, NyxSharedPtr<NyxString> cookie, int action) override
    {
        events.push_back("session " + name(recipient) + " " + name(sender) + " " + plugin(p) + " " + utf8(cookie) + " " +
                         std::to_string(action));
    }
    void onHandshakeError(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                          NyxSharedPtr<NyxString> cookie, unsigned int error) override
    {
        events.push_back("handshake error " + name(recipient) + " " + name(sender) + " " + utf8(cookie) + " " +
                         std::to_string(error));
    }
};

class Ignoring : public IBuddyManager {
public:
    int isBuddy(NyxSharedPtr<KALOIdentity>) override { return 1; }
    int isIgnored(NyxSharedPtr<KALOIdentity> identity, int) override { return utf8(identity->username()) == "mallory"; }
};

NyxSharedPtr<KALOPluginInfo> makePlugin(char const* id, double version, char const* locale)
{
    NyxSharedPtr<KALOPluginInfo> p(new KALOPluginInfo);
    p->setPluginId(NyxString::make(id));
    p->setVersion(version);
    p->setLocale(NyxString::make(locale));
    return p;
}

class KALOPluginModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        registerModule(module);
        module->addObserver(NyxWeakPtr<KALOPluginObserver>(observer.get()));
        service->serviceAccess()->setBuddyManager(NyxSharedPtr<IBuddyManager>(new Ignoring));
    }
    Events take()
    {
        Events out = observer->events;
        observer->events.clear();
        return out;
    }
    NyxSharedPtr<KALOPluginModule> module{new KALOPluginModule};
    NyxSharedPtr<PluginObserver> observer{new PluginObserver};
    NyxSharedPtr<KALOIdentity> alice = KALOIdentity::make("alice");
    NyxSharedPtr<KALOIdentity> bob = KALOIdentity::make("bob");
    NyxSharedPtr<KALOPluginInfo> chess = makePlugin("chess", 1.5, "en_US");
    NyxSharedPtr<NyxString> cookie = NyxString::make("c1");
};

TEST_F(KALOPluginModuleTest, RequestsGoOutFieldByField)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.plugin")).get(), module.get());
    Fields const session = {{1, "alice"}, {5, "bob"}, {308, "chess"}, {336, "4"}, {135, "1.5"}, {310, "en_US"}, {59, "c1"}};
    auto step = [&](char const* action) { return session + Fields{{222, action}}; };
    auto s = [](char const* value) { return NyxString::make(value); };
    checkRequests({
        {[&] { module->sendPluginPresence(chess, 1); }, SVC_APPLICATION_PRESENCE,
         {{302, "316"}, {300, "316"}, {258, "chess"}, {135, "1.5"}, {310, "en_US"}, {301, "316"}, {303, "316"}, {13, "1"}}},
        {[&] { module->sendPluginsPresence({makePlugin("a", 2, ""), makePlugin("b", 0.25, "fr")}, 0); },
         SVC_APPLICATION_PRESENCE,
         {{302, "316"}, {300, "316"}, {258, "a"}, {135, "2"}, {310, ""}, {301, "316"}, {300, "316"}, {258, "b"},
          {135, "0.25"}, {310, "fr"}, {301, "316"}, {303, "316"}, {13, "0"}}},
        {[&] { module->sendPluginsPresence({}, 7); }, SVC_APPLICATION_PRESENCE, {{302, "316"}, {303, "316"}, {13, "1"}}},
        {[&] { module->sendInvite(alice, bob, chess, cookie); }, SVC_PLUGIN_SESSION_INITIATION, step("1")},
        {[&] { module->sendAccept(alice, bob, chess, cookie); }, SVC_PLUGIN_SESSION_INITIATION, step("2")},
        {[&] { module->sendDecline(alice, bob, chess, cookie); }, SVC_PLUGIN_SESSION_INITIATION, step("3")},
        {[&] { module->sendCancel(alice, bob, chess, cookie); }, SVC_PLUGIN_SESSION_INITIATION, step("4")},
        {[&] { module->sendClose(alice, bob, chess, cookie); }, SVC_PLUGIN_SESSION_INITIATION, step("5")},
        {[&] { module->sendLoaded(alice, bob, chess, cookie); }, SVC_PLUGIN_SESSION_INITIATION, step("6")},
        {[&] { module->sendUnloaded(alice, bob, chess, cookie); }, SVC_PLUGIN_SESSION_INITIATION, step("7")},
        {[&] { module->sendMessage(alice, bob, s("chess"), cookie, s("e4"), 3); }, SVC_APPLICATION_MESSAGE,
         {{1, "alice"}, {5, "bob"}, {258, "chess"}, {59, "c1"}, {14, "e4"}, {194, "3"}}},
        {[&] { module->sendMessage(alice, bob, s("chess"), cookie, s("e4")); }, SVC_APPLICATION_MESSAGE,
         {{1, "alice"}, {5, "bob"}, {258, "chess"}, {59, "c1"}, {14, "e4"}}},
    });
    module->sendHandshakeError(alice, bob, cookie, 12);
    NyxSharedPtr<KALOMessage> error = takeSent();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->header.service, SVC_PLUGIN_SESSION_INITIATION);
    EXPECT_EQ(error->header.status, -1);
    EXPECT_EQ(fieldsOf(error), (Fields{{1, "alice"}, {5, "bob"}, {59, "c1"}, {66, "12"}}));

    NyxSharedPtr<KALOPluginModule> alone(new KALOPluginModule);
    alone->sendPluginPresence(chess, 1);
    alone->sendInvite(alice, bob, chess, cookie);
    alone->sendMessage(alice, bob, s("chess"), cookie, s("e4"));
    EXPECT_TRUE(client->sent.empty());
}

TEST_F(KALOPluginModuleTest, SessionStepsAndApplicationMessagesReachOnlyTheirAddressee)
{
    Fields const step = {{4, "bob"}, {241, "2"}, {5, "alice"}, {59, "c1"}, {222, "2"}, {308, "chess"}, {336, "9"},
                         {135, "1.5"}, {310, "de"}};
    Fields const message = {{4, "bob"}, {5, "alice"}, {258, "chess"}, {59, "c1"}, {14, "e4"}};
    checkPackets({
        {233, 1, step, {"session alice@0 bob@2 chess/9/v150/de c1 2"}},
        {233, -1, step + Fields{{66, "40"}}, {"handshake error alice@0 bob@2 c1 40"}},
        {233, 0, step, {"handshake error alice@0 bob@2 c1 4294967295"}},
        {233, 1, {{4, "bob"}, {5, "alice"}, {59, "c1"}}, {"session alice@0 bob@0 /4/v0/ c1 -1"}},
        {233, 1, {{4, "bob"}, {5, "carol"}, {59, "c1"}, {222, "1"}}, {}},
        {233, 1, {{4, "bob"}, {5, "alice"}, {222, "1"}}, {}},
        {233, 1, {{5, "alice"}, {59, "c1"}, {222, "1"}}, {}},
        {233, 1, {{4, "mallory"}, {5, "alice"}, {59, "c1"}, {222, "1"}}, {}},
        {234, 1, message + Fields{{194, "8"}}, {"message alice@0 bob@0 chess c1 e4 8"}},
        {234, 0, message, {"message alice@0 bob@0 chess c1 e4 4294967295"}},
        {234, 1, {{4, "bob"}, {5, "carol"}, {258, "chess"}, {59, "c1"}, {14, "e4"}}, {}},
        {234, 1, {{4, "bob"}, {5, "alice"}, {59, "c1"}, {14, "e4"}}, {}},
        {234, 1, {{4, "bob"}, {5, "alice"}, {258, "chess"}, {59, "c1"}}, {}},
        {234, 1, {{4, "mallory"}, {5, "alice"}, {258, "chess"}, {59, "c1"}, {14, "e4"}}, {}},
        {232, 1, step, {}},
    }, [&] { return take(); });
}

TEST_F(KALOPluginModuleTest, PresenceAndBuddyInfoReportEachPluginRecord)
{
    Fields const two = records("316", {{{258, "a"}, {135, "2.5"}, {310, "en"}}, {{258, "b"}}});
    checkPackets({
        {235, 1, Fields{{7, "bob"}, {13, "1"}} + two, {"presence bob@0 a/4/v250/en 1", "presence bob@0 b/4/v0/ 1"}},
        {235, 1, Fields{{7, "bob"}, {13, "0"}} + two, {"presence bob@0 a/4/v250/en 0", "presence bob@0 b/4/v0/ 0"}},
        {235, 0, Fields{{13, "1"}, {66, "5"}} + two, {"result a/4/v250/en 1 5", "result b/4/v0/ 1 5"}},
        {235, 0, Fields{{13, "1"}} + two, {"result a/4/v250/en 1 4294967295", "result b/4/v0/ 1 4294967295"}},
        // Lists of another type, and a list not closed, carry no plug-ins.
        {235, 1, Fields{{7, "bob"}, {13, "1"}} + records("5", {{{258, "a"}}}), {}},
        {235, 1, {{7, "bob"}, {13, "1"}, {302, "316"}, {300, "316"}, {258, "a"}, {301, "316"}}, {}},
        // Starts of the type inside the list end where it ends: its records are read once.
        {235, 1, Fields{{7, "bob"}, {13, "1"}, {302, "316"}, {302, "316"}} + records("316", {{{258, "a"}}}),
         {"presence bob@0 a/4/v0/ 1"}},
        {240, 1,
         {{7, "bob"}, {241, "2"}, {300, "316"}, {258, "a"}, {135, "1"}, {301, "316"}, {7, "carol"}, {241, "0"},
          {300, "316"}, {310, "fr"}, {301, "316"}, {258, "c"}},
         {"presence bob@2 a/4/v100/ 1", "presence carol@0 c/4/v0/fr 1"}},
        {240, 1, {{258, "x"}, {7, "bob"}, {300, "316"}, {135, "3"}, {301, "316"}}, {}},
    }, [&] { return take(); });
}

// Versions keep their "." both ways while the numeric locale writes decimal commas; the locale is
// built from the system's sources into a folder of the test's own.
TEST_F(KALOPluginModuleTest, VersionsIgnoreACommaLocale)
{
    std::string made = (std::filesystem::path(::testing::TempDir()) / "comma-locale-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(made.data()));
    std::filesystem::path const folder = made;
    struct Removal {
        std::filesystem::path folder;
        ~Removal() { std::filesystem::remove_all(folder); }
    } const removal{folder};
    std::string const build = "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0 && !std::filesystem::exists(folder / "de_DE.UTF-8"))
        GTEST_SKIP() << "localedef could not make a comma locale (Debian package locales)";
    std::string const before = std::setlocale(LC_NUMERIC, nullptr);
    char const* oldPath = std::getenv("LOCPATH");
    std::string const savedPath = oldPath ? oldPath : "";
    setenv("LOCPATH", folder.c_str(), 1);
    bool const changed = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (!changed) {
        oldPath ? setenv("LOCPATH", savedPath.c_str(), 1) : unsetenv("LOCPATH");
        GTEST_SKIP() << "the comma locale could not be set";
    }
    char comma[16];
    std::snprintf(comma, sizeof comma, "%g", 1.5);
    EXPECT_STREQ(comma, "1,5");

    module->sendPluginPresence(chess, 1);
    Fields const sent = fieldsOf(takeSent());
    receive(233, 1, {{4, "bob"}, {5, "alice"}, {59, "c1"}, {135, "1.5"}});
    Events const read = take();

    std::setlocale(LC_NUMERIC, before.c_str());
    oldPath ? setenv("LOCPATH", savedPath.c_str(), 1) : unsetenv("LOCPATH");
    ASSERT_GT(sent.size(), 3u);
    EXPECT_EQ(sent[3], (Fields::value_type{135, "1.5"}));
    EXPECT_EQ(read, (Events{"session alice@0 bob@0 /4/v150/ c1 -1"}));
}

}  // namespace
