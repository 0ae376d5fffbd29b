#pragma once
// The sending side of the event system: one weakly held listener, and the run loop the emitter
// was created under. An emitter posts and sends only while a NyxSharedPtr holds it.

#include "nyx/Events/NyxEvent.h"

class NyxEventListener;

class NyxEventEmitter : public virtual NyxObject {
public:
    NyxEventEmitter();
    ~NyxEventEmitter() override;

    // The listener is alive when it is set (its owner passes it); the run loop it is bound to is
    // noted then, so that posting need not take a reference to it.
    void setListener(NyxWeakPtr<NyxEventListener> listener);
    NyxWeakPtr<NyxEventListener> const& listener() const { return m_listener; }
    // The run loop this emitter is bound to; 0 for the main run loop.
    long long threadId() const { return m_pumpThreadId; }
    // The run loop a post goes to: the listener's while it lives, else this emitter's own.
    long long targetThreadId() const { return m_listener.isValid() ? m_listenerThreadId : m_pumpThreadId; }

    // Queue an event from this emitter for its listener's run loop. False when the event system
    // is stopped or the run loop no longer exists.
    bool postEvent(char const* code, NyxSharedPtr<NyxObject> data, unsigned int parameter);
    bool postEvent(char const* code);
    // The same for another listener than the emitter's own.
    bool postEvent(NyxWeakPtr<NyxEventListener> listener, char const* code, NyxSharedPtr<NyxObject> data,
                   unsigned int parameter);
    // Posts the event object itself; its source is left as it is.
    bool postEvent(NyxSharedPtr<NyxEvent> event);

    // Deliver to the listener on the calling thread before returning.
    void sendEvent(char const* code, NyxSharedPtr<NyxObject> data, unsigned int parameter);
    void sendEvent(char const* code);
    // Sends a new event with the given one's code, data and parameter and this emitter as source.
    void sendEvent(NyxSharedPtr<NyxEvent> event);

protected:
    // The run-on calls bind their emitter to the run loop they target.
    void setThreadId(long long pumpThreadId) { m_pumpThreadId = pumpThreadId; }

private:
    NyxSharedPtr<NyxEvent> makeEvent(char const* code, NyxSharedPtr<NyxObject> data, unsigned int parameter);

    NyxWeakPtr<NyxEventListener> m_listener;
    long long m_listenerThreadId = 0;
    long long m_pumpThreadId;
};
