// The idle benchmark's peer: a bare Qt program that shows a tree view of 5,000 rows (a name and a
// status each, in one group) and does nothing else until it is ended.

#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QStandardItemModel model;
    model.setHorizontalHeaderLabels({QStringLiteral("Friend"), QStringLiteral("Status")});
    auto* const group = new QStandardItem(QStringLiteral("Friends"));
    for (int row = 0; row < 5000; ++row)
        group->appendRow({new QStandardItem(QStringLiteral("friend%1").arg(row)), new QStandardItem(QStringLiteral("Available"))});
    model.appendRow(group);
    QTreeView view;
    view.setModel(&model);
    view.expandAll();
    view.resize(260, 600);
    view.show();
    return QApplication::exec();
}
