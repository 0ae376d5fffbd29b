/*
 * Holds the process-wide slots that connect the service code to implementations installed at run
 * time. The pointers are stored without ownership and start out null, so callers of shared() have
 * to allow for null.
 */
#include "app/Services/PrlWebPages.h"

#include <atomic>

namespace {
std::atomic<PrlWebFormWindowControllerServices*> g_webForms{nullptr};
std::atomic<PrlMainControllerServices*> g_mainController{nullptr};
}

PrlWebFormWindowControllerServices* PrlWebFormWindowControllerServices::shared() { return g_webForms.load(); }
void PrlWebFormWindowControllerServices::setShared(PrlWebFormWindowControllerServices* controller) { g_webForms.store(controller); }
PrlMainControllerServices* PrlMainControllerServices::shared() { return g_mainController.load(); }
void PrlMainControllerServices::setShared(PrlMainControllerServices* controller) { g_mainController.store(controller); }

#include "app/Services/PrlDisplayImageArbitrator.h"

PrlDisplayImageArbitrator::Factory& PrlDisplayImageArbitrator::factory()
{
    // Built on the first call, so it exists however early a caller asks.
    static Factory installed;
    return installed;
}
