/*
 * Checks the value tree without going through JSON input, except where a map made by the parser is
 * needed. Trees come from the list and map builders and are examined by path, by iterator or as
 * generated text. Text taken before an operation and compared afterwards shows that a failed
 * attach, or a change to a clone, left the tree alone. Comparisons of raw pointers show that the
 * very same object is stored, not an equal one.
 */
#include "kvb/tests/KVBTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// {"": 1, "a": {"b": [ {"c": 2} ], "c": "x"}, "s": "text"}
NyxSharedPtr<KVBMap> sampleTree()
{
    return map({{"", integer(1)},
                {"a", map({{"b", list({map({{"c", integer(2)}})})}, {"c", text("x")}})},
                {"s", text("text")}});
}

// Names each level by its depth: 3 gives k0/k1/k2.
std::string pathOf(int depth)
{
    std::string path;
    for (int i = 0; i < depth; ++i)
        path += (i ? "/k" : "k") + std::to_string(i);
    return path;
}

// Copies the keys, so the result does not depend on the map. The loop ends on a null pointer,
// which an empty key is not, so "" is listed as well.
std::vector<std::string> keysOf(NyxSharedPtr<KVBMap> const& tree)
{
    std::vector<std::string> keys;
    KVBMap::Iterator walk(tree);
    while (char const* key = walk.next())
        keys.push_back(key);
    return keys;
}

TEST(KVBValueTree, PathLookupFollowsMapKeysOnly)
{
    NyxSharedPtr<KVBMap> tree = sampleTree();
    // A null path means the object itself, while an empty path is a lookup of the key "". That is
    // why getNode("") on a string finds nothing.
    EXPECT_EQ(tree->getNode(nullptr).get(), tree.get());
    EXPECT_EQ(tree->getNode("").get(), tree->value("").get());
    EXPECT_EQ(tree->get("a/c").get(), tree->value("a")->getNode("c").get());
    EXPECT_EQ(tree->getNode("a/b/c").get(), nullptr) << "a path never enters a list";
    EXPECT_EQ(tree->getNode("a/x").get(), nullptr);
    EXPECT_EQ(tree->getNode("s/t").get(), nullptr);
    EXPECT_EQ(tree->value("s")->getNode("").get(), nullptr) << "only maps have keys";
    EXPECT_TRUE(tree->has("a/c", KVBObject::String));
    EXPECT_FALSE(tree->has("a/c", KVBObject::Map));
    EXPECT_FALSE(tree->has("a/z"));
}

TEST(KVBValueTree, PathsOfAnyDepthAreFollowedInFull)
{
    NyxSharedPtr<KVBMap> tree(new KVBMap());
    NyxError error;
    // The 40 components make 39 nested maps with the integer under k39. The path of 33 components
    // therefore ends at the map under k32. A lookup that gave up after 32 components would stop at
    // a map and wrongly report the last path below as present.
    tree->attachNode(pathOf(40).c_str(), integer(40), error);
    ASSERT_EQ(codeOf(error), "FND.0000");
    EXPECT_TRUE(tree->has(pathOf(40).c_str(), KVBObject::Integer));
    EXPECT_TRUE(tree->has(pathOf(33).c_str(), KVBObject::Map));
    EXPECT_FALSE(tree->has((pathOf(32) + "/k32/none").c_str())) << "components past the 32nd count too";
}

TEST(KVBValueTree, AttachCreatesMapsOnTheWayReplacesAndRemoves)
{
    NyxSharedPtr<KVBMap> tree(new KVBMap());
    NyxError error;
    tree->attachNode("a/b/c", integer(1), error);
    EXPECT_EQ(tree->has("a/b", KVBObject::Map), 1);
    EXPECT_TRUE(tree->has("a/b/c", KVBObject::Integer));

    Value replacement = text("new");
    tree->attachNode("a/b/c", replacement, error);
    // The same pointer comes back: attaching stores the given object and not a copy.
    EXPECT_EQ(tree->getNode("a/b/c").get(), replacement.get());

    // A null value removes the last component only; the maps that led to it stay, even when empty.
    tree->attachNode("a/b/c", Value(), error);
    EXPECT_FALSE(tree->has("a/b/c"));
    EXPECT_TRUE(tree->has("a/b"));
    EXPECT_EQ(codeOf(error), "FND.0000");
}

