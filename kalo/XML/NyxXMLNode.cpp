#include "kalo/XML/NyxXMLNode.h"

#include "kalo/Util/KALOStringConversions.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <utility>

namespace {

NyxSharedPtr<NyxString> stringFromUTF8(char const* text)
{
    return NyxSharedPtr<NyxString>(new NyxString(text));
}

NyxSharedPtr<NyxString> copyOf(NyxSharedPtr<NyxString const> const& text)
{
    return NyxString::make(text);
}

template <typename Out>
void appendUTF8(Out& out, NyxString const& text)
{
    NyxSharedPtr<NyxBuffer<char> const> bytes = text.toUTF8();
    if (bytes.get() && bytes->length())
        out.append(bytes->data(), bytes->length());
}

// Appends out to the string, which keeps it as its UTF-8 form; an empty string takes it with one
// copy.
void appendTo(NyxSharedPtr<NyxString> const& target, std::string const& out)
{
    if (!target.get() || out.empty())
        return;
    if (target->isEmpty())
        *target = out.c_str();
    else
        target->append(NyxSharedPtr<NyxString const>(stringFromUTF8(out.c_str())));
}

bool equalStrings(NyxSharedPtr<NyxString const> const& a, NyxSharedPtr<NyxString const> const& b)
{
    if (!a.get() || !b.get())
        return !a.get() && !b.get();
    return a->compare(*b) == 0;
}

// Length of the well-formed UTF-8 sequence at p (at most n bytes available), 0 when it is not one:
// overlong forms, encoded surrogates and values beyond U+10FFFF are refused.
size_t sequenceLength(unsigned char const* p, size_t n)
{
    auto continuation = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
    if (p[0] >= 0xC2 && p[0] <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        if ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] >= 0xA0))
            return 0;
        return 3;
    }
    if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        if ((p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

// A strong reference to an element found in a const walk of the tree.
NyxSharedPtr<NyxXMLNode> shared(NyxXMLNode const* element)
{
    return NyxSharedPtr<NyxXMLNode>(const_cast<NyxXMLNode*>(element));
}

char const* entityFor(unsigned char c)
{
    switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    case '&': return "&amp;";
    default: return nullptr;
    }
}

} // namespace

// ---- the arena ----

