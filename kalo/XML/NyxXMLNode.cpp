#include "kalo/XML/NyxXMLNode.h"

#include "kalo/Util/KALOStringConversions.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

NyxSharedPtr<NyxString> stringFromUTF8(char const* text)
{
    return NyxSharedPtr<NyxString>(new NyxString(text));
}

NyxSharedPtr<NyxString> stringFromUTF8(std::string_view text)
{
    return NyxString::make(text.data(), static_cast<unsigned int>(text.size()));
}

std::string_view view(nyx_xml::Text const& text)
{
    return text.view();
}

// Orders UTF-8 texts as their UTF-16 units compare (as NyxString::compare does): that is the
// order of the bytes, except that characters from U+E000 to U+FFFF come after those beyond
// U+FFFF, whose UTF-16 form starts with a surrogate.
int compareUTF8(std::string_view a, std::string_view b)
{
    size_t common = std::min(a.size(), b.size());
    size_t i = std::mismatch(a.begin(), a.begin() + common, b.begin()).first - a.begin();
    if (i == common)
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x >= 0xEE && y >= 0xEE && (x >= 0xF0) != (y >= 0xF0))
        return x >= 0xF0 ? -1 : 1;
    return x < y ? -1 : 1;
}

NyxSharedPtr<NyxString> copyOf(NyxSharedPtr<NyxString const> const& text)
{
    return NyxString::make(text);
}

// Appends out to the string, which keeps it as its UTF-8 form; an empty string takes it with one
// copy.
void appendTo(NyxSharedPtr<NyxString> const& target, nyx_xml::Output& out)
{
    if (!target.get() || out.empty())
        return;
    if (target->isEmpty())
        target->assignUTF8(out.c_str(), out.size());
    else
        target->append(NyxSharedPtr<NyxString const>(stringFromUTF8(out.c_str())));
}

void appendTo(std::string& target, nyx_xml::Output& out)
{
    target.append(out.view());
}

void appendTo(std::function<void(std::string_view)> const& read, nyx_xml::Output& out)
{
    read(out.view());
}

// Runs write on a buffer and appends what it wrote to target. The buffer is kept for the next
// call on this thread (unless it grew very large), so that a large document is not written into a
// string that grows step by step every time.
template <typename Target, typename Write>
void writeTo(Target& target, Write const& write)
{
    constexpr size_t kKeptCapacity = 4u << 20;
    thread_local nyx_xml::Output t_buffer;
    nyx_xml::Output bytes = std::move(t_buffer); // a call made meanwhile finds none and makes its own
    bytes.clear();
    write(bytes);
    appendTo(target, bytes);
    if (bytes.capacity() <= kKeptCapacity)
        t_buffer = std::move(bytes);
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

// Which bytes are copied as they stand: in text and attribute values, and in CDATA sections. The
// others are the markup characters, "]" (in a section) and what is not printable ASCII.
constexpr unsigned char kPlainInMarkup = 1;
constexpr unsigned char kPlainInCdata = 2;
constexpr std::array<unsigned char, 256> kByteClass = [] {
    std::array<unsigned char, 256> classes{};
    for (int c = 0x20; c < 0x80; ++c)
        classes[c] = kPlainInMarkup | kPlainInCdata;
    for (int c : {'\t', '\n', '\r'})
        classes[c] = kPlainInMarkup | kPlainInCdata;
    for (int c : {'<', '>', '"', '\'', '&'})
        classes[c] = kPlainInCdata;
    classes[']'] = kPlainInMarkup;
    return classes;
}();

#if defined(__SSE2__)
// The bytes of v that may be other than plain, as the bits of the result (the first byte lowest):
// control and non-ASCII bytes (negative as signed), and the markup characters in text and
// attribute values or "]" in a CDATA section. TAB, CR and LF are among them.
[[gnu::always_inline]] inline unsigned specialLanes(__m128i v, bool markup)
{
    __m128i marked = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    if (markup)
        marked = _mm_or_si128(_mm_or_si128(marked, _mm_or_si128(is('&'), is('<'))),
                              _mm_or_si128(is('>'), _mm_or_si128(is('"'), is('\''))));
    else
        marked = _mm_or_si128(marked, is(']'));
    return static_cast<unsigned>(_mm_movemask_epi8(marked));
}

[[gnu::always_inline]] inline __m128i load16(unsigned char const* p)
{
    return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
}

// The first and the last `half` bytes of [p, end) side by side (they overlap when there are fewer
// than twice as many), in the low 2 * half bytes of the result.
[[gnu::always_inline]] inline __m128i loadEnds(unsigned char const* p, unsigned char const* end, size_t half)
{
    if (half == 8)
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(p)),
                                  _mm_loadl_epi64(reinterpret_cast<__m128i const*>(end - 8)));
    std::int32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, end - 4, 4);
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(first), _mm_cvtsi32_si128(last));
}
#endif