TEST(KVBValueTree, AttachThroughANonMapFailsAndChangesNothing)
{
    NyxSharedPtr<KVBMap> tree = sampleTree();
    std::string const before = json(tree);
    // These run into a string, at s and a/c, or into the list at a/b. Each must fail before
    // anything is created, also when further components follow, as in s/t/u.
    for (char const* path : {"s/t", "s/t/u", "a/c/d", "a/b/x"}) {
        NyxError error;
        tree->attachNode(path, integer(9), error);
        EXPECT_EQ(codeOf(error), "KVB.0017") << path;
    }
    EXPECT_EQ(json(tree), before);

    NyxError onList;
    list({})->attachNode("x", integer(1), onList);
    EXPECT_EQ(codeOf(onList), "KVB.0017");
}

TEST(KVBValueTree, AttachDoesNothingWithAHeldErrorOrNoPath)
{
    NyxSharedPtr<KVBMap> tree = sampleTree();
    std::string const before = json(tree);
    // An error set beforehand turns the call into a no-op and keeps its code. A null path is a
    // no-op too, but sets no error.
    NyxError held(KVBErrors::KVB_serialEOF);
    tree->attachNode("n", integer(1), held);
    EXPECT_EQ(codeOf(held), "KVB.0102");
    NyxError none;
    tree->attachNode(nullptr, integer(1), none);
    EXPECT_EQ(codeOf(none), "FND.0000");
    EXPECT_EQ(json(tree), before);
}

TEST(KVBValueTree, MapAddNeverReplacesAndKillReportsAbsence)
{
    Value first = integer(1);
    NyxSharedPtr<KVBMap> tree = map({{"k", first}});
    // add returns 0 and leaves the map as it was for a key already present, a null name or a null
    // value. Replacing a value is the work of attachNode.
    EXPECT_EQ(tree->add("k", integer(2)), 0);
    EXPECT_EQ(tree->add(nullptr, integer(2)), 0);
    EXPECT_EQ(tree->add("n", Value()), 0);
    EXPECT_EQ(tree->value("k").get(), first.get());
    EXPECT_EQ(tree->size(), 1u);
    EXPECT_EQ(tree->kill("absent"), 0);
    EXPECT_EQ(tree->kill("k"), 1);
    EXPECT_EQ(tree->size(), 0u);
    EXPECT_EQ(tree->value("k").get(), nullptr);
}

// Upper case comes before lower case, as B is 0x42 and a is 0x61, and the empty key comes first.
// In the second map the first code units are D7FF, D83D and FF01, which gives the expected order.
TEST(KVBValueTree, KeysRunInUTF16CodeUnitOrder)
{
    EXPECT_EQ(keysOf(map({{"b", null()}, {"B", null()}, {"a", null()}, {"", null()}})),
              (std::vector<std::string>{"", "B", "a", "b"}));
    // U+FF01 sorts after U+1F600 in UTF-16 (surrogates come first), before it in UTF-8 bytes.
    EXPECT_EQ(keysOf(map({{"\xEF\xBC\x81", null()}, {"\xF0\x9F\x98\x80", null()}, {"\xED\x9F\xBF", null()}})),
              (std::vector<std::string>{"\xED\x9F\xBF", "\xF0\x9F\x98\x80", "\xEF\xBC\x81"}));
}

TEST(KVBValueTree, MapFromEntriesTakesThemAsAddWould)
{
    Value first = integer(1);
    // The second b is dropped, n is left out for its null value, and the stray byte in the last
    // key becomes U+FFFD, the bytes EF BF BD.
    NyxSharedPtr<KVBMap> made(new KVBMap(KVBMap::Entries{
        {"b", first}, {"a", null()}, {"b", integer(2)}, {"n", Value()}, {"k\xFF", null()}}));
    EXPECT_EQ(keysOf(made), (std::vector<std::string>{"a", "b", "k\xEF\xBF\xBD"}));
    EXPECT_EQ(made->value("b").get(), first.get());
}

