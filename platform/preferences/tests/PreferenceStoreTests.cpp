#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/preferences/PlistInput.h"
#include "platform/preferences/PlistXml.h"
#include "platform/preferences/PreferenceStore.h"
#include "testing/DeepPlists.h"

using namespace platform::preferences;
namespace fs = std::filesystem;

namespace {

fs::path make_scratch_folder()
{
    std::string pattern = (fs::temp_directory_path() / "prefs_XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

class PreferenceStoreTest : public ::testing::Test {
protected:
    ~PreferenceStoreTest() override
    {
        PreferenceStore::synchronize();
        fs::remove_all(dir_);
    }

    fs::path dir_ = make_scratch_folder();
    PreferenceStore store{dir_ / "Preferences"};
};

std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Holds the store's writer in each write until released, counting the writes.
class HeldWriter {
public:
    HeldWriter()
    {
        PreferenceStore::holdWritesForTesting([this] {
            std::unique_lock lock(mutex_);
            ++writes_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        });
    }
    ~HeldWriter()
    {
        release();
        PreferenceStore::synchronize();
        PreferenceStore::holdWritesForTesting({});
    }
    // Whether the writer reached its first write within a bound.
    bool entered()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return writes_ > 0; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int writes()
    {
        std::lock_guard lock(mutex_);
        return writes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int writes_ = 0;
    bool released_ = false;
};

} // namespace

// A change never waits on the disk: it reads back at once while the writer is held, and the
// changes made meanwhile land together in one write when it goes on.
TEST_F(PreferenceStoreTest, ChangesShowAtOnceWhileTheWriterIsHeldAndLandTogetherAfterIt)
{
    const fs::path file = dir_ / "Preferences" / "Parlane.plist";
    HeldWriter writer;
    const std::uint64_t before = store.generation();
    ASSERT_TRUE(store.set("Parlane", "A", std::string("first")));
    ASSERT_TRUE(writer.entered());
    ASSERT_TRUE(store.set("Parlane", "A", std::string("last")));
    ASSERT_TRUE(store.set("Parlane", "B", true));
    ASSERT_TRUE(store.set("Parlane", "C", true));
    ASSERT_TRUE(store.remove("Parlane", "C"));

    EXPECT_FALSE(fs::exists(file)) << "the write is held";
    EXPECT_NE(before, store.generation());
    PreferenceStore other(dir_ / "Preferences");
    EXPECT_EQ(Value(std::string("last")), other.get("Parlane", "A"));
    EXPECT_EQ(Value(true), other.get("Parlane", "B"));
    EXPECT_FALSE(other.get("Parlane", "C"));

    writer.release();
    ASSERT_TRUE(PreferenceStore::synchronize());
    EXPECT_EQ(1, writer.writes());
    const std::string xml = read_text(file);
    EXPECT_NE(std::string::npos, xml.find("last")) << xml;
    EXPECT_EQ(std::string::npos, xml.find("first")) << xml;
    EXPECT_EQ(std::string::npos, xml.find("<key>C</key>")) << xml;
}

// A write that fails is not taken for done: the value stays readable, synchronize says so, the
// file that could not be read is left as it is, and the domain's next change writes it all.
TEST_F(PreferenceStoreTest, AFailedWriteStaysPendingAndGoesWithTheNextChange)
{
    const fs::path folder = dir_ / "Preferences";
    const fs::path file = folder / "Parlane.plist";
    {
        HeldWriter writer;
        ASSERT_TRUE(store.set("Parlane", "A", std::string("kept")));
        ASSERT_TRUE(writer.entered());
        std::ofstream(file, std::ios::binary) << "garbage";
        writer.release();
        EXPECT_FALSE(PreferenceStore::synchronize());
        EXPECT_FALSE(PreferenceStore::synchronize()) << "tried again, and still not done";
    }
    EXPECT_EQ(Value(std::string("kept")), store.get("Parlane", "A"));
    EXPECT_EQ("garbage", read_text(file));

    fs::remove(file);
    ASSERT_TRUE(store.set("Parlane", "B", true));
    ASSERT_TRUE(PreferenceStore::synchronize());
    const std::string xml = read_text(folder / "Parlane.plist");
    EXPECT_NE(std::string::npos, xml.find("kept")) << xml;
    EXPECT_NE(std::string::npos, xml.find("<key>B</key>")) << xml;
}

// What is pending when the process exits is written before it ends.
TEST_F(PreferenceStoreTest, PendingChangesAreWrittenWhenTheProcessExits)
{
    const auto key = [](int k) { return "K" + std::to_string(k); };
    EXPECT_EXIT(
        {
            for (int d = 0; d < 10; ++d)
                for (int k = 0; k < 20; ++k)
                    store.set("Domain" + std::to_string(d), key(k), std::int64_t{k});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    for (int d = 0; d < 10; ++d) {
        PreferenceStore reopened(dir_ / "Preferences");
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(Value(std::int64_t{k}), reopened.get("Domain" + std::to_string(d), key(k))) << d << " " << k;
    }
}

TEST_F(PreferenceStoreTest, EveryKindOfValueSurvivesARoundTripThroughTheFile)
{
    const std::vector<std::pair<std::string, Value>> values = {
        {"Server", std::string("sip.example \xc3\xa9")},
        {"Port", std::int64_t{5061}},
        {"Offset", std::int64_t{-42}},
        {"Enabled", true},
        {"Ratio", 0.75},
        {"Blob", Data{0, 1, 2, 255}},
    };
    for (const auto& [key, value] : values)
        ASSERT_TRUE(store.set("Parlane", key, value)) << key;

    ASSERT_TRUE(PreferenceStore::synchronize());
    PreferenceStore reopened(dir_ / "Preferences");
    for (const auto& [key, value] : values)
        EXPECT_EQ(value, reopened.get("Parlane", key)) << key;

    const std::string xml = read_text(dir_ / "Preferences" / "Parlane.plist");
    EXPECT_NE(std::string::npos, xml.find("<key>Port</key>")) << "keys stand directly under their names";
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(dir_ / "Preferences"))
        others.push_back(entry.path().filename().string());
    std::sort(others.begin(), others.end());
    EXPECT_EQ((std::vector<std::string>{"Parlane.plist", "Parlane.plist.lock"}), others)
        << "no temporary file is left behind, only the writers' lock";
}

// A date node, as the application's user defaults store them, is written to its microsecond on
// either side of 2001 and at the ends of its range, as ISO 8601 text.
TEST_F(PreferenceStoreTest, DatesAreWrittenToTheMicrosecond)
{
    constexpr std::int64_t second = 1'000'000;
    const auto stored = [&](std::int64_t microseconds) {
        const std::int64_t seconds = microseconds >= 0 ? microseconds / second : -((-microseconds + second - 1) / second);
        const std::unique_ptr<void, void (*)(plist_t)> date(
            plist_new_date(std::int32_t(seconds), std::int32_t(microseconds - seconds * second)), plist_free);
        return store.setNode("Parlane", "Date", date.get());
    };
    const std::int64_t dates[] = {0, -1, 1, -second / 2, -second - 1, 86'400 * second + 250'000, -31 * 365 * 86'400 * second + 7,
                                  std::int64_t(INT32_MIN) * second, std::int64_t(INT32_MAX) * second + 999'999};
    for (const std::int64_t microseconds : dates) {
        SCOPED_TRACE(microseconds);
        ASSERT_TRUE(stored(microseconds));
        ASSERT_TRUE(PreferenceStore::synchronize());
        // The store keeps what it wrote: the file is read apart.
        const std::string file = read_text(dir_ / "Preferences" / "Parlane.plist");
        const std::unique_ptr<void, void (*)(plist_t)> back(readPlistInput(file.data(), file.size(), {}, nullptr), plist_free);
        plist_t const date = back ? plist_dict_get_item(back.get(), "Date") : nullptr;
        ASSERT_TRUE(date) << file;
        EXPECT_EQ(plistDateMicroseconds(date), microseconds) << file;
    }
    ASSERT_TRUE(stored(-second / 2));
    ASSERT_TRUE(PreferenceStore::synchronize());
    EXPECT_NE(std::string::npos, read_text(dir_ / "Preferences" / "Parlane.plist").find("<date>2000-12-31T23:59:59.5Z</date>"));
}

TEST_F(PreferenceStoreTest, MissingValuesRemovalAndSeparateDomains)
{
    EXPECT_FALSE(store.get("Parlane", "Absent"));
    EXPECT_TRUE(store.remove("Parlane", "Absent"));
    ASSERT_TRUE(store.set("Parlane", "Key", std::int64_t{1}));
    ASSERT_TRUE(store.set("Parlane.Users.alice", "Key", std::int64_t{2}));
    ASSERT_TRUE(store.set("Parlane", "Key", std::string("replaced")));
    EXPECT_EQ(Value(std::string("replaced")), store.get("Parlane", "Key"));
    EXPECT_EQ(Value(std::int64_t{2}), store.get("Parlane.Users.alice", "Key"));
    ASSERT_TRUE(store.remove("Parlane", "Key"));
    EXPECT_FALSE(store.get("Parlane", "Key"));
}

TEST_F(PreferenceStoreTest, DomainsThatAreNoPlainFileNameAreRefused)
{
    for (const char* domain : {"", ".", "..", "../escape", "a/b"}) {
        EXPECT_FALSE(store.set(domain, "Key", true)) << domain;
        EXPECT_FALSE(store.get(domain, "Key")) << domain;
    }
    EXPECT_FALSE(store.set("Parlane", std::string("a\0b", 3), true));
    EXPECT_FALSE(store.set("Parlane", "Key", std::string("a\0b", 3)));
    EXPECT_FALSE(fs::exists(dir_ / "escape.plist"));
}

TEST_F(PreferenceStoreTest, AnUnreadableFileIsNeitherReadNorOverwritten)
{
    fs::create_directories(dir_ / "Preferences");
    const fs::path file = dir_ / "Preferences" / "Parlane.plist";
    // Nestings deep enough to overflow the stack in libplist, and their halves, are refused unread,
    // also when quotes or comments would hide them, and so is one text that libplist would copy 2^18 times.
    int tried = 0;
    for (const std::string& broken : {std::string("<?xml version=\"1.0\"?><plist><dict><key>A</key>"),
                                      std::string("<plist><array/></plist>"), std::string("garbage \x01\x02"),
                                      deep_plists::nestedXmlArrays(200'000), deep_plists::nestedXmlArrays(100'000),
                                      deep_plists::quotedDocumentTypeArrays(200'000), deep_plists::quotedAttributeArrays(200'000),
                                      deep_plists::commentListArrays(200'000), deep_plists::chainedBinaryArrays(100'000), deep_plists::chainedBinaryArrays(50'000),
                                      deep_plists::chainedBinaryArrays(40, 2), deep_plists::sharedBinaryText(18, 1000)}) {
        std::ofstream(file, std::ios::binary) << broken;
        const std::string key = "A" + std::to_string(tried++);
        EXPECT_FALSE(store.get("Parlane", key));
        EXPECT_TRUE(store.set("Parlane", key, true)) << "the change waits for the file";
        EXPECT_FALSE(PreferenceStore::synchronize());
        EXPECT_TRUE(broken == read_text(file)) << broken.substr(0, 80);
    }
}

// A large domain file of keys chosen to share one bucket of libplist's key hash takes a change in
// time that grows with its size alone: a key replaced, one removed and one added, and every other
// key kept. (Its text as the store writes it is a ninth longer than this one's.)
TEST_F(PreferenceStoreTest, ADomainOfKeysSharingAHashTakesItsChanges)
{
    fs::create_directories(dir_ / "Preferences");
    const fs::path file = dir_ / "Preferences" / "Parlane.plist";
    const std::string keys = deep_plists::keysSharingAHash(std::size_t{12} << 20);
    std::ofstream(file, std::ios::binary) << keys;
    const auto keyAt = [&keys](std::size_t n) {
        std::size_t at = 0;
        for (std::size_t i = 0; i <= n; ++i)
            at = keys.find("<key>", at) + 5;
        return keys.substr(at, keys.find("</key>", at) - at);
    };
    const std::string replaced = keyAt(0), removed = keyAt(1), kept = keyAt(1000);
    std::size_t count = 0;  // one key removed, one added
    for (std::size_t at = keys.find("<key>"); at != std::string::npos; at = keys.find("<key>", at + 1))
        ++count;

    EXPECT_TRUE(store.set("Parlane", replaced, false));
    EXPECT_TRUE(store.remove("Parlane", removed));
    EXPECT_TRUE(store.set("Parlane", "Added", true));
    ASSERT_TRUE(PreferenceStore::synchronize());

    const std::string text = read_text(file);
    const std::unique_ptr<void, void (*)(plist_t)> back(readPlistInput(text.data(), text.size(), {}, nullptr), plist_free);
    ASSERT_TRUE(back);
    EXPECT_EQ(plist_dict_get_size(back.get()), count);
    for (const auto& [key, value] : {std::pair{replaced, false}, std::pair{kept, true}, std::pair{std::string("Added"), true}}) {
        plist_t const node = plist_dict_get_item(back.get(), key.c_str());
        uint8_t stored = !value;
        ASSERT_TRUE(node) << key;
        plist_get_bool_val(node, &stored);
        EXPECT_EQ(bool(stored), value) << key;
    }
    EXPECT_FALSE(plist_dict_get_item(back.get(), removed.c_str()));
}

// A domain file as large as one is read, in a shorter form than the store writes, is left as it is
// rather than written longer than the store could read it back; the change waits in memory.
TEST_F(PreferenceStoreTest, ADomainThatWouldBeWrittenLargerThanAFileIsReadIsLeftAsItIs)
{
    fs::create_directories(dir_ / "Preferences");
    const fs::path file = dir_ / "Preferences" / "Parlane.plist";
    const std::string keys = deep_plists::keysSharingAHash(std::size_t{16} << 20, false);
    std::ofstream(file, std::ios::binary) << keys;

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(store.set("Parlane", "Added", true));
    EXPECT_FALSE(PreferenceStore::synchronize());
    EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("larger than a domain file is read"));
    EXPECT_TRUE(keys == read_text(file)) << "the file is kept as it was";
    EXPECT_TRUE(store.get("Parlane", "Added"));
}

// A file that cannot be read is left as it is while the changes to its domain wait in memory: they
// read back, the other domains are written, the refusal is logged once, and once the file is gone
// the changes land.
TEST_F(PreferenceStoreTest, AChangeOfADomainWhoseFileCannotBeReadWaitsForIt)
{
    const fs::path folder = dir_ / "Preferences";
    fs::create_directories(folder);
    const fs::path file = folder / "Parlane.plist";
    const std::string broken = "<?xml version=\"1.0\"?><plist><dict><key>A</key>";
    std::ofstream(file, std::ios::binary) << broken;
    const auto key = [](int n) { return "Key" + std::to_string(n); };

    ::testing::internal::CaptureStderr();
    for (int n = 0; n < 5; ++n) {
        EXPECT_TRUE(store.set("Parlane", key(n), std::int64_t{n}));
        EXPECT_TRUE(store.set("Other", key(n), std::int64_t{n}));
        EXPECT_FALSE(PreferenceStore::synchronize());
    }
    EXPECT_TRUE(store.remove("Parlane", key(4)));
    EXPECT_FALSE(PreferenceStore::synchronize());
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::size_t reported = log.find(file.string());
    EXPECT_NE(std::string::npos, reported) << log;
    EXPECT_EQ(std::string::npos, log.find(file.string(), reported + 1)) << "reported once:\n" << log;

    EXPECT_EQ(broken, read_text(file));
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(Value(std::int64_t{n}), store.get("Parlane", key(n))) << n;
    EXPECT_FALSE(store.get("Parlane", key(4)));
    const std::string other = read_text(folder / "Other.plist");
    for (int n = 0; n < 5; ++n)
        EXPECT_NE(std::string::npos, other.find("<key>" + key(n) + "</key>")) << other;

    fs::remove(file);
    ASSERT_TRUE(PreferenceStore::synchronize());
    const std::string xml = read_text(file);
    for (int n = 0; n < 4; ++n)
        EXPECT_NE(std::string::npos, xml.find("<key>" + key(n) + "</key>")) << xml;
    EXPECT_EQ(std::string::npos, xml.find("<key>" + key(4) + "</key>")) << xml;
}

namespace {

// A domain file holding a value of the given XML form under "Kept", between two plain ones.
std::string domainHolding(const std::string& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Before</key><string>first</string>"
           "<key>Kept</key>" + value + "<key>After</key><integer>2</integer></dict></plist>\n";
}

using Tree = std::unique_ptr<void, void (*)(plist_t)>;

// The file's values without the key given, in binary form, so that dates compare to the last bit
// of their seconds; empty when the reader refuses the file.
std::string binaryWithout(Tree tree, const char* key)
{
    if (!tree)
        return {};
    plist_dict_remove_item(tree.get(), key);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(tree.get(), &bytes, &length);
    std::string binary(bytes, length);
    plist_to_bin_free(bytes);
    return binary;
}

std::string asLibplistReadsIt(const std::string& xml, const char* without)
{
    plist_t tree = nullptr;
    plist_from_xml(xml.data(), uint32_t(xml.size()), &tree);
    return binaryWithout(Tree(tree, plist_free), without);
}

std::string asTheStoreReadsIt(const std::string& xml, const char* without)
{
    return binaryWithout(Tree(readPlistInput(xml.data(), xml.size(), {}, nullptr), plist_free), without);
}

} // namespace

// The change of one key rewrites every other value of the domain as it was, as libplist's reader
// and the store's own take it; where a value could not be written back as it is, the file is left
// as it is and the change waits until it can be written.
TEST_F(PreferenceStoreTest, ARewriteOfADomainChangesNoValueItWasNotAskedTo)
{
    const fs::path folder = dir_ / "Preferences";
    fs::create_directories(folder);
    const char* const values[] = {
        "<date>2100-01-01T00:00:00Z</date>", "<date>4001-01-01T00:00:00Z</date>", "<date>1920-05-01T00:00:00Z</date>",
        "<date>1999-12-31T23:59:59.25Z</date>", "<date>2010-01-01T00:00:00.0000001Z</date>",
        "<data>QUJD\fRA==</data>", "<data>QUJD-RA==</data>", "<data>QUJD\xc2\xa0RA==</data>",
        "<data>AAECAwQF*Bgc=</data>", "<data>AAE=AgMEBQYH</data>", "<data>QUJDRA</data>", "<data>\n\tAAEC\n\tAw==\n</data>",
        "<data></data>", "<integer>-5</integer>", "<integer>- 5</integer>", "<integer>18446744073709551615</integer>",
        "<integer>-9223372036854775808</integer>", "<real>0.1</real>", "<real>-1e308</real>", "<true/>",
        "<string>a &lt;&amp;&gt; &#x263A; \xc3\xa9</string>", "<string></string>",
        "<array><integer>1</integer><dict><key>k</key><date>2000-01-01T00:00:00Z</date></dict><array/></array>",
    };
    int row = 0;
    for (const char* value : values) {
        SCOPED_TRACE(value);
        const std::string domain = "Row" + std::to_string(row++);
        const fs::path file = folder / (domain + ".plist");
        const std::string before = domainHolding(value);
        std::ofstream(file, std::ios::binary) << before;
        ASSERT_TRUE(store.set(domain, "Changed", true));
        const bool written = PreferenceStore::synchronize();
        const std::string after = read_text(file);
        EXPECT_EQ(Value(true), store.get(domain, "Changed"));
        if (after == before) {
            EXPECT_FALSE(written) << "a file left as it is is not taken for written";
            fs::remove(file);
            EXPECT_TRUE(PreferenceStore::synchronize()) << "the change lands once the file is gone";
            continue;
        }
        EXPECT_TRUE(written);
        EXPECT_TRUE(asLibplistReadsIt(before, "Changed") == asLibplistReadsIt(after, "Changed")) << "as libplist reads it:\n" << after;
        EXPECT_TRUE(asTheStoreReadsIt(before, "Changed") == asTheStoreReadsIt(after, "Changed")) << "as the store reads it:\n" << after;
    }
}

// A node that the file has no form for is refused at once rather than written as something else,
// and the domain's other changes are written, a real that is not a number among them.
TEST_F(PreferenceStoreTest, ANodeTheFileCannotHoldIsRefusedAndTheDomainGoesOn)
{
    const Tree reference(plist_new_uid(7), plist_free);
    EXPECT_FALSE(store.setNode("Parlane", "Reference", reference.get()));
    const Tree nested(plist_new_array(), plist_free);
    plist_array_append_item(nested.get(), plist_new_uid(7));
    EXPECT_FALSE(store.setNode("Parlane", "Nested", nested.get()));
    EXPECT_TRUE(store.set("Parlane", "NotANumber", std::nan("")));
    EXPECT_TRUE(store.set("Parlane", "Plain", true));
    ASSERT_TRUE(PreferenceStore::synchronize());

    PreferenceStore reopened(dir_ / "Preferences");
    EXPECT_EQ(Value(true), reopened.get("Parlane", "Plain"));
    const auto real = reopened.get("Parlane", "NotANumber");
    EXPECT_TRUE(real && std::isnan(std::get<double>(*real)));
    const std::string xml = read_text(dir_ / "Preferences" / "Parlane.plist");
    EXPECT_EQ(std::string::npos, xml.find("Reference")) << xml;
    EXPECT_EQ(std::string::npos, xml.find("Nested")) << xml;
}

namespace {

// As many values as a domain file may hold, less the dictionary, the array and one more value.
constexpr std::uint32_t longestArray = PlistInputLimits{}.maximumValues - 3;

// A domain file whose key "Long" holds an array of `length` flags.
std::string domainOfALongArray(std::uint32_t length)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Long</key><array>";
    xml.reserve(xml.size() + std::size_t{7} * length + 64);
    for (std::uint32_t n = 0; n < length; ++n)
        xml += "<true/>";
    return xml + "</array></dict></plist>\n";
}

Tree longArray(std::uint32_t length)
{
    Tree array(plist_new_array(), plist_free);
    for (std::uint32_t n = 0; n < length; ++n)
        plist_array_append_item(array.get(), plist_new_bool(1));
    return array;
}

// The length of the array under "Long" in the domain's file, or none.
std::optional<std::uint32_t> longArrayInFile(const fs::path& file)
{
    const std::string text = read_text(file);
    const Tree back(readPlistInput(text.data(), text.size(), {}, nullptr), plist_free);
    plist_t const array = back ? plist_dict_get_item(back.get(), "Long") : nullptr;
    if (plist_get_node_type(array) != PLIST_ARRAY)
        return std::nullopt;
    return plist_array_get_size(array);
}

} // namespace

// Domains at the bounds of a domain file take a change in time that grows with their size alone:
// the check that the text written reads back as the values walks every array, and libplist finds
// an item of an array it read from a file by its index with a walk from the first.
TEST_F(PreferenceStoreTest, ADomainAtTheBoundsTakesAChange)
{
    const fs::path folder = dir_ / "Preferences";
    fs::create_directories(folder);
    const struct Row {
        const char* what;
        std::string file;  // the domain file before the change, none when empty
        std::function<bool()> change;
    } rows[] = {
        {"a file holding a long array, another key changed", domainOfALongArray(longestArray),
         [&] { return store.set("Row0", "Changed", true); }},
        {"a long array set", "",
         [&] { return store.setNode("Row1", "Long", longArray(longestArray).get()); }},
    };
    int row = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const fs::path file = folder / ("Row" + std::to_string(row++) + ".plist");
        if (!r.file.empty())
            std::ofstream(file, std::ios::binary) << r.file;
        ASSERT_TRUE(r.change());
        ASSERT_TRUE(PreferenceStore::synchronize());
        EXPECT_EQ(longArrayInFile(file), longestArray);
    }
}

namespace {

constexpr int keysEach = 150;
constexpr const char* secondWriterVariable = "PREFERENCE_STORE_SECOND_WRITER";

std::string keyOf(const char* writer, int n)
{
    return writer + std::to_string(n);
}

// Sets the writer's keys in the domain "Parlane" one write at a time; true when each was written
// and reads back.
bool setKeys(PreferenceStore& store, const char* writer)
{
    bool all = true;
    for (int n = 0; n < keysEach; ++n)
        all = store.set("Parlane", keyOf(writer, n), std::int64_t{n}) && PreferenceStore::synchronize() && all;
    for (int n = 0; n < keysEach; ++n)
        all = store.get("Parlane", keyOf(writer, n)) == Value(std::int64_t{n}) && all;
    return all;
}

} // namespace

// The other process of the test below, started as this program with the folder in its environment.
TEST(PreferenceStoreSecondWriter, SetsItsKeys)
{
    const char* folder = std::getenv(secondWriterVariable);
    if (!folder)
        GTEST_SKIP() << "runs only as the second writer of TwoProcessesSettingKeysInOneDomainLoseNone";
    PreferenceStore store{fs::path(folder)};
    EXPECT_TRUE(setKeys(store, "child")) << "the child reads its own keys";
}

// Two processes that set keys in one domain at once lose none of them, and each reads its own.
TEST_F(PreferenceStoreTest, TwoProcessesSettingKeysInOneDomainLoseNone)
{
    const fs::path folder = dir_ / "Preferences";
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);  // a writer that hangs ends the child
        ::setenv(secondWriterVariable, folder.c_str(), 1);
        ::execl("/proc/self/exe", "/proc/self/exe", "--gtest_filter=PreferenceStoreSecondWriter.SetsItsKeys", nullptr);
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    EXPECT_TRUE(setKeys(store, "parent")) << "the parent reads its own keys";
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    const std::string xml = read_text(folder / "Parlane.plist");
    const Tree file(readPlistInput(xml.data(), xml.size(), {}, nullptr), plist_free);
    ASSERT_TRUE(file);
    for (const char* writer : {"parent", "child"})
        for (int n = 0; n < keysEach; ++n)
            EXPECT_TRUE(plist_dict_get_item(file.get(), keyOf(writer, n).c_str())) << keyOf(writer, n);
}

// Reads of an unchanged file are served from memory; every kind of change by another writer
// shows at the next read.
TEST_F(PreferenceStoreTest, ChangesByAnotherWriterShowAtTheNextRead)
{
    const fs::path file = dir_ / "Preferences" / "Parlane.plist";
    const auto plist = [](const std::string& value) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>A</key><string>" + value +
               "</string></dict></plist>";
    };
    ASSERT_TRUE(store.set("Parlane", "A", std::string("mine")));
    EXPECT_EQ(Value(std::string("mine")), store.get("Parlane", "A"));
    ASSERT_TRUE(PreferenceStore::synchronize());

    std::ofstream(file, std::ios::binary | std::ios::trunc) << plist("edited in place");
    EXPECT_EQ(Value(std::string("edited in place")), store.get("Parlane", "A"));

    const fs::path replacement = dir_ / "Preferences" / "new.tmp";
    std::ofstream(replacement, std::ios::binary) << plist("replaced");
    fs::rename(replacement, file);
    EXPECT_EQ(Value(std::string("replaced")), store.get("Parlane", "A"));
    ASSERT_TRUE(store.set("Parlane", "B", true));
    EXPECT_EQ(Value(std::string("replaced")), store.get("Parlane", "A"));
    ASSERT_TRUE(PreferenceStore::synchronize());

    fs::remove(file);
    EXPECT_FALSE(store.get("Parlane", "A"));
    std::ofstream(file, std::ios::binary) << "garbage";
    EXPECT_FALSE(store.get("Parlane", "B"));
}

// Callers keep what they derived from the store while its generation stays; so the generation
// must change with every change of any domain file, whoever makes it, and only then.
TEST_F(PreferenceStoreTest, TheGenerationChangesWithEveryChangeOfADomainFileAndOnlyThen)
{
    const fs::path folder = dir_ / "Preferences";
    ASSERT_TRUE(store.set("Parlane", "A", std::string("mine")));
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a write through the store", [&] { store.set("Parlane", "A", std::string("again")); }},
        {"a write to another domain", [&] { store.set("Other", "A", true); }},
        {"a write through another store", [&] { PreferenceStore(folder).set("Parlane", "B", true); }},
        {"an edit in place", [&] { std::ofstream(folder / "Parlane.plist", std::ios::app) << " "; }},
        {"a replacement", [&] {
             std::ofstream(folder / "new.tmp") << "x";
             fs::rename(folder / "new.tmp", folder / "Parlane.plist");
         }},
        {"a removal", [&] { fs::remove(folder / "Parlane.plist"); }},
        {"the folder replaced", [&] {
             fs::rename(folder, dir_ / "Old");
             fs::create_directory(folder);
             std::ofstream(folder / "Parlane.plist") << "";
         }},
        {"a write into the new folder", [&] { store.set("Parlane", "A", std::string("new")); }},
    };
    for (const auto& [change, make] : changes) {
        PreferenceStore::synchronize();  // the last change's file has landed
        const std::uint64_t before = store.generation();
        store.get("Parlane", "A");
        EXPECT_EQ(before, store.generation()) << "a read changes nothing, before " << change;
        make();
        EXPECT_NE(before, store.generation()) << change;
    }
    EXPECT_EQ(Value(std::string("new")), store.get("Parlane", "A"));

