#include "kalo/Core/KALOMessage.h"

#include "kalo/Core/KALORawPacketBuilder.h"

#include "kalo/Util/KALOStringConversions.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr unsigned char kSeparatorFirst = 0xC0;
constexpr unsigned char kSeparatorSecond = 0x80;

// Finds the separators C0 80 of one payload in order, sixteen bytes at a time: a mask of the
// C0 bytes of the current block, whose bits are taken one by one. Positions asked for only grow.
class SeparatorScanner {
public:
    SeparatorScanner(unsigned char const* begin, unsigned char const* end) : m_end(end), m_block(begin)
    {
        m_mask = maskAt(m_block);
    }

    // The next C0 80 at or after from, or end.
    unsigned char const* next(unsigned char const* from)
    {
        if (from >= m_block + kBlock) {
            m_block += (from - m_block) / kBlock * kBlock;
            m_mask = maskAt(m_block);
        }
        if (from > m_block)
            m_mask &= ~0u << (from - m_block);
        for (;;) {
            while (m_mask == 0) {
                m_block += kBlock;
                if (m_block >= m_end)
                    return m_end;
                m_mask = maskAt(m_block);
            }
            unsigned char const* c0 = m_block + __builtin_ctz(m_mask);
            m_mask &= m_mask - 1;
            if (c0 + 1 < m_end && c0[1] == kSeparatorSecond)
                return c0;
        }
    }

private:
    static constexpr int kBlock = 16;

    unsigned int maskAt(unsigned char const* block) const
    {
        if (block >= m_end)
            return 0;
        if (m_end - block < kBlock) {
            unsigned int mask = 0;
            for (int i = 0; block + i < m_end; ++i)
                mask |= unsigned(block[i] == kSeparatorFirst) << i;
            return mask;
        }
#if defined(__SSE2__)
        __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(block));
        return static_cast<unsigned int>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kSeparatorFirst)))));
#else
        unsigned int mask = 0;
        for (int i = 0; i < kBlock; ++i)
            mask |= unsigned(block[i] == kSeparatorFirst) << i;
        return mask;
#endif
    }

    unsigned char const* m_end;
    unsigned char const* m_block;
    unsigned int m_mask;
};

// A key text read as the C library reads a decimal: leading white space, one sign, digits.
inline std::uint32_t keyFromText(unsigned char const* text, unsigned char const* end)
{
    // The usual key: digits only.
    std::uint32_t key = 0;
    unsigned char const* digit = text;
    for (; digit < end && *digit >= '0' && *digit <= '9'; ++digit)
        key = key * 10 + (*digit - '0');
    if (digit == end || digit != text)
        return key;
    while (text < end && (*text == ' ' || (*text >= '\t' && *text <= '\r')))
        ++text;
    bool negative = false;
    if (text < end && (*text == '+' || *text == '-'))
        negative = *text++ == '-';
    for (; text < end && *text >= '0' && *text <= '9'; ++text)
        key = key * 10 + (*text - '0');
    return negative ? 0u - key : key;
}

void put16(unsigned char* out, std::uint16_t value)
{
    out[0] = static_cast<unsigned char>(value >> 8);
    out[1] = static_cast<unsigned char>(value);
}

void put32(unsigned char* out, std::uint32_t value)
{
    put16(out, static_cast<std::uint16_t>(value >> 16));
    put16(out + 2, static_cast<std::uint16_t>(value));
}

std::uint16_t get16(unsigned char const* in) { return static_cast<std::uint16_t>(in[0] << 8 | in[1]); }

std::uint32_t get32(unsigned char const* in) { return std::uint32_t(get16(in)) << 16 | get16(in + 2); }

// Walks the whole fields of a payload: key text, value, and the offset after each field.
template <class Visit>
void forEachField(unsigned char const* begin, unsigned char const* end, Visit visit)
{
    SeparatorScanner separators(begin, end);
    unsigned char const* position = begin;
    while (position < end) {
        unsigned char const* keyEnd = separators.next(position);
        if (keyEnd == end)
            return;
        unsigned char const* value = keyEnd + 2;
        unsigned char const* valueEnd = separators.next(value);
        if (valueEnd == end)
            return;
        visit(position, keyEnd, value, valueEnd);
        position = valueEnd + 2;
    }
}

}  // namespace

