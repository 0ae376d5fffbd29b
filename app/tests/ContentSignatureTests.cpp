// The content signature against an independent signer (Python's canonical form, SHA-1 and the
// openssl program's PKCS #1 signing), the data digests and the content-cache cipher.

#include <gtest/gtest.h>

#include <QFile>

#include "app/ContentFeeds/PrlContentCache.h"
#include "app/ContentFeeds/PrlContentSignature.h"
#include "app/ContentFeeds/PrlDataAdditions.h"
#include "app/tests/EverythingLogged.h"
#include "testing/ContentFeedServer.h"

namespace {

// Wire order "b" before "a" (the canonical form sorts them), escapes, a text with an apostrophe,
// and an empty element written as start and end tag.
std::string const serversElement =
    R"({"name": "servers", "attrs": [["b", "2"], ["a", "1 & <x> \"q\""], ["time", "50"]], "children": [)"
    R"({"name": "cluster", "attrs": [["name", "c1"]], "children": ["it's"]}, {"name": "none", "long_empty": true}]})";

// Replaces the first occurrence only, and returns an empty string when the searched text is
// absent, so a case whose pattern doesn't match the signer's output can't pass as an unchanged
// document. In nested calls an inner miss makes the outer one miss too.
std::string replaced(std::string text, std::string const& from, std::string const& to)
{
    std::size_t const at = text.find(from);
    return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
}

std::string serialised(NyxSharedPtr<NyxXMLNode> const& element)
{
    NyxSharedPtr<NyxString> out(new NyxString());
    element->outerXML(out, 0, 0);
    return std::string(out->utf8View());
}

// The signers are started once for the suite and shared through the static members. signedText
// doubles as the ready flag: it stays empty unless both signers have started, and SetUp then skips
// each test before its body runs.
class ContentSignature : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        signer = new peer_test::ContentSigner;
        stranger = new peer_test::ContentSigner;
        if (signer->start() && stranger->start()) {
            signedText = signer->sign(serversElement);
            strangerText = stranger->sign(serversElement);
        }
    }
    static void TearDownTestSuite()
    {
        delete signer;
        delete stranger;
    }
    void SetUp() override
    {
        if (signedText.empty())
            GTEST_SKIP() << "python3 or openssl missing";
    }
    // Checks the text under signer's key, whichever signer made it. A text that can't be parsed
    // records a test failure as well as returning false, so a case that expects a refusal can't
    // pass merely because its XML is broken.
    static bool verifies(std::string const& text)
    {
        NyxSharedPtr<NyxXMLNode> const element = PrlContent::parse(QString::fromStdString(text));
        EXPECT_TRUE(element.get()) << text;
        if (!element.get())
            return false;
        std::string const before = serialised(element);
        PrlAO::ContentManagerRSAKey const key(QByteArray::fromStdString(signer->keyRecord()));
        bool const result = key.verifyDocument(element);
        EXPECT_EQ(serialised(element), before) << "the check restores the attributes";
        return result;
    }

    static inline peer_test::ContentSigner* signer = nullptr;
    static inline peer_test::ContentSigner* stranger = nullptr;
    static inline std::string signedText;
    static inline std::string strangerText;
};

