#include "kalo/Transport/KALOPortSelector.h"

#include "kalo/Core/KALOErrors.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "kalo/Util/KALOLogging.h"

#include <algorithm>

char const* const KALOPortSelector::ConnectionTimeout = "KALOPortSelector::ConnectionTimeout";

namespace {

bool ok(NyxError const& error) { return error == NyxError(NyxCommonErrors::FND_none); }

}  // namespace

KALOPortSelector::KALOPortSelector(NyxSharedPtr<KALOConfigurationDatabase> configuration,
                                   NyxSharedPtr<NyxString const> host, NyxWeakPtr<KALOPortSelectorObserver> observer,
                                   unsigned int serviceInstanceId)
    : m_configuration(std::move(configuration)),
      m_host(std::move(host)),
      m_observer(std::move(observer)),
      m_serviceInstanceId(serviceInstanceId)
{
}

KALOPortSelector::~KALOPortSelector()
{
    stopTimer();
    for (auto const& live : m_live)
        live.route->setListener(NyxWeakPtr<NyxEventListener>());
}

void KALOPortSelector::initLogger(NyxSharedPtr<NyxLogLogger> parent, NyxSharedPtr<NyxString> suffix)
{
    m_loggerSuffix = suffix;
    m_logger = KALONamedLogger("com.kalo.portselector:" + UTF8Text(suffix), parent);
}

void KALOPortSelector::pollPorts(NyxError& error)
{
    if (!ok(error))
        return;
    if (!m_configuration) {
        KALOLogFormat(m_logger, NyxLogLevel::Error, "Configuration database not supplied, cannot proceed");
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return;
    }
    m_ports.clear();
    m_configuration->getCSPortList(m_ports);
    if (short const main = m_configuration->getConnectionServerPort())
        m_ports.insert(m_ports.begin(), main);
    if (m_ports.empty()) {
        KALOLogFormat(m_logger, NyxLogLevel::Error, "Configuration database provides no ports to try, cannot proceed");
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return;
    }
    m_position = 0;
    stopTimer();
    m_timer = NyxSharedPtr<NyxTimer>(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), ConnectionTimeout, 0));
    m_timer->setIntervalSeconds(s_portSeconds);
    pollNextPort(error);
    if (ok(error))
        startTimer();
    KALOLogFormat(m_logger, NyxLogLevel::Info, "Poll ports: policy %d, error \"%s\"", int(m_policy), error.nonLocalizedError());
}

bool KALOPortSelector::pollNextPort(NyxError& error)
{
    while (m_position < m_ports.size()) {
        NyxError attempt;
        pollPort(m_ports[m_position++], attempt);
        error = attempt;
        if (ok(attempt))
            return true;
    }
    return false;
}

void KALOPortSelector::pollPort(short port, NyxError& error)
{
    if (!ok(error))
        return;
    NyxSharedPtr<KALONetworkController> route(new KALONetworkController(m_serviceInstanceId));
    route->createTransport(m_configuration, m_host, static_cast<unsigned short>(port), 0, m_logger, error);
    route->initLogger(m_logger, m_loggerSuffix);
    route->setListener(NyxWeakPtr<NyxEventListener>(this));
    if (KALOLogEnabled(m_logger, NyxLogLevel::Info))
        KALOLogFormat(m_logger, NyxLogLevel::Info, "Attempting KALO connection to %s.", UTF8Text(route->connectionString()).c_str());
    route->beginSession(error);
    if (ok(error))
        m_live.push_back({route, port});
    else
        route->setListener(NyxWeakPtr<NyxEventListener>());
}

void KALOPortSelector::startTimer()
{
    if (m_timer)
        m_timer->start();
}

void KALOPortSelector::stopTimer()
{
    if (m_timer)
        m_timer->stop();
}

void KALOPortSelector::endLiveRoutes()
{
    std::vector<Live> ending;
    ending.swap(m_live);
    for (auto const& live : ending) {
        live.route->setListener(NyxWeakPtr<NyxEventListener>());
        live.route->endSession();
    }
}

void KALOPortSelector::fail(NyxError const& error)
{
    if (NyxSharedPtr<KALOPortSelectorObserver> observer{m_observer})
        observer->onColoPortFailed(error);
}

void KALOPortSelector::processEvent(NyxSharedPtr<NyxEvent> event)
{
    char const* const code = event->eventCode();
    if (code == ConnectionTimeout) {
        if (event->eventSource().unsafeGet() != m_timer.get())
            return;
        stopTimer();
        KALOLogFormat(m_logger, NyxLogLevel::Info, "Connection timeout");
        endLiveRoutes();
        NyxError error;
        if (pollNextPort(error))
            startTimer();
        else
            fail(ok(error) ? NyxError(KALO_PortSelectorTimeout) : error);
        return;
    }
    if (code != ITransport::OrvTE_Connect && code != ITransport::OrvTE_ConnectionFailed)
        return;
    // Only a live route may move the selection on: a route ended by the time-out may still have
    // an event under way, which must not touch the timer of the route that replaced it.
    NyxEventEmitter const* source = event->eventSource().unsafeGet();
    auto const found = std::find_if(m_live.begin(), m_live.end(), [&](Live const& live) {
        return static_cast<NyxEventEmitter const*>(live.route.get()) == source;
    });
    if (found == m_live.end())
        return;
    Live const chosen = *found;
    if (code == ITransport::OrvTE_Connect) {
        if (KALOLogEnabled(m_logger, NyxLogLevel::Info))
            KALOLogFormat(m_logger, NyxLogLevel::Info, "Connected to \"%s\"", UTF8Text(chosen.route->connectionString()).c_str());
        stopTimer();
        m_live.erase(found);
        endLiveRoutes();
        chosen.route->setListener(NyxWeakPtr<NyxEventListener>());
        if (NyxSharedPtr<KALOPortSelectorObserver> observer{m_observer})
            observer->onColoPortSelected(chosen.route, chosen.port);
        return;
    }
    KALOLogFormat(m_logger, NyxLogLevel::Info, "Connection to \"%s\" failed", UTF8Text(chosen.route->connectionString()).c_str());
    chosen.route->setListener(NyxWeakPtr<NyxEventListener>());
    m_live.erase(found);
    if (!m_live.empty())
        return;
    NyxError error;
    pollNextPort(error);
    if (ok(error))
        startTimer();
    else
        fail(error);
}
