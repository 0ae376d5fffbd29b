// An outline of 5,000 rows in 100 groups through the data-source model (filled, every row read as
// a view reads it, then 1,000 single-row changes each read again), beside a QStandardItemModel
// holding the same rows and taking the same changes.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardItemModel>

#include <memory>
#include <vector>

#include "platform/appframe/DataSourceModels.h"
#include "testing/BenchPairs.h"

using namespace appframe;

namespace {

// Member rows come to 100 * 50 = 5,000 beside the 100 group rows, so a full read touches 5,100
// indexes.
constexpr int groups = 100;
constexpr int members = 50;
constexpr int changes = 1000;

void ensureApplication()
{
    // QApplication takes argc by reference and goes on using it and argv while it lives, so they
    // are static rather than locals of this call.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance())
        return;
    // Set before the constructor below, which is where Qt picks its platform plugin; a value
    // already in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
}

struct Row {
    QString name;
    std::vector<std::shared_ptr<Row>> children;
};
using RowPtr = std::shared_ptr<Row>;

// Items travel as QVariants holding a RowPtr, and an invalid QVariant stands for the invisible
// root, whose children are the groups.
class Rows : public OutlineDataSource {
public:
    Rows()
    {
        registerItemClass<Row>();
        for (int group = 0; group < groups; ++group) {
            auto row = std::make_shared<Row>(Row{QStringLiteral("Group %1").arg(group), {}});
            for (int member = 0; member < members; ++member)
                row->children.push_back(std::make_shared<Row>(Row{QStringLiteral("Friend %1.%2").arg(group).arg(member), {}}));
            roots.push_back(std::move(row));
        }
    }
    std::vector<RowPtr> roots;

    // The temporary RowPtr is gone on return, so the raw pointer relies on the tree still owning
    // the row; the item must hold a RowPtr, or the result is null.
    Row* of(QVariant const& item) const { return item.value<RowPtr>().get(); }
    std::vector<RowPtr> const& childrenOf(QVariant const& item) const { return item.isValid() ? of(item)->children : roots; }
    int numberOfChildrenOfItem(QVariant const& item) override { return static_cast<int>(childrenOf(item).size()); }
    QVariant child(int index, QVariant const& item) override { return QVariant::fromValue(childrenOf(item)[index]); }
    bool isItemExpandable(QVariant const& item) override { return !of(item)->children.empty(); }
    QVariant objectValueForTableColumn(QString const&, QVariant const& item) override { return of(item)->name; }
};

// Reads every row as a view showing them all would.
void readAll(QAbstractItemModel& model)
{
    for (int group = 0; group < model.rowCount(); ++group) {
        QModelIndex const parent = model.index(group, 0);
        benchmark::DoNotOptimize(parent.data());
        for (int member = 0; member < model.rowCount(parent); ++member)
            benchmark::DoNotOptimize(model.index(member, 0, parent).data());
    }
}

void BM_OutlineOverADataSource(benchmark::State& state)
{
    ensureApplication();
    Rows rows;
    // Goes into the changed texts, so that one round does not write the same names as the round
    // before.
    int round = 0;
    benchpairs::takeTurns(
        state, "outline of 5000 rows in 100 groups: fill, then 1000 single-row changes", "outlines/s", 1,
        [&] {
            // Made inside the turn, so filling and destroying the model count towards the time, as
            // they do for the other side.
            OutlineDataSourceModel model(&rows);
            readAll(model);
            for (int change = 0; change < changes; ++change) {
                // Change 123 lands on group 23, member 861 % 50 = 11. As 50 divides 100, change
                // 223 lands there too: the 1,000 changes fall on 100 rows, ten times each.
                RowPtr const& row = rows.roots[change % groups]->children[(change * 7) % members];
                row->name = QStringLiteral("Changed %1 %2").arg(round).arg(change);
                QVariant const item = QVariant::fromValue(row);
                // The name was changed in the row itself, without the model taking part, so the
                // model has to be told before the row is read again.
                model.reloadItem(item);
                benchmark::DoNotOptimize(model.indexesForItem(item).first().data());
            }
        },
        [&] {
            QStandardItemModel model;
            // Keeps the item pointers so that a change reaches its row without a search; the model
            // owns the items once their group is appended.
            std::vector<std::vector<QStandardItem*>> items(groups);
            for (int group = 0; group < groups; ++group) {
                auto* const parent = new QStandardItem(rows.roots[group]->name);
                for (int member = 0; member < members; ++member) {
                    items[group].push_back(new QStandardItem(rows.roots[group]->children[member]->name));
                    parent->appendRow(items[group].back());
                }
                model.appendRow(parent);
            }
            readAll(model);
            for (int change = 0; change < changes; ++change) {
                QStandardItem* const item = items[change % groups][(change * 7) % members];
                item->setText(QStringLiteral("Changed %1 %2").arg(round).arg(change));
                benchmark::DoNotOptimize(item->index().data());
            }
        },
        [&] { ++round; });
}
BENCHMARK(BM_OutlineOverADataSource)->Unit(benchmark::kMillisecond);

} // namespace
