/*
 * Builds events that name this emitter as their source and hands them to NyxApplication, either to
 * be queued or to be delivered before the call returns. Shorter overloads fill in empty data and a
 * zero parameter, then pass through makeEvent().
 */
#include "nyx/Events/NyxEventEmitter.h"

#include "nyx/Events/NyxApplication.h"
#include "nyx/Events/NyxEventListener.h"

NyxEventEmitter::NyxEventEmitter() : m_pumpThreadId(NyxApplication::getPumpThreadId()) {}

NyxEventEmitter::~NyxEventEmitter() = default;

void NyxEventEmitter::setListener(NyxWeakPtr<NyxEventListener> listener) {
    // The id is read before the move below empties the local pointer. An empty or expired listener
    // gives 0.
    m_listenerThreadId = listener.isValid() ? listener.unsafeGet()->threadId() : 0;
    m_listener = std::move(listener);
}

NyxSharedPtr<NyxEvent> NyxEventEmitter::makeEvent(char const* code, NyxSharedPtr<NyxObject> data,
                                                  unsigned int parameter) {
    // The source is a weak pointer, so a queued event does not by itself keep its emitter alive.
    return NyxSharedPtr<NyxEvent>(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(this), code, std::move(data), parameter));
}

bool NyxEventEmitter::postEvent(char const* code, NyxSharedPtr<NyxObject> data, unsigned int parameter) {
    return postEvent(makeEvent(code, std::move(data), parameter));
}

bool NyxEventEmitter::postEvent(char const* code) { return postEvent(code, NyxSharedPtr<NyxObject>(), 0); }

bool NyxEventEmitter::postEvent(NyxWeakPtr<NyxEventListener> listener, char const* code,
                                NyxSharedPtr<NyxObject> data, unsigned int parameter) {
    return NyxApplication::postEvent(listener, makeEvent(code, std::move(data), parameter));
}

bool NyxEventEmitter::postEvent(NyxSharedPtr<NyxEvent> event) {
    return NyxApplication::postFromEmitter(*this, std::move(event));
}

void NyxEventEmitter::sendEvent(char const* code, NyxSharedPtr<NyxObject> data, unsigned int parameter) {
    // The temporary strong pointer keeps the emitter alive through the send, even if the listener
    // releases the last other reference to it.
    NyxApplication::sendEvent(NyxSharedPtr<NyxEventEmitter>(this), makeEvent(code, std::move(data), parameter));
}

void NyxEventEmitter::sendEvent(char const* code) { sendEvent(code, NyxSharedPtr<NyxObject>(), 0); }

void NyxEventEmitter::sendEvent(NyxSharedPtr<NyxEvent> event) {
    // The given event must not be null: it is only read here, and a fresh one is delivered.
    sendEvent(event->eventCode(), event->eventData(), event->eventParameter());
}