TEST_F(ContentSignature, ChecksTheCanonicalFormOfTheElement)
{
    // The 11 skips the attribute's name, the equals sign and the opening quote. A 256-byte
    // signature takes 344 Base64 characters: 85 groups carry 255 bytes, and the last byte needs a
    // group of its own that ends in two padding signs, from offset 342.
    std::string const signature = signedText.substr(signedText.find("signature=\"") + 11, 344);
    ASSERT_EQ(signature.size(), 344u);
    ASSERT_EQ(signature.substr(342), "==");
    struct Case {
        char const* what;
        std::string text;
        bool passes;
    };
    // The root's own time may change or vanish without breaking the signature, while a time on a
    // child counts as content. The reordering case takes b from the front and puts it back before
    // time. The case with "=" in second place swaps four characters for four, so the length stays
    // 344 and only that group is malformed.
    Case const cases[] = {
        {"as signed", signedText, true},
        {"time changed", replaced(signedText, "time=\"50\"", "time=\"51\""), true},
        {"time removed", replaced(signedText, " time=\"50\"", ""), true},
        {"time added to the child", replaced(signedText, "<cluster ", "<cluster time=\"7\" "), false},
        {"attributes reordered",
         replaced(replaced(signedText, "<servers b=\"2\" ", "<servers "), " time=", " b=\"2\" time="), true},
        {"one value changed", replaced(signedText, "b=\"2\"", "b=\"3\""), false},
        {"text changed", replaced(signedText, "it&apos;s", "its"), false},
        {"empty element as short tag", replaced(signedText, "<none></none>", "<none/>"), true},
        {"unpadded (342 characters)", replaced(signedText, signature, signature.substr(0, 342)), false},
        {"short signature", replaced(signedText, signature, "AAAA"), false},
        {"longer than the record", replaced(signedText, signature, signature + std::string(512, 'A')), false},
        {"'=' in a group's second place", replaced(signedText, signature, "A=AA" + signature.substr(4)), false},
        {"no signature", replaced(signedText, " signature=\"" + signature + "\"", ""), false},
        {"another key", strangerText, false},
    };
    for (Case const& c : cases) {
        ASSERT_FALSE(c.text.empty()) << c.what;
        EXPECT_EQ(verifies(c.text), c.passes) << c.what << ": " << c.text;
    }
}

// The signer digests the ASCII form with one "?" for each code point outside ASCII: letters of
// two, three and four bytes (outside the BMP) in a text and a value.
TEST_F(ContentSignature, LettersOutsideAsciiAreDigestedAsOneQuestionMarkEach)
{
    std::string const element = R"({"name": "feed", "attrs": [["title", "Caf\u00e9 \u20ac"]], "children": ["clef \ud834\udd1e"]})";
    std::string const text = signer->sign(element);
    // The replacements below search for raw UTF-8 bytes, so the signer must have written the
    // letters that way and not as character references.
    ASSERT_NE(text.find("clef \xF0\x9D\x84\x9E"), std::string::npos) << text;
    EXPECT_TRUE(verifies(text)) << text;
    EXPECT_TRUE(verifies(replaced(text, "Caf\xC3\xA9", "Caf\xC3\xA8"))) << "another letter has the same ASCII form";
    EXPECT_FALSE(verifies(replaced(text, "\xF0\x9D\x84\x9E", "\xC3\xA9\xC3\xA9"))) << "two letters are two question marks";
    EXPECT_FALSE(verifies(replaced(text, "Caf\xC3\xA9", "Cafe"))) << "the letter is no ASCII letter";
}

TEST_F(ContentSignature, RefusesWithoutAKey)
{
    NyxSharedPtr<NyxXMLNode> const element = PrlContent::parse(QString::fromStdString(signedText));
    // The key record is filler, while the element is one that verifies under the signer's key, so
    // the refusal comes from the key alone.
    EXPECT_FALSE(PrlAO::ContentManagerRSAKey(QByteArray(100, 'x')).verifyDocument(element));
    EXPECT_FALSE(PrlAO::ContentManagerRSAKey(QByteArray::fromStdString(signer->keyRecord()))
                     .verifyDocument(NyxSharedPtr<NyxXMLNode>()));
    // The bundle ships no key: nothing verifies, and no file without a name is opened for it.
    NyxSharedPtr<EverythingLogged> const logged(new EverythingLogged);
    EXPECT_FALSE(PrlAO::ContentManagerRSAKey().verifyDocument(element));
    logged->stop();
    EXPECT_FALSE(logged->text().contains("No file name specified")) << logged->text().toStdString();
}