// The position of the first byte at or after i that may be other than plain (it may stop at TAB,
// CR or LF), or n. Sixteen bytes are tested at a time, the last sixteen once more from their start
// where fewer are left; fewer than sixteen in all are tested as their first and last eight (or
// four) bytes. Nothing outside [i, n) is read.
size_t firstSpecial(unsigned char const* p, size_t i, size_t n, bool markup)
{
#if defined(__SSE2__)
    size_t left = n - i;
    if (left >= 16) {
        for (; n - i > 16; i += 16) {
            if (unsigned lanes = specialLanes(load16(p + i), markup))
                return i + static_cast<size_t>(std::countr_zero(lanes));
        }
        size_t last = n - 16; // the bytes before i in that window were tested already
        unsigned lanes = specialLanes(load16(p + last), markup) >> (i - last);
        return lanes ? i + static_cast<size_t>(std::countr_zero(lanes)) : n;
    }
    if (left >= 4) {
        size_t half = left >= 8 ? 8 : 4;
        unsigned lanes = specialLanes(loadEnds(p + i, p + n, half), markup) & ((1u << (2 * half)) - 1);
        if (!lanes)
            return n;
        auto k = static_cast<size_t>(std::countr_zero(lanes));
        return k < half ? i + k : n - half + (k - half); // bytes of the first half come first
    }
#endif
    unsigned char const plain = markup ? kPlainInMarkup : kPlainInCdata;
    while (i < n && (kByteClass[p[i]] & plain))
        ++i;
    return i;
}

std::string_view entityFor(unsigned char c)
{
    switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    case '&': return "&amp;";
    default: return {};
    }
}

// Writes what the byte at i, where firstSpecial stopped, stands for, and answers where the text
// goes on: TAB, CR, LF and well-formed UTF-8 characters as they stand, an entity for a markup
// character, a CDATA section split at "]]>" (which would close it: it ends between "]]" and ">");
// nothing for control characters, U+FFFE and U+FFFF, which XML 1.0 cannot carry even as
// references; the replacement character for a byte that is not UTF-8.
size_t writeSpecial(nyx_xml::Output& out, unsigned char const* p, size_t i, size_t n, bool markup)
{
    char const* at = reinterpret_cast<char const*>(p) + i;
    unsigned char c = p[i];
    if (kByteClass[c] & (markup ? kPlainInMarkup : kPlainInCdata)) {
        out.append(at, 1);
        return i + 1;
    }
    if (std::string_view entity = markup ? entityFor(c) : std::string_view(); !entity.empty()) {
        out.append(entity);
        return i + 1;
    }
    if (c == ']') {
        bool closes = i + 2 < n && p[i + 1] == ']' && p[i + 2] == '>';
        out.append(closes ? std::string_view("]]]]><![CDATA[>") : std::string_view(at, 1));
        return i + (closes ? 3 : 1);
    }
    if (c < 0x20)
        return i + 1;
    size_t bytes = sequenceLength(p + i, n - i);
    if (!bytes) {
        out.append("\xEF\xBF\xBD");
        return i + 1;
    }
    bool noncharacter = bytes == 3 && p[i] == 0xEF && p[i + 1] == 0xBF && p[i + 2] >= 0xBE;
    if (!noncharacter)
        out.append(at, bytes);
    return i + bytes;
}

} // namespace

// ---- the arena ----

// Blocks of memory that nodes and their texts and lists are cut from in order. Every node made in
// it holds it, as does its scope while the parse runs: the blocks go with the last holder. What a
// node holds dies before the node, so only nodes count.
class Arena {
public:
    void* allocate(std::size_t size)
    {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (size > m_left)
            return allocateInNewBlock(size);
        char* memory = m_next;
        m_next += size;
        m_left -= size;
        return memory;
    }
    // While its parse runs, the arena's memory is reachable from the parsing thread alone: the
    // nodes made or dropped there are counted without atomic operations, and the count joins the
    // holders when the parse ends.
    void hold()
    {
        if (m_parsing)
            ++m_heldInParse;
        else
            m_holders.fetch_add(1, std::memory_order_relaxed);
    }
    void letGo(int units = 1)
    {
        if (m_parsing)
            m_heldInParse -= units;
        else if (m_holders.fetch_sub(units, std::memory_order_acq_rel) == units)
            delete this;
    }
    // Ends the parse: the nodes still held count as holders, and the scope's own hold goes.
    void endParse()
    {
        m_parsing = false;
        int change = m_heldInParse - 1;
        if (change != 0 && m_holders.fetch_add(change, std::memory_order_acq_rel) + change == 0)
            delete this;
    }

