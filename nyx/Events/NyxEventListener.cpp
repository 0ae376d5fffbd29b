/*
 * Binds a listener to the run loop of the constructing thread and lets the listening flag decide
 * whether an event reaches processEvent().
 */
#include "nyx/Events/NyxEventListener.h"

#include "nyx/Events/NyxApplication.h"

NyxEventListener::NyxEventListener() : m_pumpThreadId(NyxApplication::getPumpThreadId()) {}

NyxEventListener::NyxEventListener(NyxEventListener const& other)
    : NyxObject(), m_listening(other.m_listening), m_pumpThreadId(NyxApplication::getPumpThreadId()) {}

NyxEventListener& NyxEventListener::operator=(NyxEventListener const& other) {
    m_listening = other.m_listening;
    m_pumpThreadId = other.m_pumpThreadId;
    return *this;
}

NyxEventListener::~NyxEventListener() = default;

void NyxEventListener::receiveEvent(NyxSharedPtr<NyxEvent> event) {
    // The flag is read at delivery, so turning listening off also drops events queued before that.
    if (m_listening)
        processEvent(std::move(event));
}
