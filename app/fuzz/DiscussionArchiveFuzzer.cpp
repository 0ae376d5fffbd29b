// Reads arbitrary bytes as a discussion's archive file, takes what the archive browser takes of a
// discussion read back (its index and its transcript's plain texts), then writes the discussion
// to an archive file as the discussion window does and reads that file again: it holds the same
// participants and entries, and every message the same plain text.
#include <cstdint>
#include <cstdlib>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "app/Conversations/Model/PrlDiscussion.h"

namespace {

QStringList plainTexts(PrlDiscussion const& discussion)
{
    QStringList texts;
    for (PrlDiscussionMessagePtr const& message : discussion.messages())
        texts << message->plainText();
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* const application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)application;
    static QTemporaryDir* const folder = new QTemporaryDir;
    PrlDiscussionPtr const discussion =
        PrlDiscussion::discussionWithData(QByteArray(reinterpret_cast<char const*>(data), qsizetype(size)));
    if (!discussion)
        return 0;
    (void)discussion->index();
    QStringList const texts = plainTexts(*discussion);

    QString const path = folder->filePath(QStringLiteral("discussion.chat"));
    discussion->setArchiveFileName(path);
    bool const written = discussion->writeToArchive();
    if (written != !discussion->history().isEmpty() || discussion->archiveFileName() != path)
        std::abort(); // a transcript this short fits one file
    if (!written)
        return 0;
    QString error;
    PrlDiscussionPtr const again = PrlDiscussion::discussionWithContentsOfFile(path, &error);
    if (!again || again->participants().size() != discussion->participants().size() ||
        again->history().size() != discussion->history().size() || plainTexts(*again) != texts)
        std::abort();
    QFile::remove(path);
    return 0;
}