    PreferenceStore absent(dir_ / "Absent");
    EXPECT_NE(absent.generation(), absent.generation()) << "an unwatched folder keeps nothing";
}

// The recent generation may miss an outside change for a moment, never a write of the process's
// own stores, and it follows what the exact generation saw.
TEST_F(PreferenceStoreTest, TheRecentGenerationShowsTheStoresOwnWritesAtOnce)
{
    const fs::path folder = dir_ / "Preferences";
    ASSERT_TRUE(store.set("Parlane", "A", std::string("mine")));
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"a write through the store", [&] { store.set("Parlane", "A", std::string("again")); }},
        {"a write through another store", [&] { PreferenceStore(folder).set("Other", "B", true); }},
        {"a removal through the store", [&] { store.remove("Parlane", "A"); }},
    };
    for (const auto& [write, make] : writes) {
        PreferenceStore::synchronize();  // the last write's file has landed
        const std::uint64_t before = store.recentGeneration();
        EXPECT_EQ(before, store.recentGeneration()) << "a look changes nothing, before " << write;
        make();
        EXPECT_NE(before, store.recentGeneration()) << write;
    }
    PreferenceStore::synchronize();
    const std::uint64_t before = store.recentGeneration();
    std::ofstream(folder / "Parlane.plist", std::ios::app) << " ";
    EXPECT_NE(before, store.generation());
    EXPECT_EQ(store.generation(), store.recentGeneration());
}

