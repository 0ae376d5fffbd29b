// Level reports of a connected call reaching its call view: each report changes both meters and
// the duration (the status line), as the media framework's handler of the SDK's level events
// sets them, and the window repaints; beside the same number of updates of two bare
// QProgressBars and a label in a window of the same kind and size.

#include <benchmark/benchmark.h>

#include <QLabel>
#include <QProgressBar>
#include <QWindow>

#include "app/MediaCalls/PrlMediaConversationController.h"
#include "app/MediaCalls/Windows/PrlMediaConversationView.h"
#include "app/MediaCalls/Windows/PrlMediaConversationWindowController.h"
#include "app/MediaCalls/Windows/PrlMediaViewController.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/bench/BenchApplication.h"
#include "testing/BenchPairs.h"

namespace {

struct World {
    World()
    {
        ensureWidgetApplication();
        PrlUserController::sharedController().userWithIdentity(PrlIdentity::identityWithUserID("bench", 0))->setIsFriend(true);
        call->setRemoteCallerID(OrvMediaIdentity(QStringLiteral("bench")));
        call->setIncoming(true);
        PrlMediaConversationController::sharedController().addIncomingCall(call);
        call->_setStatus(4);
        callWindow = PrlMediaViewController::sharedController().viewForCall(call, nullptr, false)->windowController()->window();
        bare = std::make_unique<QWidget>();
        bare->resize(callWindow->size());
        microphone = new QProgressBar(bare.get());
        speaker = new QProgressBar(bare.get());
        status = new QLabel(bare.get());
        microphone->setGeometry(268, 28, 12, 44);
        speaker->setGeometry(284, 28, 12, 44);
        status->setGeometry(66, 50, 200, 34);
        for (QProgressBar* bar : {microphone, speaker}) {
            bar->setOrientation(Qt::Vertical);
            bar->setRange(0, 9);
            bar->setTextVisible(false);
        }
        bare->show();
        while (!callWindow->windowHandle()->isExposed() || !bare->windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }

    OrvMediaCallPtr const call = std::make_shared<OrvMediaCall>();
    QWidget* callWindow = nullptr;
    std::unique_ptr<QWidget> bare;
    QProgressBar* microphone = nullptr;
    QProgressBar* speaker = nullptr;
    QLabel* status = nullptr;
    int level = 0;
};

World& world()
{
    static World* const made = new World;
    return *made;
}

void CallView_LevelReportsVsBareProgressBars(benchmark::State& state)
{
    World& w = world();
    benchpairs::takeTurns(
        state, "call view level reports vs bare QProgressBar updates", "updates/s", 1.0,
        [&] {
            w.level = (w.level + 1) % 10;
            w.call->_updateAudioLevelForSource(1, w.level);
            w.call->_updateAudioLevelForSource(2, 9 - w.level);
            w.callWindow->repaint();
        },
        [&] {
            w.microphone->setValue(w.level);
            w.speaker->setValue(9 - w.level);
            w.status->setText(QStringLiteral("Connected ") + w.call->durationString());
            w.bare->repaint();
        });
}
BENCHMARK(CallView_LevelReportsVsBareProgressBars)->Unit(benchmark::kMicrosecond)->Repetitions(3);

} // namespace
