#include "nyx/Common/NyxLeakCheck.h"

#include <prenv.h>
#include <prlock.h>
#include <unicode/uclean.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <utility>

#include "nyx/Common/NyxObject.h"
#include "nyx/Threads/OrvBTrace.h"

namespace {

char const* const rule = "+------------------------------------------------------";

int g_maxFrames = 10;
// Null while checking is off. Set at start-up and cleared at shut-down, when no other thread makes
// or drops objects.
std::atomic<PRLock*> g_lock{nullptr};
std::map<NyxObject const*, OrvBFrame*>* g_table = nullptr;  // guarded by g_lock
unsigned long long g_allocations = 0;
unsigned long long g_deallocations = 0;
unsigned long long g_simultaneous = 0;

void line(char const* text) {
    std::cerr << text << std::endl;
}

void printReport() {
    std::cerr << "| " << g_allocations << " objects allocated / " << g_deallocations << " released." << std::endl;
    std::cerr << "| " << g_simultaneous << " maximum simultaneously allocated objects." << std::endl;
    if (g_table->empty()) {
        line("| no leaks.");
        return;
    }
    std::cerr << "| " << g_table->size() << " objects LeaKeD:" << std::endl;
    int position = 0;
    for (auto& [object, trace] : *g_table) {
        std::cerr << "  " << position++ << ": " << static_cast<void const*>(object) << " - " << object->toString()
                  << std::endl;
        if (g_maxFrames == 0)
            continue;
        char* text = OrvBFormat(trace);
        OrvBFree(std::exchange(trace, nullptr));
        if (text)
            std::cerr << text << std::endl;
        OrvBFormatFree(text);
    }
}

}  // namespace

std::atomic<bool> NyxLeakCheck::s_on{false};

void NyxLeakCheck::nyxInternalInit() {
    if (!PR_GetEnv("NyxLeakCheck") || g_lock.load())
        return;
    char const* frames = PR_GetEnv("NyxLeakCheckMaxFrames");
    if (frames)
        g_maxFrames = std::atoi(frames);
    line(rule);
    line("| Nyx allocation profiling and leak checking enabled.");
    std::cerr << "| Backtrace depth: " << g_maxFrames
              << (frames ? "" : " (override with env var 'NyxLeakCheckMaxFrames')") << std::endl;
    line(rule);
    g_table = new std::map<NyxObject const*, OrvBFrame*>;
    g_lock.store(PR_NewLock());
    s_on.store(true, std::memory_order_release);
}

void NyxLeakCheck::nyxInternalDestroy(int) {
    if (PRLock* lock = g_lock.load()) {
        s_on.store(false, std::memory_order_release);
        PR_Lock(lock);
        if (PR_GetEnv("NyxLeakCheck")) {
            line(rule);
            printReport();
            line(rule);
        }
        for (auto const& [object, trace] : *g_table)
            OrvBFree(trace);
        delete g_table;
        g_table = nullptr;
        g_lock.store(nullptr);
        PR_Unlock(lock);
        PR_DestroyLock(lock);
    }
    u_cleanup();
}

void NyxLeakCheck::objectAllocated(NyxObject const* object) {
    PRLock* lock = g_lock.load(std::memory_order_acquire);
    if (!lock)
        return;
    OrvBFrame* trace = g_maxFrames > 0 ? OrvBTraceLimit(static_cast<unsigned int>(g_maxFrames)) : nullptr;
    PR_Lock(lock);
    if (g_table) {
        if (!g_table->emplace(object, trace).second)
            OrvBFree(trace);
        trace = nullptr;
        ++g_allocations;
        if (g_table->size() > g_simultaneous)
            g_simultaneous = g_table->size();
    }
    PR_Unlock(lock);
    OrvBFree(trace);
}

void NyxLeakCheck::objectDeallocated(NyxObject const* object) {
    PRLock* lock = g_lock.load(std::memory_order_acquire);
    if (!lock)
        return;
    PR_Lock(lock);
    // An object born before checking began is not in the table and does not count.
    if (g_table) {
        if (auto found = g_table->find(object); found != g_table->end()) {
            OrvBFree(found->second);
            g_table->erase(found);
            ++g_deallocations;
        }
    }
    PR_Unlock(lock);
}

std::size_t NyxLeakCheck::liveObjects() {
    PRLock* lock = g_lock.load(std::memory_order_acquire);
    if (!lock)
        return 0;
    PR_Lock(lock);
    std::size_t const live = g_table ? g_table->size() : 0;
    PR_Unlock(lock);
    return live;
}
