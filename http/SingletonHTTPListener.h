#pragma once

#include "http/OrvHTTPClient.h"
#include "nyx/Threads/NyxMutex.h"

#include <functional>
#include <map>

// The process-wide listener of one-shot requests: it holds each new client and its listener
// until the client's first event, then makes that listener the client's and hands the event on.
class SingletonHTTPListener : public virtual NyxEventListener {
public:
    SingletonHTTPListener();
    ~SingletonHTTPListener() override;

    void add(NyxSharedPtr<OrvHTTPClient> client, NyxSharedPtr<NyxEventListener> listener);
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    // The one kept by the library's start-up; none before it or after its stop.
    static NyxSharedPtr<SingletonHTTPListener> shared();
    static void setShared(NyxSharedPtr<SingletonHTTPListener> listener);

private:
    struct ByIdentity {
        bool operator()(NyxSharedPtr<OrvHTTPClient> const& a, NyxSharedPtr<OrvHTTPClient> const& b) const {
            return std::less<OrvHTTPClient*>()(a.get(), b.get());
        }
    };
    std::map<NyxSharedPtr<OrvHTTPClient>, NyxSharedPtr<NyxEventListener>, ByIdentity> m_table;
    NyxSharedPtr<NyxNRMutex> m_lock;
};