// ---- header ----

void KALOMessageHeader::writeWire(unsigned char* out) const
{
    std::memcpy(out, signature, 4);
    put16(out + 4, version);
    put16(out + 6, vendorId);
    put16(out + 8, length);
    put16(out + 10, service);
    put32(out + 12, static_cast<std::uint32_t>(status));
    put32(out + 16, sessionId);
}

KALOMessageHeader KALOMessageHeader::readWire(unsigned char const* in)
{
    KALOMessageHeader header;
    std::memcpy(header.signature, in, 4);
    header.version = get16(in + 4);
    header.vendorId = get16(in + 6);
    header.length = get16(in + 8);
    header.service = get16(in + 10);
    header.status = static_cast<std::int32_t>(get32(in + 12));
    header.sessionId = get32(in + 16);
    return header;
}

// ---- process-wide settings and header checks ----

char const KALOMessage::s_checkMe[4] = {'K', 'A', 'L', 'O'};
unsigned char const KALOMessage::s_separator[4] = {kSeparatorFirst, kSeparatorSecond, 0, 0};
std::uint16_t KALOMessage::s_version = 16;
std::uint16_t KALOMessage::s_vendorID = 0;

void KALOMessage::initialize(unsigned short vendor, unsigned short version)
{
    s_vendorID = vendor;
    s_version = version;
}

KALOMessageHeader KALOMessage::newHeader()
{
    KALOMessageHeader header{};
    std::memcpy(header.signature, s_checkMe, 4);
    header.version = s_version;
    header.vendorId = s_vendorID;
    return header;
}

bool KALOMessage::sanityCheckHeader(KALOMessageHeader const& header, NyxSharedPtr<NyxLogLogger> const& logger)
{
    if (std::memcmp(header.signature, s_checkMe, 4) != 0) {
        if (logger)
            logger->logFormat(NyxLogLevel::Error, "KALOMessage::sanityCheckHeader: invalid signature '%c%c%c%c'",
                              header.signature[0], header.signature[1], header.signature[2], header.signature[3]);
        return false;
    }
    if (header.length > s_maxDataSize) {
        if (logger)
            logger->logFormat(NyxLogLevel::Error, "KALOMessage::sanityCheckHeader: invalid length '%u'",
                              unsigned(header.length));
        return false;
    }
    return true;
}

bool KALOMessage::isSecretField(unsigned int key)
{
    switch (key) {
    case KALO_FLD_LOGIN_O_COOKIE:
    case KALO_FLD_LOGIN_T_COOKIE:
    case KALO_FLD_CRUMB_HASH:
    case KALO_FLD_COOKIE:
    case KALO_FLD_T_COOKIE:
    case KALO_FLD_CACHE_CRYPTO_KEY:
    case KALO_FLD_LOCAL_CRYPTO_KEY:
    case KALO_FLD_PASSWORD:
    case KALO_FLD_OLD_PASSWORD:
    case KALO_FLD_ANTIBOT_SECRET:
        return true;
    default:
        return false;
    }
}

std::string KALOMessage::maskedPayload(char const* data, unsigned int length)
{
    std::string masked(data ? data : "", data ? length : 0);
    auto* begin = reinterpret_cast<unsigned char*>(masked.data());
    forEachField(begin, begin + masked.size(),
                 [&](unsigned char const* key, unsigned char const* keyEnd, unsigned char const* value,
                     unsigned char const* valueEnd) {
                     if (isSecretField(keyFromText(key, keyEnd)))
                         std::fill(begin + (value - begin), begin + (valueEnd - begin), '*');
                 });
    return masked;
}

unsigned int KALOMessage::coveredLength(char const* data, unsigned int length)
{
    auto const* begin = reinterpret_cast<unsigned char const*>(data);
    unsigned int covered = 0;
    forEachField(begin, begin + length,
                 [&](unsigned char const*, unsigned char const*, unsigned char const*, unsigned char const* valueEnd) {
                     covered = static_cast<unsigned int>(valueEnd + 2 - begin);
                 });
    return covered;
}

