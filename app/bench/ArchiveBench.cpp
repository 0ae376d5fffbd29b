// 4,000 incoming messages into an open conversation with the message archive on, beside the same
// conversation with archiving off. The messages come a millisecond apart on a manual interval
// clock, so that the archive's batches fire as they would while a peer floods the conversation,
// and the archived side ends with the write of what was left, as at quit.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>

#include "app/Conversations/Controllers/PrlMessageArchiveController.h"
#include "app/Conversations/Model/PrlConversation.h"
#include "app/bench/BenchAccount.h"
#include "app/bench/SharedWorld.h"
#include "orvcl/sys/clock.h"
#include "platform/appframe/RunLoop.h"
#include "platform/appframe/bench/BenchApplication.h"
#include "testing/BenchPairs.h"

namespace {

constexpr int messageCount = 4000;

// The view of an open conversation in a window that is not the key one: every message is unread.
struct OpenView : PrlDiscussionDelegate {
    bool discussionShouldUpdateMessageHistory(PrlDiscussion&) override { return true; }
    void discussionDidAddMessage(PrlDiscussion&, PrlDiscussionMessagePtr const&) override {}
    QString discussionPathForFileTransferWithID(PrlDiscussion&, QString const&) override { return {}; }
};

// The account "me" over a scratch preference store and archive root, and the peer's messages.
struct World : BenchAccount {
    World()
    {
        ensureApplication();
        signIn(me);
        PrlMessageArchiveController::setShared(&archive);
        for (int index = 0; index < messageCount; ++index) {
            auto const message = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::TextMessage);
            message->setSender(peer);
            message->setSource(PrlDiscussionMessage::RemoteSource);
            message->setTimestamp(1700000000 + index / 10);
            message->setText(QStringLiteral("message %1 of the flood, with a few words more as a chat line has").arg(index));
            messages.push_back(message);
        }
    }
    // A new open conversation takes every message, the clock a millisecond on after each; then
    // the program quits.
    void flood(bool archiving)
    {
        prefs.setObject(archiving, kPrlPrefKey_ArchiveMessages, prefs.appDomain());
        auto const conversation = std::make_shared<PrlConversation>();
        conversation->setIdentity(me);
        conversation->setParticipants({peer});
        conversation->setDelegate(&view);
        for (PrlDiscussionMessagePtr const& message : messages) {
            conversation->addNewIncomingMessage(message);
            clock.advance(std::chrono::milliseconds(1));
            appframe::RunLoop::fireDueTimers();
        }
        archive.flush();
        QCoreApplication::sendPostedEvents();  // the writer's reports, as the event loop takes them
        conversation->setDelegate(nullptr);
        peer->removeDiscussion(conversation.get());
    }

    void clear() { QDir(scratch.filePath("Logs/me")).removeRecursively(); }

    PrlUserPtr const me = registry.userWithID("me", 0);
    PrlUserPtr const peer = registry.userWithID("bob", 0);
    orvcl::sys::scoped_manual_clock clock;
    PrlMessageArchiveController archive{prefs, account, scratch.filePath("Logs")};
    OpenView view;
    std::vector<PrlDiscussionMessagePtr> messages;
};

// Both sides take turns on the clock: on the main thread's processor clock what the messages
// cost the thread that runs the windows (the archive's writer works on a thread of its own), on
// the wall clock the time until the archive is on the disk (the write at quit waited for).
void floodTurns(benchmark::State& state, std::string const& measured, benchpairs::Clock clock)
{
    World* const world = &bench::sharedWorld<World>();
    benchpairs::takeTurns(
        state, "4000 incoming messages into an open conversation, archived vs not (" + measured + ")", "messages/s", messageCount,
        clock, [&] { world->flood(true); }, [&] { world->flood(false); }, [&] { world->clear(); });
}

void BM_IncomingMessagesIntoAnArchivedConversation(benchmark::State& state) { floodTurns(state, "main thread", benchpairs::Clock::ThreadCpu); }
BENCHMARK(BM_IncomingMessagesIntoAnArchivedConversation)->Unit(benchmark::kMillisecond);

void BM_IncomingMessagesUntilTheArchiveIsWritten(benchmark::State& state) { floodTurns(state, "until written", benchpairs::Clock::Wall); }
BENCHMARK(BM_IncomingMessagesUntilTheArchiveIsWritten)->Unit(benchmark::kMillisecond);

} // namespace
