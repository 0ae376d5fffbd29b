#pragma once
// Where the file panels of transfers open. The Send File panels start in the folder the user last
// sent from, else in the home folder; the panel that asks where a received file goes starts in the
// folder last chosen there, else in the download folder (else the home folder). The folders are
// remembered in the application's preferences; one that is gone is passed over.

#include <QString>
#include <QStringList>

class PrlPreferences;

namespace appframe {
class OpenPanel;
}

class PrlFilePanelFolders {
public:
    enum class Panel { SendFile, Destination };

    explicit PrlFilePanelFolders(PrlPreferences& preferences) : m_preferences(preferences) {}

    // The folder the panel starts in.
    QString startFolder(Panel panel) const;
    // Opens the panel in its start folder.
    void prepare(appframe::OpenPanel& panel, Panel kind) const;
    // Remembers the folder of what the user chose (files sent, or the destination folder).
    void remember(Panel panel, QStringList const& chosen);

private:
    static QString key(Panel panel);
    PrlPreferences& m_preferences;
};
