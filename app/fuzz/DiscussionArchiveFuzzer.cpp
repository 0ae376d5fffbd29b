// Reads arbitrary bytes as a discussion's archive file, takes what the archive browser takes of a
// discussion read back (its index and its transcript's plain texts), then writes the discussion
// to an archive file as the discussion window does and reads that file again: it holds the same
// participants and entries, and every message the same plain text. The texts and data read take no
// more than a bounded multiple of the input's bytes: a text named by many messages is shared.
#include <cstdint>
#include <cstdlib>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "app/Alerts/PrlNotifier.h"
#include "app/Conversations/Model/PrlDiscussion.h"
#include "app/Conversations/Model/PrlDiscussionMessage.h"
#include "testing/fuzz/DecodedWeight.h"

namespace {

QStringList plainTexts(PrlDiscussion const& discussion)
{
    QStringList texts;
    for (PrlDiscussionMessagePtr const& message : discussion.messages())
        texts << message->plainText();
    return texts;
}

void weighUser(PrlUserPtr const& user, fuzz_weight::DecodedWeight& weight)
{
    if (user && weight.firstTime(user.get()) && user->identity()) {
        weight.add(user->identity()->userID());
        weight.add(user->identity()->carrierCode());
    }
}

// Whether the texts of the discussion's users, messages and notifiers (each buffer once) take
// more than the bound for an input of `size` bytes.
bool expandsBeyond(PrlDiscussion const& discussion, qsizetype size)
{
    fuzz_weight::DecodedWeight weight;
    weighUser(discussion.identity(), weight);
    for (PrlUserPtr const& user : discussion.participants())
        weighUser(user, weight);
    for (PrlHistoryEntry const& entry : discussion.history()) {
        if (auto const message = std::dynamic_pointer_cast<PrlDiscussionMessage>(entry)) {
            weight.add(message->text());
            weighUser(message->sender(), weight);
            weighUser(message->recipient(), weight);
            if (PrlIdentityPtr const to = message->recipientIdentity())
                weight.add(to->userID());
        }
        if (auto const message = std::dynamic_pointer_cast<PrlConversationMessage>(entry)) {
            weight.add(message->voxclipID());
            weight.add(message->voxclipHash());
        }
        if (auto const notifier = std::dynamic_pointer_cast<PrlNotifier>(entry)) {
            for (QString const& text : {notifier->family(), notifier->title(), notifier->message()})
                weight.add(text);
            weight.add(QVariant(notifier->userInfo()));
        }
    }
    return weight.expandsBeyond(size);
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
    if (expandsBeyond(*discussion, qsizetype(size)))
        std::abort();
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
