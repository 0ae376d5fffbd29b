/*
 * Exercises NyxTextFile, NyxBinaryFile and NyxDirList on real files in a scratch directory.
 * Opening a text file examines its first bytes for a byte-order mark, settles the encoding and
 * starts the position behind the mark; a binary file skips this and treats a mark as data. Later
 * text reads and writes convert between that encoding and NyxString. Return values differ by call:
 * some give a byte count, some just 1, and failures are 0 or -1 depending on the cause.
 */
#include "nyx/Files/NyxFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>

#include "FilesTestSupport.h"
#include "nyx/Files/NyxDirList.h"

namespace {

using namespace filestest;
namespace fs = std::filesystem;

constexpr auto kRead = NyxFile::ReadAccess;
constexpr auto kWrite = NyxFile::WriteAccess;
constexpr auto kBoth = NyxFile::ReadWriteAccess;
constexpr auto kNone = NyxFile::NoAttributes;

// The new path is owned by the returned shared pointer.
NyxSharedPtr<NyxPath> pathOf(std::string const& text) {
    return new NyxPath(str(text));
}

class NyxFileTest : public ::testing::Test {
protected:
    NyxSharedPtr<NyxPath> file(std::string const& name, std::string const& bytes) {
        return pathOf(scratch.write(name, bytes));
    }