    // The arena of the parse on this thread. The library is loaded with the program, so its
    // thread-local word can sit in the static block, reached without a call.
    [[gnu::tls_model("initial-exec")]] static inline thread_local Arena* t_arena = nullptr;

private:
    static constexpr std::size_t kAlign = nyx_xml::kAlignment;
    static constexpr std::size_t kBlockSize = 64 * 1024;
    static constexpr std::size_t kSpareBlocks = 256; // 16 MiB kept for the next documents

    ~Arena()
    {
        for (auto [block, size] : m_blocks)
            giveBack(block, size);
    }
    // A large piece gets a block of its own; a small one starts the next block.
    [[gnu::noinline]] void* allocateInNewBlock(std::size_t size)
    {
        if (size > kBlockSize / 4)
            return newBlock(size);
        m_next = static_cast<char*>(newBlock(kBlockSize)) + size;
        m_left = kBlockSize - size;
        return m_next - size;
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
    bool m_parsing = true;
    int m_heldInParse = 0;
    std::vector<std::pair<void*, std::size_t>> m_blocks;
    char* m_next = nullptr;
    std::size_t m_left = 0;
};

namespace {

// Each piece of memory starts with the arena it came from: null for the heap; with the low bit set
// for a node's text or list, which does not hold the arena.
constexpr std::size_t kHeader = nyx_xml::kAlignment;
constexpr std::uintptr_t kNoHold = 1;

// The arena to cut memory from: the parse's on this thread, if any; never under the sanitizers,
// which watch each piece through the allocator.
Arena* currentArena()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return nullptr;
#else
    return Arena::t_arena;
#endif
}

[[gnu::noinline]] void* allocateOnHeap(std::size_t size)
{
    return ::operator new(size);
}

// Mostly a few additions in the current block: no call, and little to save around one.
inline void* allocateFrom(Arena* arena, std::size_t size, bool holds)
{
    void* memory = arena ? arena->allocate(kHeader + size) : allocateOnHeap(kHeader + size);
    std::uintptr_t tag = reinterpret_cast<std::uintptr_t>(arena);
    if (arena && holds)
        arena->hold();
    else if (arena)
        tag |= kNoHold;
    *static_cast<std::uintptr_t*>(memory) = tag;
    return static_cast<char*>(memory) + kHeader;
}

} // namespace

NyxXMLNodeBase::ArenaScope::ArenaScope() : m_arena(new Arena), m_outer(std::exchange(Arena::t_arena, m_arena)) {}

NyxXMLNodeBase::ArenaScope::~ArenaScope()
{
    Arena::t_arena = m_outer;
    m_arena->endParse();
}

NyxXMLNodeBase::ArenaScope::Pause::Pause() : m_paused(std::exchange(Arena::t_arena, nullptr)) {}

NyxXMLNodeBase::ArenaScope::Pause::~Pause()
{
    Arena::t_arena = m_paused;
}

void* NyxXMLNodeBase::operator new(std::size_t size)
{
    static_assert(alignof(NyxXMLNode) <= nyx_xml::kAlignment && alignof(NyxXMLTextNode) <= nyx_xml::kAlignment);
    return allocateFrom(currentArena(), size, true);
}

void NyxXMLNodeBase::operator delete(void* memory) noexcept
{
    nyx_xml::release(memory);
}

void* nyx_xml::allocate(std::size_t size)
{
    return allocateFrom(currentArena(), size, false);
}

char* nyx_xml::allocateBytes(std::size_t size, bool& inArena)
{
    Arena* arena = currentArena();
    inArena = arena != nullptr;
    return static_cast<char*>(arena ? arena->allocate(size) : ::operator new(size));
}

void nyx_xml::releaseBytes(char* bytes) noexcept
{
    ::operator delete(bytes);
}

namespace {

// While an element lets go of its children, the nodes of one arena that die give back their holds
// into this count, which goes back to the arena in one step once the element is done.
struct ReleaseBatch {
    Arena* arena = nullptr;
    int units = 0;
};
[[gnu::tls_model("initial-exec")]] thread_local ReleaseBatch t_batch;

} // namespace

void nyx_xml::release(void* memory) noexcept
{
    if (!memory)
        return;
    void* start = static_cast<char*>(memory) - kHeader;
    std::uintptr_t tag = *static_cast<std::uintptr_t*>(start);
    if (tag == 0) {
        ::operator delete(start);
    } else if (!(tag & kNoHold)) {
        auto* arena = reinterpret_cast<Arena*>(tag);
        if (arena == t_batch.arena)
            ++t_batch.units;
        else
            arena->letGo();
    }
}