// ---- message ----

// Bytes that field values view; each value is followed by a zero byte. The bytes follow the
// block in its own allocation.
class KALOMessage::Block : public NyxObject {
public:
    static NyxSharedPtr<Block> make(std::uint32_t capacity)
    {
        void* memory = ::operator new(sizeof(Block) + capacity);
        return NyxSharedPtr<Block>(::new (memory) Block(capacity));
    }
    // Released whole, whatever capacity it was made with.
    static void operator delete(void* memory) { ::operator delete(memory); }

    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(this + 1); }
    std::uint32_t room() const { return m_capacity - used; }
    std::uint32_t used = 0;

private:
    explicit Block(std::uint32_t capacity) : m_capacity(capacity) {}

    std::uint32_t m_capacity;
};

namespace {

// A message's first appended values share a block of the first size, later ones blocks of the
// second; a larger value gets a block of its own.
constexpr std::uint32_t kFirstBlockSize = 256;
constexpr std::uint32_t kBlockSize = 4096;

}  // namespace

KALOMessage::KALOMessage() : header(newHeader()) {}

KALOMessage::~KALOMessage() = default;

void KALOMessage::clear()
{
    header = newHeader();
    m_fields.clear();
    m_values.clear();
    m_blocks.clear();
    m_keyMap.clear();
    dropKeyMap();
    m_chunked = 0;
}

void KALOMessage::addField(Field const& field)
{
    m_fields.push_back(field);
}

void KALOMessage::appendOwned(unsigned int key, NyxSharedPtr<KALOBuffer> value)
{
    std::uint32_t const length = value ? value->length() : 0;
    addField({key, kNoBlock, nullptr, length});
    valueSlot(static_cast<unsigned int>(m_fields.size() - 1)) = std::move(value);
    dropKeyMap();
}

void KALOMessage::appendField(unsigned int key, NyxSharedPtr<NyxString const> const& value)
{
    std::string_view bytes;
    if (value) {
        std::string_view const utf8 = value->utf8View();
        if (utf8.data())
            bytes = utf8.substr(0, ::strnlen(utf8.data(), utf8.size()));
    }
    appendFieldBytes(key, bytes);
}

void KALOMessage::appendFieldBytes(unsigned int key, std::string_view bytes)
{
    auto const length = static_cast<std::uint32_t>(bytes.size());
    if (m_blocks.empty() || m_blocks.back()->room() < length + 1)
        m_blocks.push_back(Block::make(std::max(m_blocks.empty() ? kFirstBlockSize : kBlockSize, length + 1)));
    Block& block = *m_blocks.back();
    std::uint32_t const offset = block.used;
    if (length)
        std::memcpy(block.bytes() + offset, bytes.data(), length);
    block.bytes()[offset + length] = 0;
    block.used += length + 1;
    addField({key, static_cast<std::uint32_t>(m_blocks.size() - 1), block.bytes() + offset, length});
    dropKeyMap();
}

void KALOMessage::appendFieldWithIntValue(unsigned int key, int value) { appendFieldWithIntValue(key, (long long)value); }

void KALOMessage::appendFieldWithIntValue(unsigned int key, unsigned int value)
{
    appendFieldWithIntValue(key, (unsigned long long)value);
}

// In decimal, as printf's %lld and %llu write it.
void KALOMessage::appendFieldWithIntValue(unsigned int key, long long value)
{
    char text[24];
    char const* const end = std::to_chars(text, text + sizeof text, value).ptr;
    appendFieldBytes(key, std::string_view(text, static_cast<std::size_t>(end - text)));
}

void KALOMessage::appendFieldWithIntValue(unsigned int key, unsigned long long value)
{
    char text[24];
    char const* const end = std::to_chars(text, text + sizeof text, value).ptr;
    appendFieldBytes(key, std::string_view(text, static_cast<std::size_t>(end - text)));
}

void KALOMessage::appendFieldData(unsigned int key, NyxSharedPtr<KALOBuffer> const& value) { appendOwned(key, value); }

