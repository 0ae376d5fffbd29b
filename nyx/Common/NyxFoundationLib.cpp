#include "nyx/Common/NyxFoundationLib.h"

#include <unicode/uclean.h>

#include "nyx/Common/NyxInitializers.h"
#include "nyx/Common/NyxLeakCheck.h"
#include "nyx/Common/NyxObject.h"
#include "nyx/Events/NyxApplication.h"
#include "nyx/Events/NyxTimer.h"
#include "nyx/Log/NyxLog.h"
#include "nyx/Log/NyxLogAppenderFactory.h"
#include "nyx/Log/NyxLogConsoleAppender.h"
#include "nyx/Log/NyxLogDetailedLayout.h"
#include "nyx/Log/NyxLogFileAppender.h"
#include "nyx/Log/NyxLogFilterAppender.h"
#include "nyx/Log/NyxLogLayoutFactory.h"
#include "nyx/Log/NyxLogRollingFileAppender.h"
#include "nyx/Log/NyxLogSimpleLayout.h"
#include "nyx/Log/NyxLogStandardLayout.h"
#include "nyx/Network/NyxFastSocketManager.h"
#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "nyx/Network/NyxNetworkInterfaceWatcher.h"
#include "nyx/Network/NyxSOCKSConnection.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "nyx/Network/NyxUDPConnection.h"
#include "nyx/Threads/NyxThread.h"

namespace {

struct Hooks {
    void (*init)();
    void (*destroy)(int);
};

template <class Owner>
constexpr Hooks hooksOf() {
    return Hooks{&Owner::nyxInternalInit, &Owner::nyxInternalDestroy};
}

// The start-up order; shut-down runs it from the bottom up. A class that joins the library adds
// its line at its place.
Hooks const g_hooks[] = {
    hooksOf<NyxRefCounter>(),  //  1
    hooksOf<NyxLeakCheck>(),   //  2
    hooksOf<NyxThread>(),      //  3
    hooksOf<NyxLog>(),                     //  4
    hooksOf<NyxLogAppenderFactory>(),      //  5
    hooksOf<NyxLogConsoleAppender>(),      //  6
    hooksOf<NyxLogFileAppender>(),         //  7
    hooksOf<NyxLogFilterAppender>(),       //  8
    hooksOf<NyxLogRollingFileAppender>(),  //  9
    hooksOf<NyxLogLayoutFactory>(),        // 10
    hooksOf<NyxLogDetailedLayout>(),       // 11
    hooksOf<NyxLogSimpleLayout>(),         // 12
    hooksOf<NyxLogStandardLayout>(),       // 13
    hooksOf<NyxApplication>(),   // 14
    hooksOf<NyxTimerManager>(),  // 15
    hooksOf<NyxFastSocketManager>(),         // 16
    hooksOf<NyxNetworkConnectionFactory>(),  // 17
    hooksOf<NyxSOCKSConnection>(),           // 18
    hooksOf<NyxTCPConnection>(),             // 19
    hooksOf<NyxUDPConnection>(),             // 20
    hooksOf<NyxNetworkInterfaceWatcher>(),   // 21
};

}  // namespace

int NyxFoundationLib::_nyxInitialized = 0;
int NyxFoundationLib::m_alreadyInitialized = 0;
int NyxFoundationLib::_nyxDestroyed = 0;

void NyxFoundationLib::nyxInit() {
    NyxInitializers::startLibrary(_nyxInitialized, _nyxInit, nyxDestroy);
}

void NyxFoundationLib::_nyxInit() {
    if (m_alreadyInitialized)
        return;
    for (auto const& hooks : g_hooks)
        hooks.init();
    m_alreadyInitialized = 1;
}

void NyxFoundationLib::nyxDestroy(int join) {
    NyxInitializers::stopLibrary(_nyxDestroyed, nyxDestroy, _nyxDestroy, join);
}

void NyxFoundationLib::_nyxDestroy(int join) {
    if (!m_alreadyInitialized)
        return;
    for (auto hooks = std::rbegin(g_hooks); hooks != std::rend(g_hooks); ++hooks)
        hooks->destroy(join);
    u_cleanup();
}
