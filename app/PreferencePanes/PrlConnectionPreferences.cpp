#include "app/PreferencePanes/PrlConnectionPreferences.h"

#include <QFormLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "app/ContentFeeds/PrlCountriesCache.h"
#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"
#include "app/Preferences/PrlPreferences.h"
#include "platform/appframe/Constants.h"

QString const PrlConnectionPreferences::builtInCountryShortName APPFRAME_CONSTANT = QStringLiteral("us");
QString const PrlConnectionPreferences::builtInCountryName APPFRAME_CONSTANT = QStringLiteral("United States");

namespace {

// The modes of the cells, in their order: the standard connection, proxies, a firewall.
struct Mode {
    int tag;
    char const* title;
};
Mode const modes[] = {{0, "Standard connection"}, {2, "Connect through a proxy"}, {3, "Connect through a firewall"}};
char const* const connectionTypes[] = {"Cable or DSL", "Dial-up", "Local network", "Other"};

} // namespace

PrlConnectionPreferences::PrlConnectionPreferences(PrlPreferencesEnvironment& environment)
    : PrlPreferencesModule(environment, QStringLiteral("ConnectionPreferences"), QStringLiteral("ConnectionPreferences"))
{
}

PrlConnectionPreferences::~PrlConnectionPreferences() = default;

void PrlConnectionPreferences::loadView(QGroupBox& box)
{
    auto* const layout = new QVBoxLayout(&box);
    connectionModeMatrix = new QButtonGroup(&box);
    connectionModeTabView = new QStackedWidget(&box);
    for (Mode const& mode : modes) {
        auto* const cell = new QRadioButton(localized(QString::fromUtf8(mode.title)), &box);
        connectionModeMatrix->addButton(cell, mode.tag);
        layout->addWidget(cell);
        auto* const page = new QWidget(connectionModeTabView);
        connectionModeTabView->addWidget(page);
        if (mode.tag == 3) {
            // Nothing to set: what the mode does, in place of settings.
            firewallDescription = new QLabel(localized(QStringLiteral(
                "Signs in over HTTP, as a web browser does, and makes no direct connections to friends: for networks "
                "that let only web traffic through. There is nothing to set.")), page);
            firewallDescription->setWordWrap(true);
            (new QVBoxLayout(page))->addWidget(firewallDescription);
        }
        if (mode.tag != 2)
            continue;
        auto* const proxy = new QFormLayout(page);
        httpProxyEnabledCheckbox = new QCheckBox(localized(QStringLiteral("Use an HTTP proxy")), page);
        httpProxyHostTitle = new appframe::Label(localized(QStringLiteral("Host:")), page);
        httpProxyHostTextField = new appframe::TextField(page);
        httpProxyHostTextField->setMaxLength(std::numeric_limits<int>::max());  // any host typed is kept whole
        httpProxyPortTitle = new appframe::Label(localized(QStringLiteral("Port:")), page);
        httpProxyPortTextField = new appframe::TextField(page);
        proxy->addRow(httpProxyEnabledCheckbox);
        proxy->addRow(httpProxyHostTitle, httpProxyHostTextField);
        proxy->addRow(httpProxyPortTitle, httpProxyPortTextField);
    }
    layout->addWidget(connectionModeTabView);
    connect(connectionModeMatrix, &QButtonGroup::idClicked, this, [this] { doConnectionMode(connectionModeMatrix); });
    connect(httpProxyEnabledCheckbox, &QCheckBox::clicked, this, [this] { doHTTPProxyEnabled(httpProxyEnabledCheckbox); });
    connect(httpProxyHostTextField, &QLineEdit::editingFinished, this, [this] { doHTTPProxyHost(httpProxyHostTextField); });
    connect(httpProxyPortTextField, &QLineEdit::editingFinished, this, [this] { doHTTPProxyPort(httpProxyPortTextField); });

    auto* const form = new QFormLayout;
    connectionTypePopUp = new appframe::PopUpButton(&box);
    for (char const* type : connectionTypes)
        connectionTypePopUp->addItem(localized(QString::fromUtf8(type)));
    connect(connectionTypePopUp, &QComboBox::activated, this, [this] { doConnectionType(connectionTypePopUp); });
    homeCountryPopUp = new appframe::PopUpButton(&box);
    connect(homeCountryPopUp, &QComboBox::activated, this, [this] { doHomeCountry(homeCountryPopUp); });
    form->addRow(localized(QStringLiteral("Connection type:")), connectionTypePopUp);
    form->addRow(localized(QStringLiteral("Home country:")), homeCountryPopUp);
    layout->addLayout(form);
}

