/*
 * Pairs each address-book action with the values of the property it works on, and turns the
 * enabled pairs into menu items.
 */
#include "app/AddressBook/PrlCardActions.h"

#include "plugins/AddressBookActions/ParlaneABActions.h"

int PrlCardActions::addItemsForCard(QMenu& menu, ab::PersonPtr const& card)
{
    // The info window shows "No Actions" for this 0.
    if (!card)
        return 0;
    int added = 0;
    for (ParlaneABAction const* action : ParlaneABAction::all())
        for (ab::MultiValue::Entry const& entry : card->multiValue(action->actionProperty()).entries()) {
            if (!action->shouldEnableActionForPerson(*card, entry.identifier))
                continue;
            QString const title = action->titleForPerson(*card, entry.identifier) + QStringLiteral(": ") + entry.value.toString();
            // A single & would be taken as a shortcut mark: "R&D" becomes "R&&D", which is
            // displayed as "R&D".
            QString const shown = QString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));  // no mnemonic
            // The menu's item holds the card: it performs on what the card holds when chosen.
            menu.addAction(shown, [action, card, identifier = entry.identifier] { action->performActionForPerson(*card, identifier); });
            ++added;
        }
    return added;
}
