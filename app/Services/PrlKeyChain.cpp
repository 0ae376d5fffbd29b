/*
 * Holds the installed store in one atomic pointer, unowned and null until setShared is called.
 */
#include "app/Services/PrlKeyChain.h"

#include <atomic>

namespace {
std::atomic<PrlKeyChain*> g_keyChain{nullptr};
}

PrlKeyChain* PrlKeyChain::sharedInstance() { return g_keyChain.load(); }
void PrlKeyChain::setShared(PrlKeyChain* keyChain) { g_keyChain.store(keyChain); }