// Blocks of memory that nodes are cut from in order. Every node made in it holds it, as does its
// scope while the parse runs: the blocks go with the last holder.
class Arena {
public:
    void* allocate(std::size_t size)
    {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (size > kBlockSize / 4)
            return newBlock(size);
        if (size > m_left) {
            m_next = static_cast<char*>(newBlock(kBlockSize));
            m_left = kBlockSize;
        }
        char* memory = m_next;
        m_next += size;
        m_left -= size;
        return memory;
    }
    void hold() { m_holders.fetch_add(1, std::memory_order_relaxed); }
    void letGo()
    {
        if (m_holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

private:
    static constexpr std::size_t kAlign = alignof(std::max_align_t);
    static constexpr std::size_t kBlockSize = 64 * 1024;
    static constexpr std::size_t kSpareBlocks = 256; // 16 MiB kept for the next documents

    ~Arena()
    {
        for (auto [block, size] : m_blocks)
            giveBack(block, size);
    }
    void* newBlock(std::size_t size)
    {
        m_blocks.emplace_back(nullptr, size);
        m_blocks.back().first = size == kBlockSize ? spareBlock() : ::operator new(size);
        return m_blocks.back().first;
    }

    // Whole blocks are kept for later documents rather than freed: a freed block of this size
    // makes the allocator merge all its small free chunks, and a new one costs page faults.
    // The spare blocks are a list through their first word, so that they stay reachable for good.
    struct Spare {
        Spare* next;
    };
    static void* spareBlock()
    {
        std::lock_guard hold(s_spareMutex);
        if (!s_spare)
            return ::operator new(kBlockSize);
        --s_spareCount;
        return std::exchange(s_spare, s_spare->next);
    }
    static void giveBack(void* block, std::size_t size)
    {
        if (size == kBlockSize) {
            std::lock_guard hold(s_spareMutex);
            if (s_spareCount < kSpareBlocks) {
                s_spare = new (block) Spare{s_spare};
                ++s_spareCount;
                return;
            }
        }
        ::operator delete(block);
    }

    static inline std::mutex s_spareMutex;
    static inline Spare* s_spare = nullptr;
    static inline std::size_t s_spareCount = 0;

    std::atomic<int> m_holders{1};
    std::vector<std::pair<void*, std::size_t>> m_blocks;
    char* m_next = nullptr;
    std::size_t m_left = 0;
};

namespace {

thread_local Arena* t_arena = nullptr;

// Each piece of memory starts with the arena it came from (null for the heap), padded so that the
// node keeps the strictest alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

} // namespace

NyxXMLNodeBase::ArenaScope::ArenaScope() : m_arena(new Arena), m_outer(std::exchange(t_arena, m_arena)) {}

NyxXMLNodeBase::ArenaScope::~ArenaScope()
{
    t_arena = m_outer;
    m_arena->letGo();
}

void* nyx_xml::allocate(std::size_t size)
{
    // The sanitizers watch each node through the allocator.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    Arena* arena = nullptr;
#else
    Arena* arena = t_arena;
#endif
    void* memory = arena ? arena->allocate(kHeader + size) : ::operator new(kHeader + size);
    if (arena)
        arena->hold();
    *static_cast<Arena**>(memory) = arena;
    return static_cast<char*>(memory) + kHeader;
}

void nyx_xml::release(void* memory) noexcept
{
    if (!memory)
        return;
    void* start = static_cast<char*>(memory) - kHeader;
    if (Arena* arena = *static_cast<Arena**>(start))
        arena->letGo();
    else
        ::operator delete(start);
}

// ---- NyxXMLNodeBase ----

NyxSharedPtr<NyxXMLNode> NyxXMLNodeBase::getParentNode() const
{
    return m_parentNode.makeStrong();
}

int NyxXMLNodeBase::setParentNode(NyxWeakPtr<NyxXMLNode> const& parent)
{
    if (!parent.unsafeGet())
        return 0;
    if (NyxSharedPtr<NyxXMLNode> current = m_parentNode.makeStrong(); current.get())
        current->removeChild(NyxSharedPtr<NyxXMLNodeBase>(this));
    m_parentNode = parent;
    return 1;
}

void NyxXMLNodeBase::outerXML(NyxSharedPtr<NyxString> const& out, int pretty, int depth) const
{
    std::string bytes;
    writeXML(bytes, pretty, depth);
    appendTo(out, bytes);
}

NyxSharedPtr<NyxString> NyxXMLNodeBase::escape(NyxSharedPtr<NyxString const> const& text)
{
    std::string bytes;
    if (text.get())
        appendCharacters(bytes, *text, true);
    return stringFromUTF8(bytes.c_str());
}

void NyxXMLNodeBase::appendCharacters(std::string& out, NyxString const& text, bool markup)
{
    NyxSharedPtr<NyxBuffer<char> const> buffer = text.toUTF8();
    if (buffer.get() && buffer->length())
        appendCharacters(out, buffer->data(), buffer->length(), markup);
}

void NyxXMLNodeBase::appendCharacters(std::string& out, char const* utf8, size_t n, bool markup)
{
    auto const* p = reinterpret_cast<unsigned char const*>(utf8);
    size_t run = 0; // start of the bytes not yet copied
    auto flush = [&](size_t i) { out.append(reinterpret_cast<char const*>(p) + run, i - run); };
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c >= 0x20 && c < 0x80) {
            char const* entity = markup ? entityFor(c) : nullptr;
            if (entity) {
                flush(i);
                out.append(entity);
                run = i + 1;
            } else if (!markup && c == ']' && i + 2 < n && p[i + 1] == ']' && p[i + 2] == '>') {
                flush(i + 2);
                out.append("]]><![CDATA["); // "]]>" closes the section: end it between "]]" and ">"
                run = i + 2;
                i += 2;
                continue;
            }
            ++i;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (c < 0x20) {
            flush(i); // a control character XML 1.0 does not allow, even as a reference
            run = ++i;
        } else if (size_t bytes = sequenceLength(p + i, n - i); bytes) {
            bool noncharacter = bytes == 3 && p[i] == 0xEF && p[i + 1] == 0xBF && p[i + 2] >= 0xBE;
            if (noncharacter) {
                flush(i); // U+FFFE and U+FFFF are not XML characters
                run = i + bytes;
            }
            i += bytes;
        } else {
            flush(i);
            out.append("\xEF\xBF\xBD"); // not UTF-8: the replacement character
            run = ++i;
        }
    }
    flush(n);
}

// ---- NyxXMLTextNode and NyxXMLCdataNode ----

NyxSharedPtr<NyxString> NyxXMLTextNode::getValue() const
{
    return stringFromUTF8(m_value.c_str());
}

void NyxXMLTextNode::setValue(NyxSharedPtr<NyxString const> const& value)
{
    m_value.clear();
    if (value.get())
        appendUTF8(m_value, *value);
    if (NyxXMLNode* owner = listOwner())
        owner->m_cachedValue.reset();
}

NyxSharedPtr<NyxXMLNodeBase> NyxXMLTextNode::cloneInto(NyxXMLTextNode* copy) const
{
    NyxSharedPtr<NyxXMLNodeBase> result(copy);
    copy->m_value = m_value;
    copy->copyParentFrom(*this);
    return result;
}

NyxSharedPtr<NyxXMLNodeBase> NyxXMLTextNode::clone() const
{
    return cloneInto(new NyxXMLTextNode());
}

void NyxXMLTextNode::writeXML(std::string& out, int, int) const
{
    appendCharacters(out, m_value.data(), m_value.size(), true);
}

NyxSharedPtr<NyxXMLNodeBase> NyxXMLCdataNode::clone() const
{
    return cloneInto(new NyxXMLCdataNode());
}

void NyxXMLCdataNode::writeXML(std::string& out, int, int) const
{
    if (m_value.empty())
        return;
    out.append("<![CDATA[");
    appendCharacters(out, m_value.data(), m_value.size(), false);
    out.append("]]>");
}

// ---- NyxXMLNode: construction, name and value ----

NyxXMLNode::NyxXMLNode() = default;

NyxXMLNode::NyxXMLNode(char const* name) : m_name(stringFromUTF8(name)) {}

NyxXMLNode::NyxXMLNode(char const* name, int value) : NyxXMLNode(name)
{
    setIntValue(value);
}

NyxXMLNode::NyxXMLNode(NyxSharedPtr<NyxString const> const& name, int value)
{
    setName(name);
    setIntValue(value);
}

NyxXMLNode::NyxXMLNode(char const* name, NyxSharedPtr<NyxString const> const& value) : NyxXMLNode(name)
{
    if (value.get())
        setValue(value);
}

NyxXMLNode::NyxXMLNode(NyxSharedPtr<NyxString const> const& name, NyxSharedPtr<NyxString const> const& value)
{
    setName(name);
    if (value.get())
        setValue(value);
}

NyxXMLNode::~NyxXMLNode()
{
    releaseChildren();
}

NyxSharedPtr<NyxString> NyxXMLNode::getName() const
{
    return copyOf(m_name);
}

int NyxXMLNode::setName(NyxSharedPtr<NyxString const> const& name)
{
    if (!name.get())
        return 0;
    m_name = copyOf(name);
    return 1;
}

bool NyxXMLNode::nameEquals(NyxString const& name) const
{
    return m_name.get() ? m_name->compare(name) == 0 : name.isEmpty();
}

NyxSharedPtr<NyxString> NyxXMLNode::getValue() const
{
    if (m_cachedValue.get())
        return m_cachedValue;
    std::string text;
    for (auto const& child : m_children)
        child->appendText(text);
    m_cachedValue = stringFromUTF8(text.c_str());
    return stringFromUTF8(text.c_str());
}

void NyxXMLNode::setValue(NyxSharedPtr<NyxString const> const& value)
{
    releaseChildren();
    NyxSharedPtr<NyxXMLTextNode> text(new NyxXMLTextNode());
    text->setValue(value);
    appendChild(text);
}

int NyxXMLNode::getIntValue(int defaultValue) const
{
    NyxSharedPtr<NyxString> value = getValue();
    return value->isEmpty() ? defaultValue : StrToIntegerValue(value);
}

int NyxXMLNode::setIntValue(int value)
{
    setValue(NyxString::make(value));
    return 1;
}

// ---- attributes ----

nyx_xml::List<NyxXMLNode::Attribute>::const_iterator NyxXMLNode::findAttribute(NyxString const& name) const
{
    auto it = std::lower_bound(m_attributes.begin(), m_attributes.end(), name,
                               [](Attribute const& a, NyxString const& n) { return a.first->compare(n) < 0; });
    return it != m_attributes.end() && it->first->compare(name) == 0 ? it : m_attributes.end();
}

NyxSharedPtr<NyxString> NyxXMLNode::getAttributeValue(NyxSharedPtr<NyxString const> const& name) const
{
    if (!name.get())
        return NyxSharedPtr<NyxString>();
    auto it = findAttribute(*name);
    return it == m_attributes.end() ? NyxSharedPtr<NyxString>() : copyOf(it->second);
}

int NyxXMLNode::getIntAttributeValue(NyxSharedPtr<NyxString const> const& name, int defaultValue) const
{
    NyxSharedPtr<NyxString> value = getAttributeValue(name);
    return value.get() ? StrToIntegerValue(value) : defaultValue;
}

int NyxXMLNode::setAttribute(NyxSharedPtr<NyxString const> const& name, NyxSharedPtr<NyxString const> const& value)
{
    if (!name.get() || !value.get())
        return 0;
    adoptAttribute(copyOf(name), copyOf(value));
    return 1;
}

void NyxXMLNode::adoptAttribute(NyxSharedPtr<NyxString const> name, NyxSharedPtr<NyxString const> value)
{
    auto it = std::lower_bound(m_attributes.begin(), m_attributes.end(), name,
                               [](Attribute const& a, NyxSharedPtr<NyxString const> const& n) {
                                   return a.first->compare(*n) < 0;
                               });
    if (it != m_attributes.end() && it->first->compare(*name) == 0)
        it->second = std::move(value);
    else
        m_attributes.insert(it, Attribute(std::move(name), std::move(value)));
}

int NyxXMLNode::delAttribute(NyxSharedPtr<NyxString const> const& name)
{
    if (!name.get())
        return 0;
    auto it = findAttribute(*name);
    if (it == m_attributes.end())
        return 0;
    m_attributes.erase(it);
    return 1;
}

int NyxXMLNode::enumAttributes(unsigned int index, NyxSharedPtr<NyxString const>& name,
                               NyxSharedPtr<NyxString const>& value) const
{
    if (index >= m_attributes.size() || !name.get() || !value.get())
        return 0;
    name = m_attributes[index].first;
    value = m_attributes[index].second;
    return 1;
}

bool NyxXMLNode::attributeMatches(NyxSharedPtr<NyxString const> const& attributeName,
                                  NyxSharedPtr<NyxString const> const& attributeValue) const
{
    return equalStrings(NyxSharedPtr<NyxString const>(getAttributeValue(attributeName)), attributeValue);
}

// ---- children: navigation and search ----

NyxXMLNode::Children::const_iterator NyxXMLNode::findChild(NyxXMLNodeBase const* child) const
{
    if (!child || child->m_listOwner != this)
        return m_children.end();
    return std::find_if(m_children.begin(), m_children.end(),
                        [child](NyxSharedPtr<NyxXMLNodeBase> const& c) { return c.get() == child; });
}

// The first element in [from, end), with that name unless name is null.
NyxSharedPtr<NyxXMLNode> NyxXMLNode::elementAt(Children::const_iterator from, Children::const_iterator end,
                                               NyxString const* name) const
{
    for (; from != end; ++from) {
        NyxXMLNode const* element = (*from)->asElement();
        if (element && (!name || element->nameEquals(*name)))
            return shared(element);
    }
    return NyxSharedPtr<NyxXMLNode>();
}

int NyxXMLNode::childNodeCount() const
{
    return static_cast<int>(std::count_if(m_children.begin(), m_children.end(),
                                          [](auto const& c) { return c->asElement() != nullptr; }));
}

NyxSharedPtr<NyxXMLNode> NyxXMLNode::childAtIndex(unsigned int index) const
{
    for (auto const& child : m_children) {
        if (NyxXMLNode const* element = child->asElement(); element && index-- == 0)
            return shared(element);
    }
    return NyxSharedPtr<NyxXMLNode>();
}

NyxSharedPtr<NyxXMLNode> NyxXMLNode::firstChild() const
{
    return elementAt(m_children.begin(), m_children.end(), nullptr);
}

NyxSharedPtr<NyxXMLNode> NyxXMLNode::lastChild() const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if (NyxXMLNode const* element = (*it)->asElement())
            return shared(element);
    }
    return NyxSharedPtr<NyxXMLNode>();
}

