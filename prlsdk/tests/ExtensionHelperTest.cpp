#include "prlsdk/st_rsip_protocol/orvane_extension_helper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entries(const orvane_extension_helper& helper)
{
    std::vector<std::pair<std::string, std::string>> out;
    tag_orvane_extension_data_list list = helper.getList();
    for (int32_t i = 0; i < list.count; ++i) {
        out.emplace_back(orvcl::pod::copy(list.items[i].name), orvcl::pod::copy(list.items[i].value));
    }
    return out;
}

TEST(ExtensionHelper, ItemsAppendUnderOneNameAndReadBySubstring)
{
    orvane_extension_helper helper;
    EXPECT_TRUE(helper.set("yes", "Orv-PSTN-Info", "pstn"));
    EXPECT_TRUE(helper.set(std::string("no"), "Orv-PSTN-Info", "pstn-handling"));
    EXPECT_EQ(entries(helper), (Entries{{"Orv-PSTN-Info", "pstn=yes; pstn-handling=no"}}));
    std::string out;
    EXPECT_TRUE(helper.get(out, "Orv-PSTN-Info", "pstn"));
    EXPECT_EQ(out, "yes");
    EXPECT_TRUE(helper.get(out, "Orv-PSTN-Info", "handling"));
    EXPECT_EQ(out, "no");
    EXPECT_FALSE(helper.get(out, "Orv-PSTN-Info", "carrier"));
    EXPECT_FALSE(helper.set("x", "", "k"));
}

TEST(ExtensionHelper, EntriesWithoutKeyStandBesideEachOtherInNameOrder)
{
    orvane_extension_helper helper;
    helper.set(2, "b", "");
    helper.set("1", "b", "");
    helper.set(7ul, "a", "");
    EXPECT_EQ(entries(helper), (Entries{{"a", "7"}, {"b", "2"}, {"b", "1"}}));
    std::string first;
    helper.get(first, "b", "");
    EXPECT_EQ(first, "2");

    int number = 5;
    helper.set("abc", "n", "");
    EXPECT_TRUE(helper.get(number, "n", ""));
    EXPECT_EQ(number, 5);
    EXPECT_TRUE(helper.get(number, "a", ""));
    EXPECT_EQ(number, 7);
    EXPECT_FALSE(helper.get(number, "missing", ""));
}

TEST(ExtensionHelper, CListsCopyInAndFlattenWithTheTrueLength)
{
    const char body[] = {'a', '\0', 'b'};
    tag_orvane_extension_data items[] = {
        {{4, "part"}, {3, body}},
        {{0, "ignored"}, {1, "v"}},
        {{4, "part"}, {0, nullptr}},
    };
    orvane_extension_helper helper(tag_orvane_extension_data_list{3, items});
    tag_orvane_extension_data_list list = helper.getList();
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.items[0].name.length, 0u);  // the empty name sorts first
    EXPECT_EQ(list.items[0].name.data, nullptr);
    EXPECT_EQ(std::string(list.items[1].value.data, list.items[1].value.length), std::string(body, 3));
    EXPECT_EQ(list.items[2].value.data, nullptr);

    orvane_extension_helper merged;
    merged += helper;
    EXPECT_EQ(entries(merged).size(), 2u);  // the empty name is dropped

    orvane_extension_helper empty(tag_orvane_extension_data_list{0, items});
    EXPECT_EQ(empty.getList().count, 0);
    EXPECT_EQ(empty.getList().items, nullptr);
    orvane_extension_helper copy = helper;
    EXPECT_EQ(entries(copy), entries(helper));
}

TEST(ExtensionHelper, ServiceLookups)
{
    auto pstn = [](std::vector<std::pair<const char*, const char*>> items) {
        orvane_extension_helper helper;
        for (auto [key, value] : items) {
            helper.set(value, "Orv-PSTN-Info", key);
        }
        return orvane_extension_is_pstn(helper);
    };
    EXPECT_TRUE(pstn({{"pstn", "yEs"}}));
    EXPECT_TRUE(pstn({{"pstn-handling", "Yes"}}));
    EXPECT_FALSE(pstn({{"pstn", "no"}, {"pstn-handling", "yes"}}));
    EXPECT_FALSE(pstn({}));

    orvane_extension_helper conf;
    conf.set(5, "Orv-Conf-Info", "conf-id");
    conf.set("x", "Orv-Conf-Info", "conf-id");
    std::string id = "old";
    orvane_extension_get_conf_id(conf, id);
    EXPECT_EQ(id, "5");
    orvane_extension_get_conf_id(orvane_extension_helper(), id);
    EXPECT_EQ(id, "");
    EXPECT_TRUE(orvane_extension_helper::check_aplhanumeric("Orv-1"));
    EXPECT_FALSE(orvane_extension_helper::check_aplhanumeric("a b"));
}

TEST(CustomParams, FlattenBodyPartsFirstAndHeadersSecond)
{
    rmp::custom_params params;
    params.headers.set("1", "X-Test", "");
    params.content.set("hello", "orv-custom-data", "");
    tag_orvane_custom_data data{};
    params.get(data);
    ASSERT_EQ(data.content.count, 1);
    ASSERT_EQ(data.headers.count, 1);
    EXPECT_EQ(orvcl::pod::copy(data.content.items[0].name), "orv-custom-data");
    EXPECT_EQ(orvcl::pod::copy(data.headers.items[0].name), "X-Test");
    rmp::custom_params back(data);
    EXPECT_EQ(entries(back.headers), entries(params.headers));
}

} // namespace