int KALOMessage::firstWithKey(int key) const
{
    if (!m_keyMapValid) {
        m_keyMap.clear();
        m_keyMap.reserve(m_fields.size());
        for (std::uint32_t i = 0; i < m_fields.size(); ++i)
            m_keyMap.emplace_back(static_cast<int>(m_fields[i].key), i);
        std::stable_sort(m_keyMap.begin(), m_keyMap.end(),
                         [](auto const& left, auto const& right) { return left.first < right.first; });
        m_keyMapValid = true;
    }
    auto const found = std::lower_bound(m_keyMap.begin(), m_keyMap.end(), key,
                                        [](auto const& entry, int wanted) { return entry.first < wanted; });
    return found != m_keyMap.end() && found->first == key ? static_cast<int>(found->second) : -1;
}

NyxSharedPtr<KALOBuffer>& KALOMessage::valueSlot(unsigned int index) const
{
    if (m_values.size() <= index)
        m_values.resize(m_fields.size());
    return m_values[index];
}

NyxSharedPtr<NyxString> KALOMessage::getField(int key) const
{
    int const index = firstWithKey(key);
    return index < 0 ? NyxString::make("") : getFieldValueAt(static_cast<unsigned int>(index));
}

NyxSharedPtr<KALOBuffer> KALOMessage::getFieldData(int key) const
{
    int const index = firstWithKey(key);
    return index < 0 ? NyxSharedPtr<KALOBuffer>() : valueAt(static_cast<unsigned int>(index));
}

bool KALOMessage::getFieldExists(int key) const { return firstWithKey(key) >= 0; }

// The text up to the first NUL, made from the field's bytes: no buffer object is kept for it.
NyxSharedPtr<NyxString> KALOMessage::getFieldValueAt(unsigned int index) const
{
    std::string_view const text = fieldTextAt(index);
    return NyxString::make(text.empty() ? "" : text.data(), static_cast<unsigned int>(text.size()));
}

std::string_view KALOMessage::fieldTextAt(unsigned int index) const
{
    std::string_view const bytes = bytesOf(index);
    return bytes.data() ? bytes.substr(0, ::strnlen(bytes.data(), bytes.size())) : std::string_view();
}

NyxSharedPtr<KALOBuffer> const& KALOMessage::valueAt(unsigned int index) const
{
    NyxSharedPtr<KALOBuffer>& slot = valueSlot(index);
    if (!slot) {
        Field const& field = m_fields[index];
        NyxSharedPtr<Block> const& block = m_blocks[field.block];
        slot = NyxSharedPtr<KALOBuffer>(new KALOBuffer(NyxSharedPtr<NyxObject const>(block), field.bytes, field.length));
    }
    return slot;
}

NyxSharedPtr<KALOBuffer> KALOMessage::getFieldDataAt(unsigned int index) const { return valueAt(index); }

void KALOMessage::setFieldDataAt(unsigned int index, NyxSharedPtr<KALOBuffer> const& value)
{
    valueSlot(index) = value;
    m_fields[index].block = kNoBlock;
    m_fields[index].bytes = nullptr;
    m_fields[index].length = value ? value->length() : 0;
    dropKeyMap();
}

bool KALOMessage::deleteField(unsigned int key)
{
    dropKeyMap();
    auto const found = std::find_if(m_fields.begin(), m_fields.end(), [&](Field const& f) { return f.key == key; });
    if (found == m_fields.end())
        return false;
    auto const index = static_cast<std::size_t>(found - m_fields.begin());
    if (index < m_values.size())
        m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(index));
    m_fields.erase(found);
    return true;
}

int KALOMessage::renameFieldType(unsigned int oldKey, unsigned int newKey, int all)
{
    dropKeyMap();
    int renamed = 0;
    for (Field& field : m_fields) {
        if (field.key != oldKey)
            continue;
        field.key = newKey;
        ++renamed;
        if (!all)
            break;
    }
    return renamed;
}

