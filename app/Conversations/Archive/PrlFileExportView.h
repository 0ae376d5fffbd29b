#pragma once
// The save panel's accessory of the archive's export: a pop-up of the formats (file extension to
// title: "html" "HTML", "txt" "Plain Text", "orvchat" "Parlane Chat"), which keeps the panel's
// file type in step with the chosen format.

#include <QMap>
#include <QPointer>
#include <QWidget>

#include "platform/appframe/Controls.h"
#include "platform/appframe/Panels.h"

class PrlFileExportView : public QWidget {
    Q_OBJECT

public:
    explicit PrlFileExportView(QMap<QString, QString> formats = {}, QWidget* parent = nullptr);

    QMap<QString, QString> formats() const { return m_formats; }
    void setFormats(QMap<QString, QString> const& formats);
    void addFormat(QString const& format, QString const& title);
    // The first format whose title is the pop-up's; null when none is.
    QString selectedFormat() const;
    void setSelectedFormat(QString const& format);
    appframe::SavePanel* savePanel() const { return m_panel; }
    void setSavePanel(appframe::SavePanel* panel) { m_panel = panel; }
    appframe::PopUpButton& formatPopUp() { return *m_popUp; }
    // The pop-up's action: the panel's file type follows the format.
    void formatChanged();

private:
    void loadFormats();

    QMap<QString, QString> m_formats;
    appframe::PopUpButton* m_popUp;
    QPointer<appframe::SavePanel> m_panel;
};
