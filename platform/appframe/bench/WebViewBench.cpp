// 1,000 synchronous script evaluations answering a text, beside the same scripts through the
// engine's own asynchronous call with a callback, each awaited before the next.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>

#include "platform/appframe/WebView.h"
#include "platform/appframe/bench/BenchApplication.h"
#include "testing/BenchPairs.h"

using namespace appframe;

namespace {

constexpr int evaluations = 1000;

void BM_SynchronousScriptEvaluation(benchmark::State& state)
{
    ensureWebApplication();
    WebView view;
    bool loaded = false;
    // Connected before the page is set, so the signal cannot be missed; the flag tells only that
    // loading ended, not that it succeeded.
    QObject::connect(&view, &QWebEngineView::loadFinished, [&loaded](bool) { loaded = true; });
    view.setHtml(QStringLiteral("<html><body><p id='p'>text</p></body></html>"));
    // The scripts look up the paragraph, which exists only once the page has loaded.
    while (!loaded)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The index makes each script's text and answer its own: index 7 gives "text7".
    QString const script = QStringLiteral("document.getElementById('p').textContent + %1");
    benchpairs::takeTurns(
        state, "1000 synchronous script evaluations answering a text", "evaluations/s", evaluations, benchpairs::Clock::Wall,
        [&] {
            for (int index = 0; index < evaluations; ++index)
                benchmark::DoNotOptimize(view.stringByEvaluatingJavaScript(script.arg(index)));
        },
        [&] {
            for (int index = 0; index < evaluations; ++index) {
                // The callback writes to these two locals by reference, so the loop below must not
                // be left before it has run.
                bool done = false;
                QString answer;
                view.page()->runJavaScript(script.arg(index), [&](QVariant const& value) {
                    answer = value.toString();
                    done = true;
                });
                // The answer arrives through the event loop, so waiting without processing events
                // would not end.
                while (!done)
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
                benchmark::DoNotOptimize(answer);
            }
        });
}
BENCHMARK(BM_SynchronousScriptEvaluation)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
