#pragma once
// The XML document model: a tree of reference-counted nodes. Elements (NyxXMLNode) hold text
// (NyxXMLTextNode), CDATA sections (NyxXMLCdataNode) and further elements, in document order.
// Comments, processing instructions and the document type are not represented.
//
// Child links are strong, parent links weak: a tree lives as long as something holds its root.
// Counting, indexing and sibling navigation see element children only; text reaches callers
// through an element's value (getValue) and through serialisation. Attributes are kept in name
// order (case-sensitive, UTF-16 code-unit order), one value per name. Every string stored in a
// node is a private copy, so callers may change the strings they pass in or get back.

#include "nyx/Common/NyxObject.h"
#include "nyx/Common/NyxString.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class NyxXMLNode;

namespace nyx_xml {

// Memory for what nodes hold (texts, lists): while a document parses on this thread, from that
// document's arena (blocks freed together once the last of its nodes is gone), else the heap.
// It is aligned for pointers, which is all that nodes and their members need.
constexpr std::size_t kAlignment = alignof(void*);
void* allocate(std::size_t size);
void release(void* memory) noexcept;
// Bytes without a header: from the arena (inArena set: they go with it, never one by one) or
// from the heap (given back with releaseBytes). A text says which of the two it has.
char* allocateBytes(std::size_t size, bool& inArena);
void releaseBytes(char* bytes) noexcept;

template <typename T>
struct ArenaAllocator {
    using value_type = T;
    ArenaAllocator() = default;
    template <typename U>
    ArenaAllocator(ArenaAllocator<U> const&) {}
    T* allocate(std::size_t n)
    {
        static_assert(alignof(T) <= kAlignment);
        return static_cast<T*>(nyx_xml::allocate(n * sizeof(T)));
    }
    void deallocate(T* memory, std::size_t) noexcept { nyx_xml::release(memory); }
    template <typename U>
    bool operator==(ArenaAllocator<U> const&) const { return true; }
};

// Copies n bytes: up to 16 with at most two word moves each way (most texts of a document are
// short, and a call to copy them costs more), more with memcpy.
inline void copyBytes(char* to, char const* from, std::size_t n)
{
    // The first and the last word of the bytes, which overlap when n is less than two words.
    auto copyEnds = [&](auto word) {
        constexpr std::size_t size = sizeof word;
        decltype(word) tail;
        std::memcpy(&word, from, size);
        std::memcpy(&tail, from + n - size, size);
        std::memcpy(to, &word, size);
        std::memcpy(to + n - size, &tail, size);
    };
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        copyEnds(std::uint64_t());
    } else if (n >= 4) {
        copyEnds(std::uint32_t());
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    }
}

// A node's UTF-8 text, followed by a zero byte, in 16 bytes: a short text (the names and most
// attribute values of a document) inside, a longer one in memory from allocate. Smaller nodes keep
// more of a parsed tree in the cache while it is built, written and destroyed.
class Text {
public:
    Text() = default;
    explicit Text(std::string_view text) { take(text); }
    Text(Text const& other) : Text(other.view()) {}
    Text(Text&& other) noexcept : m_size(other.m_size)
    {
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        other.m_size = 0;
        other.m_bytes[0] = 0;
    }
    Text& operator=(Text const& other)
    {
        if (this != &other)
            assign(other.view());
        return *this;
    }
    Text& operator=(Text&& other) noexcept
    {
        if (this != &other) {
            drop();
            new (this) Text(std::move(other));
        }
        return *this;
    }
    Text& operator=(std::string_view text)
    {
        assign(text);
        return *this;
    }
    ~Text() { drop(); }

    // The text may be a part of this one (an empty one has no bytes that it could share).
    void assign(std::string_view text)
    {
        if (empty())
            take(text);
        else
            *this = Text(text);
    }
    void clear() { assign({}); }

    char const* c_str() const { return outside() ? outsideBytes() : m_bytes; }
    char const* data() const { return c_str(); }
    std::size_t size() const { return m_size & ~kInArena; }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return std::string_view(c_str(), size()); }

