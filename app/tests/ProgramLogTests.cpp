// The program's log: every category's messages in it (those from before it was opened too), only
// the user's warnings on the console (each text once), and the log rotated at each start and
// past its limit, the last few kept.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/Application/PrlProgramLog.h"
#include "platform/appframe/testing/ScratchFolder.h"

namespace {

// A category that is not the user's: its messages belong in the file but not on the console, even
// when critical.
Q_LOGGING_CATEGORY(otherLog, "parlane.test.other")

QByteArray contents(QString const& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a check that something is absent needs
    // another beside it that something is present.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ProgramLog, EveryCategoryGoesToTheLogAndOnlyTheUsersWarningsOnceToTheConsole)
{
    ScratchFolder scratch;
    // A temporary file takes the console's place. It is declared outside the log's scope so that
    // it is still open for reading once the log has ended.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> const console(std::tmpfile(), &std::fclose);
    QString path;
    {
        PrlProgramLog log(console.get());
        log.install();
        // Both messages come after install() but before open(), when there is no file yet; they
        // must be held and still reach it.
        qCWarning(PrlUserLog, "TrustedCertificatesFile: no such file");
        qInfo("before the log is opened");
        log.open(scratch.path(QStringLiteral("Logs")));
        path = log.path();
        qWarning("This plugin does not support raise()");
        // The same text again: the file has it twice, the console once.
        qCWarning(PrlUserLog, "TrustedCertificatesFile: no such file");
        qCInfo(PrlUserLog, "an account was added");
        qCCritical(otherLog, "the engine restarted");
    }
    qWarning("after the log: not in it");
    // A stream that was written to must be repositioned before it is read, and the text is at its
    // start.
    std::rewind(console.get());
    char shown[256] = {};
    std::size_t const length = std::fread(shown, 1, sizeof shown - 1, console.get());
    EXPECT_EQ(std::string(shown, length), "Parlane: TrustedCertificatesFile: no such file\n");

    QByteArray const logged = contents(path);
    EXPECT_EQ(logged.count("warning parlane.user "), 2);
    for (char const* line : {" info default ", "before the log is opened", " warning default ", "This plugin does not support raise()", " info parlane.user ",
                             " critical parlane.test.other ", "the engine restarted"})
        EXPECT_TRUE(logged.contains(line)) << line << " not in\n" << logged.toStdString();
    EXPECT_FALSE(logged.contains("after the log"));
    EXPECT_EQ(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0) << "the log is the user's alone";
}

// A thread that logs while the log ends (a download still running as the program quits): the end
// waits for a message on its way into the log, so each is written whole or goes elsewhere.
TEST(ProgramLog, AnotherThreadsMessagesAsTheLogEndsAreWrittenWholeOrNotAtAll)
{
    ScratchFolder scratch;
    std::atomic<bool> stop = false;
    std::atomic<int> sent = 0;
    std::thread logger;
    QString path;
    {
        PrlProgramLog log;
        log.install();
        log.open(scratch.path(QStringLiteral("Logs")));
        path = log.path();
        // The thread is stopped only after the log's scope has closed, so it keeps sending
        // messages right through the log's end.
        logger = std::thread([&] {
            while (!stop)
                qCInfo(otherLog, "from the download %d", sent++);
        });
        // The counter rises while a message's arguments are evaluated, before it is written. At
        // 50, the last may still be on its way but 49 are in the file, and splitting 49 whole
        // lines gives 50 items with the empty one after the final newline, hence the 50 asked for
        // below.
        while (sent < 50)
            std::this_thread::yield();
    }
    stop = true;
    logger.join();
    QList<QByteArray> const lines = contents(path).split('\n');
    ASSERT_GE(lines.size(), 50);
    EXPECT_TRUE(lines.last().isEmpty()) << "a line cut: " << lines.last().toStdString();
    for (QByteArray const& line : lines.mid(0, lines.size() - 1))
        EXPECT_TRUE(line.contains(" info parlane.test.other ") && line.contains("from the download ")) << line.toStdString();
}

TEST(ProgramLog, IsRotatedAtEachStartAndPastItsLimitKeepingTheLastFew)
{
    ScratchFolder scratch;
    QDir const folder(scratch.path(QStringLiteral("Logs")));
    // Each pass is one start of the program: the log ends with the scope, and the next open()
    // finds its file and moves it aside.
    for (int start = 1; start <= 7; ++start) {
        PrlProgramLog log;
        log.install();
        log.open(folder.path());
        qWarning("start %d", start);
    }
    EXPECT_TRUE(contents(folder.filePath(QStringLiteral("Parlane.log"))).contains("start 7"));
    // Higher numbers are older: after seven starts Parlane.1.log holds start 6 and Parlane.2.log
    // start 5. keptLogs has to stay below 7 here, or the loop would look for a start 0.
    for (int older = 1; older <= PrlProgramLog::keptLogs; ++older)
        EXPECT_TRUE(contents(folder.filePath(QStringLiteral("Parlane.%1.log").arg(older))).contains(QByteArray("start ") + QByteArray::number(7 - older)))
            << older;
    EXPECT_FALSE(folder.exists(QStringLiteral("Parlane.%1.log").arg(PrlProgramLog::keptLogs + 1)));

    qint64 const limit = 1000;
    {
        PrlProgramLog log(nullptr, limit);
        log.install();
        log.open(folder.path());
        // The messages alone come to 2090 characters (10 of 20 and 90 of 21), over twice the
        // limit, so the log must rotate more than once within this single run.
        for (int line = 0; line < 100; ++line)
            qWarning("line %d of a long run", line);
    }
    EXPECT_LE(QFileInfo(folder.filePath(QStringLiteral("Parlane.log"))).size(), limit);
    EXPECT_TRUE(contents(folder.filePath(QStringLiteral("Parlane.log"))).contains("line 99 "));
    // The current log and the kept ones, with nothing else: rotating in mid-run drops the oldest
    // just as a start does.
    EXPECT_EQ(folder.entryList(QDir::Files).size(), PrlProgramLog::keptLogs + 1);
}

} // namespace
