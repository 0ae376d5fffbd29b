/*
 * Builds small XML trees with short-lived helpers and checks what the node classes report about
 * them. The helpers wrap raw nodes in shared pointers, and most checks either compare handle
 * addresses, to prove identity, or compare serialized text, to prove the whole shape of a tree.
 * Text and CDATA children take part in values and output but stay invisible to the counting,
 * indexing and sibling calls. Each test builds its own nodes, so the tests share no state and can
 * run in any order.
 */
#include "kalo/XML/NyxXMLNode.h"
#include "kalo/tests/TestStrings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Node = NyxSharedPtr<NyxXMLNode>;

// The name may be null, which gives a node whose name reads as an empty string.
Node element(char const* name)
{
    return Node(new NyxXMLNode(name));
}

// Returns the base handle because that is what a mixed child list holds. Callers that need
// text-only behaviour must cast it back.
NyxSharedPtr<NyxXMLNodeBase> textNode(char const* value)
{
    NyxSharedPtr<NyxXMLTextNode> text(new NyxXMLTextNode());
    text->setValue(str(value));
    return text;
}

// Serializes into a fresh string, so the result holds this node alone. The expected strings in the
// tests contain no line breaks or indentation between tags.
std::string compact(NyxSharedPtr<NyxXMLNodeBase> const& node)
{
    NyxSharedPtr<NyxString> out(new NyxString());
    node->outerXML(out, 0, 0);
    return utf8(out);
}

// Names of the element children, in order, through the index operations.
std::vector<std::string> childNames(Node const& parent)
{
    // The loop bound is signed and the index unsigned, hence the cast. Text children are not
    // counted, so no index in this range lands on one.
    std::vector<std::string> names;
    for (int i = 0; i < parent->childNodeCount(); ++i)
        names.push_back(utf8(parent->childAtIndex(static_cast<unsigned int>(i))->getName()));
    return names;
}

// A null type leaves the attribute absent, which the purge test must be able to tell apart from an
// attribute that has a value.
Node itemOfType(char const* type)
{
    Node item = element("item");
    if (type)
        item->setAttribute(str("type"), str(type));
    return item;
}

TEST(NyxXMLNode, ElementOperationsSeeElementChildrenOnly)
{
    Node parent = element("p");
    Node inner = element("b");
    parent->appendChild(textNode("ab"));
    parent->appendChild(inner);
    parent->appendChild(textNode("cd"));

    // Three children were appended but only the element counts, so index 0 is the middle child and
    // index 1 is already out of range, which gives a null handle. The value joins the texts on
    // both sides of the element: "ab" and "cd" give "abcd".
    EXPECT_EQ(parent->childNodeCount(), 1);
    EXPECT_EQ(parent->childAtIndex(0).get(), inner.get());
    EXPECT_EQ(parent->childAtIndex(1).get(), nullptr);
    EXPECT_EQ(parent->firstChild().get(), inner.get());
    EXPECT_EQ(parent->lastChild().get(), inner.get());
    EXPECT_EQ(utf8(parent->getValue()), "abcd");
    EXPECT_EQ(inner->getParentNode().get(), parent.get());
}

TEST(NyxXMLNode, SetValueReplacesEveryChildWithOneTextNode)
{
    Node parent = element("p");
    for (char const* name : {"a", "b", "c"})
        parent->appendChild(element(name));
    // This handle keeps the first child alive once the parent drops it, so its parent link can
    // still be read below.
    Node first = parent->firstChild();
    parent->setValue(str("x"));
    EXPECT_EQ(parent->childNodeCount(), 0);
    EXPECT_EQ(utf8(parent->getValue()), "x");
    EXPECT_EQ(compact(parent), "<p>x</p>");
    EXPECT_EQ(first->getParentNode().get(), parent.get()); // removed nodes keep their parent link

    parent->setValue(str(""));
    EXPECT_EQ(compact(parent), "<p/>"); // an empty text child writes nothing

    // The number is stored as text and parsed back. The argument of getIntValue is a fallback,
    // used for the element without children but not for -42.
    parent->setIntValue(-42);
    EXPECT_EQ(parent->getIntValue(5), -42);
    EXPECT_EQ(element("e")->getIntValue(5), 5);
}