private:
    static constexpr std::size_t kInline = 11;               // bytes kept inside, before the zero byte
    static constexpr std::uint32_t kInArena = 0x80000000u; // in m_size: the bytes outside are the arena's

    bool outside() const { return size() > kInline; }
    // Copies the bytes in, with the zero byte after them.
    void take(std::string_view text)
    {
        std::size_t n = text.size();
        if (n > kInline) {
            takeOutside(text);
            return;
        }
        copyBytes(m_bytes, text.data(), n);
        m_bytes[n] = 0;
        m_size = static_cast<std::uint32_t>(n);
    }
    // A longer text: its address is copied into m_bytes.
    void takeOutside(std::string_view text);
    void drop() noexcept
    {
        if (outside() && !(m_size & kInArena))
            releaseBytes(outsideBytes());
        m_size = 0;
        m_bytes[0] = 0;
    }
    char* outsideBytes() const
    {
        char* bytes;
        std::memcpy(&bytes, m_bytes, sizeof bytes);
        return bytes;
    }

    std::uint32_t m_size = 0; // with kInArena
    char m_bytes[kInline + 1] = {};
};

// The serialiser's bytes: a buffer written through a cursor, so that each of the many short pieces
// of a document costs a copy and little more. Writers make room before they put bytes.
class Output {
public:
    Output() = default;
    Output(Output&& other) noexcept;
    Output& operator=(Output&& other) noexcept;
    ~Output();

    void reserve(size_t n)
    {
        if (static_cast<size_t>(m_end - m_cursor) < n)
            grow(n);
    }
    void put(char c) { *m_cursor++ = c; }
    void put(char const* bytes, size_t n)
    {
        copyBytes(m_cursor, bytes, n); // copies nothing for n == 0, when there may be no storage yet
        m_cursor += n;
    }
    void put(std::string_view bytes) { put(bytes.data(), bytes.size()); }
    // reserve and put in one.
    void append(std::string_view bytes)
    {
        reserve(bytes.size());
        put(bytes);
    }
    void append(char const* bytes, size_t n) { append(std::string_view(bytes, n)); }

    size_t size() const { return static_cast<size_t>(m_cursor - m_begin); }
    bool empty() const { return m_cursor == m_begin; }
    size_t capacity() const { return static_cast<size_t>(m_end - m_begin); }
    char& back() { return m_cursor[-1]; }
    void clear() { m_cursor = m_begin; }
    std::string_view view() const { return std::string_view(m_begin, size()); }
    // The bytes, followed by a zero byte.
    char const* c_str();

private:
    void grow(size_t n);

    char* m_begin = nullptr;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
};

template <typename T>
using List = std::vector<T, ArenaAllocator<T>>;

} // namespace nyx_xml

class NyxXMLNodeBase : public NyxObject {
public:
    NyxXMLNodeBase() = default;
    NyxXMLNodeBase(NyxXMLNodeBase const&) = delete;
    NyxXMLNodeBase& operator=(NyxXMLNodeBase const&) = delete;
    ~NyxXMLNodeBase() override = default;

    virtual NyxSharedPtr<NyxString> getValue() const = 0;
    virtual void setValue(NyxSharedPtr<NyxString const> const& value) = 0;

    // The element this node was last appended to, while it lives; null when there is none. A node
    // taken out of its parent's list keeps naming that parent.
    virtual NyxSharedPtr<NyxXMLNode> getParentNode() const;
    // Takes the node out of its live parent's list and names the new parent (without adding it to
    // the new parent's list). 0 and no change for an empty reference, else 1.
    virtual int setParentNode(NyxWeakPtr<NyxXMLNode> const& parent);

    // Appends the node's XML text to out. pretty non-zero: the indented form, with depth TABs
    // before each element and CR LF between elements; 0: the compact form, no added white space.
    virtual void outerXML(NyxSharedPtr<NyxString> const& out, int pretty, int depth) const;
    // The same text appended to a byte string as UTF-8, without a string object.
    void outerXMLUtf8(std::string& out, int pretty, int depth) const;
    // The same text as UTF-8 handed to read as one view, valid during the call: a reader of the
    // whole text (a digest) needs no copy of it.
    void readOuterXMLUtf8(std::function<void(std::string_view)> const& read, int pretty, int depth) const;

    // A deep copy that names the same parent as this node but is in no element's list.
    virtual NyxSharedPtr<NyxXMLNodeBase> clone() const = 0;

