#pragma once
// Reliable-messaging engines on in-process routes: a route writes into a list the test reads (and
// may hand to another engine), delivers into another list, and gives resends back to its engine
// as the protocol service would. Timers run on the manual clock and reach the engine through the
// main run loop, which the test pumps.

#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/ReliableMessaging/KALOReliableMessaging.h"
#include "kalo/Service/KALOService.h"
#include "kalo/tests/TestStrings.h"
#include "nyx/Events/NyxTimer.h"
#include "nyx/tests/ManualTimerClock.h"
#include "nyx/tests/NetworkTestSupport.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace rm_test {

using namespace std::chrono_literals;

class FakeRoute : public INetworkControllerNotifier {
public:
    FakeRoute(NyxSharedPtr<KALOReliableMessaging> engine, unsigned int id) : m_engine(std::move(engine)), m_id(id) {}

    unsigned int id() const { return m_id; }
    std::vector<NyxSharedPtr<KALOMessage>> written;
    std::vector<NyxSharedPtr<KALOMessage>> posted;
    // Where a written message goes; by default it stays in `written`.
    std::function<void(NyxSharedPtr<KALOMessage> const&)> wire;
    // Whether the protocol service is there to send resends and acknowledgements again.
    bool serviceSends = true;

    void onSendMessage(NyxSharedPtr<KALOMessage> message) override { m_engine->onSendMessage(m_id, message); }
    void onReceiveMessage(NyxSharedPtr<KALOMessage> message) override { posted.push_back(message); }
    void onWriteToTransport(NyxSharedPtr<KALOMessage> message) override
    {
        written.push_back(message);
        if (wire)
            wire(message);
    }
    void onResendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override
    {
        if (serviceSends)
            m_engine->onSendMessage(m_engine->getDefaultNotifierID(), message);
    }
    void getStats(unsigned int& a, unsigned int&, unsigned int&, unsigned int&, unsigned int&, unsigned int&, unsigned int&,
                  unsigned int&, unsigned int&, unsigned int&) override
    {
        a += 1;
    }

    std::vector<NyxSharedPtr<KALOMessage>> writtenOf(std::uint16_t service) const
    {
        std::vector<NyxSharedPtr<KALOMessage>> found;
        for (auto const& m : written)
            if (m->header.service == service)
                found.push_back(m);
        return found;
    }

private:
    NyxSharedPtr<KALOReliableMessaging> m_engine;
    unsigned int m_id;
};

inline NyxSharedPtr<KALOMessage> im(std::string const& from, std::string const& to, std::string const& text)
{
    NyxSharedPtr<KALOMessage> m(new KALOMessage);
    m->header.service = SVC_USER_HAS_MSG;
    m->appendField(KALO_FLD_CURRENT_ID, str(from));
    m->appendField(KALO_FLD_TARGET_USER, str(to));
    m->appendField(KALO_FLD_MSG, str(text));
    return m;
}

// A copy as the wire would deliver it: fields and header, nothing else.
inline NyxSharedPtr<KALOMessage> copyOf(KALOMessage const& m)
{
    NyxSharedPtr<KALOMessage> copy(new KALOMessage);
    copy->header = m.header;
    for (unsigned int i = 0; i < m.fieldCount(); ++i)
        copy->appendField(m.getFieldTypeAt(i), m.getFieldValueAt(i));
    return copy;
}

inline std::string fieldOf(NyxSharedPtr<KALOMessage> const& m, unsigned int key) { return utf8(m->getField(static_cast<int>(key))); }

// Notes every notification of the engine.
class RecordingObserver : public KALOReliableMessagingObserver {
public:
    std::vector<unsigned int> numbers;
    void onRMNotification(KALO_RMNotificationType, NyxSharedPtr<KALOMessage>, unsigned int number) override
    {
        numbers.push_back(number);
    }
};

// One engine of a service named `account`, online, with its default route.
class Endpoint {
public:
    explicit Endpoint(std::string account, NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration = {})
        : service(new KALOService(configuration ? configuration : NyxSharedPtr<KALOConfigurationDatabaseUniversal>(new KALOConfigurationDatabaseUniversal)))
    {
        service->setIdentity(KALOIdentity::make(account.c_str()));
        service->initialize();
        engine = KALOReliableMessaging::getInstance(service->getInstanceId());
        engine->setObserver(NyxWeakPtr<KALOReliableMessagingObserver>(observer.get()));
        route = addRoute();
        engine->connectionStateChanged(PrlS_Online);
    }
    ~Endpoint() { KALOReliableMessaging::removeInstance(service->getInstanceId()); }

    NyxSharedPtr<FakeRoute> addRoute()
    {
        NyxSharedPtr<FakeRoute> added(new FakeRoute(engine, s_nextRouteId++));
        engine->addNotifier(NyxWeakPtr<INetworkControllerNotifier>(added.get()), added->id());
        return added;
    }

    NyxSharedPtr<KALOService> service;
    NyxSharedPtr<KALOReliableMessaging> engine;
    NyxSharedPtr<RecordingObserver> observer{new RecordingObserver};
    NyxSharedPtr<FakeRoute> route;

private:
    static inline unsigned int s_nextRouteId = 900000;
};

// The foundation started, the main run loop on the test thread, timers on the manual clock.
class EngineTest : public net_test::NetworkTest {
protected:
    // Moves the clock on in steps and lets every timer event that falls due reach its listener.
    void advance(std::chrono::milliseconds total, std::chrono::milliseconds step = 100ms)
    {
        for (auto passed = 0ms; passed < total; passed += step) {
            clock.advance(step);
            settle();
        }
    }
    // Moves the clock on by steps until done() holds, at most total: a timer that a late event
    // armed after an earlier step still fires, however busy the machine.
    template <class Done>
    bool advanceUntil(Done done, std::chrono::milliseconds total, std::chrono::milliseconds step = 1s)
    {
        for (auto passed = 0ms; passed < total; passed += step) {
            clock.advance(step);
            if (net_test::pumpUntil(done, 20ms))
                return true;
        }
        return net_test::pumpUntil(done);
    }
    void settle() { ASSERT_TRUE(net_test::settleTimers()) << "the alarm thread did not check the timers"; }

    ManualTimerClock clock;
};

}  // namespace rm_test
