/*
 * Instantiates service_of<system> here, matching the header's extern template declaration.
 */
#include "prlsdk/prlsdk/outgoing_service.h"

namespace prlsdk::out {

template class service_of<system>;

} // namespace prlsdk::out