NyxSharedPtr<NyxXMLNode> NyxXMLNode::nextSibling() const
{
    NyxSharedPtr<NyxXMLNode> parent = getParentNode();
    if (!parent.get())
        return parent;
    auto it = parent->findChild(this);
    if (it == parent->m_children.end())
        return NyxSharedPtr<NyxXMLNode>();
    return parent->elementAt(it + 1, parent->m_children.end(), nullptr);
}

NyxSharedPtr<NyxXMLNode> NyxXMLNode::previousSibling() const
{
    NyxSharedPtr<NyxXMLNode> parent = getParentNode();
    if (!parent.get())
        return parent;
    auto it = parent->findChild(this);
    while (it != parent->m_children.begin() && it != parent->m_children.end()) {
        --it;
        if (NyxXMLNode const* element = (*it)->asElement())
            return shared(element);
    }
    return NyxSharedPtr<NyxXMLNode>();
}

NyxSharedPtr<NyxXMLNode> NyxXMLNode::findFirstChildWithName(NyxSharedPtr<NyxString const> const& name) const
{
    NyxSharedPtr<NyxString> wanted = copyOf(name);
    return elementAt(m_children.begin(), m_children.end(), wanted.get());
}

NyxSharedPtr<NyxXMLNode> NyxXMLNode::findNextChildWithName(NyxSharedPtr<NyxXMLNode const> const& child,
                                                           NyxSharedPtr<NyxString const> const& name) const
{
    auto it = findChild(child.get());
    if (it == m_children.end())
        return NyxSharedPtr<NyxXMLNode>();
    NyxSharedPtr<NyxString> wanted = copyOf(name);
    return elementAt(it + 1, m_children.end(), wanted.get());
}