NyxXMLNode::ReleaseScope::ReleaseScope(NyxXMLNodeBase const* node)
{
    if (t_batch.arena || !node)
        return;
    // The node's memory starts where its most-derived object does.
    void const* start = static_cast<char const*>(dynamic_cast<void const*>(node)) - kHeader;
    std::uintptr_t tag = *static_cast<std::uintptr_t const*>(start);
    if (tag & kNoHold)
        return;
    t_batch.arena = reinterpret_cast<Arena*>(tag);
    m_owner = t_batch.arena != nullptr;
}

NyxXMLNode::ReleaseScope::~ReleaseScope()
{
    if (!m_owner)
        return;
    ReleaseBatch batch = std::exchange(t_batch, ReleaseBatch());
    if (batch.units)
        batch.arena->letGo(batch.units);
}

void nyx_xml::Text::takeOutside(std::string_view text)
{
    if (text.size() >= kInArena)
        throw std::length_error("XML text too long");
    bool inArena = false;
    char* bytes = allocateBytes(text.size() + 1, inArena);
    std::memcpy(m_bytes, &bytes, sizeof bytes);
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = 0;
    m_size = static_cast<std::uint32_t>(text.size()) | (inArena ? kInArena : 0);
}

// ---- the serialiser's output ----

nyx_xml::Output::Output(Output&& other) noexcept
    : m_begin(std::exchange(other.m_begin, nullptr)), m_cursor(std::exchange(other.m_cursor, nullptr)),
      m_end(std::exchange(other.m_end, nullptr))
{
}

nyx_xml::Output& nyx_xml::Output::operator=(Output&& other) noexcept
{
    if (this != &other) {
        std::free(m_begin);
        m_begin = std::exchange(other.m_begin, nullptr);
        m_cursor = std::exchange(other.m_cursor, nullptr);
        m_end = std::exchange(other.m_end, nullptr);
    }
    return *this;
}

nyx_xml::Output::~Output()
{
    std::free(m_begin);
}

char const* nyx_xml::Output::c_str()
{
    reserve(1);
    *m_cursor = 0;
    return m_begin;
}

void nyx_xml::Output::grow(size_t n)
{
    size_t used = size();
    size_t capacity = std::max({used + n, 2 * this->capacity(), size_t(256)});
    auto* bytes = static_cast<char*>(std::realloc(m_begin, capacity));
    if (!bytes)
        throw std::bad_alloc();
    m_begin = bytes;
    m_cursor = bytes + used;
    m_end = bytes + capacity;
}

// ---- NyxXMLNodeBase ----

NyxSharedPtr<NyxXMLNode> NyxXMLNodeBase::getParentNode() const
{
    if (m_listOwner)
        return shared(m_listOwner);
    return m_parentNode ? m_parentNode->makeStrong() : NyxSharedPtr<NyxXMLNode>();
}

int NyxXMLNodeBase::setParentNode(NyxWeakPtr<NyxXMLNode> const& parent)
{
    if (!parent.unsafeGet())
        return 0;
    if (NyxSharedPtr<NyxXMLNode> current = getParentNode(); current.get())
        current->removeChild(NyxSharedPtr<NyxXMLNodeBase>(this));
    nameParent(parent);
    return 1;
}

void NyxXMLNodeBase::copyParentFrom(NyxXMLNodeBase const& source)
{
    if (source.m_listOwner)
        nameParent(NyxWeakPtr<NyxXMLNode>(source.m_listOwner));
    else if (source.m_parentNode)
        nameParent(*source.m_parentNode);
}

void NyxXMLNodeBase::leaveList(NyxXMLNode* owner)
{
    m_listOwner = nullptr;
    nameParent(NyxWeakPtr<NyxXMLNode>(owner));
}

void NyxXMLNodeBase::nameParent(NyxWeakPtr<NyxXMLNode> const& parent)
{
    if (m_parentNode)
        *m_parentNode = parent;
    else
        m_parentNode = std::make_unique<NyxWeakPtr<NyxXMLNode>>(parent);
}

void NyxXMLNodeBase::outerXML(NyxSharedPtr<NyxString> const& out, int pretty, int depth) const
{
    writeTo(out, [&](nyx_xml::Output& bytes) { writeXML(bytes, pretty, depth); });
}

void NyxXMLNodeBase::outerXMLUtf8(std::string& out, int pretty, int depth) const
{
    writeTo(out, [&](nyx_xml::Output& bytes) { writeXML(bytes, pretty, depth); });
}

void NyxXMLNodeBase::readOuterXMLUtf8(std::function<void(std::string_view)> const& read, int pretty, int depth) const
{
    writeTo(read, [&](nyx_xml::Output& bytes) { writeXML(bytes, pretty, depth); });
}

NyxSharedPtr<NyxString> NyxXMLNodeBase::escape(NyxSharedPtr<NyxString const> const& text)
{
    nyx_xml::Output bytes;
    if (text.get())
        appendCharacters(bytes, *text, true);
    return stringFromUTF8(bytes.c_str());
}

