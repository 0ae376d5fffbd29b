#include "app/Application/PrlAboutWindowController.h"

#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/UI/PrlURLButton.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/WindowController.h"

namespace {

QString localized(QString const& english)
{
    return appframe::Bundle::main().localizedString(english);
}

// The address is both the lookup key and the value argument, in the "URLs" table, so a
// localization can send a link to another page.
QString localizedURL(QString const& address)
{
    return appframe::Bundle::main().localizedString(address, address, QStringLiteral("URLs"));
}

QString infoText(char const* key)
{
    return appframe::Bundle::main().objectForInfoKey(QString::fromLatin1(key)).toString();
}

} // namespace

PrlAboutWindowController& PrlAboutWindowController::sharedController()
{
    // Allocated and never deleted, so no widget is destroyed during static destruction, when the
    // QApplication is already gone.
    static auto* const shared = new PrlAboutWindowController;
    return *shared;
}

// The window has no parent and belongs to the unique_ptr. The child widgets belong to the window,
// so the raw member pointers are valid exactly as long as it lives.
PrlAboutWindowController::PrlAboutWindowController() : m_window(std::make_unique<QWidget>())
{
    m_window->setObjectName(QStringLiteral("AboutWindow"));
    auto* layout = new QVBoxLayout(m_window.get());
    m_appIconImageView = new QLabel(m_window.get());
    m_appIconImageView->setAlignment(Qt::AlignHCenter);
    m_nameTextField = new QLabel(m_window.get());
    QFont name = m_nameTextField->font();
    name.setBold(true);
    // A 10 point default font gives a 14 point name.
    name.setPointSizeF(name.pointSizeF() * 1.4);
    m_nameTextField->setFont(name);
    m_versionTextField = new QLabel(m_window.get());
    for (QLabel* label : {m_nameTextField, m_versionTextField})
        label->setAlignment(Qt::AlignHCenter);
    m_creditsTextView = new QTextBrowser(m_window.get());
    // Otherwise a click on a link in the credits would make the browser load the target in their
    // place.
    m_creditsTextView->setOpenLinks(false);
    m_creditsTextView->setMinimumSize(300, 160);
    m_copyrightTextField = new QLabel(m_window.get());
    m_copyrightTextField->setAlignment(Qt::AlignHCenter);
    m_copyrightTextField->setWordWrap(true);
    auto* links = new QHBoxLayout;
    m_copyrightNoticesButton = new PrlURLButton(m_window.get());
    m_privacyPolicyButton = new PrlURLButton(m_window.get());
    m_termsOfServiceButton = new PrlURLButton(m_window.get());
    // This stretch and the equal one after the buttons keep the row centred.
    links->addStretch(1);
    for (PrlURLButton* button : {m_copyrightNoticesButton, m_privacyPolicyButton, m_termsOfServiceButton})
        links->addWidget(button);
    links->addStretch(1);
    // The list order is the order from top to bottom. The element type is spelled out because
    // QLabel and QTextBrowser pointers have no common type to deduce.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_appIconImageView, m_nameTextField, m_versionTextField, m_creditsTextView,
                                                           m_copyrightTextField})
        layout->addWidget(widget);
    layout->addLayout(links);
    appframe::setWindowClosesOnEscape(m_window.get());
    awakeFromNib();
}

PrlAboutWindowController::~PrlAboutWindowController() = default;

void PrlAboutWindowController::awakeFromNib()
{
    // Fits the picture into 64 by 64 without distorting it: 128 by 96 becomes 64 by 48.
    m_appIconImageView->setPixmap(QPixmap::fromImage(appframe::imageNamed(QStringLiteral("NSApplicationIcon")))
                                      .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_nameTextField->setText(infoText("CFBundleDisplayName"));
    m_versionTextField->setText(
        PrlLocalizedFormat(QStringLiteral("Version %@ (%@)"), {infoText("CFBundleShortVersionString"), infoText("CFBundleVersion")}));
    QString const creditsPath = appframe::Bundle::main().pathForResource(QStringLiteral("Credits"), QStringLiteral("html"));
    QFile credits(creditsPath);
    // Without a readable credits resource the view stays empty and the window still opens.
    if (!creditsPath.isEmpty() && credits.open(QIODevice::ReadOnly))
        m_creditsTextView->setHtml(QString::fromUtf8(credits.readAll()));
    m_creditsTextView->document()->setDocumentMargin(6.0);
    m_copyrightTextField->setText(infoText("NSHumanReadableCopyright"));
    struct Link {
        PrlURLButton* button;
        char const* title;
        char const* address;
    };
    for (Link const& link : {Link{m_copyrightNoticesButton, "Copyrights", "https://www.parlane.invalid/copyright.php"},
                             Link{m_privacyPolicyButton, "Privacy Policy", "https://info.parlane.invalid/privacy/us/orvane/parlane/mac/details.html"},
                             Link{m_termsOfServiceButton, "Terms of Service", "https://info.parlane.invalid/info/terms/parlane.html"}}) {
        link.button->setTitle(localized(QString::fromLatin1(link.title)));
        link.button->setURL(QUrl(localizedURL(QString::fromLatin1(link.address))));
    }
    // Sized only now, when the texts are in place, and before the move, which needs the final
    // size. On a 1920 by 1040 area at the origin, a 400 by 500 window goes to (959, 519) - (199,
    // 249) = (760, 270).
    m_window->adjustSize();
    if (QScreen* const screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
}

void PrlAboutWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