TEST(ContentBase64, DecodesTheStandardAlphabetAndRefusesMalformedGroups)
{
    struct Case {
        char const* text;
        bool ok;
        std::string bytes;
    };
    // The row of plus signs and slashes covers the alphabet's last two values, 62 and 63: the bits
    // 111110 111111 111110 111111 regroup into the bytes fb ff bf.
    Case const cases[] = {
        {"TWFu", true, "Man"}, {"TWE=", true, "Ma"}, {"TQ==", true, "M"}, {"+/+/", true, "\xfb\xff\xbf"},
        {"TWF", false, ""},    {"T===", false, ""},  {"TWFuTWFu", true, "ManMan"},
    };
    for (Case const& c : cases) {
        unsigned char out[16] = {1};
        // Carries the buffer's capacity in and the decoded length out, so it has to be set anew
        // for each case.
        std::uint32_t length = sizeof out;
        EXPECT_EQ(PrlAO::decodeBase64(c.text, 0, out, &length), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), c.bytes) << c.text;
        }
    }
    unsigned char small[2];
    std::uint32_t length = sizeof small;
    EXPECT_FALSE(PrlAO::decodeBase64("TWFu", 0, small, &length)) << "no write past the capacity";
}

TEST(DataDigests, GiveThePublishedValues)
{
    EXPECT_EQ(PrlData::stringWithMD5Hash("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(PrlData::stringWithMD5Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(PrlData::stringWithSHA1Hash("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(PrlData::md5Hash("abc").size(), 16);
    EXPECT_EQ(PrlData::sha1Hash("abc").size(), 20);
}

TEST(DataDigests, UnsignedIntValueReadsFourBytesOrNone)
{
    std::uint32_t expected = 0;
    // Copied in the machine's own byte order, on which the expected value depends: 0x02010000 on a
    // little-endian machine, 0x00000102 on a big-endian one. The fifth byte of the input below is
    // ignored.
    std::memcpy(&expected, "\x00\x00\x01\x02", 4);
    EXPECT_EQ(PrlData::unsignedIntValue(QByteArray("\x00\x00\x01\x02\x09", 5)), expected);
    EXPECT_EQ(PrlData::unsignedIntValue(QByteArray("\x01\x02\x03", 3)), 0u);
    EXPECT_EQ(PrlData::unsignedIntValue(QByteArray()), 0u);
}

TEST(ContentCacheCipher, PadsToWholeBlocksAndRoundTripsUnderItsPassphraseOnly)
{
    // The sizes lie on both sides of a block's edge. Padding is added even to whole blocks: 15
    // bytes give 16, 16 give 32, and 1000 give (62 + 1) * 16 = 1008.
    for (int size : {0, 1, 15, 16, 17, 1000}) {
        QByteArray const plain(size, 'p');
        QByteArray const enciphered = PrlData::aesEncrypt(plain, "abcde");
        EXPECT_EQ(enciphered.size(), (size / 16 + 1) * 16) << size;
        EXPECT_EQ(PrlData::aesDecrypt(enciphered, "abcde"), plain) << size;
        // A wrong key usually leaves invalid padding and so a null result, but the garbled last
        // block can happen to end like valid padding. The result is then non-null, so only getting
        // the plain text back counts as a failure.
        QByteArray const other = PrlData::aesDecrypt(enciphered, "edcba");
        EXPECT_TRUE(other.isNull() || other != plain) << size;
    }
    EXPECT_TRUE(PrlData::aesEncrypt("x", "").isNull());
    EXPECT_TRUE(PrlData::aesDecrypt(PrlData::aesEncrypt("x", "k").left(15), "k").isNull()) << "shortened";
}

TEST(ContentCacheCipher, MatchesTheOpensslProgramWithTheDerivedKey)
{
    std::string const openssl = peer_test::findProgram("openssl");
    if (openssl.empty())
        GTEST_SKIP() << "openssl missing";
    peer_test::TempDir dir;
    QByteArray const plain = "<content><servers/></content>\n";
    dir.write("plain", plain.toStdString());
    // The cipher's key is the MD5 digest of the passphrase, 16 bytes as AES-128 needs, written as
    // 32 hex digits. Given with -K, it bypasses the program's own key derivation and salt header,
    // so the outputs can be compared byte for byte.
    std::string const key = PrlData::md5Hash("k3y").toHex().toStdString();
    ASSERT_EQ(peer_test::runToEnd({openssl, "enc", "-aes-128-cbc", "-K", key, "-iv", std::string(32, '0'), "-in",
                                   dir.file("plain"), "-out", dir.file("enc")}),
              0);
    EXPECT_EQ(PrlData::aesEncrypt(plain, "k3y").toStdString(), peer_test::readFile(dir.file("enc")));
}

} // namespace
