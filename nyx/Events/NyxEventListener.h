#pragma once
// The receiving side of the event system. Posted events reach processEvent on the run loop the
// listener was created under (its thread's run loop, or the main run loop).

#include "nyx/Events/NyxEvent.h"

class NyxEventListener : public virtual NyxObject {
public:
    NyxEventListener();
    // The copy keeps the listening flag and is bound to the run loop of the thread that copies.
    NyxEventListener(NyxEventListener const& other);
    NyxEventListener& operator=(NyxEventListener const& other);
    ~NyxEventListener() override;

    // While not listening, every event that reaches the listener is dropped.
    void setIsListening(int listening) { m_listening = listening; }
    int isListening() const { return m_listening; }
    // The run loop whose thread runs processEvent for posted events; 0 for the main run loop.
    long long threadId() const { return m_pumpThreadId; }

    // The event system's single way in: processEvent when listening, else nothing.
    void receiveEvent(NyxSharedPtr<NyxEvent> event);
    virtual void processEvent(NyxSharedPtr<NyxEvent> event) = 0;

protected:
    void setThreadId(long long pumpThreadId) { m_pumpThreadId = pumpThreadId; }

private:
    int m_listening = 1;
    long long m_pumpThreadId;
};
