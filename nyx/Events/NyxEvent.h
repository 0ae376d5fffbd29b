#pragma once
// Events: a code (a pointer to an exported constant text, compared by identity), a number, the
// emitter that built the event (held weakly) and a payload object.

#include <atomic>

#include "nyx/Common/NyxSharedPtr.h"

class NyxEventEmitter;
class NyxEvent;

// A place in a run loop's queue. Every event carries one, so that posting it allocates nothing
// more; an event posted again while it is still queued gets one of its own. Copies are unqueued.
class NyxEventQueueLink {
public:
    NyxEventQueueLink() = default;
    NyxEventQueueLink(NyxEventQueueLink const&) {}
    NyxEventQueueLink& operator=(NyxEventQueueLink const&) { return *this; }

private:
    friend class NyxRunLoop;
    NyxEventQueueLink* next = nullptr;
    NyxEventEmitter* emitter = nullptr;  // holds one strong unit while queued
    NyxEvent* event = nullptr;           // holds one strong unit while queued
    bool separate = false;               // allocated for the post, freed after delivery
    std::atomic<bool> taken{false};      // the event's own link is in a queue
};

class NyxEventBase : public virtual NyxObject {
public:
    NyxEventBase() = default;
    explicit NyxEventBase(char const* code) : m_code(code) {}
    NyxEventBase(char const* code, unsigned int parameter) : m_code(code), m_parameter(parameter) {}
    NyxEventBase(NyxEventBase const& other) : NyxObject(), m_code(other.m_code), m_parameter(other.m_parameter) {}
    NyxEventBase& operator=(NyxEventBase const& other) {
        m_code = other.m_code;
        m_parameter = other.m_parameter;
        return *this;
    }
    ~NyxEventBase() override;

    char const* eventCode() const { return m_code; }
    void setEventCode(char const* code) { m_code = code; }
    unsigned int eventParameter() const { return m_parameter; }

private:
    char const* m_code = nullptr;
    unsigned int m_parameter = 0;
};

class NyxEvent : public virtual NyxEventBase {
public:
    NyxEvent() = default;
    NyxEvent(NyxWeakPtr<NyxEventEmitter> source, char const* code);
    NyxEvent(NyxWeakPtr<NyxEventEmitter> source, char const* code, NyxSharedPtr<NyxObject> data,
             unsigned int parameter);
    ~NyxEvent() override;

    NyxSharedPtr<NyxObject> eventData() const { return m_data; }
    NyxWeakPtr<NyxEventEmitter> eventSource() const { return m_source; }

    // Events are made on one thread and freed on another, in a steady stream: the memory of a
    // plain event goes back to a pool that the posting threads take from, instead of through the
    // allocator's arena of another thread. Other sizes (derived events) use the allocator.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size) noexcept;
    void setEventSource(NyxWeakPtr<NyxEventEmitter> source) { m_source = source; }

    // Detail 0: the class name. Otherwise the object's description followed by the code, the
    // parameter, the payload and the source, one per line; stored as the string representation.
    char const* toString(int detail) const override;

private:
    friend class NyxRunLoop;
    NyxWeakPtr<NyxEventEmitter> m_source;
    NyxSharedPtr<NyxObject> m_data;
    NyxEventQueueLink m_link;
};

// The payload of an event that carries one plain value.
template <class T>
class NyxEventDataHolder : public virtual NyxObject {
public:
    explicit NyxEventDataHolder(T const& value) : m_value(value) {}
    T m_value;
};