void NyxXMLNodeBase::appendCharacters(nyx_xml::Output& out, NyxString const& text, bool markup)
{
    std::string_view bytes = text.utf8View();
    appendCharacters(out, bytes.data(), bytes.size(), markup);
}

void NyxXMLNodeBase::appendCharacters(nyx_xml::Output& out, char const* utf8, size_t n, bool markup)
{
    auto const* p = reinterpret_cast<unsigned char const*>(utf8);
    for (size_t i = 0; i < n;) {
        size_t special = firstSpecial(p, i, n, markup);
        out.append(utf8 + i, special - i);
        if (special == n)
            break;
        i = writeSpecial(out, p, special, n, markup);
    }
}

// ---- NyxXMLTextNode and NyxXMLCdataNode ----

NyxSharedPtr<NyxString> NyxXMLTextNode::getValue() const
{
    return stringFromUTF8(m_value.c_str());
}

void NyxXMLTextNode::setValue(NyxSharedPtr<NyxString const> const& value)
{
    m_value = value.get() ? value->utf8View() : std::string_view();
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

void NyxXMLNodeBase::writeText(nyx_xml::Output& out, nyx_xml::Text const& text, bool cdata)
{
    if (!cdata) {
        appendCharacters(out, text.data(), text.size(), true);
    } else if (!text.empty()) {
        out.append("<![CDATA[");
        appendCharacters(out, text.data(), text.size(), false);
        out.append("]]>");
    }
}

void NyxXMLTextNode::writeXML(nyx_xml::Output& out, int, int) const
{
    writeText(out, m_value, false);
}

NyxSharedPtr<NyxXMLNodeBase> NyxXMLCdataNode::clone() const
{
    return cloneInto(new NyxXMLCdataNode());
}

void NyxXMLCdataNode::writeXML(nyx_xml::Output& out, int, int) const
{
    writeText(out, m_value, true);
}

// ---- NyxXMLNode: the entries of the child list ----

NyxXMLNode::Child::Child(NyxSharedPtr<NyxXMLNodeBase> node) noexcept
    : m_word(reinterpret_cast<std::uintptr_t>(node.detach()))
{
}

NyxXMLNode::Child::Child(std::string_view text, bool cdata)
{
    static_assert(alignof(nyx_xml::Text) <= nyx_xml::kAlignment && (nyx_xml::kAlignment & kKinds) == 0);
    void* memory = nyx_xml::allocate(sizeof(nyx_xml::Text));
    try {
        new (memory) nyx_xml::Text(text);
    } catch (...) {
        nyx_xml::release(memory);
        throw;
    }
    m_word = reinterpret_cast<std::uintptr_t>(memory) | (cdata ? kCdata : kText);
}

void NyxXMLNode::Child::reset() noexcept
{
    std::uintptr_t word = std::exchange(m_word, 0);
    if (!word)
        return;
    if (!(word & kKinds)) {
        NyxSharedPtr<NyxXMLNodeBase>::adopt(reinterpret_cast<NyxXMLNodeBase*>(word)); // lets go of it
        return;
    }
    auto* text = reinterpret_cast<nyx_xml::Text*>(word & ~kKinds);
    text->~Text();
    nyx_xml::release(text);
}

void NyxXMLNode::Children::reserve(size_t capacity)
{
    if (capacity <= m_capacity)
        return;
    if (capacity > UINT32_MAX)
        throw std::length_error("XML child list too long");
    auto* bigger = static_cast<Child*>(nyx_xml::allocate(capacity * sizeof(Child)));
    Child* entries = data();
    for (size_t i = 0; i < m_size; ++i) {
        new (bigger + i) Child(std::move(entries[i]));
        entries[i].~Child();
    }
    if (m_capacity > 1)
        nyx_xml::release(m_many);
    m_many = bigger;
    m_capacity = static_cast<std::uint32_t>(capacity);
}

void NyxXMLNode::Children::erase(Child const* at)
{
    Child* entries = data();
    for (size_t i = static_cast<size_t>(at - entries); i + 1 < m_size; ++i)
        entries[i] = std::move(entries[i + 1]); // an exchange: the erased entry moves to the end
    truncate(m_size - 1u);
}

void NyxXMLNode::Children::truncate(size_t count)
{
    Child* entries = data();
    for (size_t i = count; i < m_size; ++i)
        entries[i].~Child();
    m_size = static_cast<std::uint32_t>(std::min<size_t>(count, m_size));
}

void NyxXMLNode::Child::appendText(std::string& value) const
{
    if (NyxXMLNodeBase const* child = node())
        child->appendText(value);
    else
        value.append(ownText()->view());
}

void NyxXMLNode::Child::write(nyx_xml::Output& out, int pretty, int depth) const
{
    if (NyxXMLNodeBase const* child = node())
        child->writeXML(out, pretty, depth);
    else
        writeText(out, *ownText(), cdata());
}

// ---- NyxXMLNode: construction, name and value ----

NyxXMLNode::NyxXMLNode() = default;

NyxXMLNode::NyxXMLNode(char const* name) : m_name(name ? name : "") {}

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
    auto firstNode = std::find_if(m_children.begin(), m_children.end(), [](Child const& c) { return c.node(); });
    ReleaseScope batch(firstNode == m_children.end() ? nullptr : firstNode->node());
    // The children that outlive this element name no parent.
    for (auto& child : m_children) {
        if (NyxXMLNodeBase* node = child.node())
            node->m_listOwner = nullptr;
        child.reset();
    }
}

