/*
 * Builds and shows the one sheet for links that nothing opened. install routes the workspace's
 * failed links to showForURL, which reuses the sheet still open or creates one on a suitable
 * window, then puts the address in it and brings it to the front. The sheet deletes itself on
 * closing, and the guarded pointer in shown() follows that, so the next failed link gets a new
 * one.
 */
#include "app/UI/PrlUnopenedLinkSheet.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/appframe/Bundle.h"
#include "platform/desktop/Workspace.h"

namespace {

QString localized(QString const& english) { return appframe::Bundle::main().localizedString(english); }

// Returned by reference so that showForURL can store the new sheet in it; it turns null by itself
// when the sheet is deleted.
QPointer<PrlUnopenedLinkSheet>& shown()
{
    static QPointer<PrlUnopenedLinkSheet> sheet;
    return sheet;
}

} // namespace

PrlUnopenedLinkSheet::PrlUnopenedLinkSheet(QWidget* window) : QDialog(window, window ? Qt::Sheet : Qt::Dialog)
{
    setObjectName(QStringLiteral("UnopenedLinkSheet"));
    setWindowTitle(localized(QStringLiteral("No Program Opened the Link")));
    // Blocks only the window it hangs on; without one it blocks nothing.
    setWindowModality(window ? Qt::WindowModal : Qt::NonModal);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* const message = new QLabel(localized(QStringLiteral("No program on this computer opened the link.")), this);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    auto* const advice =
        new QLabel(localized(QStringLiteral("Copy the address and open it in a web browser, or set up a browser for your desktop.")), this);
    advice->setWordWrap(true);
    m_address = new QLineEdit(this);
    m_address->setReadOnly(true);
    m_address->setMinimumWidth(420);
    auto* const copy = new QPushButton(localized(QStringLiteral("Copy")), this);
    auto* const ok = new QPushButton(localized(QStringLiteral("OK")), this);
    ok->setDefault(true);
    connect(copy, &QPushButton::clicked, this, &PrlUnopenedLinkSheet::copyAddress);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* const buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(copy);
    buttons->addWidget(ok);
    auto* const layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(advice);
    layout->addWidget(m_address);
    layout->addLayout(buttons);
}

PrlUnopenedLinkSheet* PrlUnopenedLinkSheet::showForURL(QUrl const& url)
{
    PrlUnopenedLinkSheet* sheet = shown();
    // A reused sheet stays on the window it was first given, whichever is active now.
    if (!sheet) {
        QWidget* window = QApplication::activeWindow();
        // A sheet or a dialog of its own is no window to hang another on.
        while (window && window->parentWidget() && (window->windowType() == Qt::Sheet || window->windowType() == Qt::Dialog))
            window = window->parentWidget()->window();
        sheet = new PrlUnopenedLinkSheet(window);
        shown() = sheet;
    }
    sheet->setAddress(url);
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
    return sheet;
}

void PrlUnopenedLinkSheet::install()
{
    platform::desktop::Workspace::setUnopenedHandler([](QUrl const& url) { showForURL(url); });
}

PrlUnopenedLinkSheet* PrlUnopenedLinkSheet::current() { return shown(); }

void PrlUnopenedLinkSheet::setAddress(QUrl const& url)
{
    // Encoded in full, a space reads "%20", so the address survives being pasted elsewhere.
    m_address->setText(url.toString(QUrl::FullyEncoded));
    // Selected and focused, the address can be copied from the keyboard at once, also when it has
    // just replaced another.
    m_address->selectAll();
    m_address->setFocus();
}

QString PrlUnopenedLinkSheet::address() const { return m_address->text(); }

// Takes the whole address, whatever part of it is selected.
void PrlUnopenedLinkSheet::copyAddress() { QApplication::clipboard()->setText(address()); }
