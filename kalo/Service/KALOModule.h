#pragma once
// The base of every protocol module: a registration name, a logger named after it and the
// account being signed in, a weak link to the owning service, the module's capability bits and
// an event listener that forwards run-loop events to the module without keeping it alive.

#include "kalo/Core/KALOMessage.h"
#include "kalo/Service/KALOConnectionState.h"
#include "kalo/Service/KALOObserverList.h"
#include "nyx/Errors/NyxError.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Log/NyxLogLogger.h"
#include "nyx/Threads/NyxMutex.h"

class KALOService;
class IServiceAccess;

class KALOModule : public virtual NyxObject {
public:
    KALOModule();
    explicit KALOModule(NyxSharedPtr<NyxString> name, unsigned int capability = 0);
    ~KALOModule() override;

    virtual NyxSharedPtr<NyxString> name() { return m_name; }
    virtual void processMessage(NyxSharedPtr<KALOMessage> message) = 0;
    // By default a new logon renews the logger, so that its name shows the account.
    virtual void onConnectionStateChanged(KALO_ConnectionState state);
    // Stores the link, announces the module's capability bits and names the logger.
    virtual void setService(NyxWeakPtr<KALOService> service);
    virtual void setServiceAccess(NyxWeakPtr<IServiceAccess>) {}
    virtual void processEvent(NyxSharedPtr<NyxEvent>) {}

    NyxSharedPtr<NyxLogLogger> logger() const { return m_logger; }
    // The service's state lock, or empty once the service is gone.
    NyxSharedPtr<NyxSharedMutex> serviceStateLock() const;
    // The one relay of this module, made on first use: the listener for the module's timers.
    NyxSharedPtr<NyxEventListener> listener() const;
    // Names the logger "<name>[:<user>@<cloud>]" under the service's logger; kept when unchanged.
    void initializeLogger();

protected:
    NyxSharedPtr<KALOService> service() const;

private:
    NyxSharedPtr<NyxString> m_name;
    NyxSharedPtr<NyxLogLogger> m_logger;
    NyxWeakPtr<KALOService> m_service;
    mutable NyxSharedPtr<NyxEventListener> m_listener;
    unsigned int m_capability = 0;
};

// Forwards events to its module while the module lives; drops them afterwards.
class ModuleEventRelay : public NyxEventListener {
public:
    explicit ModuleEventRelay(NyxWeakPtr<KALOModule> module) : m_module(std::move(module)) {}
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

private:
    NyxWeakPtr<KALOModule> m_module;
};

// A module that reports to observers of interface O.
template <typename O>
class KALOModuleWithObserver : public virtual KALOModule {
public:
    virtual void addObserver(NyxWeakPtr<O> observer) { m_observers.add(observer); }
    virtual int removeObserver(NyxWeakPtr<O> observer) { return m_observers.remove(observer); }
    virtual int isObserved() const { return m_observers.isObserved(); }

protected:
    // call(O&) runs for every live observer, outside the observer lock.
    template <typename Call>
    void fireEvent(Call&& call) const { m_observers.fire(std::forward<Call>(call)); }

private:
    KALOObserverList<O> m_observers;
};