    // The text with the XML escapes applied (&amp; &lt; &gt; &quot; &apos;). Characters that XML 1.0
    // cannot carry are left out (control characters other than TAB, LF and CR; U+FFFE, U+FFFF)
    // and text that is not valid Unicode (an unpaired surrogate) comes out as U+FFFD, so the
    // result is always well-formed character data.
    static NyxSharedPtr<NyxString> escape(NyxSharedPtr<NyxString const> const& text);

    // Nodes made while a document parses come from that document's arena (see nyx_xml::allocate),
    // and each holds it.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory) noexcept;

    // Gives the nodes made on this thread, while it lives, the memory of one new arena.
    class ArenaScope {
    public:
        ArenaScope();
        ~ArenaScope();
        ArenaScope(ArenaScope const&) = delete;
        ArenaScope& operator=(ArenaScope const&) = delete;

        // Memory asked for meanwhile comes from the heap: for what a node made before the parse
        // holds (the document's own texts and lists), since that node may outlive the arena.
        class Pause {
        public:
            Pause();
            ~Pause();
            Pause(Pause const&) = delete;
            Pause& operator=(Pause const&) = delete;

        private:
            class Arena* m_paused;
        };

    private:
        class Arena* m_arena;
        class Arena* m_outer;
    };

protected:
    friend class NyxXMLNode;
    friend bool isElement(NyxSharedPtr<NyxXMLNodeBase> const& node);
    // This node as an element; null for text and CDATA.
    virtual NyxXMLNode const* asElement() const { return nullptr; }
    // Appends the node's share of its parent's value, as UTF-8: its text; nothing for an element.
    virtual void appendText(std::string& value) const = 0;
    // The serialiser proper: appends UTF-8 to out.
    virtual void writeXML(nyx_xml::Output& out, int pretty, int depth) const = 0;
    // Appends the text as UTF-8 character data: with markup 1 escaped for text and attribute
    // values, with markup 0 unescaped for a CDATA section (an embedded "]]>" is split across two
    // sections). Characters XML 1.0 cannot carry are left out either way.
    static void appendCharacters(nyx_xml::Output& out, char const* utf8, size_t n, bool markup);
    static void appendCharacters(nyx_xml::Output& out, NyxString const& text, bool markup);
    // Writes a text child: escaped character data, or with cdata set a CDATA section; nothing for
    // an empty text.
    static void writeText(nyx_xml::Output& out, nyx_xml::Text const& text, bool cdata);

    NyxXMLNode* listOwner() const { return m_listOwner; }
    // A copy names the same parent as its source.
    void copyParentFrom(NyxXMLNodeBase const& source);
    // The node leaves the list of owner, a live element, and keeps naming it as its parent.
    void leaveList(NyxXMLNode* owner);
    // Names the parent of a node in no list.
    void nameParent(NyxWeakPtr<NyxXMLNode> const& parent);

private:
    // The parent while the node is in no list: the element it last left (or was given by
    // setParentNode). A node in a list names that list's owner, which holds it and so outlives
    // the link; the weak reference is made only when the node leaves the list, so that a parsed
    // tree needs none, and kept outside the node, which it keeps small.
    std::unique_ptr<NyxWeakPtr<NyxXMLNode>> m_parentNode;
    // The element whose child list holds this node, or null; it also answers "is this a child of"
    // and "is this an ancestor of".
    NyxXMLNode* m_listOwner = nullptr;
};

class NyxXMLTextNode : public NyxXMLNodeBase {
public:
    NyxXMLTextNode() = default;

    // A new string with the text; empty when none was set.
    NyxSharedPtr<NyxString> getValue() const override;
    // Stores a copy of the text (as UTF-8, so an unpaired surrogate is kept as U+FFFD) and drops
    // the cached value of the element whose list holds this node.
    void setValue(NyxSharedPtr<NyxString const> const& value) override;
    NyxSharedPtr<NyxXMLNodeBase> clone() const override;

protected:
    void appendText(std::string& value) const override { value.append(m_value.view()); }
    void writeXML(nyx_xml::Output& out, int pretty, int depth) const override;
    // Gives a copy this node's value and parent.
    NyxSharedPtr<NyxXMLNodeBase> cloneInto(NyxXMLTextNode* copy) const;