NyxSharedPtr<NyxString> NyxXMLNode::getName() const
{
    return stringFromUTF8(view(m_name));
}

int NyxXMLNode::setName(NyxSharedPtr<NyxString const> const& name)
{
    if (!name.get())
        return 0;
    m_name = name->utf8View();
    return 1;
}

bool NyxXMLNode::nameEquals(NyxString const& name) const
{
    return name.utf8View() == view(m_name);
}

NyxSharedPtr<NyxString> NyxXMLNode::getValue() const
{
    if (m_cachedValue.get())
        return m_cachedValue;
    std::string const text = valueText();
    m_cachedValue = stringFromUTF8(text.c_str());
    return stringFromUTF8(text.c_str());
}

std::string NyxXMLNode::valueText() const
{
    std::string text;
    for (auto const& child : m_children)
        child.appendText(text);
    return text;
}

void NyxXMLNode::setValue(NyxSharedPtr<NyxString const> const& value)
{
    releaseChildren();
    adoptText(value.get() ? value->utf8View() : std::string_view(), false);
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

NyxXMLNode::Attribute const* NyxXMLNode::findAttribute(std::string_view name) const
{
    // Most elements have a few attributes: testing each for equality costs less than ordering
    // comparisons, which look at every byte up to a difference and at the UTF-16 order.
    constexpr size_t kScanned = 8;
    if (m_attributes.size() <= kScanned) {
        for (Attribute const& attribute : m_attributes) {
            if (view(attribute.name) == name)
                return &attribute;
        }
        return nullptr;
    }
    auto it = std::lower_bound(m_attributes.begin(), m_attributes.end(), name,
                               [](Attribute const& a, std::string_view n) { return compareUTF8(view(a.name), n) < 0; });
    return it != m_attributes.end() && view(it->name) == name ? &*it : nullptr;
}

NyxSharedPtr<NyxString> NyxXMLNode::getAttributeValue(NyxSharedPtr<NyxString const> const& name) const
{
    Attribute const* attribute = name.get() ? findAttribute(name->utf8View()) : nullptr;
    return attribute ? stringFromUTF8(view(attribute->value)) : NyxSharedPtr<NyxString>();
}

std::optional<std::string_view> NyxXMLNode::attributeView(std::string_view name) const
{
    Attribute const* attribute = findAttribute(name);
    return attribute ? std::optional<std::string_view>(view(attribute->value)) : std::nullopt;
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
    storeAttribute(name->utf8View(), value->utf8View());
    return 1;
}

void NyxXMLNode::storeAttribute(std::string_view name, std::string_view value)
{
    // Parsed elements get their attributes mostly in name order already: look from the end first.
    auto it = m_attributes.end();
    if (!m_attributes.empty() && compareUTF8(view(m_attributes.back().name), name) >= 0)
        it = std::lower_bound(m_attributes.begin(), m_attributes.end(), name,
                              [](Attribute const& a, std::string_view n) { return compareUTF8(view(a.name), n) < 0; });
    if (it == m_attributes.end())
        m_attributes.emplace_back(name, value);
    else if (view(it->name) != name)
        m_attributes.emplace(it, name, value);
    else
        it->value = value;
}

void NyxXMLNode::adoptStartTag(char const* tag, char const* const* attributes, size_t count)
{
    m_name = std::string_view(tag);
    // The attributes come in the text's order, with names unique: the pointers are put in name
    // order first, so that each attribute is copied in once, in its place.
    struct Named {
        std::string_view name;
        char const* value;
    };
    std::array<Named, 32> few;
    std::vector<Named> many(count > few.size() ? count : 0);
    Named* const order = many.empty() ? few.data() : many.data();
    for (size_t i = 0; i < count; ++i)
        order[i] = {attributes[2 * i], attributes[2 * i + 1]};
    auto const before = [](std::string_view a, std::string_view b) { return compareUTF8(a, b) < 0; };
    std::sort(order, order + count, [&](Named const& a, Named const& b) { return before(a.name, b.name); });
    if (m_attributes.empty()) {
        m_attributes.reserve(count);
        for (size_t i = 0; i < count; ++i)
            m_attributes.emplace_back(order[i].name, order[i].value);
        return;
    }
    // An element that has attributes already (a document loaded into again) keeps those the tag
    // does not name; a value of the tag replaces one of the same name. Both lists are in name
    // order: one merge of the two.
    nyx_xml::List<Attribute> merged;
    merged.reserve(m_attributes.size() + count);
    auto held = m_attributes.begin();
    for (size_t i = 0; i < count; ++i) {
        for (; held != m_attributes.end() && before(view(held->name), order[i].name); ++held)
            merged.push_back(std::move(*held));
        if (held != m_attributes.end() && view(held->name) == order[i].name)
            ++held;
        merged.emplace_back(order[i].name, order[i].value);
    }
    std::move(held, m_attributes.end(), std::back_inserter(merged));
    m_attributes = std::move(merged);
}

int NyxXMLNode::delAttribute(NyxSharedPtr<NyxString const> const& name)
{
    Attribute const* attribute = name.get() ? findAttribute(name->utf8View()) : nullptr;
    if (!attribute)
        return 0;
    m_attributes.erase(m_attributes.begin() + (attribute - m_attributes.data()));
    return 1;
}

int NyxXMLNode::enumAttributes(unsigned int index, NyxSharedPtr<NyxString const>& name,
                               NyxSharedPtr<NyxString const>& value) const
{
    if (index >= m_attributes.size() || !name.get() || !value.get())
        return 0;
    name = stringFromUTF8(view(m_attributes[index].name));
    value = stringFromUTF8(view(m_attributes[index].value));
    return 1;
}

bool NyxXMLNode::attributeMatches(NyxSharedPtr<NyxString const> const& attributeName,
                                  NyxSharedPtr<NyxString const> const& attributeValue) const
{
    Attribute const* attribute = attributeName.get() ? findAttribute(attributeName->utf8View()) : nullptr;
    if (!attribute || !attributeValue.get())
        return !attribute && !attributeValue.get();
    return view(attribute->value) == attributeValue->utf8View();
}

// ---- children: navigation and search ----

NyxXMLNode::Children::const_iterator NyxXMLNode::findChild(NyxXMLNodeBase const* child) const
{
    if (!child || child->m_listOwner != this)
        return m_children.end();
    // A walk through the children (from sibling to sibling, either way, or from one named child to
    // the next) asks for each near the one it asked for before: the search goes outward from where
    // this thread last found a child of this element, and costs the distance from there.
    thread_local struct {
        NyxXMLNode const* parent = nullptr;
        size_t index = 0;
    } t_lastFound;
    size_t const count = m_children.size();
    size_t const from = t_lastFound.parent == this && t_lastFound.index < count ? t_lastFound.index : 0;
    for (size_t distance = 0; distance <= from || from + distance < count; ++distance) {
        for (size_t at : {from + distance, from - distance}) { // before the first, it wraps past the last
            if (at < count && m_children[at].node() == child) {
                t_lastFound = {this, at};
                return m_children.begin() + at;
            }
        }
    }
    return m_children.end();
}

// The first element in [from, end), with that name unless name is null.
NyxSharedPtr<NyxXMLNode> NyxXMLNode::elementAt(Children::const_iterator from, Children::const_iterator end,
                                               NyxString const* name) const
{
    for (; from != end; ++from) {
        NyxXMLNode const* element = from->element();
        if (element && (!name || element->nameEquals(*name)))
            return shared(element);
    }
    return NyxSharedPtr<NyxXMLNode>();
}

int NyxXMLNode::childNodeCount() const
{
    return static_cast<int>(std::count_if(m_children.begin(), m_children.end(),
                                          [](Child const& c) { return c.element() != nullptr; }));
}

NyxSharedPtr<NyxXMLNode> NyxXMLNode::childAtIndex(unsigned int index) const
{
    for (auto const& child : m_children) {
        if (NyxXMLNode const* element = child.element(); element && index-- == 0)
            return shared(element);
    }
    return NyxSharedPtr<NyxXMLNode>();
}

std::vector<NyxSharedPtr<NyxXMLNode>> NyxXMLNode::childElements() const
{
    std::vector<NyxSharedPtr<NyxXMLNode>> elements;
    elements.reserve(m_children.size());
    for (auto const& child : m_children) {
        if (NyxXMLNode const* element = child.element())
            elements.push_back(shared(element));
    }
    return elements;
}

NyxSharedPtr<NyxXMLNode> NyxXMLNode::firstChild() const
{
    return elementAt(m_children.begin(), m_children.end(), nullptr);
}

NyxSharedPtr<NyxXMLNode> NyxXMLNode::lastChild() const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if (NyxXMLNode const* element = it->element())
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
        if (NyxXMLNode const* element = it->element())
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
        NyxXMLNode const* element = child.element();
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
    return parent->findNextChildWithName(self, name.get() ? name : NyxSharedPtr<NyxString const>(getName()));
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
    child->m_parentNode.reset();
    m_children.emplace_back(std::move(child));
    m_cachedValue.reset();
}

