/*
 * Thin calls onto the desktop platform's autostart list; lookups scan a freshly read list by exact
 * path.
 */
#include "app/Services/PrlLoginItemsHelpers.h"

PrlLoginItems PrlLoginItemsHelpers_GetLoginItemsArray() { return platform::desktop::loginItems(); }

int PrlLoginItemsHelpers_GetLoginItemIndexForAppPath(PrlLoginItems const& items, QString const& path)
{
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).path == path)
            return i;
    return -1;
}

bool PrlLoginItemsHelpers_IsAppInLoginItems(QString const& path)
{
    // Index 0 is a match too, hence the comparison with zero.
    return PrlLoginItemsHelpers_GetLoginItemIndexForAppPath(PrlLoginItemsHelpers_GetLoginItemsArray(), path) >= 0;
}

bool PrlLoginItemsHelpers_AddAppToLoginItems(QString const& path, quint8 hide)
{
    // Any nonzero flag counts as hidden.
    platform::desktop::addToLoginItems(path, hide != 0);
    return true;
}

bool PrlLoginItemsHelpers_RemoveAppFromLoginItems(QString const& path) { return platform::desktop::removeFromLoginItems(path); }
