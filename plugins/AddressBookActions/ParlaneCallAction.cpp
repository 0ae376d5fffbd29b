// The module of one address-book action: its entry answers the action.
#include "plugins/AddressBookActions/ParlaneABActions.h"

extern "C" ParlaneABAction const* parlane_address_book_action(void)
{
    return ParlaneABAction::all()[0];
}