    // The text as UTF-8: it needs no string object until someone asks for its value.
    nyx_xml::Text m_value;
};

class NyxXMLCdataNode : public NyxXMLTextNode {
public:
    NyxXMLCdataNode() = default;

    NyxSharedPtr<NyxXMLNodeBase> clone() const override;

protected:
    // <![CDATA[value]]>, the value unescaped; nothing for an empty value.
    void writeXML(nyx_xml::Output& out, int pretty, int depth) const override;
};

class NyxXMLNode : public NyxXMLNodeBase {
public:
    NyxXMLNode();
    explicit NyxXMLNode(char const* name);
    NyxXMLNode(char const* name, int value);
    NyxXMLNode(NyxSharedPtr<NyxString const> const& name, int value);
    NyxXMLNode(char const* name, NyxSharedPtr<NyxString const> const& value);
    NyxXMLNode(NyxSharedPtr<NyxString const> const& name, NyxSharedPtr<NyxString const> const& value);
    ~NyxXMLNode() override;

    // The name; an empty string for an unnamed element, never null.
    NyxSharedPtr<NyxString> getName() const;
    // The name as UTF-8, without a string object; valid while the element keeps it.
    std::string_view nameView() const { return m_name.view(); }
    // 0 and no change for a null name, else 1.
    int setName(NyxSharedPtr<NyxString const> const& name);

    int hasValue() const { return 1; }
    // The text of the text and CDATA children joined, computed once and cached until the child list
    // changes; callers treat the returned string as read-only.
    NyxSharedPtr<NyxString> getValue() const override;
    // The same text as UTF-8, without a string object.
    std::string valueText() const;
    // Replaces every child with one text node holding a copy of the value.
    void setValue(NyxSharedPtr<NyxString const> const& value) override;
    // The leading decimal number of the value; defaultValue when the value is empty.
    int getIntValue(int defaultValue) const;
    int setIntValue(int value);

    int hasAttributes() const { return m_attributes.empty() ? 0 : 1; }
    // A copy of the value; null when the name is null or the attribute is absent.
    NyxSharedPtr<NyxString> getAttributeValue(NyxSharedPtr<NyxString const> const& name) const;
    // The value as UTF-8, without a string object; valid while the element keeps the attribute.
    // Empty when absent.
    std::optional<std::string_view> attributeView(std::string_view name) const;
    // defaultValue when absent, else the leading decimal number of the value (0 for none).
    int getIntAttributeValue(NyxSharedPtr<NyxString const> const& name, int defaultValue) const;
    // 0 when either is null; otherwise stores copies (replacing an existing value), 1.
    int setAttribute(NyxSharedPtr<NyxString const> const& name, NyxSharedPtr<NyxString const> const& value);
    int delAttribute(NyxSharedPtr<NyxString const> const& name);
    // The attribute at index in name order. 0 when the index is past the end or either holder is
    // null on entry; else the holders receive strings with its name and value, 1.
    int enumAttributes(unsigned int index, NyxSharedPtr<NyxString const>& name,
                       NyxSharedPtr<NyxString const>& value) const;
    // Calls visit(name, value) with each attribute in name order, as UTF-8 views valid while the
    // element keeps the attribute: a reader of many attributes looks at each once.
    template <typename Visit>
    void forEachAttribute(Visit&& visit) const
    {
        for (Attribute const& attribute : m_attributes)
            visit(attribute.name.view(), attribute.value.view());
    }

    int childNodeCount() const;
    NyxSharedPtr<NyxXMLNode> childAtIndex(unsigned int index) const;
    // The element children in order, in one pass (walking childAtIndex is quadratic).
    std::vector<NyxSharedPtr<NyxXMLNode>> childElements() const;
    // Calls visit(element) with each element child in order, taking no reference to it: for a reader
    // of many children that changes none of them meanwhile.
    template <typename Visit>
    void forEachChildElement(Visit&& visit) const
    {
        for (Child const& child : m_children) {
            if (NyxXMLNode const* element = child.element())
                visit(*element);
        }
    }
    NyxSharedPtr<NyxXMLNode> firstChild() const;
    NyxSharedPtr<NyxXMLNode> lastChild() const;
    NyxSharedPtr<NyxXMLNode> nextSibling() const;
    NyxSharedPtr<NyxXMLNode> previousSibling() const;

