/*
 * Turns the application's logging on and off by setting the root logger's level, and builds the
 * menu that does so. The logger's level is the only record of the switch: isLogging() derives from
 * it and no flag is kept beside it. Both stopLogging() and startLogging() end in setRootLevel(),
 * which emits isLoggingChanged, and the connection made in debugMenu() carries that to the check
 * mark.
 */
#include "app/Debug/PrlDebugController.h"

#include "app/Application/PrlMainController.h"
#include "app/Preferences/PrlPreferences.h"
#include "nyx/Log/NyxLog.h"
#include "nyx/Log/NyxLogLogger.h"

PrlDebugController::PrlDebugController(std::function<NyxLogLevel()> configuredLevel) : m_configuredLevel(std::move(configuredLevel)) {}

PrlDebugController::~PrlDebugController() = default;

PrlDebugController& PrlDebugController::sharedDebugController()
{
    // The preference is read anew by each startLogging(), so a changed level counts from the next
    // switch on.
    static auto* const shared = new PrlDebugController(
        [] { return PrlMainController::loggingLevelForName(PrlPreferences::sharedPreferences().logLevel()); });
    return *shared;
}

appframe::ActionTableBase const* PrlDebugController::actionTable() const
{
    static appframe::ActionTable<PrlDebugController> const actions{{"toggleLogging:", &PrlDebugController::toggleLogging}};
    return &actions;
}

appframe::Menu* PrlDebugController::debugMenu()
{
    if (m_menu)
        return m_menu.get();
    m_menu = std::make_unique<appframe::Menu>(QStringLiteral("Debug"));
    m_menu->setDelegate(this);
    appframe::MenuItem* const logging = m_menu->addItem(QStringLiteral("Logging"), "toggleLogging:");
    logging->setTarget(this);
    // The item's state follows the switch.
    logging->setState(isLogging() ? appframe::ControlState::On : appframe::ControlState::Off);
    // The item as context object ends the connection when the item is destroyed.
    connect(this, &PrlDebugController::isLoggingChanged, logging,
            [logging](bool on) { logging->setState(on ? appframe::ControlState::On : appframe::ControlState::Off); });
    m_menu->addSeparatorItem();
    m_menu->addItem(QStringLiteral("Nyx"), "toggleNyxLogging:")->setTarget(this);
    m_menu->addItem(QStringLiteral("OrvHTTP"), "toggleOrvHTTPLogging:");
    m_menu->addItem(QStringLiteral("KALO"), "toggleKALOLogging:");
    return m_menu.get();
}

void PrlDebugController::menuNeedsUpdate(appframe::Menu& menu)
{
    // Catches level changes made past setRootLevel(), which emit no signal. Logging must stay the
    // first item for index 0 to find it.
    if (appframe::MenuItem* const logging = menu.items().value(0))
        logging->setState(isLogging() ? appframe::ControlState::On : appframe::ControlState::Off);
}

bool PrlDebugController::isLogging() const
{
    return NyxLog::rootLogger()->level() != NyxLogLevel::Off;
}

void PrlDebugController::toggleLogging(appframe::Sender sender)
{
    auto const* item = qobject_cast<appframe::MenuItem const*>(sender);
    // A sender that is no menu item casts to null and so starts logging.
    if (item && item->state() == appframe::ControlState::On)
        stopLogging();
    else
        startLogging();
}

void PrlDebugController::stopLogging()
{
    setRootLevel(NyxLogLevel::Off);
}

void PrlDebugController::startLogging()
{
    NyxLogLevel const configured = m_configuredLevel ? m_configuredLevel() : NyxLogLevel::Off;
    // Off would leave the switch without effect, so it becomes All.
    setRootLevel(configured == NyxLogLevel::Off ? NyxLogLevel::All : configured);
}

void PrlDebugController::setRootLevel(NyxLogLevel level)
{
    NyxLog::rootLogger()->setLevel(level);
    emit isLoggingChanged(isLogging());
}
