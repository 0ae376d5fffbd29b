// A friend list of 2,000 rows (20 groups of 99 friends, all expanded) in which ten friends move to
// the next group at each refresh. One animated refresh (snapshot, reload keeping expansion and
// selection, row association, first frame) beside a bare QTreeView reset of the same data with its
// groups expanded again and its rows painted; and the slowest frame of a 0.4 s animation over those
// rows beside the slowest full repaint of the bare view.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>
#include <QWindow>

#include <chrono>
#include <memory>
#include <vector>

#include "app/UI/PrlAnimatingOutlineView.h"
#include "platform/appframe/bench/BenchApplication.h"
#include "testing/BenchPairs.h"

using namespace appframe;

namespace {

constexpr int groups = 20;
constexpr int friendsPerGroup = 99;
constexpr int moved = 10;

struct Entry {
    QString name;
    std::vector<std::shared_ptr<Entry>> children;
};
using EntryPtr = std::shared_ptr<Entry>;

class FriendList : public OutlineDataSource {
public:
    FriendList()
    {
        registerItemClass<Entry>();
        for (int group = 0; group < groups; ++group) {
            auto entry = std::make_shared<Entry>(Entry{QStringLiteral("Group %1").arg(group), {}});
            for (int member = 0; member < friendsPerGroup; ++member)
                entry->children.push_back(std::make_shared<Entry>(Entry{QStringLiteral("friend%1.%2").arg(group).arg(member), {}}));
            roots.push_back(std::move(entry));
        }
    }
    // Ten friends of one group go to the end of the next.
    void moveFriends()
    {
        auto& from = roots[m_round % groups]->children;
        auto& to = roots[(m_round + 1) % groups]->children;
        to.insert(to.end(), from.begin(), from.begin() + moved);
        from.erase(from.begin(), from.begin() + moved);
        ++m_round;
    }

    std::vector<EntryPtr> roots;

    std::vector<EntryPtr> const& childrenOf(QVariant const& item) const
    {
        return item.isValid() ? item.value<EntryPtr>()->children : roots;
    }
    int numberOfChildrenOfItem(QVariant const& item) override { return static_cast<int>(childrenOf(item).size()); }
    QVariant child(int index, QVariant const& item) override { return QVariant::fromValue(childrenOf(item)[index]); }
    bool isItemExpandable(QVariant const& item) override { return item.value<EntryPtr>()->name.startsWith(u'G'); }
    QVariant objectValueForTableColumn(QString const&, QVariant const& item) override { return item.value<EntryPtr>()->name; }

private:
    int m_round = 0;
};

struct World {
    World()
    {
        ensureWidgetApplication();
        animated = std::make_unique<PrlAnimatingOutlineView>();
        animated->setDataSource(&friends, {{"name", "Name"}});
        bareModel = std::make_unique<OutlineDataSourceModel>(&friends);
        bare = std::make_unique<QTreeView>();
        bare->setUniformRowHeights(true);
        bare->setModel(bareModel.get());
        for (QTreeView* view : {static_cast<QTreeView*>(animated.get()), bare.get()}) {
            view->resize(300, 600);
            view->show();
        }
        // Painting needs the windows on screen.
        while (!animated->windowHandle()->isExposed() || !bare->windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        for (EntryPtr const& group : friends.roots)
            animated->expandItem(QVariant::fromValue(group));
        expandBare();
    }
    void expandBare()
    {
        for (int row = 0; row < bareModel->rowCount(); ++row)
            bare->expand(bareModel->index(row, 0));
    }
    void refreshAnimated()
    {
        animated->initializeAnimation();
        friends.moveFriends();
        animated->startAnimation();
    }
    void resetBare()
    {
        bareModel->reloadData();
        expandBare();
        bare->viewport()->repaint();
    }

    FriendList friends;
    std::unique_ptr<PrlAnimatingOutlineView> animated;
    std::unique_ptr<OutlineDataSourceModel> bareModel;
    std::unique_ptr<QTreeView> bare;  // the views after the application, kept to the end like it
};

World& world()
{
    static World* const made = new World;
    return *made;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void AnimatingOutline_RefreshVsBareReset(benchmark::State& state)
{
    World& w = world();
    benchpairs::takeTurns(
        state, "animated refresh of a 2,000-row outline vs a bare QTreeView reset", "refreshes/s", 1.0,
        [&] {
            w.refreshAnimated();
            if (!w.animated->isAnimationRunning())
                state.SkipWithError("the refresh did not animate");
        },
        [&] { w.resetBare(); }, [&] { w.animated->reloadData(); /* ends the animation, untimed */ });
}
BENCHMARK(AnimatingOutline_RefreshVsBareReset)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Plays whole animations on the real clock, one frame per firing of the run loop's timers, and
// reports the slowest frame beside the slowest full repaint of the bare view.
void AnimatingOutline_SlowestFrameVsBareRepaint(benchmark::State& state)
{
    World& w = world();
    std::vector<double> frames, repaints;
    for (auto _ : state) {
        w.refreshAnimated();
        int played = 0;
        while (w.animated->isAnimationRunning()) {
            auto const start = std::chrono::steady_clock::now();
            if (RunLoop::fireDueTimers() > 0) {
                frames.push_back(secondsSince(start));
                ++played;
            }
        }
        for (int repaint = 0; repaint < played; ++repaint) {
            auto const start = std::chrono::steady_clock::now();
            w.bare->viewport()->repaint();
            repaints.push_back(secondsSince(start));
        }
        state.counters["frames"] = played;
    }
    benchpairs::recordLatency("slowest frame of a 0.4 s animation over 2,000 rows vs slowest bare repaint", benchpairs::Side::Ours,
                              frames, 1.0);
    benchpairs::recordLatency("slowest frame of a 0.4 s animation over 2,000 rows vs slowest bare repaint", benchpairs::Side::Peer,
                              repaints, 1.0);
}
BENCHMARK(AnimatingOutline_SlowestFrameVsBareRepaint)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