TEST(NyxXMLNode, AppendMovesANodeAndNeverDuplicatesIt)
{
    Node first = element("first");
    Node second = element("second");
    Node child = element("child");
    // The same node goes to two parents in turn. The second append must detach it from the first,
    // and the third, to the parent it already has, must leave the count at 1.
    first->appendChild(child);
    second->appendChild(child);
    second->appendChild(child);
    EXPECT_EQ(first->childNodeCount(), 0);
    EXPECT_EQ(second->childNodeCount(), 1);
    EXPECT_EQ(child->getParentNode().get(), second.get());

    // Removal empties the child list but leaves the parent link in place, so a non-null parent
    // does not prove that the node is still listed there.
    second->removeChild(child);
    EXPECT_EQ(second->childNodeCount(), 0);
    EXPECT_EQ(child->getParentNode().get(), second.get());
    second->removeChild(child); // not a child any more: nothing happens
    // Appending a null handle is ignored and adds no entry.
    second->appendChild(NyxSharedPtr<NyxXMLNodeBase>());
    EXPECT_EQ(second->childNodeCount(), 0);
}

TEST(NyxXMLNode, AppendingAnAncestorIsRefused)
{
    Node root = element("root");
    Node middle = element("middle");
    Node leaf = element("leaf");
    root->appendChild(middle);
    middle->appendChild(leaf);

    // Each of these three appends would make a node its own descendant: through two levels,
    // through one, and directly. The unchanged output shows that a refused append also leaves the
    // old position alone.
    leaf->appendChild(root);
    leaf->appendChild(middle);
    middle->appendChild(middle);
    EXPECT_EQ(compact(root), "<root><middle><leaf/></middle></root>");

    // Once taken out, the former ancestor may go below its old descendant.
    middle->removeChild(leaf);
    // The leaf still names middle as its parent after the removal, yet this append must succeed,
    // so a leftover parent link must not count as ancestry. Moving middle also takes it out of
    // root.
    leaf->appendChild(middle);
    EXPECT_EQ(compact(leaf), "<leaf><middle/></leaf>");
    EXPECT_EQ(root->childNodeCount(), 0);
}

TEST(NyxXMLNode, DestroyedParentIsNoLongerReported)
{
    Node child = element("child");
    {
        // The only handle to the parent ends with this block. The child survives through the outer
        // handle and does not keep its parent alive, so parent and sibling lookups must then give
        // null instead of reaching a destroyed node.
        Node parent = element("parent");
        parent->appendChild(child);
    }
    EXPECT_EQ(child->getParentNode().get(), nullptr);
    EXPECT_EQ(child->nextSibling().get(), nullptr);
    EXPECT_EQ(child->findNextSiblingWithName(str("child")).get(), nullptr);
}

TEST(NyxXMLNode, AttributesAreUniqueAndInNameOrder)
{
    Node node = element("a");
    for (char const* name : {"z", "c", "b", "a", "B"})
        node->setAttribute(str(name), str(name));
    // Setting an existing name replaces the value and reports 1. A null value reports 0 and stores
    // nothing, which is why "x" is missing from the expected list.
    EXPECT_EQ(node->setAttribute(str("c"), str("new")), 1);
    EXPECT_EQ(node->setAttribute(str("x"), NyxSharedPtr<NyxString const>()), 0);

    std::vector<std::string> order;
    // Both handles start with real strings because enumAttributes returns 0 when given a null name
    // handle, as checked further down. The loop also relies on 0 to signal the end.
    NyxSharedPtr<NyxString const> name(new NyxString());
    NyxSharedPtr<NyxString const> value(new NyxString());
    for (unsigned int i = 0; node->enumAttributes(i, name, value); ++i)
        order.push_back(utf8(name) + "=" + utf8(value));
    // Order follows character codes, not the alphabet: "B" is 0x42 and "a" is 0x61, so the capital
    // comes first.
    EXPECT_EQ(order, (std::vector<std::string>{"B=B", "a=a", "b=b", "c=new", "z=z"}));
    std::vector<std::string> visited;
    node->forEachAttribute([&](std::string_view n, std::string_view v) { visited.push_back(std::string(n) + "=" + std::string(v)); });
    EXPECT_EQ(visited, order);

    NyxSharedPtr<NyxString const> none;
    EXPECT_EQ(node->enumAttributes(0, none, value), 0);
    EXPECT_EQ(node->delAttribute(str("a")), 1);
    EXPECT_EQ(node->delAttribute(str("a")), 0);
    EXPECT_EQ(node->getAttributeValue(str("a")).get(), nullptr);
    EXPECT_EQ(utf8(node->getAttributeValue(str("z"))), "z");
    EXPECT_EQ(compact(node), "<a B=\"B\" b=\"b\" c=\"new\" z=\"z\"/>");
}

