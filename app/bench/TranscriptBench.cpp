// 10,000 received messages appended to an open transcript in the default style, from the first
// addMessage until the page reports that it holds them all, beside the same HTML fragments
// appended to a bare QTextDocument.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTextCursor>
#include <QTextDocument>

#include "app/Conversations/WebView/OrvIMHTMLView.h"
#include "app/bench/TranscriptOwner.h"
#include "platform/appframe/bench/BenchApplication.h"
#include "testing/BenchPairs.h"

namespace {

constexpr int messages = 10000;

void waitFor(std::function<bool()> const& condition)
{
    while (!condition())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_AppendReceivedMessages(benchmark::State& state)
{
    ensureWebApplication();
    PrlUserPtr const sender = PrlUser::initWithID(QStringLiteral("ann"), 0);
    QList<PrlDiscussionMessagePtr> received;
    QStringList fragments;
    for (int index = 0; index < messages; ++index) {
        auto message = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::TextMessage);
        message->setSender(sender);
        message->setSource(PrlDiscussionMessage::RemoteSource);
        message->setText(QStringLiteral("message <b>%1</b> with <i>some</i> words").arg(index));
        fragments << message->text();
        received << std::move(message);
    }
    TranscriptOwner owner(false);
    OrvIMHTMLView view(&owner);
    view.resize(480, 360);
    waitFor([&] { return view.isPageReady(); });
    benchpairs::takeTurns(
        state, "10000 received messages appended to an open transcript", "messages/s", messages, benchpairs::Clock::Wall,
        [&] {
            for (PrlDiscussionMessagePtr const& message : received)
                view.addMessage(message);
            waitFor([&] { return view.messagesOnPage() == messages; });
        },
        [&] {
            QTextDocument document;
            QTextCursor cursor(&document);
            for (QString const& fragment : fragments) {
                cursor.movePosition(QTextCursor::End);
                cursor.insertHtml(fragment);
                cursor.insertBlock();
            }
            benchmark::DoNotOptimize(document.blockCount());
        },
        [&] {
            view.loadTranscript();  // empties the page, which lays out and draws what it held
            waitFor([&] { return view.isPageReady() && view.messagesOnPage() == 0; });
        });
}
BENCHMARK(BM_AppendReceivedMessages)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
