#include "kalo/Core/KALOMessage.h"
#include "kalo/Core/KALORawPacketBuilder.h"
#include "kalo/Transport/KALOChunkCollector.h"
#include "kalo/tests/TestStrings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string const sep = "\xC0\x80";

std::string field(unsigned key, std::string const& value) { return std::to_string(key) + sep + value + sep; }

// The wire bytes of a message, through the two-pass build a transport does.
std::string wire(KALOMessage const& message)
{
    std::uint32_t measured = 0;
    NyxSharedPtr<NyxBuffer<char>> packet = KALORawPacketBuilder::makePacket(message, KALO_NetworkOrder, measured);
    return packet ? std::string(packet->data(), packet->length()) : std::string("<none>");
}

KALOMessageHeader headerWith(std::uint16_t length, std::uint16_t service = 1, char const* signature = "KALO")
{
    KALOMessageHeader header = KALOMessage::newHeader();
    std::memcpy(header.signature, signature, 4);
    header.length = length;
    header.service = service;
    return header;
}

NyxSharedPtr<KALOMessage> decoded(std::string const& payload)
{
    NyxSharedPtr<KALOMessage> message(new KALOMessage);
    message->setFromData(headerWith(static_cast<std::uint16_t>(payload.size())), payload.data(), {},
                         static_cast<unsigned>(payload.size()));
    return message;
}

std::vector<std::pair<unsigned, std::string>> fieldsOf(KALOMessage const& message)
{
    std::vector<std::pair<unsigned, std::string>> fields;
    for (unsigned i = 0; i < message.fieldCount(); ++i)
        fields.emplace_back(message.getFieldTypeAt(i), std::string(message.fieldBytesAt(i)));
    return fields;
}

TEST(KALOPacketFormat, EncodesHeaderAndFieldsBigEndian)
{
    KALOMessage empty;
    std::string const bytes = wire(empty);
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(bytes.substr(0, 4), "KALO");
    EXPECT_EQ(bytes.substr(4, 6), std::string("\x00\x10\x00\x00\x00\x00", 6));  // version 16, vendor 0, length 0

    KALOMessage message;
    message.header.service = 0x0102;
    message.header.status = -1;
    message.header.sessionId = 0x01020304;
    message.appendField(0, str(""));
    message.appendField(257, str("ab"));
    std::string const encoded = wire(message);
    std::string const payload = field(0, "") + field(257, "ab");
    ASSERT_EQ(payload.size(), 5u + 9u);
    EXPECT_EQ(encoded.substr(8, 12), std::string("\x00\x0E\x01\x02\xFF\xFF\xFF\xFF\x01\x02\x03\x04", 12));
    EXPECT_EQ(encoded.substr(20), payload);

    // Decoding the wire form gives the message back.
    KALOMessageHeader const header = KALOMessageHeader::readWire(reinterpret_cast<unsigned char const*>(encoded.data()));
    KALOMessage back;
    back.setFromData(header, encoded.data() + 20, {}, header.length);
    EXPECT_EQ(back.header.status, -1);
    EXPECT_EQ(back.header.sessionId, 0x01020304u);
    EXPECT_EQ(fieldsOf(back), fieldsOf(message));
}