NyxSharedPtr<NyxXMLNode> NyxXMLNode::findFirstChildWithNameAndAttributeValue(
    NyxSharedPtr<NyxString const> const& name, NyxSharedPtr<NyxString const> const& attributeName,
    NyxSharedPtr<NyxString const> const& attributeValue) const
{
    NyxSharedPtr<NyxString> wanted = copyOf(name);
    for (auto const& child : m_children) {
        NyxXMLNode const* element = child->asElement();
        if (element && element->nameEquals(*wanted) && element->attributeMatches(attributeName, attributeValue))
            return shared(element);
    }
    return NyxSharedPtr<NyxXMLNode>();
}

NyxSharedPtr<NyxXMLNode> NyxXMLNode::findNextSiblingWithName(NyxSharedPtr<NyxString const> const& name) const
{
    NyxSharedPtr<NyxXMLNode> parent = getParentNode();
    if (!parent.get())
        return parent;
    NyxSharedPtr<NyxXMLNode const> self(this);
    return parent->findNextChildWithName(self, name.get() ? name : NyxSharedPtr<NyxString const>(m_name));
}

// ---- children: editing ----

bool NyxXMLNode::isAncestorOrSelf(NyxXMLNodeBase const* node) const
{
    for (NyxXMLNode const* element = this; element; element = element->m_listOwner) {
        if (element == node)
            return true;
    }
    return false;
}

