#pragma once
// The program's login items: the user's autostart entries, in the order they start. An item is a
// program's path with its hide flag; entries of other programs are never changed.

#include <QList>
#include <QString>

#include "platform/desktop/Autostart.h"

using PrlLoginItems = QList<platform::desktop::LoginItem>;

// Read afresh at every call.
PrlLoginItems PrlLoginItemsHelpers_GetLoginItemsArray();
// The index of the first item of exactly that path; -1 for none.
int PrlLoginItemsHelpers_GetLoginItemIndexForAppPath(PrlLoginItems const& items, QString const& path);
bool PrlLoginItemsHelpers_IsAppInLoginItems(QString const& path);
// Adds an item at the end unless one has the path (its hide flag then stays); true.
bool PrlLoginItemsHelpers_AddAppToLoginItems(QString const& path, quint8 hide);
// Removes the first item of the path; whether one was there.
bool PrlLoginItemsHelpers_RemoveAppFromLoginItems(QString const& path);
