#include "kalo/Core/KALOInitialize.h"

#include "http/OrvHTTPClient.h"
#include "kalo/Core/KALOMessage.h"
#include "nyx/Common/NyxFoundationLib.h"
#include "platform/NyxSSL/NyxSSLLib.h"

#include <mutex>

namespace {

// Made while the library loads, before any entry point can run.
std::recursive_mutex g_startupLock;
int g_startupCount = 0;

}  // namespace

void KALOInitialize(unsigned short vendor, unsigned short version)
{
    std::lock_guard lock(g_startupLock);
    if (g_startupCount == 0) {
        NyxFoundationLib::nyxInit();
        NyxSSLLib::nyxInit();
        OrvHTTPClient::nyxInit();
        KALOMessage::initialize(vendor, version);
    }
    ++g_startupCount;
}

void KALOCleanup()
{
    std::lock_guard lock(g_startupLock);
    if (g_startupCount == 0 || --g_startupCount > 0)
        return;
    OrvHTTPClient::nyxDestroy(1);
    NyxSSLLib::nyxDestroy(1);
    NyxFoundationLib::nyxDestroy(1);
}

int KALOStartupCount()
{
    std::lock_guard lock(g_startupLock);
    return g_startupCount;
}
