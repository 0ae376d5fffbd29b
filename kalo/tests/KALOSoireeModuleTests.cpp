#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/Soiree/KALOSoireeModule.h"
#include "kalo/tests/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace module_test;
using Events = std::vector<std::string>;

// The document by its root element's name and its number of children.
std::string document(NyxSharedPtr<NyxXMLNode> const& data)
{
    if (!data)
        return "null";
    NyxSharedPtr<NyxString> root = data->getName();
    return "<" + (root ? utf8(root) : std::string()) + ">/" + std::to_string(data->childNodeCount());
}

class SoireeObserver : public KALOSoireeObserver {
public:
    Events events;
    void onSoireeData(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<NyxXMLNode> data) override
    {
        events.push_back("data " + name(user) + " " + document(data));
    }
    void onPulsefeed(NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<NyxXMLNode> data) override
    {
        events.push_back("feed " + name(buddy) + " " + document(data));
    }
};

class KALOSoireeModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        registerModule(module);
        module->addObserver(NyxWeakPtr<KALOSoireeObserver>(observer.get()));
    }
    Events take()
    {
        Events out = observer->events;
        observer->events.clear();
        return out;
    }
    NyxSharedPtr<KALOSoireeModule> module{new KALOSoireeModule};
    NyxSharedPtr<SoireeObserver> observer{new SoireeObserver};
};

TEST_F(KALOSoireeModuleTest, DataRequestCarriesTheIdAsSigned64BitText)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.soiree")).get(), module.get());
    for (auto const& [id, text] : std::vector<std::pair<std::int64_t, std::string>>{
             {42, "42"}, {-9000000000123LL, "-9000000000123"}, {INT64_MAX, "9223372036854775807"}}) {
        module->sendSoireeDataRequest(id);
        NyxSharedPtr<KALOMessage> sent = takeSent();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->header.service, SVC_SOIREE_DATA);
        EXPECT_EQ(sent->header.status, 26);
        EXPECT_EQ(fieldsOf(sent), (Fields{{333, text}}));
    }
    NyxSharedPtr<KALOSoireeModule> alone(new KALOSoireeModule);
    alone->sendSoireeDataRequest(1);
    EXPECT_TRUE(client->sent.empty());
}

TEST_F(KALOSoireeModuleTest, DataAndAlertsReachTheObserverWithTheirAccount)
{
    std::string const feed = "<alert><pulsefeed><buddy id=\"bob\"/></pulsefeed></alert>";
    checkPackets({
        {225, 0, {{257, "<soiree><a/><b/></soiree>"}, {5, "bob"}}, {"data bob@0 <soiree>/2"}},
        {225, 0, {{5, "bob"}, {257, "<x"}, {257, "<soiree/>"}}, {"data bob@0 <soiree>/0"}},
        {225, 0, {{5, "bob"}, {257, "<soiree/>"}, {257, "<x"}}, {}},
        {225, 0, {{257, "<soiree/>"}}, {}},
        {225, 1, {{5, "bob"}, {257, "<soiree/>"}}, {}},
        {226, 1, {{260, "7"}, {203, feed}}, {"feed bob@0 <alert>/1"}},
        {226, 1, {{260, "7"}, {203, "<alert><pulsefeed/></alert>"}}, {}},
        {226, 1, {{260, "7"}, {203, "<alert><buddy id=\"bob\"/></alert>"}}, {}},
        {226, 1, {{260, "7"}, {203, "<alert><pulsefeed><buddy/></pulsefeed></alert>"}}, {}},
        {226, 1, {{260, "7"}, {203, "<alert><pulsefeed><buddy id=\"bob\"/>"}}, {}},
        {226, 1, {{260, "10"}, {7, "carol"}, {203, "<feed><item/></feed>"}}, {"feed carol@0 <feed>/1"}},
        // What the parser built before the fault goes on; so does no document at all.
        {226, 1, {{260, "10"}, {7, "carol"}, {203, "<feed><item/>"}}, {"feed carol@0 <feed>/1"}},
        {226, 1, {{260, "10"}, {7, "carol"}}, {"feed carol@0 <>/0"}},
        {226, 1, {{260, "10"}, {203, "<feed/>"}}, {}},
        {226, 1, {{203, feed}, {7, "carol"}}, {"feed bob@0 <alert>/1", "feed carol@0 <alert>/1"}},
        {226, 1, {{260, "8"}, {7, "carol"}, {203, feed}}, {}},
        {226, 0, {{260, "10"}, {7, "carol"}}, {}},
    }, [&] { return take(); });
}

}  // namespace