    // Searches among the element children; names match exactly, letter case included, and a null
    // name matches unnamed elements.
    NyxSharedPtr<NyxXMLNode> findFirstChildWithName(NyxSharedPtr<NyxString const> const& name) const;
    // The first match after child; null when child is null or not in this element's list.
    NyxSharedPtr<NyxXMLNode> findNextChildWithName(NyxSharedPtr<NyxXMLNode const> const& child,
                                                   NyxSharedPtr<NyxString const> const& name) const;
    // The first child of that name whose attribute equals attributeValue; a null attributeValue
    // selects children that lack the attribute.
    NyxSharedPtr<NyxXMLNode> findFirstChildWithNameAndAttributeValue(
        NyxSharedPtr<NyxString const> const& name, NyxSharedPtr<NyxString const> const& attributeName,
        NyxSharedPtr<NyxString const> const& attributeValue) const;
    // The parent's next child with that name (this element's own name when name is null).
    NyxSharedPtr<NyxXMLNode> findNextSiblingWithName(NyxSharedPtr<NyxString const> const& name) const;

    // Adds the child at the end, moving it out of its previous parent's list. Nothing for a null
    // child, a child already in the list, or this element or one of its ancestors (the tree stays
    // acyclic).
    void appendChild(NyxSharedPtr<NyxXMLNodeBase> const& child);
    void removeChild(NyxSharedPtr<NyxXMLNodeBase> const& child);
    // Removes the children of that name whose attribute matches (as in
    // findFirstChildWithNameAndAttributeValue) beyond the first keepCount matches.
    void purgeChildren(NyxSharedPtr<NyxString const> const& name, int keepCount,
                       NyxSharedPtr<NyxString const> const& attributeName,
                       NyxSharedPtr<NyxString const> const& attributeValue);
    void purgeAllChildren();

    // Appends the serialisation of the children (see outerXML).
    void innerXML(NyxSharedPtr<NyxString> const& out, int pretty, int depth) const;

    NyxSharedPtr<NyxXMLNodeBase> clone() const override;

protected:
    NyxXMLNode const* asElement() const override { return this; }
    void appendText(std::string&) const override {}
    void writeXML(nyx_xml::Output& out, int pretty, int depth) const override;

private:
    friend class NyxXMLParseInfo;
    friend class NyxXMLTextNode;
    // Names and values are kept as UTF-8; string objects are made when they are asked for.
    struct Attribute {
        Attribute(std::string_view name, std::string_view value) : name(name), value(value) {}
        nyx_xml::Text name;
        nyx_xml::Text value;
    };
    // One entry of the child list: a node, held by a strong reference, or a text of the element's
    // own (character data or a CDATA section). Parsed text and a value set on the element can be
    // reached through nothing but the element, so they are kept without a node object: one small
    // piece of memory each, nothing to count or to destroy one by one.
    class Child {
    public:
        explicit Child(NyxSharedPtr<NyxXMLNodeBase> node) noexcept;
        // An own text, in memory from nyx_xml::allocate.
        Child(std::string_view text, bool cdata);
        Child(Child&& other) noexcept : m_word(std::exchange(other.m_word, 0)) {}
        Child& operator=(Child&& other) noexcept
        {
            std::swap(m_word, other.m_word);
            return *this;
        }
        ~Child() { reset(); }

        // The node; null for an own text.
        NyxXMLNodeBase* node() const { return m_word & kKinds ? nullptr : reinterpret_cast<NyxXMLNodeBase*>(m_word); }
        // The own text; null for a node.
        nyx_xml::Text const* ownText() const
        {
            return m_word & kKinds ? reinterpret_cast<nyx_xml::Text const*>(m_word & ~kKinds) : nullptr;
        }
        bool cdata() const { return (m_word & kCdata) != 0; }
        NyxXMLNode const* element() const
        {
            NyxXMLNodeBase const* child = node();
            return child ? child->asElement() : nullptr;
        }
        void appendText(std::string& value) const;
        void write(nyx_xml::Output& out, int pretty, int depth) const;
        void reset() noexcept;

    private:
        static constexpr std::uintptr_t kText = 1;
        static constexpr std::uintptr_t kCdata = 2;
        static constexpr std::uintptr_t kKinds = kText | kCdata;

