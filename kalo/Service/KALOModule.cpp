#include "kalo/Service/KALOModule.h"

#include "kalo/Service/KALOService.h"
#include "nyx/Log/NyxLog.h"

#include <string>
#include <string_view>

KALOModule::KALOModule() : KALOModule(NyxString::make("NONAME")) {}

KALOModule::KALOModule(NyxSharedPtr<NyxString> name, unsigned int capability)
    : m_name(std::move(name)), m_capability(capability)
{
}

KALOModule::~KALOModule() = default;

void KALOModule::onConnectionStateChanged(KALO_ConnectionState state)
{
    if (state == PrlS_Connecting)
        initializeLogger();
}

void KALOModule::setService(NyxWeakPtr<KALOService> service)
{
    m_service = std::move(service);
    if (m_capability != 0) {
        // Refused while a logon or logoff is under way; the bits are then simply not announced.
        NyxError ignored;
        if (NyxSharedPtr<KALOService> owner = this->service())
            owner->setCapability(m_capability, ignored);
    }
    initializeLogger();
}

NyxSharedPtr<KALOService> KALOModule::service() const
{
    return m_service.makeStrong();
}

NyxSharedPtr<NyxSharedMutex> KALOModule::serviceStateLock() const
{
    NyxSharedPtr<KALOService> owner = service();
    return owner ? owner->stateLock() : NyxSharedPtr<NyxSharedMutex>();
}

NyxSharedPtr<NyxEventListener> KALOModule::listener() const
{
    if (!m_listener)
        m_listener = new ModuleEventRelay(NyxWeakPtr<KALOModule>(const_cast<KALOModule*>(this)));
    return m_listener;
}

void KALOModule::initializeLogger()
{
    NyxSharedPtr<KALOService> owner = service();
    NyxSharedPtr<KALOIdentity> identity = owner ? owner->identity() : NyxSharedPtr<KALOIdentity>();
    NyxSharedPtr<NyxString const> const username = identity ? identity->username() : NyxSharedPtr<NyxString const>();
    std::string loggerName = m_name->toUTF8()->data();
    if (username && !username->isEmpty())
        loggerName.append(":").append(username->toUTF8()->data()).append("@").append(std::to_string(identity->cloud()));
    if (m_logger && loggerName == std::string_view(m_logger->name()->toUTF8()->data()))
        return;
    NyxSharedPtr<NyxLogLogger> logger(new NyxLogLogger(NyxString::make(loggerName.c_str())));
    if (NyxSharedPtr<NyxLogLogger> parent = owner ? owner->logger() : NyxSharedPtr<NyxLogLogger>()) {
        logger->setParent(NyxWeakPtr<NyxLogLogger>(parent.get()));
        logger->setLevel(parent->level());
    }
    m_logger = logger;
}

void ModuleEventRelay::processEvent(NyxSharedPtr<NyxEvent> event)
{
    if (NyxSharedPtr<KALOModule> module = m_module.makeStrong())
        module->processEvent(event);
}
