// Reads arbitrary bytes as a discussion's archive file, then takes what the archive browser takes
// of a discussion read back: its index and its transcript's plain texts.
#include <cstdint>

#include <QCoreApplication>

#include "app/Conversations/Model/PrlDiscussion.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* const application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)application;
    PrlDiscussionPtr const discussion =
        PrlDiscussion::discussionWithData(QByteArray(reinterpret_cast<char const*>(data), qsizetype(size)));
    if (!discussion)
        return 0;
    (void)discussion->index();
    for (PrlDiscussionMessagePtr const& message : discussion->messages())
        (void)message->plainText();
    return 0;
}
