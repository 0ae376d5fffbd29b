// The friend list window's outline over 5,000 friends in 100 groups, beside a bare
// QStandardItemModel of the same rows in a tree view of its own: the first fill (ours: the window
// made over the registry, its outline reading the display list; the peer: the model built and set
// on its view), then 1,000 single presence changes as the registry announces them (ours: the
// registry updates the friend and the window redraws its row; the peer: the status item set).
// The outline's animation is left out (AnimatingOutlineBench measures it).

#include <benchmark/benchmark.h>

#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <memory>
#include <vector>

#include "app/FriendList/PrlFriendListController.h"
#include "app/bench/BenchAccount.h"
#include "app/bench/SharedWorld.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/PropertyList.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/appframe/bench/BenchApplication.h"
#include "testing/BenchPairs.h"

namespace {

constexpr int groupCount = 100;
constexpr int friendsPerGroup = 50;
constexpr int changes = 1000;

struct NoSignIn : PrlSignInService {
    bool logonUser(PrlUserPtr const&) override { return true; }
    void logoff(bool) override {}
    bool synchronousLogoffWithTimeout(double, bool) override { return true; }
    void closeAndCleanup() override {}
};

// The registry of 5,000 friends, all online, and the account over a scratch preference store.
struct World : BenchAccount {
    World()
    {
        ensureWidgetApplication();
        registry.setSendNotifications(false);
        for (int group = 0; group < groupCount; ++group) {
            PrlFriendGroupPtr const friends = registry.friendGroupWithName(QStringLiteral("Group %1").arg(group, 3, 10, QChar(u'0')));
            for (int member = 0; member < friendsPerGroup; ++member) {
                PrlUserPtr const user = registry.userWithID(QStringLiteral("friend%1_%2").arg(group).arg(member), 0);
                user->setIsOnline(true);
                registry.addFriend(user);
                friends->addUser(user);
                users.push_back(user);
            }
        }
        registry.setSendNotifications(true);
    }
    // The friend whose presence changes at the step, spread over the groups.
    PrlUserPtr const& changed(int step) const { return users[static_cast<std::size_t>(step * 37) % users.size()]; }

    PrlAppUser last{prefs, registry, false};
    NoSignIn signIn;
    PrlNetworkStatusHelper helper{signIn, prefs, account, last, [] { return true; }};
    std::vector<PrlUserPtr> users;
};

World& world() { return bench::sharedWorld<World>(); }

// The peer: the same groups and rows, name and status columns, in a tree view.
struct BareList {
    BareList(World& w)
    {
        model.setColumnCount(2);
        for (int group = 0; group < groupCount; ++group) {
            auto* const groupItem = new QStandardItem(QStringLiteral("Group %1").arg(group, 3, 10, QChar(u'0')));
            for (int member = 0; member < friendsPerGroup; ++member) {
                PrlUserPtr const& user = w.users[static_cast<std::size_t>(group * friendsPerGroup + member)];
                auto* const status = new QStandardItem(user->stateDisplayString());
                groupItem->appendRow({new QStandardItem(user->displayName()), status});
                statuses.insert(user.get(), status);
            }
            model.appendRow(groupItem);
        }
        view.setModel(&model);
        view.expandAll();
    }
    QStandardItemModel model;
    QTreeView view;
    QHash<PrlUser const*, QStandardItem*> statuses;
};

std::unique_ptr<PrlFriendListController> makeController(World& w)
{
    auto controller = std::make_unique<PrlFriendListController>(w.prefs, w.registry, w.account, w.helper);
    controller->outlineView().disableAnimations();
    return controller;
}

void FriendList_FillVsBareModel(benchmark::State& state)
{
    World& w = world();
    std::unique_ptr<PrlFriendListController> controller;
    std::unique_ptr<BareList> bare;
    benchpairs::takeTurns(
        state, "friend list window filled with 5,000 friends in 100 groups vs a QStandardItemModel in a tree view",
        "fills/s", 1.0, [&] { controller = makeController(w); }, [&] { bare = std::make_unique<BareList>(w); },
        [&] {
            if (controller->outlineView().numberOfRows() != groupCount * (friendsPerGroup + 1))
                state.SkipWithError("the outline does not show every friend");
            controller.reset();
            bare.reset();
        });
}
BENCHMARK(FriendList_FillVsBareModel)->Unit(benchmark::kMillisecond)->Repetitions(3);

void FriendList_PresenceChangesVsBareModel(benchmark::State& state)
{
    World& w = world();
    std::unique_ptr<PrlFriendListController> const controller = makeController(w);
    BareList bare(w);
    int away = 0;
    benchpairs::takeTurns(
        state, "1,000 presence changes in the 5,000-friend window vs set on a QStandardItemModel", "changes/s", changes,
        [&] {
            for (int step = 0; step < changes; ++step)
                w.registry.updateInformation({{QStringLiteral("away_status"), away}}, w.changed(step));
        },
        [&] {
            for (int step = 0; step < changes; ++step) {
                PrlUserPtr const& user = w.changed(step);  // its status set by our turn just before
                bare.statuses.value(user.get())->setText(user->stateDisplayString());
            }
        },
        [&] { away = away == 0 ? PrlStatus::Busy : 0; });
}
BENCHMARK(FriendList_PresenceChangesVsBareModel)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace
