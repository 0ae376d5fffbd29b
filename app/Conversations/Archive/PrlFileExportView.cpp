/*
 * Translates between the titles that a pop-up shows and the file extensions that a save panel
 * needs. The chosen title is looked up in the map to find its extension. A choice made by the user
 * reaches formatChanged() through a signal; one made by setSelectedFormat() does not, so its
 * caller has to call formatChanged() too.
 */
#include "app/Conversations/Archive/PrlFileExportView.h"

#include <QHBoxLayout>
#include <QLabel>

#include "platform/appframe/Bundle.h"

PrlFileExportView::PrlFileExportView(QMap<QString, QString> formats, QWidget* parent)
    : QWidget(parent), m_formats(std::move(formats)), m_popUp(new appframe::PopUpButton(this))
{
    auto* const layout = new QHBoxLayout(this);
    layout->addWidget(new QLabel(appframe::Bundle::main().localizedString(QStringLiteral("Format:")), this));
    layout->addWidget(m_popUp);
    connect(m_popUp, &QComboBox::activated, this, &PrlFileExportView::formatChanged);
    loadFormats();
}

void PrlFileExportView::loadFormats()
{
    m_popUp->clear();
    // QMap runs in key order, whatever the order of insertion: "html", "orvchat", "txt" list as
    // "HTML", "Parlane Chat", "Plain Text".
    for (QString const& title : std::as_const(m_formats))
        m_popUp->addItem(title);
}

void PrlFileExportView::setFormats(QMap<QString, QString> const& formats)
{
    m_formats = formats;
    loadFormats();
}

void PrlFileExportView::addFormat(QString const& format, QString const& title)
{
    m_formats.insert(format, title);
    loadFormats();
}

QString PrlFileExportView::selectedFormat() const
{
    QString const title = m_popUp->currentText();
    for (auto format = m_formats.cbegin(); format != m_formats.cend(); ++format)
        if (format.value() == title)
            return format.key();
    return {};
}

void PrlFileExportView::setSelectedFormat(QString const& format)
{
    // An unknown format has a null title; contains() keeps that from matching an item with an
    // empty title.
    if (int const item = m_popUp->findText(m_formats.value(format)); m_formats.contains(format) && item >= 0)
        m_popUp->setCurrentIndex(item);
}

void PrlFileExportView::formatChanged()
{
    if (QString const format = selectedFormat(); m_panel && !format.isEmpty()) {
        m_panel->setAllowedFileTypes({format});
        m_panel->setDefaultSuffix(format);
    }
}