void NyxXMLNode::appendChild(NyxSharedPtr<NyxXMLNodeBase> const& child)
{
    if (!child.get() || child->m_listOwner == this || isAncestorOrSelf(child.get()))
        return;
    NyxSharedPtr<NyxXMLNodeBase> keep(child); // child may be a slot of the list it leaves
    keep->setParentNode(NyxWeakPtr<NyxXMLNode>(this));
    adoptChild(std::move(keep));
}

void NyxXMLNode::adoptChild(NyxSharedPtr<NyxXMLNodeBase> child)
{
    child->m_listOwner = this;
    child->m_parentNode.reset(this);
    if (m_children.empty())
        m_children.reserve(4); // most elements have a few children: one allocation for them
    m_children.push_back(std::move(child));
    m_cachedValue.reset();
}

void NyxXMLNode::removeChild(NyxSharedPtr<NyxXMLNodeBase> const& child)
{
    auto it = findChild(child.get());
    if (it == m_children.end())
        return;
    NyxSharedPtr<NyxXMLNodeBase> keep(*it);
    keep->m_listOwner = nullptr;
    m_children.erase(it);
    m_cachedValue.reset();
}

void NyxXMLNode::purgeChildren(NyxSharedPtr<NyxString const> const& name, int keepCount,
                               NyxSharedPtr<NyxString const> const& attributeName,
                               NyxSharedPtr<NyxString const> const& attributeValue)
{
    NyxSharedPtr<NyxString> wanted = copyOf(name);
    int matches = 0;
    Children kept;
    kept.reserve(m_children.size());
    for (auto& child : m_children) {
        NyxXMLNode const* element = child->asElement();
        if (element && element->nameEquals(*wanted) && element->attributeMatches(attributeName, attributeValue)
            && ++matches > keepCount)
            child->m_listOwner = nullptr;
        else
            kept.push_back(std::move(child));
    }
    m_children.swap(kept); // the removed children go with kept
    m_cachedValue.reset();
}