TEST_F(PreferenceStoreTest, ConcurrentWritersLoseNoKey)
{
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 10; ++i)
                store.set("Parlane", "k" + std::to_string(w) + "_" + std::to_string(i), std::int64_t{i});
        });
    for (auto& t : writers)
        t.join();
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(Value(std::int64_t{i}), store.get("Parlane", "k" + std::to_string(w) + "_" + std::to_string(i)));
}

namespace {

// Whether the child ended by its own exit with status 0.
bool endedWell(pid_t child)
{
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// Children forked while a thread of the parent reads and changes preferences each get the store
// whole: their changes are written and read back.
TEST_F(PreferenceStoreTest, ChildrenForkedWhileTheStoreIsInUseWriteTheirChanges)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator may be held by a parent thread at the fork, and it is not freed in the child";
#endif
    ASSERT_TRUE(store.set("Parlane", "Parent", true));
    std::atomic<bool> using_{true};
    std::thread user([&] {
        for (std::int64_t n = 0; using_; ++n) {
            store.get("Parlane", "Parent");
            if (n % 16 == 0)
                store.set("Parlane", "Count", n);
        }
    });
    std::vector<pid_t> children;
    for (int n = 0; n < 20; ++n) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(30);  // a lock that hangs ends the child
            const std::string domain = "Child" + std::to_string(n);
            const bool done = store.set(domain, "Written", true) && PreferenceStore::synchronize() &&
                              PreferenceStore(dir_ / "Preferences").get(domain, "Written") == Value(true);
            ::_exit(done ? 0 : 1);
        }
        children.push_back(child);
    }
    using_ = false;
    user.join();
    for (std::size_t n = 0; n < children.size(); ++n) {
        EXPECT_TRUE(endedWell(children[n])) << "child " << n;
        EXPECT_TRUE(fs::exists(dir_ / "Preferences" / ("Child" + std::to_string(n) + ".plist"))) << n;
    }
}