bool KALOMessage::buildPacket(KALOMessagePacketBuilder& builder) const
{
    builder.startMessage(header);
    // The raw builder itself takes the bytes straight from the blocks.
    auto* raw = typeid(builder) == typeid(KALORawPacketBuilder) ? static_cast<KALORawPacketBuilder*>(&builder) : nullptr;
    for (unsigned int i = 0; i < m_fields.size(); ++i) {
        unsigned int const added =
            raw ? raw->addFieldBytes(m_fields[i].key, bytesOf(i)) : builder.addField(m_fields[i].key, valueAt(i));
        if (added == 0)
            return false;
    }
    builder.finishMessage();
    return true;
}

bool KALOMessage::testAppendField(unsigned int key, NyxSharedPtr<NyxString const> const& value) const
{
    std::uint32_t const size = KALORawPacketBuilder::measure(*this);
    if (size == 0)
        return false;
    return size + static_cast<std::uint32_t>(KALORawPacketBuilder::getFieldLength(key, value)) < s_optionalFieldLimit;
}

void KALOMessage::setFromData(KALOMessageHeader const& received, char const* data, NyxSharedPtr<NyxLogLogger> const&,
                              unsigned int length)
{
    if (length == 0)
        length = received.length;
    if (length == 0) {
        header = received;
        return;
    }
    if (!data)
        return;
    header = received;

    // One copy of the payload for every field's view. A zero byte ends the parse, as it ends the
    // search for a separator; the first byte of the separator after each value becomes the zero
    // that ends the value's text.
    NyxSharedPtr<Block> block = Block::make(length + 1);
    unsigned char* begin = block->bytes();
    std::memcpy(begin, data, length);
    begin[length] = 0;
    block->used = length + 1;
    auto const* zero = static_cast<unsigned char const*>(std::memchr(begin, 0, length));
    unsigned char const* end = zero ? zero : begin + length;

    auto const blockIndex = static_cast<std::uint32_t>(m_blocks.size());
    std::size_t const before = m_fields.size();
    m_fields.reserve(before + length / 8 + 1);
    forEachField(begin, end,
                 [&](unsigned char const* key, unsigned char const* keyEnd, unsigned char const* value,
                     unsigned char const* valueEnd) {
                     m_fields.push_back({keyFromText(key, keyEnd), blockIndex, value,
                                         static_cast<std::uint32_t>(valueEnd - value)});
                     begin[valueEnd - begin] = 0;
                 });
    if (m_fields.size() != before) {
        m_blocks.push_back(block);
        dropKeyMap();
    }
}

NyxSharedPtr<NyxString> KALOMessage::printPacket(unsigned short verbosity) const
{
    char head[256];
    int used = std::snprintf(head, sizeof head, "KALO Packet (Version %d):\n", int(header.version));
    if (verbosity < 2)
        std::snprintf(head + used, sizeof head - used, "    command: %s (%d), status: %s (%d)\n",
                      UTF8Text(commandToString(header.service)).c_str(), int(header.service),
                      UTF8Text(statusToString(header.status)).c_str(), int(header.status));
    std::string text = head;
    if (verbosity < 2) {
        for (unsigned int i = 0; i < m_fields.size(); ++i) {
            unsigned int const key = m_fields[i].key;
            text += "    " + UTF8Text(fieldToString(key)) + " (" + std::to_string(key) + "): ";
            std::string_view const bytes = bytesOf(i);
            if (isSecretField(key))
                text += "<masked, " + std::to_string(bytes.size()) + " bytes>";
            else
                text.append(bytes.data() ? bytes.data() : "", ::strnlen(bytes.data() ? bytes.data() : "", bytes.size()));
            text += '\n';
        }
    }
    return NyxString::make(text.c_str());
}

NyxSharedPtr<KALOMessageList> KALOMessage::getFieldList(unsigned int index) const
{
    NyxSharedPtr<KALOMessageList> list(new KALOMessageList);
    list->loadList(*this, index);
    return list;
}

// ---- records and lists ----

struct KALOMessage::ListIndex {
    struct OfType {
        std::shared_ptr<KALOMessageList::Records> records = std::make_shared<KALOMessageList::Records>();
        std::vector<int> ends;  // the indexes of its end-of-list markers
        int open = -1;          // the begin of the record open at this point of the walk
    };
    std::unordered_map<int, OfType> types;
};