        std::uintptr_t m_word = 0;
    };
    // The child list: its entries in one array, the first kept inside the element itself (most
    // elements of a document hold one text or nothing), more in memory from nyx_xml::allocate.
    class Children {
    public:
        using const_iterator = Child const*;

        Children() = default;
        Children(Children const&) = delete;
        Children& operator=(Children const&) = delete;
        ~Children()
        {
            clear();
            if (m_capacity > 1)
                nyx_xml::release(m_many);
        }

        Child* begin() { return data(); }
        Child* end() { return data() + m_size; }
        Child const* begin() const { return data(); }
        Child const* end() const { return data() + m_size; }
        std::reverse_iterator<Child const*> rbegin() const { return std::reverse_iterator<Child const*>(end()); }
        std::reverse_iterator<Child const*> rend() const { return std::reverse_iterator<Child const*>(begin()); }
        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        Child const& operator[](size_t i) const { return data()[i]; }

        template <typename... Args>
        void emplace_back(Args&&... args)
        {
            if (m_size == m_capacity)
                reserve(std::max<size_t>(2 * m_capacity, 4));
            new (data() + m_size) Child(std::forward<Args>(args)...);
            ++m_size;
        }
        void reserve(size_t capacity);
        // Removes the entry at the position, keeping the order of the others.
        void erase(Child const* at);
        // Keeps the first count entries, in the order they are in.
        void truncate(size_t count);
        void clear() { truncate(0); }

    private:
        Child* data() { return m_capacity > 1 ? m_many : reinterpret_cast<Child*>(m_one); }
        Child const* data() const { return m_capacity > 1 ? m_many : reinterpret_cast<Child const*>(m_one); }

        union {
            Child* m_many;
            alignas(Child) unsigned char m_one[sizeof(Child)];
        };
        std::uint32_t m_size = 0;
        std::uint32_t m_capacity = 1;
    };
    // While it lives, the nodes from the arena of the given node (if it has one) that this thread
    // lets go of return their holds to it in one step, when the scope ends; scopes made meanwhile
    // leave the batch to the first.
    class ReleaseScope {
    public:
        explicit ReleaseScope(NyxXMLNodeBase const* node);
        ~ReleaseScope();
        ReleaseScope(ReleaseScope const&) = delete;
        ReleaseScope& operator=(ReleaseScope const&) = delete;

    private:
        bool m_owner = false;
    };

    bool nameEquals(NyxString const& name) const;
    bool isAncestorOrSelf(NyxXMLNodeBase const* node) const;
    bool attributeMatches(NyxSharedPtr<NyxString const> const& attributeName,
                          NyxSharedPtr<NyxString const> const& attributeValue) const;
    Children::const_iterator findChild(NyxXMLNodeBase const* child) const;
    NyxSharedPtr<NyxXMLNode> elementAt(Children::const_iterator from, Children::const_iterator end,
                                       NyxString const* name) const;
    // The attribute of that name (UTF-8), or null.
    Attribute const* findAttribute(std::string_view name) const;
    void releaseChildren();
    void writeChildren(nyx_xml::Output& out, int pretty, int depth) const;
    // Stores a copy of the attribute (UTF-8), replacing the value of one of that name.
    void storeAttribute(std::string_view name, std::string_view value);
    // Takes copies of the name and the attributes (name and value in turn) of a start tag, sorted
    // once, into the element; the parser has made sure that the attribute names are unique. An
    // attribute the element held already keeps its place unless the tag gives its name a value.
    void adoptStartTag(char const* name, char const* const* attributes, size_t count);
    void adoptChild(NyxSharedPtr<NyxXMLNodeBase> child);
    // Appends a text of the element's own (see Child).
    void adoptText(std::string_view text, bool cdata);

    mutable NyxSharedPtr<NyxString> m_cachedValue;
    Children m_children;
    nyx_xml::List<Attribute> m_attributes; // sorted by name, names unique
    nyx_xml::Text m_name;                  // UTF-8; empty for an unnamed element
};

// True when the node is an element (a NyxXMLNode or a NyxXMLDocument).
bool isElement(NyxSharedPtr<NyxXMLNodeBase> const& node);
