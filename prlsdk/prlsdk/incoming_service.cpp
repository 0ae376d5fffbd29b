#include "prlsdk/prlsdk/incoming_service.h"

namespace prlsdk::in {

template class service_of<system>;

} // namespace prlsdk::in