TEST(NyxXMLNode, IntegerAttributesReadTheLeadingNumber)
{
    // The fallback 7 applies only when the attribute is absent. A value that is present but has no
    // leading number gives 0, while "12ab" stops at the first letter and gives 12.
    Node node = element("a");
    struct {
        char const* value;
        int expected;
    } const cases[] = {{nullptr, 7}, {"", 0}, {"abc", 0}, {"12ab", 12}, {"  -3", -3}, {"+8", 8}};
    for (auto const& c : cases) {
        node->delAttribute(str("n"));
        if (c.value)
            node->setAttribute(str("n"), str(c.value));
        EXPECT_EQ(node->getIntAttributeValue(str("n"), 7), c.expected) << (c.value ? c.value : "absent");
    }
}

// Name order is that of the UTF-16 units: characters from U+E000 up come after those beyond
// U+FFFF, whose first unit is a surrogate.
TEST(NyxXMLNode, AttributeNamesBeyondASCIISortAsUTF16)
{
    Node node = element("a");
    for (char const* name : {"\xEE\x80\x80", "\xF0\x90\x80\x80", "\xC3\xA9", "z"})
        node->setAttribute(str(name), str("v"));
    // The first units are 0x7A, 0xE9, 0xD800 and 0xE000, which gives this order. Comparing UTF-8
    // bytes would swap the last two, since 0xEE is below 0xF0.
    EXPECT_EQ(compact(node), "<a z=\"v\" \xC3\xA9=\"v\" \xF0\x90\x80\x80=\"v\" \xEE\x80\x80=\"v\"/>");
    EXPECT_EQ(utf8(node->getAttributeValue(str("\xF0\x90\x80\x80"))), "v");
}

TEST(NyxXMLNode, ReturnedAndStoredStringsArePrivateCopies)
{
    NyxSharedPtr<NyxString> name = NyxString::make("item");
    Node node(new NyxXMLNode(NyxSharedPtr<NyxString const>(name), 3));
    // Changes the caller's string after construction, then the strings returned by both getters.
    // None of the added letters may show up in the output.
    name->append(str("s"));
    node->getName()->append(str("x"));
    node->setAttribute(str("k"), str("v"));
    node->getAttributeValue(str("k"))->append(str("w"));
    EXPECT_EQ(compact(node), "<item k=\"v\">3</item>");
    EXPECT_EQ(utf8(element(nullptr)->getName()), "");
}

TEST(NyxXMLNode, TextsOfEveryLengthAreKeptWhole)
{
    // Short texts are kept inside the node, longer ones outside: each length, and a change
    // from one kind to the other, keeps the whole text.
    Node node = element("n");
    std::string previous;
    // The last step goes from the longest text back to two characters, covering the change from
    // outside storage to inside.
    for (std::string text : {"", "a", "abc", "abcd", "abcdefg", "abcdefgh", "abcdefghijk", "abcdefghijkl",
                             "a much longer text than any inside", "ab"}) {
        SCOPED_TRACE(text);
        node->setName(str(text));
        node->setAttribute(str("k"), str(text));
        // The name differs on each pass, so these attributes pile up while "k" is overwritten. The
        // node therefore holds names and values of mixed lengths at once, and the clone must copy
        // them all.
        node->setAttribute(str(text + "!"), str(previous));
        node->setValue(str(text));
        Node copy = node->clone().dynamicCast<NyxXMLNode>();
        for (Node const& n : {node, copy}) {
            EXPECT_EQ(utf8(n->getName()), text);
            EXPECT_EQ(utf8(n->getAttributeValue(str("k"))), text);
            EXPECT_EQ(utf8(n->getAttributeValue(str(text + "!"))), previous);
            EXPECT_EQ(utf8(n->getValue()), text);
        }
        previous = text;
    }
}

