#pragma once
// Login items over the user's XDG autostart entries ($XDG_CONFIG_HOME/autostart/*.desktop), in
// the order of their file names: an item's path is the program its Exec starts, its hide flag the
// key "X-Parlane-Hide". Entries that start other programs are never changed; an entry without a
// program is skipped. Adding writes an entry of our own; removing deletes the first entry of the
// path.

#include <QList>
#include <QString>

namespace platform::desktop {

struct LoginItem {
    QString path;
    bool hide = false;
    QString entryFile;
};

QList<LoginItem> loginItems();
bool isInLoginItems(QString const& path);
// Adds an entry when none starts the path (an existing one keeps its hide flag); true when the
// path is listed afterwards.
bool addToLoginItems(QString const& path, bool hide);
// True when an entry was found and removed.
bool removeFromLoginItems(QString const& path);

} // namespace platform::desktop