void NyxXMLNode::releaseChildren()
{
    for (auto const& child : m_children)
        child->m_listOwner = nullptr;
    m_children.clear();
    m_cachedValue.reset();
}

void NyxXMLNode::purgeAllChildren()
{
    releaseChildren();
}

NyxSharedPtr<NyxXMLNodeBase> NyxXMLNode::clone() const
{
    NyxSharedPtr<NyxXMLNode> copy(new NyxXMLNode());
    copy->copyParentFrom(*this);
    if (m_name.get())
        copy->m_name = copyOf(m_name);
    // Strings of their own: a string builds its other forms lazily, so two trees sharing one could
    // not be used on two threads.
    copy->m_attributes.reserve(m_attributes.size());
    for (auto const& [name, value] : m_attributes)
        copy->m_attributes.emplace_back(copyOf(name), copyOf(value));
    copy->m_children.reserve(m_children.size());
    for (auto const& child : m_children)
        copy->adoptChild(child->clone()); // each copied child names the copy as its parent
    copy->m_cachedValue = m_cachedValue.get() ? copyOf(m_cachedValue) : NyxSharedPtr<NyxString>();
    return copy;
}

// ---- serialisation ----

bool NyxXMLNode::childrenWriteNothing(int pretty) const
{
    if (pretty && m_children.size() > 1)
        return false; // the line breaks between children
    return std::all_of(m_children.begin(), m_children.end(), [](auto const& c) { return c->writesNothing(); });
}

void NyxXMLNode::writeChildren(std::string& out, int pretty, int depth) const
{
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (pretty && i > 0)
            out.append("\r\n");
        m_children[i]->writeXML(out, pretty, depth);
    }
}

void NyxXMLNode::innerXML(NyxSharedPtr<NyxString> const& out, int pretty, int depth) const
{
    std::string bytes;
    writeChildren(bytes, pretty, depth);
    appendTo(out, bytes);
}

void NyxXMLNode::writeXML(std::string& out, int pretty, int depth) const
{
    if (pretty && depth > 0)
        out.append(static_cast<size_t>(depth), '\t');
    out.push_back('<');
    if (m_name.get())
        appendUTF8(out, *m_name);
    for (auto const& [name, value] : m_attributes) {
        out.push_back(' ');
        appendUTF8(out, *name);
        out.append("=\"");
        appendCharacters(out, *value, true);
        out.push_back('"');
    }
    if (childrenWriteNothing(pretty)) {
        out.append("/>");
        return;
    }
    out.push_back('>');
    bool block = pretty && childNodeCount() != 0;
    if (block)
        out.append("\r\n");
    writeChildren(out, pretty, depth + 1);
    if (block) {
        out.append("\r\n");
        out.append(static_cast<size_t>(depth > 0 ? depth : 0), '\t');
    }
    out.append("</");
    if (m_name.get())
        appendUTF8(out, *m_name);
    out.push_back('>');
}

bool isElement(NyxSharedPtr<NyxXMLNodeBase> const& node)
{
    return node.get() && node->asElement() != nullptr;
}