TEST(NyxXMLNode, NamedSearchesMatchExactlyAndInOrder)
{
    Node parent = element("list");
    for (char const* name : {"item", "Item", "other", "item", "item"})
        parent->appendChild(element(name));
    parent->childAtIndex(3)->setAttribute(str("id"), str("2"));

    int found = 0;
    // Each step resumes after the last match, so the hits are indexes 0, 3 and 4; "Item" at index
    // 1 differs in case and is passed over.
    for (Node it = parent->findFirstChildWithName(str("item")); it.get();
         it = parent->findNextChildWithName(it, str("item")))
        ++found;
    EXPECT_EQ(found, 3);
    EXPECT_EQ(parent->findFirstChildWithName(str("ITEM")).get(), nullptr);
    // A starting node that is not a child of this parent gives null, even though its name matches.
    EXPECT_EQ(parent->findNextChildWithName(element("item"), str("item")).get(), nullptr);
    EXPECT_EQ(parent->findFirstChildWithNameAndAttributeValue(str("item"), str("id"), str("2")).get(),
              parent->childAtIndex(3).get());
    // A null value asks for a child without the attribute, so index 0 matches.
    EXPECT_EQ(parent->findFirstChildWithNameAndAttributeValue(str("item"), str("id"), nullptr).get(),
              parent->childAtIndex(0).get());
    // With a null name the search uses the node's own name, "item", and so skips indexes 1 and 2.
    EXPECT_EQ(parent->childAtIndex(0)->findNextSiblingWithName(nullptr).get(), parent->childAtIndex(3).get());

    Node unnamed(new NyxXMLNode());
    parent->appendChild(unnamed);
    // Here a null name matches only the unnamed child, not the first child of any name.
    EXPECT_EQ(parent->findFirstChildWithName(nullptr).get(), unnamed.get());
}

TEST(NyxXMLNode, SiblingsSkipTextNodes)
{
    Node parent = element("p");
    Node a = element("a");
    Node b = element("b");
    parent->appendChild(a);
    parent->appendChild(textNode("between"));
    parent->appendChild(b);
    EXPECT_EQ(a->nextSibling().get(), b.get());
    EXPECT_EQ(b->previousSibling().get(), a.get());
    EXPECT_EQ(b->nextSibling().get(), nullptr);
    EXPECT_EQ(a->previousSibling().get(), nullptr);
    EXPECT_EQ(element("alone")->nextSibling().get(), nullptr);
}

// A null typeValue selects the items that have no type attribute. In remainingTypes, "-" stands
// for such an item.
struct PurgeCase {
    int keepCount;
    char const* typeValue;
    std::vector<std::string> remainingTypes;
};

TEST(NyxXMLNode, PurgeChildrenRemovesMatchesBeyondTheKeepCount)
{
    PurgeCase const cases[] = {
        {1, "a", {"a", "b", "-", "-", "other"}},
        {0, "a", {"b", "-", "-", "other"}},
        {1, nullptr, {"a", "b", "a", "a", "-", "other"}},
    };
    for (PurgeCase const& c : cases) {
        // Purging changes the list, so each case starts from a new one. With a keep count of 1 and
        // type "a", the first "a" stays and the two later ones go; the other types and the element
        // with another name are untouched.
        Node list = element("list");
        for (char const* type : std::vector<char const*>{"a", "b", "a", "a", nullptr, nullptr})
            list->appendChild(itemOfType(type));
        list->appendChild(element("other"));
        list->purgeChildren(str("item"), c.keepCount, str("type"), c.typeValue ? str(c.typeValue) : nullptr);

        std::vector<std::string> remaining;
        for (int i = 0; i < list->childNodeCount(); ++i) {
            Node child = list->childAtIndex(static_cast<unsigned int>(i));
            NyxSharedPtr<NyxString> type = child->getAttributeValue(str("type"));
            remaining.push_back(utf8(child->getName()) == "other" ? "other" : type.get() ? utf8(type) : "-");
        }
        // A null char pointer must not be streamed, so the message substitutes a word for it.
        EXPECT_EQ(remaining, c.remainingTypes) << c.keepCount << " " << (c.typeValue ? c.typeValue : "null");
    }
}