// Small maps and large ones are sorted differently; both keep the first of a repeated key.
TEST(KVBValueTree, MapFromEntriesOfAnySizeSortsAndKeepsTheFirstRepeat)
{
    // One size for each way of sorting. A change to the size at which the map switches over must
    // keep 5 and 40 on different sides.
    for (int const size : {5, 40}) {
        KVBMap::Entries entries;
        std::vector<std::string> sorted;
        // Counts down so that the entries arrive in reverse and really need sorting. The padding
        // to two digits makes text order match number order: without it k10 would sort before k2.
        for (int i = size - 1; i >= 0; --i) {
            std::string const key = (i < 10 ? "k0" : "k") + std::to_string(i);
            entries.emplace_back(key, integer(i));
            sorted.insert(sorted.begin(), key);
        }
        // The entry at index 1 has the second highest number, k03 for size 5, which is also
        // sorted[size - 2]. Its value is saved before the entries are moved into the map, and the
        // repeat with -1 goes in last, so it must lose.
        Value const first = entries[1].second;
        entries.emplace_back(entries[1].first, integer(-1));
        NyxSharedPtr<KVBMap> made(new KVBMap(std::move(entries)));
        EXPECT_EQ(keysOf(made), sorted) << size << " entries";
        std::string const& repeated = sorted[static_cast<std::size_t>(size) - 2];
        EXPECT_EQ(made->value(repeated.c_str()).get(), first.get()) << size << " entries";
    }
}

TEST(KVBValueTree, IteratorCarriesOnWhenItsEntryIsRemoved)
{
    NyxSharedPtr<KVBMap> tree = map({{"a", null()}, {"b", null()}, {"c", null()}});
    KVBMap::Iterator walk(tree);
    EXPECT_STREQ(walk.next(), "a");
    char const* current = walk.next();
    EXPECT_STREQ(current, "b");
    // The name passed to kill is the entry's own key text, so kill must be done with it before the
    // entry goes. Afterwards current must not be read.
    tree->kill(current);
    EXPECT_STREQ(walk.next(), "c");
    EXPECT_EQ(walk.next(), nullptr);
    // Once at the end, the iterator keeps returning null.
    EXPECT_EQ(walk.next(), nullptr);
}

// A key's text stays where it is while its entry stays in the map, however many entries are
// added and removed around it.
TEST(KVBValueTree, KeyTextOutlivesChangesToOtherEntries)
{
    NyxError error;
    Value const parsed = KVBJSONParser::parseText("{\"z\": null, \"m\": null}", error);
    ASSERT_TRUE(parsed.get() && parsed->isMap());
    // A map built by hand, and one the parser made, which keeps its keys differently.
    NyxSharedPtr<KVBMap> const trees[] = {map({{"m", null()}, {"z", null()}}),
                                          NyxSharedPtr<KVBMap>(kvbCast<KVBMap>(parsed.get()))};
    for (NyxSharedPtr<KVBMap> const& tree : trees) {
        KVBMap::Iterator walk(tree);
        // Keys are sorted, so m comes first although the parsed text names z first.
        char const* key = walk.next();
        ASSERT_STREQ(key, "m");
        // These keys sort before m, so its entry has to change position again and again while its
        // text must stay at the same address.
        for (int i = 0; i < 100; ++i)
            tree->add(("a" + std::to_string(i)).c_str(), null());
        tree->kill("z");
        EXPECT_STREQ(key, "m");
        EXPECT_NE(tree->value(key).get(), nullptr);
    }
}

TEST(KVBValueTree, ListKeepsOrderAndNullItems)
{
    NyxSharedPtr<KVBList> items = list({integer(2)});
    items->prepend(integer(1));
    items->append(Value());
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ(kvbCast<KVBInteger>(items->value(0).get())->value(), 1);
    EXPECT_EQ(kvbCast<KVBInteger>(items->value(1).get())->value(), 2);
    EXPECT_EQ(items->value(2).get(), nullptr);
    // An index past the end gives null just as a stored null item does, so only size tells the two
    // apart.
    EXPECT_EQ(items->value(3).get(), nullptr);
}