void NyxXMLNode::adoptText(std::string_view text, bool cdata)
{
    m_children.emplace_back(text, cdata);
    m_cachedValue.reset();
}

void NyxXMLNode::removeChild(NyxSharedPtr<NyxXMLNodeBase> const& child)
{
    auto it = findChild(child.get());
    if (it == m_children.end())
        return;
    NyxSharedPtr<NyxXMLNodeBase> keep(it->node());
    keep->leaveList(this);
    m_children.erase(it);
    m_cachedValue.reset();
}

void NyxXMLNode::purgeChildren(NyxSharedPtr<NyxString const> const& name, int keepCount,
                               NyxSharedPtr<NyxString const> const& attributeName,
                               NyxSharedPtr<NyxString const> const& attributeValue)
{
    NyxSharedPtr<NyxString> wanted = copyOf(name);
    int matches = 0;
    size_t kept = 0;
    for (Child& child : m_children) {
        NyxXMLNode const* element = child.element();
        if (element && element->nameEquals(*wanted) && element->attributeMatches(attributeName, attributeValue)
            && ++matches > keepCount)
            child.node()->leaveList(this);
        else
            std::swap(m_children.begin()[kept++], child); // the kept ones move up in their order
    }
    m_children.truncate(kept); // the removed ones are last
    m_cachedValue.reset();
}