TEST(NyxXMLNode, TextNodes)
{
    NyxSharedPtr<NyxXMLTextNode> text(new NyxXMLTextNode());
    EXPECT_EQ(utf8(text->getValue()), "");
    text->setValue(NyxSharedPtr<NyxString const>());
    EXPECT_EQ(utf8(text->getValue()), "");
    EXPECT_TRUE(isElement(element("e")));
    EXPECT_FALSE(isElement(text));
    // CDATA nodes derive from text nodes, so code that casts to the text type also receives them.
    EXPECT_TRUE(NyxSharedPtr<NyxXMLNodeBase>(new NyxXMLCdataNode()).dynamicCast<NyxXMLTextNode>().get());
}

TEST(NyxXMLNode, ChangingATextChildRefreshesTheParentsValue)
{
    Node parent = element("p");
    NyxSharedPtr<NyxXMLNodeBase> text = textNode("old");
    parent->appendChild(text);
    // Reading the value before the change matters: a parent that held on to this result would
    // still answer "old" below.
    EXPECT_EQ(utf8(parent->getValue()), "old");
    text->setValue(str("new"));
    EXPECT_EQ(utf8(parent->getValue()), "new");
    parent->purgeAllChildren();
    EXPECT_EQ(utf8(parent->getValue()), "");
}

TEST(NyxXMLNode, CloneIsADeepCopyWhoseChildrenNameTheirCopiedParent)
{
    Node holder = element("holder");
    Node source = element("s");
    holder->appendChild(source);
    source->setAttribute(str("k"), str("v"));
    Node inner = element("inner");
    source->appendChild(textNode("t"));
    source->appendChild(inner);
    inner->appendChild(textNode("deep"));
    NyxSharedPtr<NyxXMLNodeBase> cdata(new NyxXMLCdataNode());
    cdata->setValue(str("c"));
    source->appendChild(cdata);

    Node copy = source->clone().dynamicCast<NyxXMLNode>();
    // Stops the test here if the cast fails, since the lines below dereference the copy.
    ASSERT_TRUE(copy.get());
    EXPECT_EQ(compact(copy), "<s k=\"v\">t<inner>deep</inner><![CDATA[c]]></s>");
    EXPECT_EQ(utf8(copy->getValue()), utf8(source->getValue())); // never read before the copy
    // The copy names the source's parent although that parent does not list it, so the holder
    // still counts one child. Inside the copy, links point to copied nodes instead.
    EXPECT_EQ(copy->getParentNode().get(), holder.get());
    EXPECT_EQ(holder->childNodeCount(), 1);

    Node copiedInner = copy->firstChild();
    EXPECT_NE(copiedInner.get(), inner.get());
    EXPECT_EQ(copiedInner->getParentNode().get(), copy.get());
    // The CDATA node after the inner element is not an element, so there is no next sibling to
    // report.
    EXPECT_EQ(copiedInner->nextSibling().get(), nullptr);
    copiedInner->setValue(str("changed"));
    copy->setAttribute(str("k"), str("w"));
    EXPECT_EQ(compact(source), "<s k=\"v\">t<inner>deep</inner><![CDATA[c]]></s>");
}

TEST(NyxXMLNode, IndexOperationsAgree)
{
    Node parent = element("p");
    for (char const* name : {"a", "b", "c"}) {
        // A text node before each element makes raw child positions differ from element indexes,
        // so an index that counted texts would show up here.
        parent->appendChild(textNode(" "));
        parent->appendChild(element(name));
    }
    parent->setAttribute(str("k"), str("v"));
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"a", "b", "c"}));

    std::vector<NyxXMLNode const*> listed;
    // One traversal yields handles and the other references, so both lists record node addresses.
    // Equal lists mean the same nodes in the same order, not merely equal names.
    for (Node const& child : parent->childElements())
        listed.push_back(child.get());
    std::vector<NyxXMLNode const*> visited;
    parent->forEachChildElement([&](NyxXMLNode const& child) { visited.push_back(&child); });
    EXPECT_EQ(visited, listed);
}

} // namespace
