// A conversation window opening: the program signed in (as in the start benchmark) while friends
// send alice their first message one after the other, each from the message's sending until the
// new window's transcript page reports that it shows the message; beside a bare QWebEngineView
// program opening as many windows on the same transcript page (the default style's page as ours
// draws it with one message, its scripts taken out, from files), from the view's making to its
// page's load. The first window of a run (which starts the web engine) and the later ones are
// measured apart: the pairs' rates are the medians, and the 99th percentiles are printed beside.
// Each round starts the program and the bare program once, in turn.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/Conversations/Styles/PrlStyle.h"
#include "app/Conversations/WebView/OrvIMHTMLView.h"
#include "app/bench/ProgramBench.h"
#include "app/bench/TranscriptOwner.h"
#include "platform/appframe/bench/BenchApplication.h"
#include "testing/BenchPairs.h"

namespace {

constexpr int windows = 6;  // per round: the first and five later ones
constexpr int rounds = 8;
QString const firstMessage = QStringLiteral("Hello Alice, are we still on for lunch?");

using programbench::waitFor;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The transcript page as ours draws it with one message, for the bare view: scripts and the
// content policy out, the style's addresses turned to its files.
QString transcriptPage()
{
    TranscriptOwner owner(true);
    OrvIMHTMLView view(&owner);
    view.resize(480, 360);
    auto message = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::TextMessage);
    message->setSender(PrlUser::initWithID(QStringLiteral("bob"), 0));
    message->setSource(PrlDiscussionMessage::RemoteSource);
    message->setText(firstMessage);
    view.addMessage(message);
    if (!waitFor([&] { return view.isPageReady() && view.messagesOnPage() == 1; }))
        return {};
    QString html;
    bool done = false;
    view.page()->runJavaScript(QStringLiteral("'<!DOCTYPE html>' + document.documentElement.outerHTML"), [&](QVariant const& value) {
        html = value.toString();
        done = true;
    });
    if (!waitFor([&] { return done; }))
        return {};
    html.remove(QRegularExpression(QStringLiteral("<script\\b[^>]*>.*?</script>"), QRegularExpression::DotMatchesEverythingOption));
    html.remove(QRegularExpression(QStringLiteral("<meta http-equiv=\"Content-Security-Policy\"[^>]*>")));
    QString const folder = QUrl::fromLocalFile(QDir(view.style()->baseURL()).absolutePath() + u'/').toString();
    html.replace(QRegularExpression(QStringLiteral("x-prlstyle://s\\d+/")), folder);
    html.replace(QStringLiteral("<head>"), QStringLiteral("<head><base href=\"%1\">").arg(folder));
    // The user's picture is the default one, which the icon scheme serves from the program's resources.
    QString const picture = QUrl::fromLocalFile(
        QFileInfo(QStringLiteral(PARLANE_PROGRAM)).dir().absoluteFilePath(QStringLiteral("../share/Parlane/default_buddy_icon.svg"))).toString();
    html.replace(QRegularExpression(QStringLiteral("x-orvaneicon://[^\"]*")), picture);
    return html;
}

struct World : programbench::ProgramWorld {
    World() : ProgramWorld(&ensureWebApplication)
    {
        profile.logRules = QStringLiteral("parlane.friendlist.debug=true\nparlane.transcript.debug=true");
        for (int i = 0; i < windows; ++i)
            relay->addBuddy("alice", "Friends", "friend" + std::to_string(i));
        if (!start())
            return;
        for (int i = 0; i < windows; ++i) {
            friends.push_back(std::make_unique<kalo_test::KaloTestClient>("friend" + std::to_string(i), server.port()));
            friends.back()->signIn();
        }
        if (!waitFor([&] { return std::ranges::all_of(friends, [](auto const& f) { return f->signedIn(); }); }))
            failure = "the friends did not sign in";
        QString const page = transcriptPage();
        QFile file(scratch.filePath(QStringLiteral("transcript.html")));
        if (page.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(page.toUtf8()) < 0)
            failure = "the transcript page could not be kept";
        pageFile = file.fileName();
    }