namespace {

// A marker's list type: its value's leading decimal digits.
int markerType(KALOMessage const& message, unsigned int index)
{
    std::string_view const bytes = message.fieldBytesAt(index);
    auto const* digits = reinterpret_cast<unsigned char const*>(bytes.data());
    return static_cast<int>(keyFromText(digits, digits + bytes.size()));
}

} // namespace

// One walk over the fields gives every list its records: a list of a type holds the records of that
// type completed after its start, up to its type's first end-of-list marker after the start. No
// record reaches across an end-of-list marker of its type, since each list that sees the start of
// one stops there.
KALOMessage::ListIndex const& KALOMessage::lists() const
{
    if (m_lists)
        return *m_lists;
    auto index = std::make_shared<ListIndex>();
    for (unsigned int i = 0; i < m_fields.size(); ++i) {
        unsigned int const key = m_fields[i].key;
        if (key != KALO_FLD_START_OF_RECORD && key != KALO_FLD_END_OF_RECORD && key != KALO_FLD_END_OF_LIST)
            continue;
        ListIndex::OfType& type = index->types[markerType(*this, i)];
        if (key == KALO_FLD_START_OF_RECORD) {
            type.open = static_cast<int>(i) + 1;
        } else if (key == KALO_FLD_END_OF_RECORD && type.open != -1) {
            NyxSharedPtr<KALOMessageRecord> record(new KALOMessageRecord);
            record->setBegin(type.open);
            record->setEnd(static_cast<int>(i));
            if (record->isValid())
                type.records->push_back(record);
            type.open = -1;
        } else if (key == KALO_FLD_END_OF_LIST) {
            type.ends.push_back(static_cast<int>(i));
            type.open = -1;
        }
    }
    m_lists = index;
    return *m_lists;
}

NyxSharedPtr<KALOMessageRecord> KALOMessageList::getRecord(unsigned int i) const
{
    if (i >= m_count)
        throw std::out_of_range("KALOMessageList::getRecord");
    return (*m_records)[m_first + i];
}

void KALOMessageList::loadList(KALOMessage const& message, unsigned int index)
{
    m_records.reset();
    m_first = m_count = 0;
    m_listType = 0;
    setBegin(-1);
    setEnd(-1);
    if (message.getFieldTypeAt(index) != KALO_FLD_START_OF_LIST)
        return;
    int const start = static_cast<int>(index);
    setBegin(start + 1);
    m_listType = markerType(message, index);
    auto const& types = message.lists().types;
    auto const found = types.find(m_listType);
    if (found == types.end())
        return;
    KALOMessage::ListIndex::OfType const& type = found->second;
    // Its end is its type's first end-of-list marker after the start; its records begin after
    // the start marker (a record's begin is one past its start-of-record marker) and before the end.
    auto const end = std::upper_bound(type.ends.begin(), type.ends.end(), start);
    int const last = end == type.ends.end() ? static_cast<int>(message.fieldCount()) : *end;
    if (end != type.ends.end())
        setEnd(*end);
    auto const beginsBefore = [](int bound) {
        return [bound](NyxSharedPtr<KALOMessageRecord> const& record) { return record->begin() <= bound; };
    };
    Records const& records = *type.records;
    auto const first = std::partition_point(records.begin(), records.end(), beginsBefore(start + 1));
    auto const past = std::partition_point(first, records.end(), beginsBefore(last));
    m_records = type.records;
    m_first = static_cast<std::size_t>(first - records.begin());
    m_count = static_cast<std::size_t>(past - first);
}

// ---- iterator ----

KALOMessage::FieldIterator::FieldIterator(NyxSharedPtr<KALOMessage const> message)
    : m_message(std::move(message)), m_atEnd(!m_message || m_message->fieldCount() == 0)
{
}

bool KALOMessage::FieldIterator::advance()
{
    ++m_index;
    m_atEnd = m_index >= m_message->fieldCount();
    return !m_atEnd;
}