TEST(KALOPacketFormat, DecodesPayloads)
{
    struct Case {
        char const* name;
        std::string payload;
        std::vector<std::pair<unsigned, std::string>> fields;
    } const cases[] = {
        {"two fields", field(1, "a") + field(14, "hello"), {{1, "a"}, {14, "hello"}}},
        {"repeated key", field(7, "x") + field(7, "y"), {{7, "x"}, {7, "y"}}},
        {"empty value", field(5, ""), {{5, ""}}},
        {"no closing separator", field(7, "x") + "8" + sep, {{7, "x"}}},
        {"truncated value", field(7, "x") + "8" + sep + "yy", {{7, "x"}}},
        {"no separator at all", "garbage", {}},
        {"key without digits", "abc" + sep + "v" + sep, {{0, "v"}}},
        {"key with blank and sign", " 42" + sep + "v" + sep + "+7" + sep + "w" + sep, {{42, "v"}, {7, "w"}}},
        {"zero byte mid-value", field(1, "a") + "2" + sep + std::string("b\0c", 3) + sep + field(3, "c"), {{1, "a"}}},
        {"zero byte first", std::string("\0", 1) + field(1, "a"), {}},
        {"lone C0 in value", field(1, "a\xC0z") + field(2, "b"), {{1, "a\xC0z"}, {2, "b"}}},
        {"separator run", sep + sep + sep, {{0, ""}}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(fieldsOf(*decoded(c.payload)), c.fields) << c.name;
}

// Past the room a message keeps inside itself (a handful of fields, one block of a few hundred
// bytes), fields and values go on to the heap without losing or moving any, in a message built
// field by field and in a received one that gets fields appended.
TEST(KALOMessage, ManyAndLargeFieldsSurviveTheirRoomsOverflowing)
{
    std::vector<std::pair<unsigned, std::string>> expected;
    KALOMessage built;
    for (unsigned i = 0; i < 40; ++i) {
        std::size_t const size = i == 9 ? 5000 : i % 4 == 3 ? 300 : i;
        expected.emplace_back(i + 1, std::string(size, char('a' + i % 26)));
        built.appendFieldBytes(expected.back().first, expected.back().second);
    }
    EXPECT_EQ(fieldsOf(built), expected);
    EXPECT_EQ(utf8(built.getField(33)), expected[32].second);

    std::string const encoded = wire(built);
    ASSERT_NE(encoded, "<none>");
    KALOMessage received;
    received.setFromData(KALOMessageHeader::readWire(reinterpret_cast<unsigned char const*>(encoded.data())),
                         encoded.data() + 20, {}, static_cast<unsigned>(encoded.size() - 20));
    for (unsigned key : {41u, 42u}) {
        expected.emplace_back(key, std::string(key * 10, 'z'));
        received.appendFieldBytes(key, expected.back().second);
    }
    EXPECT_EQ(fieldsOf(received), expected);
    EXPECT_EQ(utf8(received.getField(42)), expected.back().second);
}

TEST(KALOPacketFormat, EmptyPayloadKeepsTheHeaderAndNullDataChangesNothing)
{
    KALOMessage message;
    KALOMessageHeader header = headerWith(0, 87);
    header.sessionId = 9;
    message.setFromData(header, nullptr, {}, 0);
    EXPECT_EQ(message.header.service, 87);
    EXPECT_EQ(message.header.sessionId, 9u);
    EXPECT_EQ(message.fieldCount(), 0u);

    KALOMessage untouched;
    untouched.setFromData(headerWith(5, 99), nullptr, {}, 5);
    EXPECT_EQ(untouched.header.service, 0);
}

TEST(KALOPacketFormat, HeaderLimits)
{
    struct Case {
        std::uint16_t length;
        std::uint16_t service;
        char const* signature;
        bool sane, validLength, validCommand;
    } const cases[] = {
        {9980, 1, "KALO", true, true, true},     {9981, 1, "KALO", true, false, true},
        {11000, 1, "KALO", true, false, true},   {11001, 1, "KALO", false, false, true},
        {0, 5000, "KALO", true, true, true},     {0, 5001, "KALO", true, true, false},
        {0, 1, "KALP", false, true, true},       {0, 1, "\0ALO", false, true, true},
    };
    for (auto const& c : cases) {
        KALOMessageHeader const header = headerWith(c.length, c.service, c.signature);
        EXPECT_EQ(KALOMessage::sanityCheckHeader(header, {}), c.sane) << c.length << " " << c.signature;
        EXPECT_EQ(KALOMessage::isValidLength(header), c.validLength) << c.length;
        EXPECT_EQ(KALOMessage::isValidCommandID(header), c.validCommand) << c.service;
    }
}

TEST(KALOPacketFormat, NewHeadersTakeTheProcessWideVersionAndVendor)
{
    EXPECT_EQ(KALOMessage().header.version, 16);
    EXPECT_EQ(KALOMessage().header.vendorId, 0);
    KALOMessage::initialize(100, 17);
    KALOMessage message;
    KALOMessage::initialize(0, 16);
    EXPECT_EQ(message.header.version, 17);
    EXPECT_EQ(message.header.vendorId, 100);
    EXPECT_EQ(std::string(message.header.signature, 4), "KALO");
}

TEST(KALOMessage, LookupsByKeyFollowChanges)
{
    KALOMessage message;
    message.appendField(1, str("a"));
    message.appendField(1, str("b"));
    message.appendField(2, str(""));
    EXPECT_EQ(utf8(message.getField(1)), "a");
    EXPECT_TRUE(message.deleteField(1));
    EXPECT_EQ(utf8(message.getField(1)), "b");
    EXPECT_FALSE(message.deleteField(9));

    // Absent and empty read alike as text; only getFieldExists tells them apart.
    EXPECT_EQ(utf8(message.getField(3)), "");
    EXPECT_EQ(utf8(message.getField(2)), "");
    EXPECT_FALSE(message.getFieldExists(3));
    EXPECT_TRUE(message.getFieldExists(2));
    EXPECT_EQ(message.getFieldData(3).get(), nullptr);

    // A value replaced in place is what a later lookup sees, though the key map was built.
    message.setFieldDataAt(0, NyxSharedPtr<KALOBuffer>(new KALOBuffer("new", 3)));
    EXPECT_EQ(utf8(message.getField(1)), "new");
    EXPECT_EQ(message.getFieldTypeAt(message.fieldCount()), 0xFFFFFFFFu);

    message.clear();
    EXPECT_EQ(message.fieldCount(), 0u);
    EXPECT_FALSE(message.getFieldExists(1));
}

TEST(KALOMessage, RenameFieldType)
{
    KALOMessage message;
    message.appendField(5, str("x"));
    message.appendField(5, str("y"));
    EXPECT_EQ(utf8(message.getField(7)), "");
    EXPECT_EQ(message.renameFieldType(5, 7, 0), 1);
    EXPECT_EQ(utf8(message.getField(7)), "x");
    EXPECT_EQ(message.getFieldTypeAt(1), 5u);
    EXPECT_EQ(message.renameFieldType(5, 7, 1), 1);
    EXPECT_EQ(message.renameFieldType(7, 8, 1), 2);
    EXPECT_EQ(message.renameFieldType(5, 8, 1), 0);
}

TEST(KALOMessage, NumbersAsDecimalTextAndBuffersAsBigEndian)
{
    KALOMessage message;
    message.appendFieldWithIntValue(1, -5);
    message.appendFieldWithIntValue(2, 4294967295u);
    message.appendFieldWithIntValue(3, -9000000000LL);
    message.appendFieldWithIntValue(4, 18446744073709551615ULL);
    EXPECT_EQ(utf8(message.getField(1)), "-5");
    EXPECT_EQ(utf8(message.getField(2)), "4294967295");
    EXPECT_EQ(utf8(message.getField(3)), "-9000000000");
    EXPECT_EQ(utf8(message.getField(4)), "18446744073709551615");

    EXPECT_EQ(KALOBuffer("ABCD", 4).asUInteger(), 0x41424344u);
    EXPECT_EQ(KALOBuffer("42", 2).asInteger(), 0);
    EXPECT_EQ(KALOBuffer("\xFF\xFF\xFF\xFE", 4).asInteger(), -2);

    // A shared buffer is stored, not copied.
    NyxSharedPtr<KALOBuffer> shared(new KALOBuffer("v", 1));
    message.appendFieldData(9, shared);
    EXPECT_EQ(message.getFieldData(9).get(), shared.get());
}

TEST(KALOMessage, ReceivedValuesOutliveTheirMessage)
{
    NyxSharedPtr<KALOBuffer> value;
    {
        NyxSharedPtr<KALOMessage> message = decoded(field(1, "kept") + field(2, "other"));
        value = message->getFieldData(1);
    }
    EXPECT_EQ(std::string(value->view()), "kept");
    EXPECT_EQ(value->buffer()[value->length()], 0);
    value->concatenate(reinterpret_cast<unsigned char const*>("!"), 1);
    EXPECT_EQ(utf8(value->asString()), "kept!");
}

TEST(KALOMessage, BufferConcatenation)
{
    KALOBuffer empty(static_cast<unsigned char const*>(nullptr), 0);
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(utf8(empty.asString()), "");
    empty.concatenate(reinterpret_cast<unsigned char const*>("ab"), 2);  // an empty first chunk is not lost
    EXPECT_EQ(std::string(empty.view()), "ab");
    empty.concatenate(reinterpret_cast<unsigned char const*>("c"), 1);
    EXPECT_EQ(std::string(empty.view()), "abc");
    EXPECT_EQ(empty.buffer()[3], 0);
}

TEST(KALOMessage, ListsAndRecords)
{
    KALOMessage message;
    for (auto const& [key, value] : std::vector<std::pair<unsigned, char const*>>{
             {302, "319"}, {300, "319"}, {7, "a"}, {301, "319"}, {300, "319"}, {7, "b"}, {301, "319"}, {303, "319"}})
        message.appendField(key, str(value));
    NyxSharedPtr<KALOMessageList> list = message.getFieldList(0);
    EXPECT_EQ(list->listType(), 319);
    EXPECT_EQ(list->begin(), 1);
    EXPECT_EQ(list->end(), 7);
    ASSERT_EQ(list->numRecords(), 2);
    EXPECT_EQ(list->getRecord(0)->begin(), 2);
    EXPECT_EQ(list->getRecord(0)->end(), 3);
    EXPECT_EQ(list->getRecord(1)->begin(), 5);
    EXPECT_EQ(list->getRecord(1)->end(), 6);

    // Not a start marker: no records.
    EXPECT_EQ(message.getFieldList(2)->numRecords(), 0);
    EXPECT_EQ(message.getFieldList(2)->begin(), -1);

    // Markers of another type are plain fields; a list without its end keeps what it completed.
    KALOMessage nested;
    for (auto const& [key, value] : std::vector<std::pair<unsigned, char const*>>{
             {302, "319"}, {300, "318"}, {300, "319"}, {7, "a"}, {301, "318"}, {301, "319"}, {300, "319"}, {7, "b"}})
        nested.appendField(key, str(value));
    NyxSharedPtr<KALOMessageList> open = nested.getFieldList(0);
    ASSERT_EQ(open->numRecords(), 1);
    EXPECT_EQ(open->getRecord(0)->begin(), 3);
    EXPECT_EQ(open->getRecord(0)->end(), 5);
    EXPECT_EQ(open->end(), -1);
    EXPECT_FALSE(open->isValid());
}

// A message as large as a joined chunked payload may be, of the shapes that make every list start
// look through the rest of the message: each list keeps exactly the records the scan from its start
// finds, and all of them are loaded in time linear in the message's size.
TEST(KALOMessage, ListsOfAJoinedPayloadAtItsBound)
{
    std::size_t const bound = KALOChunkCollector::s_maxJoinedLength;
    struct Case {
        char const* shape;
        std::string start, unit, end;  // the unit repeated to fill the bound between start and end
        bool valid;                    // of every list that starts in the unit
        int records;                   // of the list at the first field; -1: one for each unit after the list's
    } const cases[] = {
        {"list starts that never end", "", field(302, "9"), "", false, 0},
        {"list starts, each with a record, that never end", "", field(302, "9") + field(300, "9") + field(301, "9"), "", false, -1},
        {"list starts sharing the records after them", "", field(302, "9"), field(300, "9") + field(7, "a") + field(301, "9") + field(303, "9"), true, 1},
        {"records of another type inside an unclosed list", field(302, "9"), field(300, "8") + field(301, "8"), "", false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.shape);
        std::string payload = c.start;
        std::size_t const units = (bound - c.start.size() - c.end.size()) / c.unit.size();
        for (std::size_t i = 0; i < units; ++i)
            payload += c.unit;
        payload += c.end;
        NyxSharedPtr<KALOMessage> const message = decoded(payload);
        int lists = 0;
        for (unsigned i = 0; i < message->fieldCount(); ++i) {
            if (message->getFieldTypeAt(i) != KALO_FLD_START_OF_LIST)
                continue;
            NyxSharedPtr<KALOMessageList> const list = message->getFieldList(i);
            if (lists++ == 0) {
                EXPECT_EQ(list->numRecords(), c.records < 0 ? static_cast<int>(units) : c.records);
            }
            if (list->isValid() != c.valid)
                ADD_FAILURE() << "list at " << i;
        }
        EXPECT_GT(lists, 0);
    }
}

TEST(KALOMessage, FieldIteratorWalksEveryField)
{
    NyxSharedPtr<KALOMessage> message = decoded(field(1, "a") + field(2, "b"));
    std::string seen;
    for (KALOMessage::FieldIterator it(message); !it.atEnd(); it.advance())
        seen += std::to_string(it.currentFieldType()) + "=" + utf8(it.currentFieldValue()) + ";";
    EXPECT_EQ(seen, "1=a;2=b;");
    EXPECT_TRUE(KALOMessage::FieldIterator(NyxSharedPtr<KALOMessage>(new KALOMessage)).atEnd());
}

TEST(KALOMessage, PrintPacketMasksSecrets)
{
    KALOMessage message;
    message.header.service = 18;
    message.appendField(1, str("alice"));
    for (unsigned key : {277u, 278u, 307u, 59u, 208u, 150u, 151u, 6u, 96u, 226u})
        message.appendField(key, str("s3cr3t"));
    std::string const text = utf8(message.printPacket(1));
    EXPECT_NE(text.find("KALO Packet (Version 16):\n    command: SVC_PING (18), status: SVC_STATUS_OK (0)\n"),
              std::string::npos);
    EXPECT_NE(text.find("KALO_FLD_CURRENT_ID (1): alice\n"), std::string::npos);
    EXPECT_NE(text.find("KALO_FLD_PASSWORD (6): <masked, 6 bytes>\n"), std::string::npos);
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(utf8(message.printPacket(2)), "KALO Packet (Version 16):\n");

    std::string const payload = field(1, "alice") + field(6, "pw") + field(278, "cookie");
    std::string const masked = KALOMessage::maskedPayload(payload.data(), static_cast<unsigned>(payload.size()));
    EXPECT_EQ(masked, field(1, "alice") + field(6, "**") + field(278, "******"));
}

TEST(KALOMessage, TestAppendFieldAtItsLimit)
{
    KALOMessage message;
    EXPECT_TRUE(message.testAppendField(1, str(std::string(8974, 'x'))));   // 8999 bytes
    EXPECT_FALSE(message.testAppendField(1, str(std::string(8975, 'x'))));  // 9000 bytes
    EXPECT_EQ(message.fieldCount(), 0u);
}

TEST(KALONameTables, NamesAndUnknownNumbers)
{
    EXPECT_EQ(utf8(KALOMessage::commandToString(76)), "SVC_SEND_PORT_CHECK");
    EXPECT_EQ(utf8(KALOMessage::commandToString(1)), "SVC_USER_LOGIN");
    EXPECT_EQ(utf8(KALOMessage::commandToString(1108)), "SVC_LWMOPI_STOPOPI");
    EXPECT_EQ(utf8(KALOMessage::commandToString(9)), "9");
    EXPECT_EQ(utf8(KALOMessage::commandToString(2000)), "2000");
    EXPECT_EQ(utf8(KALOMessage::statusToString(-1)), "SVC_STATUS_ERR");
    EXPECT_EQ(utf8(KALOMessage::statusToString(-3)), "SVC_STATUS_DUPLICATE");
    EXPECT_EQ(utf8(KALOMessage::statusToString(-2)), "-2");
    EXPECT_EQ(utf8(KALOMessage::statusToString(101)), "STATUS_SERVER_CONNECTED");
    EXPECT_EQ(utf8(KALOMessage::statusToString(0x5A55AA56)), "SVC_STATUS_KNOWN_USER");
    EXPECT_EQ(utf8(KALOMessage::fieldToString(50)), "KALO_FLD_INVITOR_NAME|MSG_FLD_NET2PHONE_CALL_LEN");
    EXPECT_EQ(utf8(KALOMessage::fieldToString(0)), "KALO_FLD_USER_NAME");
    EXPECT_EQ(utf8(KALOMessage::fieldToString(1005)), "KALO_NEED_CMD_RETURN");
    EXPECT_EQ(utf8(KALOMessage::fieldToString(95)), "95");
}

TEST(KALORawPacketBuilder, CountsDigitsAndSizes)
{
    for (auto const& [key, digits] : std::vector<std::pair<unsigned, unsigned>>{
             {0, 1}, {9, 1}, {10, 2}, {999999999, 9}, {1000000000, 10}, {4294967295u, 10}})
        EXPECT_EQ(KALORawPacketBuilder::numberOfDigits(key), digits) << key;

    KALOMessage message;
    message.appendField(1, str("abc"));
    message.appendField(300, str(""));
    KALORawPacketBuilder sizer(1, 0);
    EXPECT_TRUE(message.buildPacket(sizer));
    EXPECT_EQ(sizer.runningSize(), 35u);
    EXPECT_EQ(sizer.packet().get(), nullptr);
    EXPECT_EQ(KALORawPacketBuilder::getFieldLength(257, str("ab")), 9);
}

TEST(KALORawPacketBuilder, PayloadLimitSpoilsThePacket)
{
    // One field of exactly 10000 bytes fits; one byte more is refused.
    std::string const fits(10000 - 1 - 4, 'x');
    for (auto const& [value, accepted] : std::vector<std::pair<std::string, bool>>{{fits, true}, {fits + "x", false}}) {
        KALOMessage message;
        message.appendField(1, str(value));
        message.appendField(2, str("later"));
        KALORawPacketBuilder writer(0, KALORawPacketBuilder::s_maxPayload);
        writer.setPacketTotal(KALORawPacketBuilder::measure(message));
        bool const built = message.buildPacket(writer);
        EXPECT_EQ(built, false) << "the second field passes the limit either way";
        EXPECT_EQ(writer.packet().get(), nullptr);

        KALOMessage single;
        single.appendField(1, str(value));
        std::uint32_t measured = 0;
        EXPECT_EQ(KALORawPacketBuilder::makePacket(single, KALO_NetworkOrder, measured).get() != nullptr, accepted);
        EXPECT_EQ(measured, 20 + 1 + 4 + value.size());
    }
}

TEST(KALORawPacketBuilder, TotalLengthRuleAndSameBuffer)
{
    for (auto const& [total, announced] : std::vector<std::pair<std::uint32_t, std::uint16_t>>{
             {20, 0}, {65555, 65535}, {65556, 0}, {70000, 0}}) {
        KALOMessage message;
        KALORawPacketBuilder writer(0, 0);
        writer.setPacketTotal(total);
        message.buildPacket(writer);
        NyxSharedPtr<NyxBuffer<char>> packet = writer.packet();
        ASSERT_NE(packet.get(), nullptr);
        EXPECT_EQ(KALOMessageHeader::readWire(reinterpret_cast<unsigned char const*>(packet->data())).length, announced)
            << total;
        EXPECT_EQ(writer.packet().get(), packet.get());
    }
    KALORawPacketBuilder unstarted(0, 0);
    EXPECT_EQ(unstarted.packet().get(), nullptr);
}

TEST(KALORawPacketBuilder, HeaderByteOrders)
{
    using O = KALOHeaderByteOrder;
    struct Case {
        O from, to;
        bool converts;
    } const cases[] = {
        {KALO_HostOrder, KALO_HostOrder, true},         {KALO_HostOrder, KALO_NetworkOrder, true},
        {KALO_HostOrder, KALO_VersionVendorNetwork, true}, {KALO_HostOrder, KALO_AllButVersionVendorNetwork, true},
        {KALO_NetworkOrder, KALO_NetworkOrder, true},   {KALO_NetworkOrder, KALO_HostOrder, true},
        {KALO_VersionVendorNetwork, KALO_VersionVendorNetwork, true},
        {KALO_NetworkOrder, KALO_VersionVendorNetwork, false},
        {KALO_AllButVersionVendorNetwork, KALO_HostOrder, false},
        {KALO_AllButVersionVendorNetwork, KALO_AllButVersionVendorNetwork, false},
    };
    for (auto const& c : cases) {
        KALOMessageHeader header = headerWith(3, 4);
        EXPECT_EQ(KALORawPacketBuilder::convertHeader(header, c.from, c.to), c.converts) << c.from << "->" << c.to;
    }
    // Only the version and vendor id swap in order 2; every field but those in order 3.
    KALOMessageHeader header = headerWith(0x0102, 0x0304);
    KALORawPacketBuilder::convertHeader(header, KALO_HostOrder, KALO_VersionVendorNetwork);
    EXPECT_EQ(header.version, 0x1000);
    EXPECT_EQ(header.length, 0x0102);
    header = headerWith(0x0102, 0x0304);
    KALORawPacketBuilder::convertHeader(header, KALO_HostOrder, KALO_AllButVersionVendorNetwork);
    EXPECT_EQ(header.version, 16);
    EXPECT_EQ(header.length, 0x0201);
    EXPECT_EQ(std::string(header.signature, 4), "KALO");
}

}  // namespace
