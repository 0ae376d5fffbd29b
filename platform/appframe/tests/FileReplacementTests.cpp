#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>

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

TEST(ReplaceFile, ALinkReplacesTheFileItNamesAndStays)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_EQ(replaceFile(folder.filePath("target"), "old"), std::nullopt);
    ASSERT_TRUE(QFile::link("target", folder.filePath("link")));

    EXPECT_EQ(replaceFile(folder.filePath("link"), "new"), std::nullopt);
    EXPECT_EQ(contents(folder.filePath("target")), "new");
    EXPECT_TRUE(QFileInfo(folder.filePath("link")).isSymLink());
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
