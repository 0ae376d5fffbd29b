#pragma once
// One KALO packet in memory: its header (host order) and its ordered (key, value) fields. Fields
// parsed from a received payload are views into one copy of that payload; a value object is made
// for a field only when someone asks for it.

#include "kalo/Core/KALOBuffer.h"
#include "kalo/Core/KALOMessageHeader.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "nyx/Log/NyxLogLogger.h"

#include <boost/container/small_vector.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

class KALOMessage;
class KALOMessagePacketBuilder;

// The index range of one record: begin is its first field, end the index of its end marker.
class KALOMessageRecord : public NyxObject {
public:
    int begin() const { return m_begin; }
    int end() const { return m_end; }
    void setBegin(int index) { m_begin = index; }
    void setEnd(int index) { m_end = index; }
    bool isValid() const { return m_begin != -1 && m_end != -1 && m_end >= m_begin; }

private:
    int m_begin = -1;
    int m_end = -1;
};

// The records of one list (fields between the start and end markers 302 and 303 of one list
// type). Its own begin is the first field after the start marker, its end the end marker's index.
// Its records are a run of the message's records of that type, shared with every list that holds
// them: loading a list takes time in the logarithm of the message's fields, however many lists
// start in a message or how many of them hold the same records.
class KALOMessageList : public KALOMessageRecord {
public:
    using Records = std::vector<NyxSharedPtr<KALOMessageRecord>>;

    void loadList(KALOMessage const& message, unsigned int index);
    void loadList(NyxSharedPtr<KALOMessage const> const& message, unsigned int index) { loadList(*message, index); }
    int numRecords() const { return static_cast<int>(m_count); }
    NyxSharedPtr<KALOMessageRecord> getRecord(unsigned int i) const;
    int listType() const { return m_listType; }

private:
    std::shared_ptr<Records const> m_records;  // the message's records of the list's type
    std::size_t m_first = 0;
    std::size_t m_count = 0;
    int m_listType = 0;
};

// The complete lists that a walk over every start-of-list field of a message reads, each once: a
// start inside an open list of its type ends at that list's end-of-list marker and holds a tail of
// its records, which the walk has read with the first. Without it a message of many such starts
// would be read in time quadratic in its size.
class KALOListsRead {
public:
    // Whether no list read before ended at this list's end-of-list marker.
    bool first(KALOMessageList const& list) { return m_ends.insert(list.end()).second; }

private:
    std::unordered_set<int> m_ends;
};

class KALOMessage : public NyxObject {
public:
    // A cursor over the fields, kept on the stack.
    class FieldIterator {
    public:
        explicit FieldIterator(NyxSharedPtr<KALOMessage const> message);
        unsigned int currentFieldType() const { return m_message->getFieldTypeAt(m_index); }
        NyxSharedPtr<NyxString> currentFieldValue() const { return m_message->getFieldValueAt(m_index); }
        bool atEnd() const { return m_atEnd; }
        // False once the last field has been passed.
        bool advance();

    private:
        NyxSharedPtr<KALOMessage const> m_message;
        unsigned int m_index = 0;
        bool m_atEnd;
    };

    static char const s_checkMe[4];
    static unsigned char const s_separator[4];  // C0 80 and two zero bytes
    static std::uint16_t s_version;
    static std::uint16_t s_vendorID;
    static constexpr std::uint16_t s_maxDataSize = 11000;
    static constexpr std::uint16_t s_maxValidLength = 9980;
    static constexpr std::uint16_t s_maxValidCommand = 5000;
    // testAppendField keeps a packet below this many bytes.
    static constexpr std::uint32_t s_optionalFieldLimit = 9000;

    KALOMessage();
    ~KALOMessage() override;

    KALOMessageHeader header;
    // Set by reliable messaging: the running number of a sequenced outgoing message (0 until
    // then), and on a received one 1 when it was released after a gap was given up, 2 when its
    // sequence number was out of range (0 otherwise).
    unsigned int reliableMessagingNumber = 0;
    int reliableDeliveryMark = 0;

    void setChunked(int chunked) { m_chunked = chunked; }
    int isChunked() const { return m_chunked; }

    // Adding fields.
    void appendField(unsigned int key, NyxSharedPtr<NyxString const> const& value);
    void appendFieldWithIntValue(unsigned int key, int value);
    void appendFieldWithIntValue(unsigned int key, unsigned int value);
    void appendFieldWithIntValue(unsigned int key, long long value);
    void appendFieldWithIntValue(unsigned int key, unsigned long long value);
    // Stores the buffer itself, shared.
    void appendFieldData(unsigned int key, NyxSharedPtr<KALOBuffer> const& value);
    // The bytes copied; for callers that hold raw bytes.
    void appendFieldBytes(unsigned int key, std::string_view bytes);

    // Reading by key: the first field with the key answers.
    NyxSharedPtr<NyxString> getField(int key) const;  // empty string when absent
    NyxSharedPtr<KALOBuffer> getFieldData(int key) const;  // null when absent
    bool getFieldExists(int key) const;

