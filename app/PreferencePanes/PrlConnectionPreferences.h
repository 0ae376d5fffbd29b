#pragma once
// The Connection pane: the connection mode with a page for each, the HTTP proxy (switch, host,
// port), the connection type and the home country, all in the application's domain. Changes take
// effect at the next connection.

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QStackedWidget>

#include "app/PreferencePanes/PrlPreferencesModule.h"
#include "platform/appframe/Controls.h"

class PrlConnectionPreferences : public PrlPreferencesModule {
    Q_OBJECT
public:
    // The country shown when the feed has none.
    static QString const builtInCountryShortName;
    static QString const builtInCountryName;

    explicit PrlConnectionPreferences(PrlPreferencesEnvironment& environment);
    ~PrlConnectionPreferences() override;

    void doConnectionMode(appframe::Sender sender);
    void doHTTPProxyEnabled(appframe::Sender sender);
    void doHTTPProxyHost(appframe::Sender sender);
    void doHTTPProxyPort(appframe::Sender sender);
    void doConnectionType(appframe::Sender sender);
    void doHomeCountry(appframe::Sender sender);

    // The mode cells (their ids are the mode numbers) and their pages, in the same order.
    QButtonGroup* connectionModeMatrix = nullptr;
    QStackedWidget* connectionModeTabView = nullptr;
    QLabel* firewallDescription = nullptr;
    QCheckBox* httpProxyEnabledCheckbox = nullptr;
    appframe::TextField* httpProxyHostTextField = nullptr;
    appframe::Label* httpProxyHostTitle = nullptr;
    appframe::TextField* httpProxyPortTextField = nullptr;
    appframe::Label* httpProxyPortTitle = nullptr;
    appframe::PopUpButton* connectionTypePopUp = nullptr;
    appframe::PopUpButton* homeCountryPopUp = nullptr;

protected:
    void loadView(QGroupBox& box) override;
    void initializeFromDefaults() override;

private:
    void buildCountryList();
};