    // A fresh directory for each test, so the name "f" can be used again and again.
    ScratchDirectory scratch;
};

struct Header {
    char const* name;
    std::string bytes;
    int encoding;
    int bomLength;
};
// GoogleTest prints parameters through this, so a failure shows the name and not the raw bytes.
void PrintTo(Header const& c, std::ostream* out) { *out << c.name; }

class NyxFileHeaderTest : public NyxFileTest, public ::testing::WithParamInterface<Header> {};

TEST_P(NyxFileHeaderTest, RecognisesTheByteOrderMark) {
    Header const& c = GetParam();
    NyxTextFile text(file("f", c.bytes), kRead, kRead, kNone);
    EXPECT_EQ(text.encoding(), c.encoding);
    EXPECT_EQ(text.bomLength(), c.bomLength);
    // Reading starts behind the mark, so the mark does not turn up in the text.
    EXPECT_EQ(text.position(), c.bomLength);
}

// FF FE begins both little-endian marks, so the four-byte one must win when two zeros follow; a
// lone FF is no mark. Marks with zeros need an explicit length, as a literal would end at the
// first zero. Some literals are split because a hex escape would swallow following letters such as
// "ab".
INSTANTIATE_TEST_SUITE_P(
    Marks, NyxFileHeaderTest,
    ::testing::Values(Header{"none", "plain", 1, 0}, Header{"oneByte", "\xFF", 1, 0},
                      Header{"utf8", "\xEF\xBB\xBF" "abc", 1, 3},
                      Header{"utf16be", "\xFE\xFF" "ab", 2, 2},
                      Header{"utf16le", "\xFF\xFE" "ab", 3, 2},
                      Header{"utf32be", std::string("\0\0\xFE\xFF", 4), 4, 4},
                      Header{"utf32le", std::string("\xFF\xFE\0\0", 4), 5, 4},
                      Header{"scsu", "\x0E\xFE\xFF", 6, 3}, Header{"utf7long", "+/v8-abc", 7, 5},
                      Header{"utf7short", "+/v9", 7, 4}, Header{"utf7plus", "+/v+x", 7, 4},
                      Header{"ebcdic", "\xDD\x73\x66\x73", 8, 4},
                      Header{"bocu1", "\xFB\xEE\x28", 9, 3}));

// One sample text in each Unicode form, with its byte-order mark.
struct Form {
    char const* name;
    std::string mark;
    std::string encoded;
};
void PrintTo(Form const& c, std::ostream* out) { *out << c.name; }

// "aé€𝄞": one, two, three and four UTF-8 bytes.
std::string const kSample = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";

// The last character, U+1D11E, lies beyond 16 bits and takes two units: 0xD11E remains after
// subtracting 0x10000, its upper ten bits give D834 and its lower ten DD1E. The explicit lengths
// keep the embedded zeros.
std::string const kUTF16BE("\0a\0\xE9\x20\xAC\xD8\x34\xDD\x1E", 10);
std::string const kUTF16LE("a\0\xE9\0\xAC\x20\x34\xD8\x1E\xDD", 10);
std::string const kUTF32BE("\0\0\0a\0\0\0\xE9\0\0\x20\xAC\0\x01\xD1\x1E", 16);
std::string const kUTF32LE("a\0\0\0\xE9\0\0\0\xAC\x20\0\0\x1E\xD1\x01\0", 16);

class NyxTextFileFormTest : public NyxFileTest, public ::testing::WithParamInterface<Form> {};

TEST_P(NyxTextFileFormTest, ReadsTheTextInItsForm) {
    Form const& c = GetParam();
    NyxTextFile text(file("f", c.mark + c.encoded), kRead, kRead, kNone);
    NyxSharedPtr<NyxString> read = NyxString::make("");
    // The result counts the encoded bytes without the mark: 10 for UTF-8 and UTF-16, 16 for
    // UTF-32.
    EXPECT_EQ(text.read(read), static_cast<int>(c.encoded.size()));
    EXPECT_EQ(utf8(read), kSample);
}

TEST_P(NyxTextFileFormTest, WritesTheTextInItsForm) {
    Form const& c = GetParam();
    std::string const path = scratch.write("f", c.mark);
    NyxTextFile text(pathOf(path), kBoth, kBoth, kNone);
    // The file holds just its mark, so its end is where the text must begin.
    ASSERT_TRUE(text.seek(text.getLength()));
    // Writing a string reports 1 for success, not a byte count.
    EXPECT_EQ(text.write(str(kSample)), 1);
    text.close();
    EXPECT_EQ(ScratchDirectory::read(path), c.mark + c.encoded);
}

INSTANTIATE_TEST_SUITE_P(Forms, NyxTextFileFormTest,
                         ::testing::Values(Form{"utf8", "\xEF\xBB\xBF", kSample},
                                           Form{"utf8NoMark", "", kSample},
                                           Form{"utf16be", "\xFE\xFF", kUTF16BE},
                                           Form{"utf16le", "\xFF\xFE", kUTF16LE},
                                           Form{"utf32be", std::string("\0\0\xFE\xFF", 4), kUTF32BE},
                                           Form{"utf32le", std::string("\xFF\xFE\0\0", 4), kUTF32LE}));

TEST_F(NyxFileTest, TextIsDecodedAsOneWholeAcrossReadChunks) {
    // Many characters of three bytes, so that the 4095-byte chunks split some of them.
    std::string euros;
    for (int i = 0; i < 5000; ++i)
        euros += "\xE2\x82\xAC";
    // 4095 is a multiple of 3, so the leading "a" is what shifts the characters across the chunk
    // ends: after it, the first chunk has 4094 bytes, 1364 whole characters and 2 bytes of the
    // next.
    NyxTextFile text(file("f", "a" + euros), kRead, kRead, kNone);
    NyxSharedPtr<NyxString> read = NyxString::make("");
    EXPECT_EQ(text.read(read), static_cast<int>(euros.size() + 1));
    EXPECT_EQ(utf8(read), "a" + euros);
}

TEST_F(NyxFileTest, ByteReadsAndWritesPassOnlyPlainBytes) {
    NyxTextFile utf32(file("utf32", std::string("\xFF\xFE\0\0x\0\0\0", 8)), kBoth, kBoth, kNone);
    unsigned char buffer[16];
    EXPECT_EQ(utf32.encoding(), NyxFile::UTF32LittleEndian);
    // Raw bytes would bypass the conversion, so a UTF-32 text file refuses them in both
    // directions; the read into a buffer below reports 0 instead.
    EXPECT_EQ(utf32.read(buffer, sizeof buffer), -1);
    EXPECT_EQ(utf32.write(buffer, 1), -1);
    EXPECT_EQ(utf32.read(NyxSharedPtr<NyxBuffer<char>>(new NyxBuffer<char>())), 0);

    NyxTextFile ebcdic(file("ebcdic", "\xDD\x73\x66\x73" "ab"), kRead, kRead, kNone);
    NyxSharedPtr<NyxString> none = NyxString::make("");
    // The mark is recognised, but text in this encoding is not decoded: nothing is read and the
    // string stays empty.
    EXPECT_EQ(ebcdic.read(none), 0);
    EXPECT_TRUE(none->isEmpty());

    NyxBinaryFile binary(file("binary", "\xFF\xFE" "ab"), kRead, kRead, kNone);
    EXPECT_EQ(binary.encoding(), NyxFile::NotExamined);
    ASSERT_EQ(binary.read(buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "\xFF\xFE" "ab");
    // At the end of the file the result is -1; a file that is not open gives 0.
    EXPECT_EQ(binary.read(buffer, sizeof buffer), -1);
}

TEST_F(NyxFileTest, WritingCreatesTheMissingDirectories) {
    NyxSharedPtr<NyxPath> path = pathOf(scratch.at("new/dirs/f.txt"));
    NyxTextFile text(path, kWrite, kWrite, kNone);
    ASSERT_TRUE(text.isOpen());
    // A new, empty file has no mark and counts as UTF-8.
    EXPECT_EQ(text.encoding(), NyxFile::UTF8);
    EXPECT_EQ(text.bomLength(), 0);
    EXPECT_EQ(text.write(str("hello")), 1);
    unsigned char buffer[4];
    // The file was opened for writing alone, so reading is refused with -1.
    EXPECT_EQ(text.read(buffer, sizeof buffer), -1);
    EXPECT_EQ(text.sync(), 0);
    // The text can be read back through the path while the file is still open.
    EXPECT_EQ(ScratchDirectory::read(scratch.at("new/dirs/f.txt")), "hello");

    NyxBinaryFile binary(pathOf(scratch.at("other/f")), kWrite, kWrite, kNone);
    EXPECT_TRUE(binary.isOpen());
    EXPECT_EQ(binary.encoding(), NyxFile::NotExamined);
}

TEST_F(NyxFileTest, AMissingFileStaysClosed) {
    NyxTextFile missing(pathOf(scratch.at("missing")), kRead, kRead, kNone);
    unsigned char buffer[4];
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.read(buffer, sizeof buffer), 0);
    EXPECT_EQ(missing.write(buffer, 1), 0);
    EXPECT_EQ(missing.getLength(), 0u);
    EXPECT_EQ(missing.seek(0), 0);
    EXPECT_EQ(missing.position(), 0);
    EXPECT_EQ(missing.sync(), 0);
    // Opening for reading must not create the file, unlike opening for writing.
    EXPECT_FALSE(fs::exists(scratch.at("missing")));
}

TEST_F(NyxFileTest, AccessDecidesWhatPasses) {
    NyxBinaryFile readOnly(file("f", "abc"), kRead, kRead, kNone);
    unsigned char const data[] = {'x'};
    // Without write access the result is 0, and the length checked below is unchanged.
    EXPECT_EQ(readOnly.write(data, 1), 0);
    EXPECT_EQ(readOnly.setLength(1), 0);
    EXPECT_EQ(readOnly.getLength(), 3u);

    NyxBinaryFile both(file("g", "abc"), kBoth, kBoth, kNone);
    EXPECT_EQ(both.write(data, 0), 0);
    EXPECT_EQ(both.write(nullptr, 1), 0);
    // The two refused writes left the position at 0, so this one replaces the first byte: "abc"
    // becomes "xbc".
    EXPECT_EQ(both.write(data, 1), 1);
    EXPECT_EQ(both.position(), 1);
    EXPECT_EQ(ScratchDirectory::read(scratch.at("g")), "xbc");
}

TEST_F(NyxFileTest, SetLengthCutsOrExtendsAndStartsAgainAtZero) {
    NyxBinaryFile both(file("f", "abcdef"), kBoth, kBoth, kNone);
    EXPECT_EQ(both.setLength(2), 1);
    EXPECT_EQ(both.position(), 0);
    EXPECT_EQ(ScratchDirectory::read(scratch.at("f")), "ab");
    // The two bytes added beyond the old end are zeros.
    EXPECT_EQ(both.setLength(4), 1);
    EXPECT_EQ(ScratchDirectory::read(scratch.at("f")), std::string("ab\0\0", 4));
}

TEST_F(NyxFileTest, WholeFileReadAppendsToTheBuffer) {
    std::string bytes(10000, '\0');
    // Fills the file with a varied pattern that includes zeros, which must not end the read early;
    // index 37, for example, gives 259 and so the byte 3.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    NyxBinaryFile binary(file("f", bytes), kRead, kRead, kNone);
    NyxSharedPtr<NyxBuffer<char>> buffer(new NyxBuffer<char>());
    buffer->append("x", 1);
    // The result counts the bytes from the file, while the buffer also keeps the "x" it had
    // before.
    EXPECT_EQ(binary.read(buffer), 10000);
    EXPECT_EQ(std::string(buffer->data(), buffer->length()), "x" + bytes);
}

TEST_F(NyxFileTest, CompareHeaderLooksAtTheGivenBytes) {
    unsigned char const mark[] = {0xEF, 0xBB, 0xBF};
    NyxSharedPtr<NyxBuffer<unsigned char>> header(new NyxBuffer<unsigned char>());
    header->append(mark, 2);
    EXPECT_TRUE(NyxFile::compareHeader(header, mark, 2));
    // The header holds 2 bytes, so asking for 3 is a mismatch although those present agree.
    EXPECT_FALSE(NyxFile::compareHeader(header, mark, 3));
    EXPECT_FALSE(NyxFile::compareHeader(nullptr, mark, 1));
}

// Takes the first entry from the caller, so a listing can begin with either advance() or first().
// A null entry ends it, and the set makes the order of the directory irrelevant.
std::set<std::string> listAll(NyxDirList& listing, NyxSharedPtr<NyxPath> entry) {
    std::set<std::string> names;
    for (; entry; entry = listing.advance())
        names.insert(utf8(entry->getPath()));
    return names;
}

TEST_F(NyxFileTest, DirectoryListingGivesEveryEntryOnce) {
    scratch.write("d/one", "1");
    scratch.write("d/two", "2");
    std::string const d = scratch.at("d") + "/";
    std::set<std::string> const expected = {d + ".", d + "..", d + "one", d + "two"};

    NyxDirList listing(pathOf(scratch.at("d")));
    // advance() on a fresh listing starts at the beginning, and the two special entries are listed
    // too.
    EXPECT_EQ(listAll(listing, listing.advance()), expected);
    EXPECT_FALSE(listing.advance());
    EXPECT_FALSE(listing.advance());
    // Past the end advance() keeps returning null; first() starts over, also when called
    // repeatedly.
    EXPECT_EQ(listAll(listing, listing.first()), expected);
    EXPECT_EQ(listAll(listing, listing.first()), expected);
}

TEST_F(NyxFileTest, AMissingDirectoryListsNothing) {
    NyxDirList listing(pathOf(scratch.at("missing")));
    EXPECT_FALSE(listing.first());
    EXPECT_FALSE(listing.advance());
}

}  // namespace
