#pragma once
// The address-book actions a card offers: one menu item per enabled action and value of the
// action's property ("Call with Parlane: +1 555 0100"), performed when chosen.

#include <QMenu>

#include "app/ContentFeeds/PrlAddressBookAdditions.h"

namespace PrlCardActions {
// Adds the card's items to the menu; answers how many.
int addItemsForCard(QMenu& menu, ab::PersonPtr const& card);
} // namespace PrlCardActions