    // Reading and changing by index; all but getFieldTypeAt need index < fieldCount().
    unsigned int fieldCount() const { return static_cast<unsigned int>(m_fields.size()); }
    unsigned int getFieldTypeAt(unsigned int index) const  // 0xFFFFFFFF past the end
    {
        return index < m_fields.size() ? m_fields[index].key : 0xFFFFFFFFu;
    }
    NyxSharedPtr<NyxString> getFieldValueAt(unsigned int index) const;
    NyxSharedPtr<KALOBuffer> getFieldDataAt(unsigned int index) const;
    // The value's bytes without making a value object; valid while the message is unchanged.
    std::string_view fieldBytesAt(unsigned int index) const { return bytesOf(index); }
    // Those bytes up to the first zero byte: the text getFieldValueAt makes.
    std::string_view fieldTextAt(unsigned int index) const;
    void setFieldDataAt(unsigned int index, NyxSharedPtr<KALOBuffer> const& value);

    bool deleteField(unsigned int key);
    int renameFieldType(unsigned int oldKey, unsigned int newKey, int all);
    void clear();

    // Feeds the header and then every field to the builder; false as soon as one is refused.
    bool buildPacket(KALOMessagePacketBuilder& builder) const;
    // Whether one more field of the key and text keeps the packet below 9000 bytes.
    bool testAppendField(unsigned int key, NyxSharedPtr<NyxString const> const& value) const;
    // Fills the message from a received header (host order) and payload. Length 0 takes the
    // header's payload length.
    void setFromData(KALOMessageHeader const& header, char const* data, NyxSharedPtr<NyxLogLogger> const& logger,
                     unsigned int length);
    // The text form for logs; values of secret fields show only their length.
    NyxSharedPtr<NyxString> printPacket(unsigned short verbosity) const;
    NyxSharedPtr<KALOMessageList> getFieldList(unsigned int index) const;

    static void initialize(unsigned short vendor, unsigned short version);
    static bool sanityCheckHeader(KALOMessageHeader const& header, NyxSharedPtr<NyxLogLogger> const& logger);
    static bool isValidLength(KALOMessageHeader const& header) { return header.length <= s_maxValidLength; }
    static bool isValidCommandID(KALOMessageHeader const& header) { return header.service <= s_maxValidCommand; }
    // A new header: signature, the process-wide version and vendor id, every other field 0.
    static KALOMessageHeader newHeader();

    static NyxSharedPtr<NyxString> commandToString(unsigned short code);
    static NyxSharedPtr<NyxString> statusToString(int status);
    static NyxSharedPtr<NyxString> fieldToString(unsigned int key);

    // Whether a field key carries a secret (cookies, hashes, passwords, keys) that no log may show.
    static bool isSecretField(unsigned int key);
    // A copy of a wire payload with the value bytes of every secret field replaced by '*', for
    // logs: keys, separators and lengths stay as they were.
    static std::string maskedPayload(char const* data, unsigned int length);
    // How many bytes from the start of a payload whole fields cover (key, C0 80, value, C0 80).
    static unsigned int coveredLength(char const* data, unsigned int length);

private:
    // A field's value is its value object when it has one (given, replaced or asked for),
    // otherwise the bytes at offset in one of the message's blocks: the received payload, or
    // blocks that appended values are copied into one after the other.
    struct Field {
        std::uint32_t key;
        std::uint32_t block;  // kNoBlock for a value object given from outside
        unsigned char const* bytes;  // in the block
        std::uint32_t length;
    };
    class Block;
    static constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;

    void appendOwned(unsigned int key, NyxSharedPtr<KALOBuffer> value);
    void addField(Field const& field);
    // The lookups built from the fields, made again on first use after a change.
    void dropKeyMap()
    {
        m_keyMapValid = false;
        m_lists.reset();
    }
    int firstWithKey(int key) const;  // the index, or -1
    std::string_view bytesOf(unsigned int index) const
    {
        if (KALOBuffer const* value = storedValue(index))
            return value->view();
        Field const& field = m_fields[index];
        return std::string_view(reinterpret_cast<char const*>(field.bytes), field.bytes ? field.length : 0);
    }
    KALOBuffer const* storedValue(unsigned int index) const
    {
        return index < m_values.size() ? m_values[index].get() : nullptr;
    }
    NyxSharedPtr<KALOBuffer>& valueSlot(unsigned int index) const;
    // The value object, made as a view of the payload on first use.
    NyxSharedPtr<KALOBuffer> const& valueAt(unsigned int index) const;

    // Room inside the message for as many fields and blocks as most messages have.
    boost::container::small_vector<Field, 8> m_fields;
    mutable std::vector<NyxSharedPtr<KALOBuffer>> m_values;  // by field index; may be shorter
    boost::container::small_vector<NyxSharedPtr<Block>, 1> m_blocks;
    mutable boost::container::small_vector<std::pair<int, std::uint32_t>, 8> m_keyMap;  // (key, first index), by key
    mutable bool m_keyMapValid = false;
    // The records and list ends of each list type, in field order (KALOMessage.cpp).
    struct ListIndex;
    friend class KALOMessageList;
    ListIndex const& lists() const;
    mutable std::shared_ptr<ListIndex const> m_lists;
    int m_chunked = 0;
};