namespace {

// Holds the store's writer in each write while it holds the domain's lock, until released. The
// writer may still be leaving the hook when this ends: what the hook uses is its own.
class HeldLock {
public:
    HeldLock()
    {
        PreferenceStore::holdLockedWritesForTesting([state = state_] {
            std::unique_lock lock(state->mutex);
            state->held = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    ~HeldLock()
    {
        release();
        PreferenceStore::holdLockedWritesForTesting({});
    }
    // Whether the writer holds the lock within a bound.
    bool held()
    {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(10), [this] { return state_->held; });
    }
    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Whether a byte came through the pipe within a bound.
bool readWithin(int fd, int milliseconds)
{
    pollfd ready{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&ready, 1, milliseconds) == 1 && ::read(fd, &byte, 1) == 1;
}

} // namespace

// A child forked while the parent's writer holds a domain's lock does not keep it: its own write
// of the domain lands once the parent's is done, and the parent's next write lands while the
// child lives.
TEST_F(PreferenceStoreTest, AChildForkedWhileAWriteHoldsTheLockWritesAndLetsTheParentWrite)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the race checker does not start threads in a child forked from threads";
#endif
    int written[2], done[2];  // the child's "written", the parent's "done"
    ASSERT_EQ(::pipe2(written, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
    auto heldLock = std::make_unique<HeldLock>();
    ASSERT_TRUE(store.set("Parlane", "Parent", true));
    ASSERT_TRUE(heldLock->held());
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(30);  // a lock that hangs ends the child
        PreferenceStore::holdLockedWritesForTesting({});
        const bool ok = store.set("Parlane", "Child", true) && PreferenceStore::synchronize() &&
                        PreferenceStore(dir_ / "Preferences").get("Parlane", "Child") == Value(true);
        if (ok && ::write(written[1], "w", 1) == 1)
            readWithin(done[0], 30'000);
        ::_exit(ok ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    heldLock.reset();
    EXPECT_TRUE(readWithin(written[0], 20'000)) << "the child's write landed";
    EXPECT_TRUE(store.set("Parlane", "Again", true));
    EXPECT_TRUE(PreferenceStore::synchronize());
    EXPECT_EQ(Value(true), PreferenceStore(dir_ / "Preferences").get("Parlane", "Again"));
    EXPECT_EQ(::write(done[1], "d", 1), 1);
    EXPECT_TRUE(endedWell(child));
    for (const int fd : {written[0], written[1], done[0], done[1]})
        ::close(fd);
}

// A lock file that is not a regular file (a pipe, say) is not waited for: the domain's file is left
// as it is, the refusal says why, and the changes land once a regular file stands there.
TEST_F(PreferenceStoreTest, ALockFileThatIsAPipeIsRefusedAndHoldsNothingUp)
{
    const fs::path folder = dir_ / "Preferences";
    fs::create_directories(folder);
    const fs::path lock = folder / "Parlane.plist.lock";
    ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0);
    EXPECT_EXIT(
        {
            ::alarm(20);  // a write that waits on the pipe ends the child
            const bool refused = store.set("Parlane", "A", true) && !PreferenceStore::synchronize() &&
                                 store.get("Parlane", "A") == Value(true) && !fs::exists(folder / "Parlane.plist");
            fs::remove(lock);
            ::_exit(refused && PreferenceStore::synchronize() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Parlane.plist.lock, is not a regular file");
}

// A child's look at the folder takes no event from the parent's watch: an outside change made by
// the child still moves the parent's generation.
TEST_F(PreferenceStoreTest, AChildsLookAtTheFolderLeavesTheParentsEvents)
{
    const fs::path folder = dir_ / "Preferences";
    ASSERT_TRUE(store.set("Parlane", "A", true));
    ASSERT_TRUE(PreferenceStore::synchronize());
    const std::uint64_t before = store.generation();
    EXPECT_EQ(before, store.generation());
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(30);
        std::ofstream(folder / "Outside.plist") << "";
        store.generation();
        ::_exit(0);
    }
    ASSERT_TRUE(endedWell(child));
    EXPECT_NE(before, store.generation());
}

TEST(PreferenceStoreDefaults, FolderFollowsTheConfigurationHome)
{
    ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(fs::path("/somewhere/config/Parlane/Preferences"), PreferenceStore::defaultDirectory());
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(fs::path("/home/someone/.config/Parlane/Preferences"), PreferenceStore::defaultDirectory());
}
