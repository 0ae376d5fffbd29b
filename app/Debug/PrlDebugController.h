#pragma once
// The Debug menu: a switch for the application's logging on the foundation's root logger, and
// three items whose actions exist nowhere. The application offers it and never installs it.

#include <QObject>

#include <functional>
#include <memory>

#include "nyx/Log/NyxLogLevel.h"
#include "platform/appframe/Menu.h"

class PrlDebugController : public QObject, public appframe::Responder, public appframe::MenuValidation, public appframe::MenuDelegate {
    Q_OBJECT
public:
    // Over the level the application is configured to log at.
    explicit PrlDebugController(std::function<NyxLogLevel()> configuredLevel);
    ~PrlDebugController() override;
    static PrlDebugController& sharedDebugController();

    // Built on the first call.
    appframe::Menu* debugMenu();

    bool isLogging() const;
    bool isNyxFiltered() const { return true; }
    bool isOrvHTTPFiltered() const { return true; }
    bool isKALOFiltered() const { return true; }
    void toggleLogging(appframe::Sender sender);
    void stopLogging();
    // The configured level, or every level when that is Off.
    void startLogging();

    bool validateMenuItem(appframe::MenuItem&) override { return true; }
    void menuNeedsUpdate(appframe::Menu& menu) override;

signals:
    void isLoggingChanged(bool logging);

protected:
    appframe::ActionTableBase const* actionTable() const override;

private:
    void setRootLevel(NyxLogLevel level);

    std::function<NyxLogLevel()> m_configuredLevel;
    std::unique_ptr<appframe::Menu> m_menu;
};