void NyxXMLNode::releaseChildren()
{
    for (auto const& child : m_children) {
        if (NyxXMLNodeBase* node = child.node())
            node->leaveList(this);
    }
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
    copy->m_name = m_name;
    copy->m_attributes = m_attributes;
    copy->m_children.reserve(m_children.size());
    for (auto const& child : m_children) {
        if (NyxXMLNodeBase const* node = child.node())
            copy->adoptChild(node->clone()); // each copied child names the copy as its parent
        else
            copy->adoptText(child.ownText()->view(), child.cdata());
    }
    copy->m_cachedValue = m_cachedValue.get() ? copyOf(m_cachedValue) : NyxSharedPtr<NyxString>();
    return copy;
}

// ---- serialisation ----

void NyxXMLNode::writeChildren(nyx_xml::Output& out, int pretty, int depth) const
{
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (pretty && i > 0)
            out.append("\r\n");
        m_children[i].write(out, pretty, depth);
    }
}

void NyxXMLNode::innerXML(NyxSharedPtr<NyxString> const& out, int pretty, int depth) const
{
    writeTo(out, [&](nyx_xml::Output& bytes) { writeChildren(bytes, pretty, depth); });
}

void NyxXMLNode::writeXML(nyx_xml::Output& out, int pretty, int depth) const
{
    size_t indent = pretty && depth > 0 ? static_cast<size_t>(depth) : 0;
    out.reserve(indent + m_name.size() + 2);
    for (size_t i = 0; i < indent; ++i)
        out.put('\t');
    out.put('<');
    out.put(view(m_name));
    for (Attribute const& attribute : m_attributes) {
        std::string_view const value = view(attribute.value);
        out.reserve(attribute.name.size() + value.size() + 4);
        out.put(' ');
        out.put(view(attribute.name));
        out.put("=\"", 2);
        // Most values need no escapes: they go in with the room made for them already.
        if (firstSpecial(reinterpret_cast<unsigned char const*>(value.data()), 0, value.size(), true) == value.size()) {
            out.put(value);
            out.put('"');
        } else {
            appendCharacters(out, value.data(), value.size(), true);
            out.append("\"");
        }
    }
    // Children that write nothing (empty texts) leave the self-closing form too.
    if (m_children.empty()) {
        out.append("/>");
        return;
    }
    out.append(">");
    size_t open = out.size();
    bool block = pretty && childNodeCount() != 0;
    if (block)
        out.append("\r\n");
    writeChildren(out, pretty, depth + 1);
    if (out.size() == open) {
        out.back() = '/';
        out.append(">");
        return;
    }
    out.reserve(indent + m_name.size() + 5);
    if (block) {
        out.put("\r\n", 2);
        for (size_t i = 0; i < indent; ++i)
            out.put('\t');
    }
    out.put("</", 2);
    out.put(view(m_name));
    out.put('>');
}

bool isElement(NyxSharedPtr<NyxXMLNodeBase> const& node)
{
    return node.get() && node->asElement() != nullptr;
}