    // The program started and signed in, then each friend's first message sent in turn: the
    // seconds from each sending to its window's transcript showing the message.
    std::vector<double> programWindows()
    {
        program.setProcessChannelMode(QProcess::SeparateChannels);
        profile.start(program);
        int opened = 0;
        bool signedIn = false;
        auto const readLog = [&] {
            program.waitForReadyRead(1);
            QString const shown = profile.shownFriendList([&](QString const& line) {
                if (line.contains(QStringLiteral("transcript shows 1 messages")))
                    ++opened;
            });
            if (shown.contains(QStringLiteral("friend%1").arg(windows - 1)))
                signedIn = true;
        };
        std::vector<double> seconds;
        if (waitFor([&] { readLog(); return signedIn || program.state() != QProcess::Running; }) && signedIn) {
            for (int i = 0; i < windows; ++i) {
                double const started = now();
                friends[i]->sendIM("alice", firstMessage.toStdString());
                if (!waitFor([&] { readLog(); return opened > i || program.state() != QProcess::Running; }) || opened <= i)
                    break;
                seconds.push_back(now() - started);
            }
        }
        quitProgram();
        return seconds;
    }

    // The bare program's windows, as it timed them.
    std::vector<double> bareWindows()
    {
        QProcess bare;
        bare.setProcessEnvironment(profile.environment());
        bare.start(QStringLiteral(PARLANE_BARE_WEB_VIEW), {pageFile, QString::number(windows)});
        std::vector<double> seconds;
        if (!bare.waitForStarted(10000) || !bare.waitForFinished(60000))
            return seconds;
        for (QByteArray const& line : bare.readAllStandardOutput().split('\n'))
            if (line.startsWith("window ") && !line.endsWith("failed"))
                seconds.push_back(line.mid(7).toDouble() / 1000);
        return seconds;
    }

    std::vector<std::unique_ptr<kalo_test::KaloTestClient>> friends;
    QTemporaryDir scratch;
    QString pageFile;
};

double percentile(std::vector<double> values, double quantile)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, static_cast<std::size_t>(quantile * static_cast<double>(values.size())))];
}

// Both sides' first and later windows, recorded as the two pairs with their 99th percentiles.
struct Windows {
    std::vector<double> first[2];
    std::vector<double> later[2];

    void add(std::vector<double> const& seconds, benchpairs::Side side)
    {
        int const at = side == benchpairs::Side::Ours ? 0 : 1;
        if (seconds.empty())
            return;
        first[at].push_back(seconds.front());
        later[at].insert(later[at].end(), seconds.begin() + 1, seconds.end());
    }
    static void report(std::string const& pair, std::vector<double> const (&side)[2])
    {
        benchpairs::recordLatency(pair, benchpairs::Side::Ours, side[0], 0.5);
        benchpairs::recordLatency(pair, benchpairs::Side::Peer, side[1], 0.5);
        std::printf("%s: median ours %.1f ms, peer %.1f ms; 99th percentile ours %.1f ms, peer %.1f ms (%zu and %zu windows)\n",
                    pair.c_str(), 1000 * percentile(side[0], 0.5), 1000 * percentile(side[1], 0.5), 1000 * percentile(side[0], 0.99),
                    1000 * percentile(side[1], 0.99), side[0].size(), side[1].size());
    }
};

void ConversationWindow_OpenVsBareWebView(benchmark::State& state)
{
    World* const world = &bench::sharedWorld<World>();
    if (!world->failure.empty()) {
        state.SkipWithError(world->failure.c_str());
        return;
    }
    Windows measured;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            std::vector<double> const ours = world->programWindows();
            std::vector<double> const peer = world->bareWindows();
            if (ours.size() != windows || peer.size() != windows) {
                state.SkipWithError("a window did not open");
                return;
            }
            measured.add(ours, benchpairs::Side::Ours);
            measured.add(peer, benchpairs::Side::Peer);
        }
    }
    Windows::report("open a conversation window, first of the run, vs a bare QWebEngineView", measured.first);
    Windows::report("open a conversation window, later, vs a bare QWebEngineView", measured.later);
}
BENCHMARK(ConversationWindow_OpenVsBareWebView)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