TEST(KVBValueTree, ClonesAreDeepAndIndependent)
{
    // The null item in the list is there to show that cloning keeps it as null instead of failing
    // or dropping it.
    NyxSharedPtr<KVBMap> original = map({{"l", list({integer(1), Value()})}, {"m", map({{"s", text("x")}})}});
    std::string const before = json(original);
    NyxSharedPtr<KVBMap> copy = Value(original).clone().dynamicCast<KVBMap>();
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(json(copy), before);
    EXPECT_NE(copy->value("m").get(), original->value("m").get());
    EXPECT_EQ(kvbCast<KVBList>(copy->value("l").get())->value(1).get(), nullptr);

    NyxError error;
    // Changes the copy in three places: a nested map, a nested list, and the characters of a
    // string in place. The last would show in the original if the two shared their string object.
    copy->attachNode("m/t", integer(2), error);
    kvbCast<KVBList>(copy->value("l").get())->append(integer(3));
    kvbCast<KVBString>(copy->getNode("m/s").get())->value()->append(NyxString::make("y"));
    EXPECT_EQ(json(original), before);

    EXPECT_EQ(Value().clone().get(), nullptr);
}

TEST(KVBValueTree, StringsCopyOrShareAsDocumented)
{
    NyxSharedPtr<NyxString> shared = NyxString::make("abc");
    KVBString held(shared);
    EXPECT_NE(held.value().get(), shared.get()) << "the constructor stores a copy";
    EXPECT_EQ(utf8(held.value()), "abc");
    // A null NyxString pointer stays null, but a null char pointer becomes an empty string. The
    // cast selects the char constructor.
    EXPECT_EQ(KVBString(NyxSharedPtr<NyxString>()).value().get(), nullptr);
    EXPECT_EQ(utf8(KVBString(static_cast<char const*>(nullptr)).value()), "");
    EXPECT_EQ(KVBBool(5).value(), 5);

    NyxSharedPtr<KVBString> value(new KVBString("ab"));
    // value() hands out the held string itself, so appending to it changes the KVBString.
    value->value()->append(NyxString::make("c"));
    EXPECT_EQ(json(value), "\"abc\"") << "the held string is the value";
}

TEST(KVBValueTree, IllFormedUTF8IsReplacedInKeysAndTexts)
{
    NyxSharedPtr<KVBMap> tree = map({{"k\xFF", text("v\xC0\xAF")}});
    // Each bad byte is replaced by itself: C0 AF turns into two U+FFFD, not one.
    EXPECT_EQ(json(tree), "{\n  \"k\xEF\xBF\xBD\": \"v\xEF\xBF\xBD\xEF\xBF\xBD\"\n}");
    EXPECT_TRUE(tree->has("k\xFF")) << "lookups repair the name the same way";
}

TEST(KVBValueTree, DescriptionAddsKindAndJSON)
{
    NyxSharedPtr<KVBBool> yes(new KVBBool(1));
    // The qualified call bypasses the override, so level 0 must give exactly the base class
    // description; level 1 adds the kind and the JSON.
    EXPECT_STREQ(yes->toString(0), static_cast<NyxObject const&>(*yes).NyxObject::toString(0));
    std::string const described = yes->toString(1);
    EXPECT_NE(described.find("@"), std::string::npos);
    EXPECT_TRUE(described.ends_with(" (Boolean): true")) << described;
    EXPECT_STREQ(yes->stringRepresentation(), described.c_str());

    // The new variable already hides the builder within its own initializer, so the function has
    // to be named as ::list.
    std::string const list = Value(::list({real(1.5)}))->toString(1);
    EXPECT_TRUE(list.ends_with(" (List): [\n  1.5\n]")) << list;
    EXPECT_EQ(KVBObject::kindName(static_cast<KVBObject::Type>(9)), std::string("UNKNOWN"));
}

} // namespace
