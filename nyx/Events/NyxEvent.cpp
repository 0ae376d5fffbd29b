#include "nyx/Events/NyxEvent.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <utility>

#include "nyx/Events/NyxEventEmitter.h"

namespace {

// Memory of freed plain events. Any thread pushes a block; a thread that needs one takes the whole
// stack at once into a list of its own, so no block is ever popped by two threads (no ABA).
struct FreeBlock {
    FreeBlock* next;
};
std::atomic<FreeBlock*> g_returned{nullptr};

// Pushes a chain of blocks, from first to last, with one compare-and-swap.
void giveBack(FreeBlock* first, FreeBlock* last) {
    FreeBlock* top = g_returned.load(std::memory_order_relaxed);
    do {
        last->next = top;
    } while (!g_returned.compare_exchange_weak(top, first, std::memory_order_release, std::memory_order_relaxed));
}

// The blocks this thread has taken, and those it freed and has not handed back yet: freed blocks
// go back in chains, so that the shared stack changes once per chain rather than per event.
struct LocalBlocks {
    static constexpr int chain = 32;
    FreeBlock* head = nullptr;
    FreeBlock* freed = nullptr;
    FreeBlock* lastFreed = nullptr;
    int freedCount = 0;
    bool ended = false;  // freed at the thread's very end, after this was destroyed

    void free(FreeBlock* block) {
        if (ended) {
            giveBack(block, block);
            return;
        }
        block->next = freed;
        freed = block;
        if (!lastFreed)
            lastFreed = block;
        if (++freedCount == chain)
            handBack();
    }
    void handBack() {
        if (freed)
            giveBack(freed, lastFreed);
        freed = lastFreed = nullptr;
        freedCount = 0;
    }
    ~LocalBlocks() {
        ended = true;
        handBack();
        while (head) {
            FreeBlock* block = std::exchange(head, head->next);
            giveBack(block, block);
        }
    }
};
// Read on every event made and freed: in the static TLS block, without a lookup per access.
[[gnu::tls_model("initial-exec")]] thread_local LocalBlocks t_blocks;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool pooled = false;  // the sanitizers watch every block through the allocator
#else
constexpr bool pooled = true;
#endif

}  // namespace

void* NyxEvent::operator new(std::size_t size) {
    if (pooled && size == sizeof(NyxEvent)) {
        LocalBlocks& local = t_blocks;
        if (!local.head)
            local.head = g_returned.exchange(nullptr, std::memory_order_acquire);
        if (local.head)
            return std::exchange(local.head, local.head->next);
    }
    return ::operator new(std::max(size, sizeof(FreeBlock)));
}

void NyxEvent::operator delete(void* memory, std::size_t size) noexcept {
    if (pooled && size == sizeof(NyxEvent))
        t_blocks.free(static_cast<FreeBlock*>(memory));
    else
        ::operator delete(memory);
}

NyxEventBase::~NyxEventBase() = default;

NyxEvent::NyxEvent(NyxWeakPtr<NyxEventEmitter> source, char const* code) : NyxEventBase(code), m_source(source) {}

NyxEvent::NyxEvent(NyxWeakPtr<NyxEventEmitter> source, char const* code, NyxSharedPtr<NyxObject> data,
                   unsigned int parameter)
    : NyxEventBase(code, parameter), m_source(std::move(source)), m_data(std::move(data)) {}

NyxEvent::~NyxEvent() = default;

char const* NyxEvent::toString(int detail) const {
    if (detail == 0)
        return NyxObject::toString(0);
    std::string text = NyxObject::toString(detail);
    text += "\n\teventCode: ";
    text += eventCode() ? eventCode() : "";
    text += "\n\teventParameter: " + std::to_string(eventParameter());
    text += "\n\teventData: ";
    text += m_data.get() ? m_data->toString(detail) : "NULL";
    text += "\n\teventSource: ";
    auto source = m_source.makeStrong();
    text += source.get() ? source->toString(detail) : "invalid weak ptr";
    const_cast<NyxEvent*>(this)->setStringRepresentation(text.c_str());
    return stringRepresentation();
}
