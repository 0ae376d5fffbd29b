#include "nyx/Events/NyxEventEmitter.h"

#include "nyx/Events/NyxApplication.h"

NyxEventEmitter::NyxEventEmitter() : m_pumpThreadId(NyxApplication::getPumpThreadId()) {}

NyxEventEmitter::~NyxEventEmitter() = default;

NyxSharedPtr<NyxEvent> NyxEventEmitter::makeEvent(char const* code, NyxSharedPtr<NyxObject> data,
                                                  unsigned int parameter) {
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
    return NyxApplication::postEvent(NyxSharedPtr<NyxEventEmitter>(this), std::move(event));
}

void NyxEventEmitter::sendEvent(char const* code, NyxSharedPtr<NyxObject> data, unsigned int parameter) {
    NyxApplication::sendEvent(NyxSharedPtr<NyxEventEmitter>(this), makeEvent(code, std::move(data), parameter));
}

void NyxEventEmitter::sendEvent(char const* code) { sendEvent(code, NyxSharedPtr<NyxObject>(), 0); }

void NyxEventEmitter::sendEvent(NyxSharedPtr<NyxEvent> event) {
    sendEvent(event->eventCode(), event->eventData(), event->eventParameter());
}
