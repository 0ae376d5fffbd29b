/*
 * Keeps the installed bridge as one atomic pointer, not owned here; null until setShared.
 */
#include "app/Services/PrlServiceRequests.h"

#include <atomic>

namespace {
std::atomic<PrlServiceRequests*> g_service{nullptr};
}

PrlServiceRequests* PrlServiceRequests::shared() { return g_service.load(); }
void PrlServiceRequests::setShared(PrlServiceRequests* service) { g_service.store(service); }
