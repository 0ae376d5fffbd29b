#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/appframe/FileReplacement.h"
#include "testing/SmallFileSystem.h"

using appframe::replaceFile;

namespace {

QByteArray contents(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

mode_t modeOf(QString const& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// What the link names; empty when it is no link.
std::string linkTarget(QString const& path)
{
    std::error_code error;
    return std::filesystem::read_symlink(path.toStdString(), error).string();
}

QStringList namesIn(QString const& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(ReplaceFile, ReplacesTheFileWholeWithThePermissionsItIsGivenElseTheOldOnes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString const path = folder.filePath("file");

    EXPECT_EQ(replaceFile(path, "first"), std::nullopt);
    EXPECT_EQ(contents(path), "first");
    mode_t const mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(path), 0666 & ~mask) << "a new file as the process makes files";

    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    EXPECT_EQ(replaceFile(path, "second, longer"), std::nullopt);
    EXPECT_EQ(contents(path), "second, longer");
    EXPECT_EQ(modeOf(path), 0640u) << "the old file's permissions";

    EXPECT_EQ(replaceFile(path, "", QFileDevice::ReadOwner | QFileDevice::WriteOwner), std::nullopt);
    EXPECT_EQ(contents(path), "");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(namesIn(folder.path()), QStringList{"file"}) << "nothing is left beside it";
}

// A link, or a chain of them (relative ones read from their own folders), replaces the file at
// the chain's end, made when it is not there yet, and every link stays a link; a loop is refused
// and makes nothing.
TEST(ReplaceFile, AChainOfLinksReplacesTheFileAtItsEnd)
{
    struct Case {
        char const* name;
        std::vector<std::pair<char const*, char const*>> links;  // link, what it names
        char const* end;
        bool existing;
    };
    Case const cases[] = {
        {"one link", {{"link", "target"}}, "target", true},
        {"a chain through another folder", {{"link", "sub/middle"}, {"sub/middle", "../target"}}, "target", true},
        {"a chain to nothing yet", {{"link", "sub/middle"}, {"sub/middle", "made"}}, "sub/made", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid() && QDir(folder.path()).mkdir("sub"));
        if (c.existing) {
            ASSERT_EQ(replaceFile(folder.filePath(c.end), "old"), std::nullopt);
        }
        for (auto const& [link, target] : c.links)
            ASSERT_EQ(::symlink(target, QFile::encodeName(folder.filePath(link)).constData()), 0);

        EXPECT_EQ(replaceFile(folder.filePath("link"), "new"), std::nullopt);
        EXPECT_EQ(contents(folder.filePath(c.end)), "new");
        for (auto const& [link, target] : c.links)
            EXPECT_EQ(linkTarget(folder.filePath(link)), target) << "still a link";
    }

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_EQ(::symlink("b", QFile::encodeName(folder.filePath("a")).constData()), 0);
    ASSERT_EQ(::symlink("a", QFile::encodeName(folder.filePath("b")).constData()), 0);
    std::optional<QString> const failure = replaceFile(folder.filePath("a"), "new");
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(QString::fromLocal8Bit(std::strerror(ELOOP)))) << qPrintable(*failure);
    EXPECT_EQ(namesIn(folder.path()), (QStringList{"a", "b"}));
}

// Every name the system allows is replaced, the longest too: the new file's own name is short.
TEST(ReplaceFile, ANameOfAnyLegalLengthIsReplaced)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (int length : {238, 250, 255}) {
        SCOPED_TRACE(length);
        QString const name(length, u'n');
        EXPECT_EQ(replaceFile(folder.filePath(name), "first"), std::nullopt);
        EXPECT_EQ(replaceFile(folder.filePath(name), "second"), std::nullopt);
        EXPECT_EQ(contents(folder.filePath(name)), "second");
        EXPECT_EQ(namesIn(folder.path()), QStringList{name});
        QFile::remove(folder.filePath(name));
    }
}

// The new file is synced before the rename and its folder after it; a sync that fails is the
// reason answered: before the rename the old file stays, after it the new one is in place.
TEST(ReplaceFile, SyncsTheFileThenItsFolderAndReportsEitherFailing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString const path = folder.filePath("file");
    ASSERT_EQ(replaceFile(path, "old"), std::nullopt);
    struct Case {
        char const* name;
        QString failing;  // the path whose sync fails; none fails when empty
        char const* step;
        QByteArray left;
    };
    Case const cases[] = {
        {"both synced", {}, nullptr, "new 1"},
        {"the file's sync fails", path, "cannot write", "new 1"},
        {"the folder's sync fails", folder.path(), "cannot sync the folder of", "new 3"},
    };
    int round = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList synced;
        appframe::setFileSyncForTesting([&](int fd, QString const& what) {
            synced << what;
            if (what != c.failing)
                return ::fsync(fd);
            errno = EIO;
            return -1;
        });
        std::optional<QString> const failure = replaceFile(path, "new " + QByteArray::number(++round));
        appframe::setFileSyncForTesting({});
        if (c.step) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_TRUE(failure->startsWith(c.step)) << qPrintable(*failure);
            EXPECT_TRUE(failure->contains(path) && failure->contains(QString::fromLocal8Bit(std::strerror(EIO)))) << qPrintable(*failure);
        } else {
            EXPECT_EQ(failure, std::nullopt);
        }
        QStringList expected{path};
        if (c.failing != path)
            expected << folder.path();
        EXPECT_EQ(synced, expected) << "the folder after the file, once it is renamed";
        EXPECT_EQ(contents(path), c.left);
        EXPECT_EQ(namesIn(folder.path()), QStringList{"file"});
    }
}

// Each write fails on a file system that refuses it: the old file stays whole, a file that was
// not there is not made, nothing is left beside them, and the reason names the cause.
TEST(ReplaceFile, AFailedWriteKeepsTheOldFileAndSaysWhy)
{
    struct Case {
        char const* name;
        char const* cause;
        std::function<bool(parlane_test::SmallFileSystem&)> refuse;
    };
    Case const cases[] = {
        {"a full disk", "No space left on device", [](auto& fs) { return fs.fill(); }},
        {"a read-only folder", "Read-only file system", [](auto& fs) { return fs.setReadOnly(true); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        parlane_test::SmallFileSystem fs;
        if (!fs.mounted())
            GTEST_SKIP() << fs.refusal();
        QString const root = QString::fromStdString(fs.root());
        QString const old = root + "/old";
        ASSERT_EQ(replaceFile(old, QByteArray(600, 'o')), std::nullopt);
        ASSERT_TRUE(c.refuse(fs));
        QStringList const before = namesIn(root);

        for (QString const& path : {old, root + "/new"}) {
            std::optional<QString> const failure = replaceFile(path, QByteArray(100, 'n'));
            ASSERT_TRUE(failure.has_value()) << qPrintable(path);
            EXPECT_TRUE(failure->contains(c.cause)) << qPrintable(*failure);
            EXPECT_TRUE(failure->contains(path)) << qPrintable(*failure);
        }
        EXPECT_EQ(contents(old), QByteArray(600, 'o'));
        EXPECT_EQ(namesIn(root), before);
    }
}
