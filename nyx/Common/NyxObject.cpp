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

void NyxRefCounter::releaseLast(NyxObject const* object)
{
    bool dead;
    {
        ObjectLock lock(object->lifeline().get());
        dead = intrusive_ptr_release(object);
    }
    if (dead)
        delete object;
}

std::int32_t NyxRefCounter::strongReferenceCount(NyxObject* object)
{
    return object->strongReferenceCount();
}

std::shared_ptr<NyxRefCounter::ObjectLifeline> NyxRefCounter::lifeline(NyxObject* object)
{
    return object->lifeline();
}

NyxObject::NyxObject() : m_lifeline(std::make_shared<NyxRefCounter::ObjectLifeline>())
{
    NyxLeakCheck::objectAllocated(this);
}

NyxObject::~NyxObject()
{
    // Released through its last strong reference, the object is marked dead already; one destroyed
    // any other way (on the stack, as a member, by a direct delete) is marked here, so that its weak
    // references turn invalid rather than dangling.
    if (m_lifeline->alive.load(std::memory_order_relaxed) != 0) {
        NyxRefCounter::ObjectLock lock(m_lifeline.get());
        m_lifeline->alive.store(0, std::memory_order_release);
    }
    std::free(m_stringRepresentation);
    NyxLeakCheck::objectDeallocated(this);
}

char const* NyxObject::toString(int detailed) const
{
    setStringRepresentation(nullptr);
    char const* name = nyxRuntimeType().name();
    if (detailed == 0)
        return name;
    char const* format = "%s@%p (%d/%ld strong/weak refs)";
    long holders = m_lifeline ? m_lifeline.use_count() : 0;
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
