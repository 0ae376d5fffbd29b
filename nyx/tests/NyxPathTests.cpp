#include "nyx/Files/NyxPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "FilesTestSupport.h"
#include "nyx/Files/NyxFile.h"

namespace {

using namespace filestest;
namespace fs = std::filesystem;

NyxSharedPtr<NyxPath> pathOf(std::string const& text) {
    return new NyxPath(str(text));
}

struct Split {
    char const* text;
    char const* path;
    char const* parent;
    char const* name;
};
void PrintTo(Split const& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class NyxPathSplitTest : public ::testing::TestWithParam<Split> {};

TEST_P(NyxPathSplitTest, SplitsIntoParentAndName) {
    Split const& c = GetParam();
    NyxPath path(str(c.text));
    EXPECT_EQ(utf8(path.getPath()), c.path);
    EXPECT_EQ(utf8(path.getParent()), c.parent);
    EXPECT_EQ(utf8(path.getName()), c.name);
    EXPECT_EQ(utf8(NyxPath::getParentPath(path.getPath())), c.parent);
}

INSTANTIATE_TEST_SUITE_P(Texts, NyxPathSplitTest,
                         ::testing::Values(Split{"/", "/", "", "/"}, Split{"a", "a", "", "a"},
                                           Split{"", "", "", ""}, Split{"/a", "/a", "/", "a"},
                                           Split{"/a/", "/a/", "/", "a/"},
                                           Split{"a/b", "a/b", "a/", "b"},
                                           Split{"a/b/", "a/b/", "a/", "b/"},
                                           Split{"C:\\dir\\f.txt", "C:/dir/f.txt", "C:/dir/", "f.txt"},
                                           Split{"/x/\xC3\xA9t\xC3\xA9", "/x/\xC3\xA9t\xC3\xA9", "/x/",
                                                 "\xC3\xA9t\xC3\xA9"}));

TEST(NyxPathTest, DirectoryAndNameKeepTheDirectoryAsParent) {
    NyxPath nested(str("/a"), str("b/c"));
    EXPECT_EQ(utf8(nested.getPath()), "/a/b/c");
    EXPECT_EQ(utf8(nested.getParent()), "/a/");
    EXPECT_EQ(utf8(nested.getName()), "b/c");

    NyxPath slashed(str("\\a\\"), str("b"));
    EXPECT_EQ(utf8(slashed.getPath()), "/a/b");

    NyxPath bare(str(""), str("x"));
    EXPECT_EQ(utf8(bare.getPath()), "x");
    EXPECT_EQ(utf8(bare.getParent()), "");
}

TEST(NyxPathTest, CopiesNeverShareTheirTexts) {
    NyxSharedPtr<NyxString> text = str("/a/b");
    NyxPath original(text);
    text->append(NyxString("c"));
    EXPECT_EQ(utf8(original.getPath()), "/a/b");

    NyxPath copy(original);
    original.getPath()->append(NyxString("/d"));
    EXPECT_EQ(utf8(copy.getPath()), "/a/b");
    EXPECT_EQ(utf8(original.getPath()), "/a/b/d");
}

struct Extension {
    char const* text;
    char const* extension;
    char const* base;
    char const* baseKeepingExtension;
};
void PrintTo(Extension const& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class NyxPathExtensionTest : public ::testing::TestWithParam<Extension> {};

TEST_P(NyxPathExtensionTest, ExtensionOnlyInTheName) {
    Extension const& c = GetParam();
    NyxPath path(str(c.text));
    EXPECT_EQ(utf8(path.getExtension()), c.extension);
    EXPECT_EQ(utf8(path.basename(0)), c.base);
    EXPECT_EQ(utf8(path.basename(1)), c.baseKeepingExtension);
}

INSTANTIATE_TEST_SUITE_P(MissingPaths, NyxPathExtensionTest,
                         ::testing::Values(Extension{"/x.y/file", "", "file", "file"},
                                           Extension{"/x/file.", "", "file", "file."},
                                           Extension{"/x/f.tar.gz", "gz", "f.tar", "f.tar.gz"},
                                           Extension{"/x/a.txt", "txt", "a", "a.txt"},
                                           Extension{"/x/d/", "", "d", "d"}));

TEST(NyxPathTest, ExistingDirectoryHasNoExtension) {
    ScratchDirectory scratch;
    fs::create_directory(scratch.at("d.x"));
    NyxPath directory(str(scratch.at("d.x/")));
    EXPECT_EQ(utf8(directory.getExtension()), "");
    EXPECT_EQ(utf8(directory.basename(0)), "d.x");
}

TEST(NyxPathTest, OnlyDotAndDotDotAreDots) {
    for (char const* dots : {"/x/.", "/x/..", ".", ".."})
        EXPECT_TRUE(NyxPath(str(dots)).isDots()) << dots;
    for (char const* name : {"/x/name.", "/x/...", "/x/.hidden", "/x/./", "a"})
        EXPECT_FALSE(NyxPath(str(name)).isDots()) << name;
}

struct Resolution {
    char const* path;
    char const* base;
    char const* absolute;  // null: the resolution fails
};
void PrintTo(Resolution const& c, std::ostream* out) { *out << '"' << c.path << "\" in \"" << c.base << '"'; }

class Rel2AbsTest : public ::testing::TestWithParam<Resolution> {};

TEST_P(Rel2AbsTest, ResolvesTheLeadingDots) {
    Resolution const& c = GetParam();
    char result[64];
    char const* answer = rel2abs(c.path, c.base, result, sizeof result);
    if (!c.absolute)
        EXPECT_EQ(answer, nullptr);
    else
        EXPECT_STREQ(answer, c.absolute);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rel2AbsTest,
    ::testing::Values(Resolution{"a/b", "/u/w", "/u/w/a/b"}, Resolution{"../x", "/u/w", "/u/x"},
                      Resolution{"..", "/u/w", "/u"}, Resolution{"./", "/u/w", "/u/w/"},
                      Resolution{".", "/u/w/", "/u/w"}, Resolution{"./a", "/u/w", "/u/w/a"},
                      Resolution{"../../../x", "/u/w", "/x"}, Resolution{"..a", "/u/w", "/u/w/..a"},
                      Resolution{"a/../b", "/u", "/u/a/../b"}, Resolution{"/abs", "/u", "/abs"},
                      Resolution{"..", "/", "/"}, Resolution{"../a", "/", "/a"},
                      Resolution{"./", "/", "/"}, Resolution{"a", "u/w", nullptr}));

TEST(Rel2AbsTest, FailsWhenTheResultDoesNotFit) {
    char result[8];
    EXPECT_STREQ(rel2abs("abc", "/u", result, 7), "/u/abc");
    EXPECT_EQ(rel2abs("abc", "/u", result, 6), nullptr);
    EXPECT_EQ(rel2abs("/abcdefg", "/u", result, 8), nullptr);
    EXPECT_EQ(rel2abs("a", "/u", result, 1), nullptr);
}

class NyxPathFileSystemTest : public ::testing::Test {
protected:
    ScratchDirectory scratch;
};

TEST_F(NyxPathFileSystemTest, AbsoluteFormResolvesAgainstTheCurrentDirectory) {
    fs::create_directory(scratch.at("d"));
    fs::path const saved = fs::current_path();
    fs::current_path(scratch.root());
    NyxSharedPtr<NyxString> relative = NyxPath(str("d")).getAbsolutePath();
    NyxSharedPtr<NyxString> missing = NyxPath(str("../nothing")).getAbsolutePath();
    fs::current_path(saved);
    EXPECT_EQ(utf8(relative), scratch.at("d") + "/");
    EXPECT_EQ(utf8(missing), fs::path(scratch.root()).parent_path().string() + "/nothing");

    EXPECT_EQ(utf8(NyxPath(str(scratch.root())).getAbsolutePath()), scratch.root() + "/");
    std::string const longText = "/" + std::string(300, 'n') + "/file";
    EXPECT_EQ(utf8(NyxPath(str(longText)).getAbsolutePath()), longText);
    EXPECT_EQ(utf8(NyxPath().getAbsolutePath()), "");
}

TEST_F(NyxPathFileSystemTest, RelativeAndAbsoluteFormsOrderAsEqual) {
    fs::path const saved = fs::current_path();
    fs::current_path(scratch.root());
    NyxSharedPtr<NyxPath> relative = pathOf("f");
    NyxSharedPtr<NyxPath> absolute = pathOf(scratch.at("f"));
    NyxSharedPtr<NyxPath> other = pathOf(scratch.at("g"));
    bool const equivalent = !(relative < absolute) && !(absolute < relative);
    bool const ordered = relative < other;
    fs::current_path(saved);
    EXPECT_TRUE(equivalent);
    EXPECT_TRUE(ordered);
}

TEST_F(NyxPathFileSystemTest, NamesReachTheSystemAsUTF8) {
    std::string const name = "na\xC3\xAFve-\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt";
    NyxSharedPtr<NyxPath> path(new NyxPath(str(scratch.root()), str(name)));
    NyxBinaryFile file(path, NyxFile::WriteAccess, NyxFile::WriteAccess, NyxFile::NoAttributes);
    ASSERT_TRUE(file.isOpen());
    EXPECT_TRUE(fs::exists(scratch.at(name)));
    EXPECT_TRUE(path->exists());
    EXPECT_EQ(utf8(path->getExtension()), "txt");
}

TEST_F(NyxPathFileSystemTest, QueriesFollowSymbolicLinks) {
    std::string const file = scratch.write("f.bin", std::string(1234, 'x'));
    fs::create_directory(scratch.at("d"));
    fs::create_symlink(file, scratch.at("link"));

    NyxPath path(str(file)), directory(str(scratch.at("d"))), link(str(scratch.at("link")));
    NyxPath missing(str(scratch.at("missing")));
    EXPECT_TRUE(path.exists() && path.isFile() && path.isReadable() && path.isWriteable());
    EXPECT_FALSE(path.isDirectory());
    EXPECT_EQ(path.getSize(), 1234);
    EXPECT_GT(path.dateTimeOfLastWrite(), 0);
    EXPECT_TRUE(directory.isDirectory());
    EXPECT_EQ(directory.getSize(), 0);
    EXPECT_EQ(directory.dateTimeOfLastWrite(), 0);
    EXPECT_TRUE(link.isFile());
    EXPECT_EQ(link.getSize(), 1234);
    EXPECT_FALSE(missing.exists() || missing.isFile() || missing.isDirectory());
    EXPECT_EQ(missing.getSize(), 0);
    EXPECT_FALSE(NyxPath().exists());
}

TEST_F(NyxPathFileSystemTest, SetReadOnlyChangesTheWritePermissions) {
    std::string const file = scratch.write("f", "x");
    NyxPath path(str(file));
    auto mode = [&] {
        struct stat info;
        stat(file.c_str(), &info);
        return info.st_mode & 0777;
    };
    chmod(file.c_str(), 0666);
    EXPECT_EQ(path.setReadOnly(1), 1);
    EXPECT_EQ(mode(), 0444u);
    EXPECT_EQ(path.setReadOnly(1), 1);
    EXPECT_EQ(path.setReadOnly(0), 1);
    EXPECT_EQ(mode(), 0644u);
    EXPECT_EQ(NyxPath(str(scratch.at("missing"))).setReadOnly(1), 0);
}

TEST_F(NyxPathFileSystemTest, CreateDirectoryMakesMissingParents) {
    NyxPath nested(str(scratch.at("a/b/c")));
    EXPECT_EQ(nested.createDirectory(), 1);
    EXPECT_TRUE(fs::is_directory(scratch.at("a/b/c")));
    EXPECT_EQ(nested.createDirectory(), 1);
    EXPECT_EQ(NyxPath(str("/")).createDirectory(), 1);

    scratch.write("file", "x");
    EXPECT_EQ(NyxPath(str(scratch.at("file"))).createDirectory(), 0);
    EXPECT_EQ(NyxPath().createDirectory(), 0);
}

TEST_F(NyxPathFileSystemTest, RemoveWithoutRecursionLeavesAFullDirectory) {
    scratch.write("d/f", "x");
    EXPECT_EQ(NyxPath(str(scratch.at("missing"))).remove(), 1);
    EXPECT_EQ(NyxPath(str(scratch.at("d"))).remove(0), 0);
    EXPECT_TRUE(fs::exists(scratch.at("d/f")));
    EXPECT_EQ(NyxPath(str(scratch.at("d/f"))).remove(), 1);
    EXPECT_EQ(NyxPath(str(scratch.at("d"))).remove(), 1);
    EXPECT_FALSE(fs::exists(scratch.at("d")));
    EXPECT_EQ(NyxPath().remove(), 0);
}

TEST_F(NyxPathFileSystemTest, RecursiveRemoveTakesEverythingButWhatLinksPointTo) {
    scratch.write("tree/a/read-only", "x");
    scratch.write("tree/name.", "x");
    scratch.write("tree/.hidden", "x");
    scratch.write("outside/keep", "x");
    chmod(scratch.at("tree/a/read-only").c_str(), 0444);
    chmod(scratch.at("tree/a").c_str(), 0555);
    fs::create_directory_symlink(scratch.at("outside"), scratch.at("tree/link"));

    EXPECT_EQ(NyxPath(str(scratch.at("tree"))).remove(1), 1);
    EXPECT_FALSE(fs::exists(scratch.at("tree")));
    EXPECT_TRUE(fs::exists(scratch.at("outside/keep")));
}

// A backslash in a listed name becomes a delimiter, so the entry's path would name another file.
TEST_F(NyxPathFileSystemTest, RecursiveRemoveNeverReachesOutsideTheTree) {
    scratch.write("outside/keep", "x");
    scratch.write("tree/..\\outside\\keep", "x");
    EXPECT_EQ(NyxPath(str(scratch.at("tree"))).remove(1), 0);
    EXPECT_TRUE(fs::exists(scratch.at("outside/keep")));
}

TEST_F(NyxPathFileSystemTest, RemovingALinkKeepsItsTarget) {
    scratch.write("outside/keep", "x");
    fs::create_directory_symlink(scratch.at("outside"), scratch.at("link"));
    fs::create_symlink(scratch.at("nowhere"), scratch.at("dangling"));
    EXPECT_EQ(NyxPath(str(scratch.at("link"))).remove(1), 1);
    EXPECT_EQ(NyxPath(str(scratch.at("dangling"))).remove(0), 1);
    EXPECT_FALSE(fs::is_symlink(scratch.at("link")) || fs::is_symlink(scratch.at("dangling")));
    EXPECT_TRUE(fs::exists(scratch.at("outside/keep")));
}

TEST_F(NyxPathFileSystemTest, RemoveRefusesAFileWithoutWritePermission) {
    if (geteuid() == 0)
        GTEST_SKIP() << "every file is writeable for the superuser";
    std::string const file = scratch.write("locked", "x");
    chmod(file.c_str(), 0444);
    EXPECT_EQ(NyxPath(str(file)).remove(0), 0);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(NyxPath(str(file)).remove(1), 1);
}

TEST_F(NyxPathFileSystemTest, RenameReplacesATargetOnlyWhenAsked) {
    std::string const source = scratch.write("source", "new");
    std::string const target = scratch.write("target", "old");
    NyxPath path(str(source));

    EXPECT_EQ(path.rename(str(target)), 0);
    EXPECT_EQ(ScratchDirectory::read(target), "old");
    EXPECT_EQ(utf8(path.getPath()), source);

    EXPECT_EQ(path.rename(str(target), 1), 1);
    EXPECT_EQ(ScratchDirectory::read(target), "new");
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(utf8(path.getPath()), target);
    EXPECT_EQ(utf8(path.getParent()), scratch.root() + "/");
}

TEST_F(NyxPathFileSystemTest, RenameToABareNameStaysInTheDirectory) {
    std::string const source = scratch.write("d/a.txt", "x");
    NyxPath path(str(source));
    EXPECT_EQ(path.rename(str("b.txt")), 1);
    EXPECT_EQ(utf8(path.getPath()), scratch.at("d/b.txt"));
    EXPECT_TRUE(fs::exists(scratch.at("d/b.txt")));
    EXPECT_EQ(path.rename(str("")), 0);
    EXPECT_EQ(NyxPath(str(scratch.at("missing"))).rename(str("other")), 0);
}

TEST_F(NyxPathFileSystemTest, RenameReplacesAFullDirectory) {
    scratch.write("new/fresh", "1");
    scratch.write("old/stale", "2");
    NyxPath path(str(scratch.at("new")));
    EXPECT_EQ(path.rename(str(scratch.at("old"))), 0);
    EXPECT_EQ(path.rename(str(scratch.at("old")), 1), 1);
    EXPECT_TRUE(fs::exists(scratch.at("old/fresh")));
    EXPECT_FALSE(fs::exists(scratch.at("old/stale")));
    EXPECT_FALSE(fs::exists(scratch.at("new")));
}

// Points TMPDIR into the scratch directory, and gives it back as it was for the tests after.
class NyxTempFileTest : public NyxPathFileSystemTest {
protected:
    void SetUp() override {
        if (char const* saved = std::getenv("TMPDIR"))
            m_saved = saved;
        setenv("TMPDIR", scratch.at("tmp").c_str(), 1);
    }
    void TearDown() override {
        if (m_saved)
            setenv("TMPDIR", m_saved->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> m_saved;
};

TEST_F(NyxTempFileTest, TemporaryDirectoryComesFromTheEnvironment) {
    EXPECT_EQ(utf8(NyxPath::getTempDirectory()->getPath()), scratch.at("tmp"));
    EXPECT_TRUE(fs::is_directory(scratch.at("tmp")));
    setenv("TMPDIR", "", 1);
    EXPECT_TRUE(NyxPath::getTempDirectory()->isEmpty());
    EXPECT_TRUE(NyxPath::getTempFile(str("x"), str("")).get()->isEmpty());
}

TEST_F(NyxTempFileTest, TemporaryFileKeepsItsUniquePartBesideTheExtension) {
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        NyxSharedPtr<NyxPath> file = NyxPath::getTempFile(str("img."), str("jpg"));
        std::string const name = utf8(file->getName());
        ASSERT_EQ(name.size(), std::string("img.XXXXXX.jpg").size()) << name;
        EXPECT_EQ(name.substr(0, 4), "img.");
        EXPECT_EQ(name.substr(10), ".jpg");
        EXPECT_TRUE(file->isFile());
        EXPECT_EQ(utf8(file->getParent()), scratch.at("tmp") + "/");
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(utf8(NyxPath::getTempFile(str("plain"), str(""))->getName()).size(), 11u);
    EXPECT_TRUE(NyxPath::getTempFile(str(""), str("jpg"))->isEmpty());
}

TEST_F(NyxTempFileTest, TemporaryFileComesBackOpen) {
    NyxSharedPtr<NyxFile> file = NyxFile::createTempFile(str("log"), str(".txt"));
    ASSERT_TRUE(file->isOpen());
    EXPECT_EQ(utf8(file->path()->getExtension()), "txt");
    EXPECT_EQ(file->write(str("written")), 1);
    EXPECT_EQ(ScratchDirectory::read(file->path()->systemPath()), "written");
    EXPECT_FALSE(NyxFile::createTempFile(str(""), str("txt"))->isOpen());
}

}  // namespace