void PrlConnectionPreferences::initializeFromDefaults()
{
    PrlPreferencesModule::initializeFromDefaults();
    // A stored mode that no cell has (or that is no number) shows the first cell.
    QAbstractButton* cell = connectionModeMatrix->button(m_preferences.connectionMode());
    (cell ? cell : connectionModeMatrix->buttons().first())->setChecked(true);
    doConnectionMode(connectionModeMatrix);
    httpProxyEnabledCheckbox->setChecked(m_preferences.httpProxyEnabled());
    doHTTPProxyEnabled(this);
    qint32 const type = m_preferences.intForKey(kPrlPrefKey_ISPCode);
    connectionTypePopUp->setCurrentIndex(type >= 0 && type < connectionTypePopUp->count() ? type : 0);
    buildCountryList();
}

void PrlConnectionPreferences::doConnectionMode(appframe::Sender)
{
    int const mode = connectionModeMatrix->checkedId();
    m_preferences.setConnectionMode(mode);
    connectionModeTabView->setCurrentIndex(int(connectionModeMatrix->buttons().indexOf(connectionModeMatrix->checkedButton())));
}

void PrlConnectionPreferences::doHTTPProxyEnabled(appframe::Sender)
{
    bool const on = httpProxyEnabledCheckbox->isChecked();
    m_preferences.setHTTPProxyEnabled(on);
    for (QWidget* title : {static_cast<QWidget*>(httpProxyHostTitle), static_cast<QWidget*>(httpProxyPortTitle)}) {
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, on ? Qt::black : Qt::gray);
        title->setPalette(palette);
    }
    httpProxyHostTextField->setText(on ? m_preferences.httpProxyHost() : QString());
    httpProxyPortTextField->setText(on ? QString::number(m_preferences.httpProxyPort()) : QString());
    httpProxyHostTextField->setEnabled(on);
    httpProxyPortTextField->setEnabled(on);
}

void PrlConnectionPreferences::doHTTPProxyHost(appframe::Sender) { m_preferences.setHTTPProxyHost(httpProxyHostTextField->text()); }

void PrlConnectionPreferences::doHTTPProxyPort(appframe::Sender)
{
    // The store keeps only ports of 1 to 65535; the field shows what it kept.
    qint64 const port = leadingInteger(httpProxyPortTextField->text());
    m_preferences.setHTTPProxyPort(port >= 1 && port <= 65535 ? qint32(port) : 0);
    httpProxyPortTextField->setText(QString::number(m_preferences.httpProxyPort()));
}

void PrlConnectionPreferences::doConnectionType(appframe::Sender) { m_preferences.setISPCode(connectionTypePopUp->currentIndex()); }

void PrlConnectionPreferences::doHomeCountry(appframe::Sender)
{
    m_preferences.setHomeCountry(homeCountryPopUp->selectedRepresentedObject().toString());
}

void PrlConnectionPreferences::buildCountryList()
{
    homeCountryPopUp->clear();
    PrlCountriesCache const* const cache = m_environment.countriesCache();
    QList<PrlCountry> countries = cache ? cache->countries().values() : QList<PrlCountry>();
    // Without the feed's countries, every region that phone numbers know: any of them can be home.
    if (countries.isEmpty())
        countries = PrlPhoneNumberHelpers::phoneNumberRegions();
    std::sort(countries.begin(), countries.end(),
              [](PrlCountry const& a, PrlCountry const& b) { return a.caseInsensitiveCompare(b) < 0; });
    for (PrlCountry const& country : countries)
        homeCountryPopUp->addItem(country.displayName, 0, country.shortName);
    if (countries.isEmpty())
        homeCountryPopUp->addItem(localized(builtInCountryName), 0, builtInCountryShortName);
    // A stored country that the list lacks shows the United States, else the first country.
    if (!homeCountryPopUp->selectItemWithRepresentedObject(m_preferences.homeCountry()) &&
        !homeCountryPopUp->selectItemWithRepresentedObject(builtInCountryShortName))
        homeCountryPopUp->setCurrentIndex(0);
}
