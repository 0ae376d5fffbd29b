#include "kalo/Records/KALOIdentity.h"
#include "kalo/tests/TestStrings.h"

#include <gtest/gtest.h>

namespace {

NyxSharedPtr<NyxString> mutableText(char const* text) { return NyxString::make(text); }

TEST(KALOIdentity, NewAndMadeIdentities)
{
    KALOIdentity fresh;
    EXPECT_EQ(utf8(NyxSharedPtr<NyxString const>(fresh.username())), "");
    EXPECT_NE(fresh.username().get(), nullptr);
    EXPECT_EQ(fresh.cloud(), 0);

    struct Case {
        NyxSharedPtr<NyxString const> cloud;
        int expected;
    } const cases[] = {{str("2"), 2}, {str("9x"), 9}, {str(""), 0}, {{}, 0}, {str("msn"), 0}};
    for (auto const& c : cases)
        EXPECT_EQ(KALOIdentity::make("bob", c.cloud)->cloud(), c.expected);
    EXPECT_EQ(KALOIdentity::make(str("bob"), KALO_CloudSametime)->cloud(), 9);
}

TEST(KALOIdentity, UsernameIsCopiedInAndSharedOut)
{
    NyxSharedPtr<NyxString> name = mutableText("alice");
    NyxSharedPtr<KALOIdentity> identity = KALOIdentity::make(NyxSharedPtr<NyxString const>(name));
    name->append(str("x"));
    EXPECT_EQ(utf8(NyxSharedPtr<NyxString const>(identity->username())), "alice");
    identity->username()->append(str("!"));
    EXPECT_EQ(utf8(NyxSharedPtr<NyxString const>(identity->username())), "alice!");
    identity->setUsername({});
    EXPECT_EQ(utf8(NyxSharedPtr<NyxString const>(identity->username())), "");
}

TEST(KALOIdentity, Ordering)
{
    auto id = [](char const* name, KALO_CloudType cloud = KALO_CloudOwn) { return KALOIdentity::make(name, cloud); };
    EXPECT_FALSE(id("Bob") == id("bob"));
    EXPECT_TRUE(id("bob") == id("bob"));
    EXPECT_FALSE(id("bob") == id("bob", KALO_CloudWindowsLive));
    EXPECT_TRUE(id("bob") < id("bob", KALO_CloudWindowsLive));
    EXPECT_TRUE(id("") < id("a"));
    EXPECT_FALSE(id("b") < id("a"));

    KALOIdentity::less const less;
    NyxSharedPtr<KALOIdentity const> const none;
    NyxSharedPtr<KALOIdentity const> const some = id("a");
    EXPECT_TRUE(less(none, some));
    EXPECT_FALSE(less(some, none));
    EXPECT_FALSE(less(none, none));
}

// A key equals another exactly when the identities are equal, beyond the ASCII range too.
TEST(KALOContactKey, EqualExactlyWhenTheIdentitiesAre)
{
    auto key = [](char const* name, KALO_CloudType cloud = KALO_CloudOwn) {
        return KALOContactKey::of(KALOIdentity::make(name, cloud));
    };
    EXPECT_EQ(key("b\xC3\xB6" "b"), key("b\xC3\xB6" "b"));
    EXPECT_EQ(key("\xF0\x9F\x98\x80"), key("\xF0\x9F\x98\x80"));
    EXPECT_NE(key("\xF0\x9F\x98\x80"), key("\xF0\x9F\x98\x81"));
    EXPECT_NE(key("Bob"), key("bob"));
    EXPECT_NE(key("bob"), key("bob", KALO_CloudWindowsLive));
    EXPECT_NE(key("bob"), key("bobby"));
    EXPECT_EQ(KALOContactKey::of({}), key(""));
    // A name made from UTF-16 units keys as the same name made from UTF-8.
    unsigned short const units[] = {'b', 0xF6, 'b', 0};
    EXPECT_EQ(KALOContactKey::of(KALOIdentity::make(NyxSharedPtr<NyxString const>(NyxString::make(units)))), key("b\xC3\xB6" "b"));
}

TEST(KALOIdentityList, CommaStrings)
{
    struct Case {
        char const* text;
        std::vector<std::string> names;
    } const cases[] = {
        {"a,b,c", {"a", "b", "c"}}, {"a,,b", {"a", "", "b"}}, {"a,", {"a", ""}},
        {",", {"", ""}},            {" a , b", {" a ", " b"}}, {"", {}},
    };
    for (auto const& c : cases) {
        KALOIdentityList list;
        list.pushBack(KALOIdentity::make("old"));
        EXPECT_EQ(list.loadCommaString(mutableText(c.text)), int(c.names.size())) << c.text;
        std::vector<std::string> names;
        for (unsigned i = 0; i < list.numIdentities(); ++i) {
            names.push_back(utf8(NyxSharedPtr<KALOIdentity const>(list.getIdentity(i))->username()));
            EXPECT_EQ(list.getIdentity(i)->cloud(), 0);
        }
        EXPECT_EQ(names, c.names) << c.text;
        EXPECT_EQ(utf8(list.createCommaString()), c.text);
    }
    KALOIdentityList list;
    EXPECT_EQ(list.loadCommaString({}), 0);
}

}  // namespace
