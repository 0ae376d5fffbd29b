#include "nyx/Common/NyxObject.h"

#include "nyx/Common/NyxLeakCheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// One step of waiting for a held object lock: a short spin first, since the holder is only a few
// instructions from handing it back, then yielding, in case the holder was preempted.
void pauseBeforeRetry(int& spins)
{
    constexpr int spinLimit = 64;
    if (spins < spinLimit) {
        ++spins;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    } else {
        std::this_thread::yield();
    }
}

char* copyText(char const* text)
{
    if (!text)
        return nullptr;
    std::size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, text, size);
    return copy;
}

} // namespace

void NyxRefCounter::ObjectLock::waitAndAcquire()
{
    // Tries the compare-and-swap only when the word reads free, so waiters do not keep stealing
    // the cache line from the holder.
    int spins = 0;
    while (m_lifeline->owner.load(std::memory_order_relaxed) != 0 || !cas(&m_lifeline->owner, 0, identity()))
        pauseBeforeRetry(spins);
}

bool NyxRefCounter::intrusive_ptr_release(NyxObject const* object)
{
    if (object->decrementStrongReferenceCount() != 0)
        return false;
    NyxObject::Lifeline* lifeline = object->m_lifeline.load(std::memory_order_relaxed);
    if (NyxObject::isLifeline(lifeline))
        lifeline->alive.store(0, std::memory_order_release);
    else
        object->m_lifeline.store(NyxObject::diedWithoutLifeline(), std::memory_order_relaxed);
    return true;
}

void NyxRefCounter::releaseLast(NyxObject const* object)
{
    // The caller holds what may be the only unit, so nobody else can reach the object to take a
    // first weak reference now; reading the count with acquire makes a lifeline that another holder
    // made before it let go of its unit visible here.
    static_cast<void>(object->m_strongReferenceCount.load(std::memory_order_acquire));
    NyxObject::Lifeline* lifeline = object->m_lifeline.load(std::memory_order_acquire);
    // Without weak references (none ever, or only the object's own share left) nobody can promote
    // the object while it dies.
    bool dead;
    if (!NyxObject::isLifeline(lifeline) || lifeline->holders.load(std::memory_order_acquire) == 1) {
        dead = intrusive_ptr_release(object);
    } else {
        ObjectLock lock(lifeline);
        dead = intrusive_ptr_release(object);
    }
    if (dead)
        delete object;
}

void NyxRefCounter::dropUnitsButOne(NyxObject const* object, std::int32_t units)
{
    object->decrementStrongReferenceCountBy(units);
}

std::int32_t NyxRefCounter::strongReferenceCount(NyxObject* object)
{
    return object->strongReferenceCount();
}

NyxRefCounter::ObjectLifeline* NyxRefCounter::lifeline(NyxObject* object)
{
    return object->lifeline();
}

NyxObject::NyxObject()
{
    NyxLeakCheck::objectAllocated(this);
}

NyxObject::~NyxObject()
{
    // Released through its last strong reference, the object is marked dead already; one destroyed
    // any other way (on the stack, as a member, by a direct delete) is marked here, so that its weak
    // references turn invalid rather than dangling.
    Lifeline* lifeline = m_lifeline.load(std::memory_order_acquire);
    if (isLifeline(lifeline)) {
        if (lifeline->alive.load(std::memory_order_relaxed) != 0) {
            NyxRefCounter::ObjectLock lock(lifeline);
            lifeline->alive.store(0, std::memory_order_release);
        }
        lifeline->letGo();
    }
    std::free(m_stringRepresentation);
    NyxLeakCheck::objectDeallocated(this);
}

NyxRefCounter::ObjectLifeline* NyxObject::lifeline() const
{
    Lifeline* current = m_lifeline.load(std::memory_order_acquire);
    if (isLifeline(current))
        return current;
    // Several threads may take a first weak reference at once: one lifeline wins, the others go.
    auto* made = new Lifeline(current == diedWithoutLifeline() ? 0 : 1);
    while (!m_lifeline.compare_exchange_weak(current, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
        if (isLifeline(current)) {
            delete made;
            return current;
        }
        made->alive.store(current == diedWithoutLifeline() ? 0 : 1, std::memory_order_relaxed);
    }
    return made;
}

bool NyxObject::objectDestroyed() const
{
    Lifeline* lifeline = m_lifeline.load(std::memory_order_acquire);
    if (!isLifeline(lifeline))
        return lifeline == diedWithoutLifeline();
    return lifeline->alive.load(std::memory_order_acquire) == 0;
}

char const* NyxObject::toString(int detailed) const
{
    setStringRepresentation(nullptr);
    char const* name = nyxRuntimeType().name();
    if (detailed == 0)
        return name;
    char const* format = "%s@%p (%d/%ld strong/weak refs)";
    Lifeline* lifeline = m_lifeline.load(std::memory_order_acquire);
    long holders = isLifeline(lifeline) ? lifeline->use_count() : 1;
    int size = std::snprintf(nullptr, 0, format, name, static_cast<void const*>(this), strongReferenceCount(), holders);
    m_stringRepresentation = static_cast<char*>(std::malloc(size + 1));
    if (!m_stringRepresentation)
        throw std::bad_alloc();
    std::snprintf(m_stringRepresentation, size + 1, format, name, static_cast<void const*>(this), strongReferenceCount(), holders);
    return m_stringRepresentation;
}

void NyxObject::setStringRepresentation(char const* text) const
{
    char* copy = copyText(text);
    std::free(m_stringRepresentation);
    m_stringRepresentation = copy;
}
